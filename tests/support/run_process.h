#pragma once
// Runs a program as a child process for tests and collects what it printed.

#include <string>
#include <vector>

struct ProcessResult {
    int nExitCode = -1; // the exit status; -1 when it could not be run or was killed
    std::string strStdout;
    std::string strStderr;
};

// Runs path with args (no shell), standard input empty, and waits at most timeoutMs; a child
// still running then is killed (exit code -1).
ProcessResult RunProcess(const std::string& path, const std::vector<std::string>& args,
                         int timeoutMs = 30000);

// path followed by args, ended by a null pointer, as exec and posix_spawn take them. The
// pointers point into path and args, which must outlive the result.
std::vector<char*> ArgumentVector(const std::string& path, const std::vector<std::string>& args);

// Splits text into lines at "\n" (the last line needs no line end).
std::vector<std::string> SplitLines(const std::string& text);
