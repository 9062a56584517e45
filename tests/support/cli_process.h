#pragma once
// kestrune-cli as a child process for tests: its three standard streams on pipes, output
// collected by a reader thread. Killed and reaped on destruction if it is still running.

#include <atomic>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// Bound of every wait on the child.
constexpr int kCliWaitMs = 10000;

class CCliProcess {
public:
    CCliProcess() = default;
    ~CCliProcess();
    CCliProcess(const CCliProcess&) = delete;
    CCliProcess& operator=(const CCliProcess&) = delete;

    // Starts the CLI with args. Each env entry "NAME=value" sets a variable for the child,
    // a bare "NAME" removes it.
    bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

    // Writes to the child's standard input; true when all was written.
    bool Write(const std::string& text);
    // Closes the child's standard input (end of input).
    void CloseInput();
    // Sends the child a signal.
    void Signal(int signal);

    // Waits for the child to end: its exit code, or -1 when it did not end in time or died of a
    // signal.
    int Wait(int timeoutMs = kCliWaitMs);

    // What the child printed so far.
    std::string Out();
    std::string Err();
    // True as soon as standard output / error holds text; false when the time ran out first.
    bool WaitForOut(const std::string& text, int timeoutMs = kCliWaitMs);
    bool WaitForErr(const std::string& text, int timeoutMs = kCliWaitMs);

private:
    bool Exited();
    void ReadOutput();

    pid_t m_hProcess = -1;
    int m_hIn = -1;
    int m_hOut = -1;
    int m_hErr = -1;
    std::thread m_hReader;
    std::mutex m_mtxOutput;
    std::string m_strOut;
    std::string m_strErr;
    std::atomic<bool> m_bExited{false};
    int m_nStatus = 0;
};
