#include "net/byte_stream.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

#include "net/socket_util.h"
#include "net/tcp_client.h"

int CPlainStream::SendAll(const void* data, int length, int timeoutMs)
{
    return TcpSendAll(m_hSocket, data, length, timeoutMs);
}

int CPlainStream::ReceiveSome(void* buffer, int capacity, int waitMs)
{
    const int ready = PollOne(m_hSocket, POLLIN, waitMs);
    if (ready < 0)
        return -1;
    if (ready == 0)
        return 0;
    const ssize_t count = ::recv(m_hSocket, buffer, static_cast<size_t>(capacity), 0);
    if (count > 0)
        return static_cast<int>(count);
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    return -1;
}
