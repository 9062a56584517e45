/*
 * Builds the path of the user's configuration folder and makes a given folder the working
 * directory. UserConfigFolder touches no folder; its empty result, when no home is found, becomes
 * EnterWorkFolder's first error. EnterWorkFolder creates, checks and only then enters, so a failed
 * step leaves the process where it was.
 */
#include "app/work_folder.h"

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kAppFolderName = "kestrune";

bool IsAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

// The account's home folder from the password database, or empty.
std::string AccountHome()
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    // A missing account entry returns 0 with found left null, so both are tested. The strings of
    // entry lie in buffer, so the home is copied before returning.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::string();
    return IsAbsolute(found->pw_dir) ? std::string(found->pw_dir) : std::string();
}

std::string Reason(const std::string& folder, const char* what, int error)
{
    return std::string(what) + " '" + folder + "': " + std::strerror(error);
}

// mkdir -p with kWorkFolderMode for each folder it creates.
bool CreateFolders(const std::string& folder, std::string& error)
{
    // Each pass cuts the path at the next slash: "/a/b" tries "/a", then "/a/b". Starting at next
    // + 1 steps over the leading slash.
    size_t next = 0;
    while (next != std::string::npos) {
        next = folder.find('/', next + 1);
        const std::string part = folder.substr(0, next);
        if (part.empty() || part == "/")
            continue;
        // EEXIST also comes back for a plain file; EnterWorkFolder's S_ISDIR test catches that for
        // the last part.
        if (::mkdir(part.c_str(), kWorkFolderMode) == 0 || errno == EEXIST)
            continue;
        error = Reason(part, "cannot create the folder", errno);
        return false;
    }
    return true;
}

} // namespace

std::string UserConfigFolder(const char* xdgConfigHome, const char* home)
{
    if (IsAbsolute(xdgConfigHome))
        return std::string(xdgConfigHome) + "/" + kAppFolderName;
    const std::string homeFolder = IsAbsolute(home) ? std::string(home) : AccountHome();
    if (homeFolder.empty())
        return std::string();
    return homeFolder + "/.config/" + kAppFolderName;
}

bool EnterWorkFolder(const std::string& folder, std::string& error)
{
    error.clear();
    if (folder.empty()) {
        error = "no folder to work in (is HOME set?)";
        return false;
    }
    if (!CreateFolders(folder, error))
        return false;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        error = Reason(folder, "cannot use the folder", errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = "'" + folder + "' is not a folder";
        return false;
    }
    // Creating or opening files in a folder needs search permission (X_OK) as well as write
    // permission.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = Reason(folder, "cannot write in the folder", errno);
        return false;
    }
    if (::chdir(folder.c_str()) != 0) {
        error = Reason(folder, "cannot enter the folder", errno);
        return false;
    }
    return true;
}
