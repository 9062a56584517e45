/*
 * Tells loopback addresses from others, loads the access token from a file, and compares a
 * request's header with it. The functions share no state: the caller keeps the token that
 * ReadTokenFile yields and hands it to BearerMatches.
 */
#include "service/access_token.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/format.h"
#include "service/service_limits.h"

bool IsLoopbackAddress(const std::string& address)
{
    if (address == "localhost")
        return true;
    in_addr parsed {};
    // inet_pton takes only the full four-part form, so "127.1" and the IPv6 "::1" both give false.
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return false;
    return (ntohl(parsed.s_addr) >> 24) == 127;
}

bool ReadTokenFile(const std::string& path, std::string& token, std::string& problem)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        problem = "token file " + path + " cannot be read: " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Type and mode are taken from the open descriptor, not the path, so they describe the very
    // file that is read below.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        problem = "token file " + path + " is not a regular file";
        return false;
    }
    // The mask covers all group and other bits: mode 0640 leaves 040 and is refused, 0600 leaves
    // 0.
    if ((info.st_mode & 077) != 0) {
        ::close(fd);
        problem = FormatString("token file %s may be read by group or others (mode %04o); "
                               "chmod 600 it", path.c_str(), static_cast<unsigned>(info.st_mode & 07777));
        return false;
    }
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > kMaxTokenFileBytes)
            break;
    }
    ::close(fd);
    const size_t end = text.find('\n');
    // Without a line feed, end is npos and substr takes the whole text.
    token = text.substr(0, end);
    if (!token.empty() && token.back() == '\r')
        token.pop_back();
    if (token.empty()) {
        problem = "token file " + path + " holds no token on its first line";
        return false;
    }
    return true;
}

bool BearerMatches(const std::string& header, const std::string& token)
{
    const std::string expected = "Bearer " + token;
    // Every byte of the expected text is compared, and a header of another length fails
    // without an early return.
    unsigned char difference = header.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Zero stands in past the header's end, which keeps the index in range while the loop runs
        // the expected length.
        const unsigned char given = i < header.size() ? static_cast<unsigned char>(header[i]) : 0;
        // Differences are gathered with OR, so a later matching byte cannot clear an earlier
        // mismatch.
        difference |= static_cast<unsigned char>(given ^ static_cast<unsigned char>(expected[i]));
    }
    return difference == 0;
}
