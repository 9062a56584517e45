#pragma once
// Where emulators send their log lines. The core defines the two interfaces; the front ends
// (the window, the CLI) implement them.

#include <ctime>
#include <memory>
#include <string>

// The log list (path A): takes finished lines, time stamp included, in CP949.
// AddLine may be called from any thread. An implementation never blocks the caller for long
// (a window hands lines from other threads to its own thread) and keeps each thread's lines in
// the order they were added.
class CLogList {
public:
    virtual ~CLogList() = default;
    virtual void AddLine(const std::string& line) = 0;
};

// A handle to the main window (path B) that stays safe to use after the window is gone: the
// window detaches itself from the handle when it closes. Shared by whoever posts to it.
class CMainWindowHandle {
public:
    virtual ~CMainWindowHandle() = default;
    // True while the window exists.
    virtual bool IsWindow() const = 0;
    // Posts one finished line to the window's queue without waiting. Ownership passes to the
    // window on success; on failure (no window) the line is freed here and false returned.
    virtual bool PostLogLine(std::unique_ptr<std::string> line) = 0;
};

// The time stamp of a log line: local time as "HH:MM:SS".
std::string GetTimeStamp();
// The same for a given moment (for tests).
std::string GetTimeStamp(std::time_t when);

// A log line: the time stamp, one blank, the message with every registered secret as "***"
// (see RedactSecrets); otherwise unchanged.
std::string MakeLogLine(const std::string& message);
