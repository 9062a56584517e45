#include "scenario/report_file.h"

#include <cerrno>
#include <cstring>

#include "config/file_replace.h"

namespace {

// Mode of a report before the umask: readable by the CI server's other users.
constexpr mode_t kReportFileMode = 0644;

} // namespace

bool WriteReportFile(const std::string& path, const std::string& text, std::string& problem)
{
    if (path.empty() || path.back() == '/') {
        problem = "'" + path + "' is not a file name";
        return false;
    }
    errno = 0;
    if (!ReplaceFileContents(path, text, kReportFileMode)) {
        problem = "cannot write " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}
