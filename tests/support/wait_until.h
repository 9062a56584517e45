#pragma once
// Bounded waits for tests: poll a predicate until it holds or the time is up.

#include <chrono>
#include <functional>

// Longest wait for something that should happen at once. Generous because the sanitizer builds
// run several times slower, and CI runs two suites at a time on two cores; a passing test never
// waits it out.
constexpr int kEventuallyMs = 15000;

// Returns true as soon as predicate() holds; false when timeoutMs passed first.
bool WaitUntil(const std::function<bool()>& predicate, int timeoutMs = kEventuallyMs);
