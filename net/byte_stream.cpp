#include "net/byte_stream.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

long CPlainStream::Read(void* buffer, size_t capacity)
{
    for (;;) {
        const ssize_t count = ::recv(m_hSocket, buffer, capacity, MSG_DONTWAIT);
        if (count >= 0)
            return static_cast<long>(count);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_nWaitEvents = POLLIN;
            return kStreamWouldBlock;
        }
        return -1;
    }
}

long CPlainStream::Write(const void* data, size_t length)
{
    for (;;) {
        const ssize_t count = ::send(m_hSocket, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count >= 0)
            return static_cast<long>(count);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_nWaitEvents = POLLOUT;
            return kStreamWouldBlock;
        }
        return -1;
    }
}
