#pragma once
// The bounds of reading one scenario file, shared by the file reader and the typed field reader
// (which stops recording problems past kMaxScenarioProblems).

#include <chrono>
#include <cstddef>

// A scenario file larger than this is refused unread (a 10,000-step file is well under 1 MiB).
constexpr size_t kMaxScenarioFileBytes = 8 * 1024 * 1024;
// At most this many steps, counted after YAML aliases are expanded: a small file of aliases could
// otherwise stand for millions of steps and gigabytes of memory.
constexpr size_t kMaxScenarioSteps = 100000;
// The steps' text, every alias expanded, may hold at most this many bytes and YAML nodes in all.
constexpr size_t kMaxScenarioExpandedBytes = 64 * 1024 * 1024;
constexpr size_t kMaxScenarioExpandedNodes = 4 * 1024 * 1024;
// A file that keeps changing while it is read is given up after this many tries.
constexpr int kMaxScenarioReadTries = 5;
// At most this many problems are reported for one file; the rest are summed up in one line.
constexpr size_t kMaxScenarioProblems = 20;
// The bound of every expectation's wait when neither the step nor the defaults give one.
constexpr std::chrono::milliseconds kDefaultExpectationWait = std::chrono::seconds(5);
