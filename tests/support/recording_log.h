#pragma once
// A log target for tests: records every line (CP949, time stamp included) from any thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulators/log_target.h"

// True when line starts with "HH:MM:SS " (two digits each, hours below 24, minutes and seconds
// below 60).
bool HasTimeStamp(const std::string& line);

class CRecordingLog : public CLogList, public CMainWindowHandle {
public:
    void AddLine(const std::string& line) override
    {
        std::lock_guard<std::mutex> guard(m_mtxLines);
        m_vecLines.push_back(line);
    }
    bool IsWindow() const override { return m_bWindowOpen; }
    bool PostLogLine(std::unique_ptr<std::string> line) override
    {
        if (!m_bWindowOpen || !line)
            return false;
        AddLine(*line);
        return true;
    }

    // The lines so far, with their "HH:MM:SS " stamp.
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> guard(m_mtxLines);
        return m_vecLines;
    }

    // The messages so far: the lines without their time stamp and blank.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> messages;
        for (const std::string& line : Lines())
            messages.push_back(line.size() >= 9 ? line.substr(9) : line);
        return messages;
    }

    // True when some message equals text.
    bool HasMessage(const std::string& text) const
    {
        for (const std::string& message : Messages())
            if (message == text)
                return true;
        return false;
    }

    // True when every line starts with a well-formed "HH:MM:SS " stamp.
    bool AllLinesStamped() const
    {
        for (const std::string& line : Lines())
            if (!HasTimeStamp(line))
                return false;
        return true;
    }

    size_t Count() const
    {
        std::lock_guard<std::mutex> guard(m_mtxLines);
        return m_vecLines.size();
    }

    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_mtxLines);
        m_vecLines.clear();
    }

    // Makes the window handle report a closed window (path B then drops lines).
    void CloseWindow() { m_bWindowOpen = false; }

private:
    mutable std::mutex m_mtxLines;
    std::vector<std::string> m_vecLines;
    std::atomic<bool> m_bWindowOpen{true};
};
