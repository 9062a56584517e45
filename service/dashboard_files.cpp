#include "service/dashboard_files.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "config/file_replace.h"

namespace {

bool HasIndex(const std::string& folder)
{
    struct stat info {};
    return ::stat((folder + "/index.html").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

std::string FindDashboardFolder()
{
    // The package relocates the prefix (/usr), so the folder is found from the program's own
    // place rather than from a path fixed when it was built.
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        const std::string program(self, static_cast<size_t>(length));
        const std::string installed = FolderOfPath(FolderOfPath(program)) + "/share/kestrune/dashboard";
        if (HasIndex(installed))
            return installed;
    }
#ifdef KESTRUNE_DASHBOARD_SOURCE_DIR
    if (HasIndex(KESTRUNE_DASHBOARD_SOURCE_DIR))
        return KESTRUNE_DASHBOARD_SOURCE_DIR;
#endif
    return std::string();
}
