#pragma once
// Bounded waits for tests: poll a predicate until it holds or the time is up.

#include <chrono>
#include <functional>

// Returns true as soon as predicate() holds; false when timeoutMs passed first.
bool WaitUntil(const std::function<bool()>& predicate, int timeoutMs = 5000);
