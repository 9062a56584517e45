#pragma once
// The limits of the command-line front: what it reads from its input and its own process, how
// long it waits and how much it lists. Each says why it is what it is; the code that enforces it
// includes this header.

#include <cstddef>

// The longest command line the capture's interface description repeats (/proc/self/cmdline is
// read this far; a longer one is cut, which a description can afford).
constexpr size_t kMaxCaptureCommandLineBytes = 4096;

// The fastest replay pace asked for; beyond it every pause is below a microsecond anyway.
constexpr double kMaxReplaySpeed = 1e6;

// Server ports named at most when a capture holds flows to several.
constexpr size_t kMaxReplayPortsNamed = 10;

// How often reading commands from standard input looks whether Ctrl-C or a stop signal came.
constexpr int kInputSignalCheckMs = 100;

// An input line without a line end is dropped once this long: an endless line is no command, and
// the buffer must not grow without bound.
constexpr size_t kMaxInputLineBytes = 64 * 1024;

// The most values a number option lists one by one in its usage error; a wider range is given as
// "a whole number from MIN to MAX".
constexpr long long kMaxListedNumbers = 4;
