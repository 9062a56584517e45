#include "scenario/report_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Mode of a report before the umask: readable by the CI server's other users.
constexpr mode_t kReportFileMode = 0644;

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

mode_t CurrentUmask()
{
    // Reading the umask means setting it; it is put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

bool WriteReportFile(const std::string& path, const std::string& text, std::string& problem)
{
    if (path.empty() || path.back() == '/') {
        problem = "'" + path + "' is not a file name";
        return false;
    }
    std::string temporary = FolderOf(path) + "/.kestrune-report.XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        problem = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = ::fchmod(fd, kReportFileMode & ~CurrentUmask()) == 0;
    ok = ok && WriteAll(fd, text);
    ok = ok && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        problem = "cannot write " + path + ": " + std::strerror(error != 0 ? error : EIO);
        return false;
    }
    return true;
}
