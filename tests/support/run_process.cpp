/*
 * Runs a child to its end or its deadline and returns its exit code and output. The child writes
 * into two temporary files instead of pipes, so a lot of output cannot fill a pipe and block it
 * while the parent only polls for the exit. The files are read once the wait is over.
 */
#include "support/run_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// How often a running child is checked for its end.
constexpr int kWaitStepMs = 5;

std::string ReadAll(std::FILE* file)
{
    std::string text;
    // The child's descriptors are duplicates that share this file's offset, so after its writes
    // the offset stands at the end of the output.
    std::rewind(file);
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    return text;
}

} // namespace

std::vector<char*> ArgumentVector(const std::string& path, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

ProcessResult RunProcess(const std::string& path, const std::vector<std::string>& args,
                         int timeoutMs)
{
    ProcessResult result;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // Either file may have failed alone, so each is closed only if it was opened; the result keeps
    // exit code -1.
    if (out == nullptr || err == nullptr) {
        if (out != nullptr)
            std::fclose(out);
        if (err != nullptr)
            std::fclose(err);
        return result;
    }

    std::vector<char*> argv = ArgumentVector(path, args);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    if (spawned == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(child, &status, WNOHANG);
            if (done == child) {
                // A child ended by a signal has no exit status, so the code stays -1.
                if (WIFEXITED(status))
                    result.nExitCode = WEXITSTATUS(status);
                break;
            }
            // An interrupted wait is tried again; another error means there is no child left to
            // wait for.
            if (done < 0 && errno != EINTR)
                break;
            // The deadline is tested after waitpid, so a child that has already ended is not
            // counted as late. After SIGKILL the blocking waitpid reaps the child, leaving no
            // zombie.
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
        }
        result.strStdout = ReadAll(out);
        result.strStderr = ReadAll(err);
    }
    std::fclose(out);
    std::fclose(err);
    return result;
}

// "a\n\nb\n" gives "a", "" and "b": blank lines are kept, but a final line end adds no empty line.
// Empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
