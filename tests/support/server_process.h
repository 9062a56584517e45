#pragma once
// A real server program (httpd, nginx) run by a test in the foreground: started with its own
// configuration, waited for until its port answers, stopped by its PID (SIGTERM, then SIGKILL
// after a bounded wait) and reaped on Stop or destruction.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// Bound of the wait for a started server to accept connections.
constexpr int kServerStartWaitMs = 10000;
// Bound of the wait for a stopped server to end before it is killed.
constexpr int kServerStopWaitMs = 5000;

class CServerProcess {
public:
    CServerProcess() = default;
    ~CServerProcess() { Stop(); }
    CServerProcess(const CServerProcess&) = delete;
    CServerProcess& operator=(const CServerProcess&) = delete;

    // Starts path with args, standard output and error to logFile, then waits until 127.0.0.1:port
    // accepts a connection. False (with the program stopped) when it did not start, ended early
    // or never opened the port.
    bool Start(const std::string& path, const std::vector<std::string>& args,
               const std::string& logFile, uint16_t port);
    void Stop();
    pid_t Pid() const { return m_hProcess; }

private:
    bool Exited();

    pid_t m_hProcess = -1;
};

// True when path is an executable file.
bool IsExecutable(const std::string& path);
