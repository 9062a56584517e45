/*
 * Moves bytes over a socket without waiting, and builds two calls with a time limit on top of
 * that. When the socket is not ready, CPlainStream notes in m_nWaitEvents what to poll for and
 * returns kStreamWouldBlock. StreamSendAll and StreamReceiveSome then poll for those events with
 * the time that is left and try again, using nothing but the CByteStream interface.
 */
#include "net/byte_stream.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>

#include "net/net_tap.h"
#include "net/socket_util.h"

long CPlainStream::Read(void* buffer, size_t capacity)
{
    for (;;) {
        // MSG_DONTWAIT keeps this one call from waiting even on a blocking socket. A count of 0
        // means that the peer closed only if there was room to read into, hence the capacity test
        // below.
        const ssize_t count = ::recv(m_hSocket, buffer, capacity, MSG_DONTWAIT);
        if (count > 0)
            NetTapBytes(m_hSocket, false, buffer, static_cast<size_t>(count));
        else if (count == 0 && capacity > 0)
            NetTapPeerClosed(m_hSocket, false);
        if (count >= 0)
            return static_cast<long>(count);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_nWaitEvents = POLLIN;
            return kStreamWouldBlock;
        }
        NetTapSocketError(m_hSocket, errno);
        return -1;
    }
}

long CPlainStream::Write(const void* data, size_t length)
{
    for (;;) {
        // May take fewer bytes than offered; the short count goes back to the caller, and
        // StreamSendAll goes on from there.
        const ssize_t count = ::send(m_hSocket, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count > 0)
            NetTapBytes(m_hSocket, true, data, static_cast<size_t>(count));
        if (count >= 0)
            return static_cast<long>(count);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_nWaitEvents = POLLOUT;
            return kStreamWouldBlock;
        }
        NetTapSocketError(m_hSocket, errno);
        return -1;
    }
}

int StreamSendAll(CByteStream& stream, const void* data, int length, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole buffer. It is looked at only when the stream would block, so a
    // time-out of 0 still sends what the socket takes at once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    const char* bytes = static_cast<const char*>(data);
    int sent = 0;
    while (sent < length) {
        const long count = stream.Write(bytes + sent, static_cast<size_t>(length - sent));
        if (count > 0) {
            sent += static_cast<int>(count);
            continue;
        }
        // A count of 0 is treated as a failure too, so the loop cannot spin without progress.
        if (count != kStreamWouldBlock)
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return sent;
        const int ready = PollOne(stream.Handle(), stream.WaitEvents(), static_cast<int>(left));
        if (ready < 0)
            return -1;
        if (ready == 0)
            return sent;
    }
    return sent;
}

int StreamReceiveSome(CByteStream& stream, void* buffer, int capacity, int waitMs)
{
    // A read with no room could return 0, which would be mistaken below for a closed stream.
    if (capacity <= 0)
        return 0;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    for (;;) {
        const long count = stream.Read(buffer, static_cast<size_t>(capacity));
        if (count > 0)
            return static_cast<int>(count);
        // A closed stream (0) becomes -1 here, because 0 from this function means that nothing
        // came in time.
        if (count != kStreamWouldBlock)
            return -1;
        // A TLS record may arrive in pieces: keep reading until one is whole or the wait ends.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return 0;
        const int ready = PollOne(stream.Handle(), stream.WaitEvents(), static_cast<int>(left));
        if (ready < 0)
            return -1;
        if (ready == 0)
            return 0;
    }
}
