#pragma once
// CLogFileWriter: keeps a copy of the log in a daily text file, written by a thread of its own.

#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "emulators/emulators_limits.h"
#include "emulators/log_target.h"
#include "emulators/thread.h"

// The daily file's name for the local date of when: "kestrune-YYYYMMDD.log".
std::string DailyLogFileName(std::time_t when);

// Appends every line it is given to folder/kestrune-YYYYMMDD.log (the local date when the line
// is written), converted from CP949 to UTF-8, one line each ended by LF. The folder is created
// (mode 0700) when missing; the file is created with mode 0600 and only ever appended to.
// Adding a line only copies it into a locked buffer: the threads that log never wait for the
// disk. The writer's thread writes what has gathered at least every kLogFileFlushMs, and
// everything left when it stops. A write that fails keeps the unwritten lines and tries again on
// the next turn; the first failure of a run and the recovery are told to the failure handler
// (on the writer's thread), once each.
class CLogFileWriter : public CThread, public CLogList {
public:
    // Called on the writer's thread with one message (CP949, no time stamp) to show the user:
    // failed is true when writing has just started failing, false when it works again.
    using FailureHandler = std::function<void(bool failed, const std::string& message)>;

    // folder: where the daily files go, without a trailing "/". onFailure may be empty.
    CLogFileWriter(std::string folder, FailureHandler onFailure);
    // Stop(): what was added is written before the object goes.
    ~CLogFileWriter() override;

    // Starts the writer's thread. Controlling thread.
    void Start();
    // Writes everything added so far, closes the file and joins the thread. Safe to call twice.
    // Controlling thread.
    void Stop();

    // Any thread; copies the line into the buffer and returns.
    void AddLine(const std::string& line) override;
    // The same for a batch, under one lock. Any thread.
    void AddLines(const std::vector<std::string>& lines);

    // The file lines are written to now (for messages and tests). Any thread.
    std::string CurrentPath() const;

    // Asks the thread to write what it has and stop. Never waits; any thread.
    void RequestStop() override;

protected:
    bool OnThreadRun() override;
    void OnThreadEnd() override;

private:
    // Takes the buffer and writes it with whatever is left over from failed writes. Writer's thread.
    void WritePending();
    // Opens (creating the folder and file) the file of today's date when it is not open yet or
    // the date changed. Writer's thread; false with errno set when it cannot be opened.
    bool OpenTodaysFile();
    void CloseFile();
    // Drops whole lines from the front of the unwritten bytes beyond the limit.
    void TrimUnwritten();
    void ReportFailure(int error);

    const std::string m_strFolder;
    const FailureHandler m_fnOnFailure;

    mutable std::mutex m_mtxBuffer; // guards m_strBuffer, m_bWakeRequested and m_strPath
    std::condition_variable m_cvWake;
    std::string m_strBuffer;         // CP949 lines, each ended by LF
    bool m_bWakeRequested = false;
    std::string m_strPath;

    // Writer's thread only.
    std::string m_strUnwritten;      // UTF-8 bytes that could not be written yet
    int m_hFile = -1;
    std::string m_strFileName;       // the daily name of the open file
    bool m_bFailing = false;
    size_t m_nDroppedLines = 0;
};
