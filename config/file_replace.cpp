#include "config/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/config_limits.h"

namespace {

// A fresh temporary name in folder: kReplaceFilePrefix and kReplaceFileUniqueChars random letters
// or digits.
std::string TemporaryName(const std::string& folder)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string path = folder + "/" + kReplaceFilePrefix;
    for (size_t i = 0; i < kReplaceFileUniqueChars; ++i)
        path += kChars[::arc4random_uniform(sizeof kChars - 1)];
    return path;
}

// Creates a new named file in folder with mode less the umask (the kernel applies it, so no
// thread has to read the process-wide umask). Fills path with the name; -1 with errno set when no
// name could be made.
int CreateNamedTemporary(const std::string& folder, mode_t mode, std::string& path)
{
    for (int attempt = 0; attempt < kMaxReplaceNameTries; ++attempt) {
        path = TemporaryName(folder);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Gives the unnamed file fd a temporary name in folder, filled into path. Through /proc first
// (any user may), then AT_EMPTY_PATH (needs CAP_DAC_READ_SEARCH). False with errno set.
bool LinkUnnamed(int fd, const std::string& folder, std::string& path)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < kMaxReplaceNameTries; ++attempt) {
        path = TemporaryName(folder);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

// Sets an exact mode when asked, writes bytes to fd and flushes them to disk. 0 or the errno.
int FillFile(int fd, const std::string& bytes, mode_t mode, EReplaceMode modeKind)
{
    if (modeKind == EReplaceMode::Exact && ::fchmod(fd, mode) != 0)
        return errno;
    if (!WriteAllBytes(fd, bytes) || ::fsync(fd) != 0)
        return errno;
    return 0;
}

// Renames temporary over path; on failure removes temporary. 0 or the errno.
int RenameInto(const std::string& temporary, const std::string& path)
{
    if (::rename(temporary.c_str(), path.c_str()) == 0)
        return 0;
    const int error = errno;
    ::unlink(temporary.c_str());
    return error;
}

// The unnamed way: the contents never carry a name while they are written, so a crash leaves
// nothing behind. 0 when replaced, -1 when the file system (or /proc) refuses an unnamed file and
// the caller should fall back, else the errno of a real failure.
int ReplaceThroughUnnamed(const std::string& folder, const std::string& path, const std::string& bytes,
                          mode_t mode, EReplaceMode modeKind)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0)
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? -1 : errno;
    // Linked before it is closed, as /proc/self/fd needs the descriptor open; written and flushed
    // first, so the name only ever shows a whole file.
    int error = FillFile(fd, bytes, mode, modeKind);
    std::string temporary;
    bool linked = false;
    if (error == 0) {
        linked = LinkUnnamed(fd, folder, temporary);
        if (!linked && errno != ENOSPC && errno != EDQUOT && errno != EROFS && errno != EACCES)
            error = -1;
        else if (!linked)
            error = errno;
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        if (linked)
            ::unlink(temporary.c_str());
        return error;
    }
    return RenameInto(temporary, path);
}

// The named way, for file systems without O_TMPFILE: the file carries a temporary name while it is
// written. 0 when replaced, else the errno.
int ReplaceThroughNamed(const std::string& folder, const std::string& path, const std::string& bytes,
                        mode_t mode, EReplaceMode modeKind)
{
    std::string temporary;
    const int fd = CreateNamedTemporary(folder, mode, temporary);
    if (fd < 0)
        return errno;
    int error = FillFile(fd, bytes, mode, modeKind);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    return RenameInto(temporary, path);
}

} // namespace

std::string FolderOfPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

size_t WriteBytes(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            break;
        }
        done += static_cast<size_t>(written);
    }
    return done;
}

bool WriteAllBytes(int fd, const std::string& bytes)
{
    return WriteBytes(fd, bytes) == bytes.size();
}

bool ReplaceFileContents(const std::string& path, const std::string& bytes, mode_t mode, EReplaceMode modeKind,
                         EReplaceTemporary temporary)
{
    const std::string folder = FolderOfPath(path);
    int error = temporary == EReplaceTemporary::Any ? ReplaceThroughUnnamed(folder, path, bytes, mode, modeKind) : -1;
    if (error == -1)
        error = ReplaceThroughNamed(folder, path, bytes, mode, modeKind);
    if (error != 0) {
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
