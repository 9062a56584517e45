#include "net/tls_key_log.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "config/write_all.h"

namespace {

std::atomic<bool> g_bKeyLogActive{false};
std::mutex g_mtxKeyLog; // guards the file and the sink
int g_hKeyLogFile = -1;
std::function<void(const std::string&)> g_fnKeyLogSink;

void UpdateActive()
{
    g_bKeyLogActive.store(g_hKeyLogFile >= 0 || g_fnKeyLogSink != nullptr, std::memory_order_relaxed);
}

} // namespace

bool OpenTlsKeyLogFile(const std::string& path, std::string& error)
{
    const int hFile = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (hFile < 0 || ::fchmod(hFile, 0600) != 0) {
        error = std::strerror(errno);
        if (hFile >= 0)
            ::close(hFile);
        return false;
    }
    std::lock_guard<std::mutex> guard(g_mtxKeyLog);
    if (g_hKeyLogFile >= 0)
        ::close(g_hKeyLogFile);
    g_hKeyLogFile = hFile;
    UpdateActive();
    return true;
}

void CloseTlsKeyLogFile()
{
    std::lock_guard<std::mutex> guard(g_mtxKeyLog);
    if (g_hKeyLogFile >= 0)
        ::close(g_hKeyLogFile);
    g_hKeyLogFile = -1;
    UpdateActive();
}

void SetTlsKeyLogSink(std::function<void(const std::string& line)> fn)
{
    std::lock_guard<std::mutex> guard(g_mtxKeyLog);
    g_fnKeyLogSink = std::move(fn);
    UpdateActive();
}

void WriteTlsKeyLogLine(const char* line)
{
    if (!g_bKeyLogActive.load(std::memory_order_relaxed) || line == nullptr)
        return;
    const std::string text = std::string(line) + "\n";
    std::lock_guard<std::mutex> guard(g_mtxKeyLog);
    // One write per line, unbuffered: a killed run keeps every secret it used. A failed write
    // loses that line only; the connection is not this log's to end.
    if (g_hKeyLogFile >= 0)
        WriteAllBytes(g_hKeyLogFile, text.data(), text.size());
    if (g_fnKeyLogSink)
        g_fnKeyLogSink(text);
}
