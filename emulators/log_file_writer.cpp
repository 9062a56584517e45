/*
 * Collects log lines in a locked buffer and lets one thread append them to a file named after the
 * day. Lines move from the shared buffer, by a swap, into a second store that the writing side
 * alone uses, and leave it only once written, so a failed write loses nothing below the size
 * limit. Each turn converts, trims, opens the file if needed and writes. The mutex is never held
 * during disk work or while the failure handler runs.
 */
#include "emulators/log_file_writer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/encoding.h"
#include "config/file_replace.h"
#include "config/format.h"

namespace {

constexpr mode_t kLogFolderMode = 0700;
constexpr mode_t kLogFileMode = 0600;

} // namespace

std::string DailyLogFileName(std::time_t when)
{
    struct tm local {};
    localtime_r(&when, &local);
    return FormatString("kestrune-%04d%02d%02d.log", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

CLogFileWriter::CLogFileWriter(std::string folder, FailureHandler onFailure)
    : m_strFolder(std::move(folder)), m_fnOnFailure(std::move(onFailure))
{
    m_strPath = m_strFolder + "/" + DailyLogFileName(std::time(nullptr));
}

CLogFileWriter::~CLogFileWriter()
{
    // Stopped here because the thread uses this class's members and overrides, which are gone by
    // the time a base destructor runs.
    Stop();
}

void CLogFileWriter::Start()
{
    StartThread("log file");
}

void CLogFileWriter::Stop()
{
    // The join comes first: the calls after it touch fields that belong to the writer's thread
    // while it runs.
    StopThread();
    // A writer that never ran still owes the file what it was given.
    WritePending();
    CloseFile();
}

void CLogFileWriter::RequestStop()
{
    CThread::RequestStop();
    // Setting the flag under the mutex keeps the wake-up from falling between the writer's check
    // and its wait, where it would be lost.
    std::lock_guard<std::mutex> guard(m_mtxBuffer);
    m_bWakeRequested = true;
    m_cvWake.notify_one();
}

void CLogFileWriter::AddLine(const std::string& line)
{
    std::lock_guard<std::mutex> guard(m_mtxBuffer);
    m_strBuffer += line;
    m_strBuffer += '\n';
    // Once a wake is requested, further lines skip the notification until the writer clears the
    // flag.
    if (m_strBuffer.size() >= kLogFileWakeBytes && !m_bWakeRequested) {
        m_bWakeRequested = true;
        m_cvWake.notify_one();
    }
}

void CLogFileWriter::AddLines(const std::vector<std::string>& lines)
{
    std::lock_guard<std::mutex> guard(m_mtxBuffer);
    for (const std::string& line : lines) {
        m_strBuffer += line;
        m_strBuffer += '\n';
    }
    if (m_strBuffer.size() >= kLogFileWakeBytes && !m_bWakeRequested) {
        m_bWakeRequested = true;
        m_cvWake.notify_one();
    }
}

std::string CLogFileWriter::CurrentPath() const
{
    std::lock_guard<std::mutex> guard(m_mtxBuffer);
    return m_strPath;
}

bool CLogFileWriter::OnThreadRun()
{
    {
        std::unique_lock<std::mutex> lock(m_mtxBuffer);
        // A time-out falls through to the write as well, so a few quiet lines still reach the
        // file.
        m_cvWake.wait_for(lock, std::chrono::milliseconds(kLogFileFlushMs),
                        [this] { return m_bWakeRequested || IsStopRequested(); });
        m_bWakeRequested = false;
    }
    // Runs after the lock's scope has ended, since WritePending takes the same non-recursive
    // mutex.
    WritePending();
    return true;
}

void CLogFileWriter::OnThreadEnd()
{
    WritePending();
    CloseFile();
}

void CLogFileWriter::WritePending()
{
    std::string cp949;
    {
        std::lock_guard<std::mutex> guard(m_mtxBuffer);
        cp949.swap(m_strBuffer);
    }
    // The conversion runs here, off the threads that log; the buffer holds whole lines, so no
    // character is split between two conversions.
    if (!cp949.empty())
        m_strUnwritten += AnsiToUtf8(std::move(cp949));
    if (m_strUnwritten.empty())
        return;
    TrimUnwritten();

    if (!OpenTodaysFile()) {
        ReportFailure(errno);
        return;
    }
    const size_t written = WriteBytes(m_hFile, m_strUnwritten);
    // Saved at once, because closing the file below may change errno.
    const int error = errno;
    // After a partial write only the rest stays, so the next turn continues at the first unwritten
    // byte and repeats nothing.
    m_strUnwritten.erase(0, written);
    if (!m_strUnwritten.empty()) {
        // The file is reopened on the next turn: a full disk or a removed folder may be mended.
        CloseFile();
        ReportFailure(error);
        return;
    }
    if (m_bFailing) {
        m_bFailing = false;
        if (m_fnOnFailure) {
            std::string message = "Auto-save writes to " + CurrentPath() + " again.";
            if (m_nDroppedLines > 0)
                message += FormatString(" %zu lines did not reach the file; the log list still holds them.",
                                        m_nDroppedLines);
            m_fnOnFailure(false, message);
        }
        m_nDroppedLines = 0;
    }
}

bool CLogFileWriter::OpenTodaysFile()
{
    const std::string name = DailyLogFileName(std::time(nullptr));
    // The name changes at midnight, which makes the next write close the old file and open the new
    // day's.
    if (m_hFile >= 0 && name == m_strFileName)
        return true;
    CloseFile();
    {
        std::lock_guard<std::mutex> guard(m_mtxBuffer);
        m_strPath = m_strFolder + "/" + name;
    }
    // An existing folder is fine; a missing parent is not created and counts as a failure.
    if (::mkdir(m_strFolder.c_str(), kLogFolderMode) != 0 && errno != EEXIST)
        return false;
    const std::string path = m_strFolder + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLogFileMode);
    if (fd < 0)
        return false;
    m_hFile = fd;
    // Noted only after a successful open.
    m_strFileName = name;
    return true;
}

void CLogFileWriter::CloseFile()
{
    if (m_hFile >= 0)
        ::close(m_hFile);
    m_hFile = -1;
}

void CLogFileWriter::TrimUnwritten()
{
    if (m_strUnwritten.size() <= kLogFileMaxPendingBytes)
        return;
    const size_t excess = m_strUnwritten.size() - kLogFileMaxPendingBytes;
    // Starting at excess - 1 avoids dropping a line too many: with a limit of 10 and 15 bytes
    // held, excess is 5, and an LF at index 4 cuts exactly 5 bytes, while one at index 7 cuts 8.
    size_t cut = m_strUnwritten.find('\n', excess - 1);
    cut = cut == std::string::npos ? m_strUnwritten.size() : cut + 1;
    for (size_t i = 0; i < cut; ++i)
        if (m_strUnwritten[i] == '\n')
            ++m_nDroppedLines;
    m_strUnwritten.erase(0, cut);
}

void CLogFileWriter::ReportFailure(int error)
{
    if (m_bFailing)
        return;
    // Stays set until a write succeeds, so repeated failures give one message.
    m_bFailing = true;
    if (m_fnOnFailure)
        m_fnOnFailure(true, "Auto-save could not write " + CurrentPath() + " (" + std::strerror(error) +
                    "); the lines are kept and written once it works again.");
}
