/*
 * Forks the CLI with its standard streams on three pipes and drains its output on a second thread,
 * so the child can't block on a full pipe. The reader appends to two strings under a mutex, and
 * the waiting methods poll copies of them. Exited reaps the child and stores its status for Wait.
 * The reader finishes when both output pipes end, which is why it is joined after the child has
 * gone.
 */
#include "support/cli_process.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/run_process.h"
#include "support/wait_until.h"

CCliProcess::~CCliProcess()
{
    // The child must be dead before the join: while it runs it holds the write ends, and the
    // reader would not see the end of output.
    CloseInput();
    if (m_hProcess > 0 && !Exited()) {
        ::kill(m_hProcess, SIGKILL);
        int status = 0;
        ::waitpid(m_hProcess, &status, 0);
    }
    if (m_hReader.joinable())
        m_hReader.join();
    for (int fd : {m_hOut, m_hErr})
        if (fd != -1)
            ::close(fd);
}

bool CCliProcess::Start(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps the original descriptors out of the new program; the dup2 copies don't
    // inherit the flag. Otherwise the child would hold its own input's write end and never see end
    // of input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return false;
    const std::string path = KESTRUNE_CLI_PATH;
    std::vector<char*> argv = ArgumentVector(path, args);
    m_hProcess = ::fork();
    if (m_hProcess == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        for (const std::string& entry : env) {
            // "A=b=c" splits at the first equals sign into name "A" and value "b=c".
            const size_t equals = entry.find('=');
            if (equals == std::string::npos)
                ::unsetenv(entry.c_str());
            else
                ::setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    m_hIn = in[1];
    m_hOut = out[0];
    m_hErr = err[0];
    // Checked after the descriptors are stored, so the destructor closes them even when fork
    // failed.
    if (m_hProcess < 0)
        return false;
    m_hReader = std::thread([this] { ReadOutput(); });
    return true;
}

bool CCliProcess::Write(const std::string& text)
{
    return ::write(m_hIn, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void CCliProcess::CloseInput()
{
    if (m_hIn != -1) {
        ::close(m_hIn);
        m_hIn = -1;
    }
}

void CCliProcess::Signal(int signal)
{
    ::kill(m_hProcess, signal);
}

int CCliProcess::Wait(int timeoutMs)
{
    if (!WaitUntil([this] { return Exited(); }, timeoutMs))
        return -1;
    // Joining lets the reader drain what is still in the pipes, so Out and Err are complete after
    // a successful wait.
    if (m_hReader.joinable())
        m_hReader.join();
    return WIFEXITED(m_nStatus) ? WEXITSTATUS(m_nStatus) : -1;
}

std::string CCliProcess::Out()
{
    std::lock_guard<std::mutex> lock(m_mtxOutput);
    return m_strOut;
}

std::string CCliProcess::Err()
{
    std::lock_guard<std::mutex> lock(m_mtxOutput);
    return m_strErr;
}

bool CCliProcess::WaitForOut(const std::string& text, int timeoutMs)
{
    return WaitUntil([&] { return Out().find(text) != std::string::npos; }, timeoutMs);
}

bool CCliProcess::WaitForErr(const std::string& text, int timeoutMs)
{
    return WaitUntil([&] { return Err().find(text) != std::string::npos; }, timeoutMs);
}

bool CCliProcess::Exited()
{
    // Once reaped, the pid may belong to another process, so waitpid is not called again and the
    // stored status is used.
    if (m_bExited)
        return true;
    int status = 0;
    if (::waitpid(m_hProcess, &status, WNOHANG) == m_hProcess) {
        m_nStatus = status;
        m_bExited = true;
    }
    return m_bExited;
}

void CCliProcess::ReadOutput()
{
    pollfd fds[2] = {{m_hOut, POLLIN, 0}, {m_hErr, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, 100) < 0)
            return;
        for (int i = 0; i < 2; ++i) {
            // A hang-up also sets revents, so the read below gets to see the end of the stream.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
            if (count <= 0) {
                // poll skips negative descriptors; the real one stays in the member for the
                // destructor to close.
                fds[i].fd = -1;
                --open;
                continue;
            }
            std::lock_guard<std::mutex> lock(m_mtxOutput);
            (i == 0 ? m_strOut : m_strErr).append(buffer, static_cast<size_t>(count));
        }
    }
}
