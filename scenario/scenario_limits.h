#pragma once
// The limits of the scenario floor, all three wings: what one file, table, step and report may
// hold. Each says why it is what it is; the code that enforces it includes this header.

#include <chrono>
#include <cstddef>
#include <cstdint>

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

// The longest duration a scenario may ask for (a day): anything longer is a typing error, and the
// bound keeps every sum of durations far from overflowing.
constexpr std::chrono::milliseconds kMaxScenarioDuration = std::chrono::hours(24);

// A data file larger than this is refused unread (ten thousand rows of bells fit in a few MiB).
constexpr size_t kMaxDataFileBytes = 16 * 1024 * 1024;

// At most this many rows (each runs the whole scenario) and this many columns.
constexpr size_t kMaxDataRows = 10000;
constexpr size_t kMaxDataColumns = 256;

// An expect_clients count above this is a typing error, not a test plan.
constexpr int64_t kMaxClientCount = 1000000;

// Merges nested deeper than this are refused (a file has no reason to go near it).
constexpr int kMaxMergeDepth = 64;

// Pause between two looks at a starting server; only server start-up waits this way.
constexpr std::chrono::milliseconds kServerStartCheckInterval{2};

// At most this many lines are kept for one step; later ones are counted only (a repeated send or
// a chatty VMS would otherwise fill memory and the reports).
constexpr size_t kMaxLogLinesPerStep = 1000;

// A repeated step passes on at most this many alarm log lines; the rest are counted in one line.
constexpr uint64_t kMaxRepeatedStepLogLines = 100;

// How much of an answer body a summary keeps.
constexpr size_t kMaxSummaryBodyBytes = 4096;

// At most this many recorded frames or requests are kept for a report.
constexpr size_t kMaxListedEvents = 5;

// The most bytes of a body a pattern is searched in (the rest is not looked at).
constexpr size_t kMaxRegexInputBytes = 64 * 1024;

// Enough for the matcher's deepest recursion over kMaxRegexInputBytes in a sanitizer build
// (about 1 KiB of stack per character); only the pages used are ever touched.
constexpr size_t kRegexStackBytes = 256 * 1024 * 1024;

// The first bytes of a body that is not JSON, for the message that says so.
constexpr size_t kNotJsonPreviewBytes = 64;

// At most this many bytes of the VMS's answer are quoted in a report.
constexpr size_t kMaxQuotedAnswerBytes = 200;

// At most this many bytes of a request body are quoted.
constexpr size_t kMaxQuotedBodyBytes = 120;
