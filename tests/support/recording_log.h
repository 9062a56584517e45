#pragma once
// A log list for tests: keeps every line an emulator delivers, for assertions.

#include <mutex>
#include <string>
#include <vector>

#include "emulators/log_target.h"

// Records lines from any thread, in arrival order.
class CRecordingLog : public CLogList {
public:
    void AddLine(const std::string& line) override;

    // Every line as delivered ("HH:MM:SS message").
    std::vector<std::string> Lines() const;
    // Every line without its time stamp and blank; a line not shaped "HH:MM:SS " is kept whole
    // so that an assertion on it fails visibly.
    std::vector<std::string> Messages() const;
    // True when every line starts with a well-formed "HH:MM:SS " stamp.
    bool AllLinesStamped() const;

private:
    mutable std::mutex m_linesLock;
    std::vector<std::string> m_lines;
};

// True when text starts with "HH:MM:SS " (two digits each, hours below 24, minutes and seconds
// below 60).
bool HasTimeStamp(const std::string& line);
