#include "config/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/file_replace.h"

namespace {

// Modes of a new output file before the umask.
constexpr mode_t kSharedFileMode = 0644;
constexpr mode_t kOwnerOnlyFileMode = 0600;
// The group and other bits an owner-only output loses.
constexpr mode_t kGroupAndOtherBits = 0077;

// Where a path leads: the same file on disk, or the same name in the same folder for a file still
// to be made.
struct FileIdentity {
    bool bExists = false;
    dev_t nDevice = 0;
    ino_t nInode = 0;
    std::string strCanonical; // for one still to be made: its folder resolved, then its name
    bool bCharacterDevice = false;
};

bool SameFile(const FileIdentity& a, const FileIdentity& b)
{
    if (a.bExists != b.bExists)
        return false;
    if (a.bExists)
        return a.nDevice == b.nDevice && a.nInode == b.nInode;
    return a.strCanonical == b.strCanonical;
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with every symbolic link resolved; empty when it cannot be.
std::string Resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

std::string Named(const RunFile& file)
{
    return file.strOption + " '" + file.strPath + "'";
}

// Fills identity for the output file; an empty text when it may be written, else why not.
std::string OutputIdentity(const RunFile& file, FileIdentity& identity)
{
    const std::string& path = file.strPath;
    if (path.back() == '/')
        return Named(file) + " is not a file name";
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return Named(file) + " is a folder";
        identity.bExists = true;
        identity.nDevice = info.st_dev;
        identity.nInode = info.st_ino;
        identity.bCharacterDevice = S_ISCHR(info.st_mode);
        if (!S_ISREG(info.st_mode))
            return std::string();
        // Replaced through a new file beside the link's target.
        const std::string folder = FolderOfPath(Resolved(path));
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            return Named(file) + ": cannot create a file in " + folder + ": " + std::strerror(errno);
        return std::string();
    }
    if (errno != ENOENT)
        return Named(file) + ": " + std::strerror(errno);
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0)
        return Named(file) + " is a symbolic link to a missing file";
    const std::string folder = Resolved(FolderOfPath(path));
    if (folder.empty())
        return Named(file) + ": the folder " + FolderOfPath(path) + " does not exist";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return Named(file) + ": cannot create a file in " + FolderOfPath(path) + ": " + std::strerror(errno);
    identity.strCanonical = (folder == "/" ? std::string() : folder) + "/" + NameOf(path);
    return std::string();
}

// Writes bytes into the existing non-regular file at path (a FIFO, a device): replacing it would
// swap it for a regular file. Opened without waiting, so a FIFO nobody reads fails at once
// (ENXIO) instead of hanging. 0 or the errno.
int WriteInPlace(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !WriteAllBytes(fd, bytes))
        error = errno != 0 ? errno : EIO;
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error;
}

} // namespace

std::string CheckRunOutputs(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs)
{
    std::vector<FileIdentity> inputIds(inputs.size());
    std::vector<bool> inputFound(inputs.size(), false);
    for (size_t i = 0; i < inputs.size(); ++i) {
        struct stat info {};
        if (inputs[i].strPath.empty() || ::stat(inputs[i].strPath.c_str(), &info) != 0)
            continue;
        inputIds[i].bExists = true;
        inputIds[i].nDevice = info.st_dev;
        inputIds[i].nInode = info.st_ino;
        inputFound[i] = true;
    }
    std::vector<FileIdentity> outputIds(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].strPath.empty())
            continue;
        const std::string problem = OutputIdentity(outputs[i], outputIds[i]);
        if (!problem.empty())
            return problem;
        for (size_t j = 0; j < inputs.size(); ++j) {
            if (inputFound[j] && SameFile(outputIds[i], inputIds[j]))
                return Named(outputs[i]) + " is the same file as " + Named(inputs[j]);
        }
        for (size_t j = 0; j < i; ++j) {
            const bool stream = outputIds[i].bCharacterDevice && outputIds[j].bCharacterDevice;
            if (!outputs[j].strPath.empty() && !stream && SameFile(outputIds[i], outputIds[j]))
                return Named(outputs[i]) + " is the same file as " + Named(outputs[j]);
        }
    }
    return std::string();
}

bool WriteOutputFile(const std::string& path, const std::string& bytes, EOutputAccess access, std::string& problem)
{
    if (path.empty() || path.back() == '/') {
        problem = "'" + path + "' is not a file name";
        return false;
    }
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        problem = "cannot write " + path + ": it is a folder";
        return false;
    }
    int error = 0;
    if (exists && !S_ISREG(info.st_mode)) {
        error = WriteInPlace(path, bytes);
    } else if (exists) {
        // An existing file, maybe reached through links: its target is replaced, keeping its mode.
        const std::string target = Resolved(path);
        mode_t mode = info.st_mode & 07777;
        if (access == EOutputAccess::OwnerOnly)
            mode &= ~kGroupAndOtherBits;
        if (target.empty() || !ReplaceFileContents(target, bytes, mode, EReplaceMode::Exact))
            error = errno != 0 ? errno : EIO;
    } else {
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0) {
            problem = "cannot write " + path + ": it is a symbolic link to a missing file";
            return false;
        }
        const mode_t mode = access == EOutputAccess::OwnerOnly ? kOwnerOnlyFileMode : kSharedFileMode;
        if (!ReplaceFileContents(path, bytes, mode, EReplaceMode::LessUmask))
            error = errno != 0 ? errno : EIO;
    }
    if (error != 0) {
        problem = "cannot write " + path + ": " + (error == ENXIO ? std::string("nobody reads it") : std::strerror(error));
        return false;
    }
    return true;
}
