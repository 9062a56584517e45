/*
 * Calls write in a loop until the whole buffer is taken; a zero length succeeds without a call.
 */
#include "config/write_all.h"

#include <cerrno>
#include <unistd.h>

bool WriteAllBytes(int hFile, const void* data, size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t written = ::write(hFile, bytes + done, length - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        // A zero return is no error to write, so errno is given a value here; looping on could
        // spin forever.
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}
