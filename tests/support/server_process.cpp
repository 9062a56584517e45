/*
 * Starts a server program as a child, waits until its port accepts connections and later ends it.
 * The process id doubles as the state: -1 means that no child is left to signal or reap. Start,
 * Exited and Stop all keep to this, so a reaped id, which the system may give to another process,
 * is not signalled.
 */
#include "support/server_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "net/socket_util.h"
#include "support/loopback_listener.h"
#include "support/run_process.h"
#include "support/wait_until.h"

extern char** environ;

namespace {

bool PortAccepts(uint16_t port)
{
    return ConnectTestLoopback(port).IsValid();
}

} // namespace

bool IsExecutable(const std::string& path)
{
    return ::access(path.c_str(), X_OK) == 0;
}

bool CServerProcess::Start(const std::string& path, const std::vector<std::string>& args,
                           const std::string& logFile, uint16_t port)
{
    // Ends a child from an earlier Start, whose id would otherwise be overwritten and lost.
    Stop();
    std::vector<char*> argv = ArgumentVector(path, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Standard error joins standard output in the log through the same open file, so their writes
    // keep their order.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawn(&m_hProcess, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_hProcess = -1;
        return false;
    }
    bool ended = false;
    const bool ready = WaitUntil([&] {
        // Checked before the port on each round, so a server that dies early ends the wait at
        // once.
        ended = Exited();
        return ended || PortAccepts(port);
    }, kServerStartWaitMs);
    if (!ready || ended) {
        Stop();
        return false;
    }
    return true;
}

bool CServerProcess::Exited()
{
    if (m_hProcess <= 0)
        return true;
    int status = 0;
    const pid_t done = ::waitpid(m_hProcess, &status, WNOHANG);
    // ECHILD means the child is no longer there to be waited for, so it counts as ended too.
    if (done == m_hProcess || (done < 0 && errno == ECHILD)) {
        m_hProcess = -1;
        return true;
    }
    return false;
}

void CServerProcess::Stop()
{
    if (m_hProcess <= 0)
        return;
    ::kill(m_hProcess, SIGTERM);
    // SIGTERM gives the server time to shut down by itself; SIGKILL follows only if it is still
    // running when the wait ends.
    if (!WaitUntil([this] { return Exited(); }, kServerStopWaitMs) && m_hProcess > 0) {
        ::kill(m_hProcess, SIGKILL);
        int status = 0;
        ::waitpid(m_hProcess, &status, 0);
    }
    m_hProcess = -1;
}
