#include "config/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes all bytes to fd, retrying after interruptions and partial writes.
bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

// The folder that holds path ("." for a bare name).
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Creates a new file in folder named kReplaceFilePrefix and kReplaceFileUniqueChars random
// letters or digits, with mode less the umask (the kernel applies it, so no thread has to read the
// process-wide umask). Fills path with the name; -1 with errno set when no name could be made.
int CreateTemporary(const std::string& folder, mode_t mode, std::string& path)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr int kMaxTries = 100;
    for (int attempt = 0; attempt < kMaxTries; ++attempt) {
        path = folder + "/" + kReplaceFilePrefix;
        for (size_t i = 0; i < kReplaceFileUniqueChars; ++i)
            path += kChars[::arc4random_uniform(sizeof kChars - 1)];
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

bool ReplaceFileContents(const std::string& path, const std::string& bytes, mode_t mode)
{
    const std::string folder = FolderOf(path);
    std::string temporary;
    const int fd = CreateTemporary(folder, mode, temporary);
    if (fd < 0)
        return false;
    int error = 0;
    if (!WriteAll(fd, bytes))
        error = errno;
    if (::fsync(fd) != 0 && error == 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        errno = error;
        return false;
    }
    // Make the rename itself durable; the new contents are already safe, so a failure here
    // changes nothing about the result.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}
