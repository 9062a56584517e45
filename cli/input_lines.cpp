/*
 * Splits standard input into lines for a command loop that must also notice SIGINT and SIGTERM.
 * The signal handler only sets a flag; ReadInputLine polls with a timeout, so it sees the flag
 * even while nothing is typed. Bytes past a line end wait in a shared, unguarded buffer for the
 * next call, so only one thread may read.
 */
#include "cli/input_lines.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "cli/cli_limits.h"

namespace {

// Written inside the handler, hence the type a signal handler may set; nothing here resets it, so
// a stop stays in force.
volatile std::sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int)
{
    g_stopSignal = 1;
}

// Bytes read but not yet handed out as lines.
std::string& Pending()
{
    static std::string pending;
    return pending;
}

bool g_endOfInput = false;

} // namespace

void InstallStopSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopSignalled()
{
    return g_stopSignal != 0;
}

bool ReadInputLine(std::string& line)
{
    std::string& pending = Pending();
    for (;;) {
        // Buffered lines go out before any further read: "a\nb\n" read at once gives "a", then "b"
        // on the next call.
        const size_t newline = pending.find('\n');
        if (newline != std::string::npos) {
            line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        if (g_endOfInput || StopSignalled()) {
            // A last line without a line end still counts.
            if (!g_endOfInput || pending.empty() || StopSignalled())
                return false;
            line.swap(pending);
            pending.clear();
            return true;
        }
        pollfd entry{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&entry, 1, kInputSignalCheckMs);
        // An interrupted poll is not a failure: the next turn of the loop checks the stop flag.
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            g_endOfInput = true;
        } else if (count == 0) {
            g_endOfInput = true;
        } else {
            pending.append(buffer, static_cast<size_t>(count));
            if (pending.size() > kMaxInputLineBytes && pending.find('\n') == std::string::npos)
                pending.clear(); // an endless line is no command; drop it rather than grow
        }
    }
}
