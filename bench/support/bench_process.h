#pragma once
// Other programs for benchmarks (the servers ours is compared with, the openssl command): found
// on the PATH, run to their end, or kept running for a measurement. No shell is involved.

#include <string>
#include <sys/types.h>
#include <vector>

// The first of the candidates that can be executed, or empty. A candidate with a "/" is taken as
// a path; a bare name is looked up in the folders of PATH.
std::string FindProgram(const std::vector<std::string>& candidates);

// Runs argv (argv[0] a path) with its output discarded and waits for it: its exit status, or -1
// when it could not be run or did not exit normally.
int RunQuietly(const std::vector<std::string>& argv);

// A program started in the background with its output discarded; sent SIGTERM and collected on
// destruction. Move-free: it lives in the scope of the measurement.
class CBenchChild {
public:
    // Starts argv (argv[0] a path).
    explicit CBenchChild(const std::vector<std::string>& argv);
    ~CBenchChild();
    CBenchChild(const CBenchChild&) = delete;
    CBenchChild& operator=(const CBenchChild&) = delete;

private:
    pid_t m_hProcess = -1;
};
