/*
 * Looks up programs and runs them as child processes with fork and exec. RunQuietly and
 * CBenchChild both hand the child to ExecQuietly, which never returns; the first waits for the
 * child at once, the second leaves it running until the destructor.
 */
#include "bench/support/bench_process.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In the child after fork: output to /dev/null, then argv in place of this process.
[[noreturn]] void ExecQuietly(const std::vector<std::string>& argv)
{
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

} // namespace

std::string FindProgram(const std::vector<std::string>& candidates)
{
    for (const std::string& candidate : candidates) {
        if (candidate.find('/') != std::string::npos) {
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            continue;
        }
        const char* path = std::getenv("PATH");
        std::string rest = path != nullptr ? path : "";
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string folder = rest.substr(0, colon);
            // For "/usr/bin:/bin" the first round tries /usr/bin and leaves "/bin"; the next finds
            // no colon and leaves nothing, which ends the loop.
            rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
            const std::string full = folder + "/" + candidate;
            if (!folder.empty() && ::access(full.c_str(), X_OK) == 0)
                return full;
        }
    }
    return std::string();
}

int RunQuietly(const std::vector<std::string>& argv)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ExecQuietly(argv);
    int status = 0;
    // A failed execv still exits normally and gives 127; -1 means that fork or waitpid failed or a
    // signal ended the child.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

CBenchChild::CBenchChild(const std::vector<std::string>& argv)
{
    m_hProcess = ::fork();
    if (m_hProcess == 0)
        ExecQuietly(argv);
}

CBenchChild::~CBenchChild()
{
    // After a failed fork the value is -1, and kill with -1 would signal every process this user
    // may signal.
    if (m_hProcess > 0) {
        ::kill(m_hProcess, SIGTERM);
        ::waitpid(m_hProcess, nullptr, 0);
    }
}
