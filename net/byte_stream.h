#pragma once
// CByteStream: the transport one connection's bytes go through (a plain socket, later TLS), so
// readers and servers work the same over either.

#include <cstddef>
#include <poll.h>

// What Read and Write return when the stream cannot move a byte until its socket is ready for
// WaitEvents().
constexpr long kStreamWouldBlock = -2;

// Reads and writes never wait: a caller that gets kStreamWouldBlock polls Handle() for
// WaitEvents() and tries again. A stream may need to write while reading and read while writing
// (a TLS handshake does), so the events to wait for are the stream's to say, not the caller's.
// A stream may hold bytes already taken from the socket: after a successful Read, read again
// until kStreamWouldBlock before waiting. A stream borrows its socket; the socket's owner keeps
// it open for the stream's lifetime. One thread at a time.
class CByteStream {
public:
    virtual ~CByteStream() = default;

    // Reads up to capacity bytes: the count (> 0), 0 when the peer closed the stream,
    // kStreamWouldBlock, or -1 when the stream failed.
    virtual long Read(void* buffer, size_t capacity) = 0;
    // Writes up to length bytes: the count (> 0), kStreamWouldBlock, or -1 when the stream failed.
    // Never raises SIGPIPE.
    virtual long Write(const void* data, size_t length) = 0;
    // The poll events (POLLIN, POLLOUT) the last kStreamWouldBlock waits for.
    virtual short WaitEvents() const = 0;
    // The socket to poll.
    virtual int Handle() const = 0;
};

// A stream straight over a connected TCP (or local) socket, blocking or not.
class CPlainStream : public CByteStream {
public:
    explicit CPlainStream(int hSocket) : m_hSocket(hSocket) {}

    long Read(void* buffer, size_t capacity) override;
    long Write(const void* data, size_t length) override;
    short WaitEvents() const override { return m_nWaitEvents; }
    int Handle() const override { return m_hSocket; }

private:
    int m_hSocket;
    short m_nWaitEvents = POLLIN;
};

// Writes the whole buffer within timeoutMs, waiting with poll for what the stream asks. Returns the
// bytes written (length on success, fewer after the time-out) or -1 when the stream failed. Any
// thread, one per stream.
int StreamSendAll(CByteStream& stream, const void* data, int length, int timeoutMs);

// Reads what the stream has, waiting at most waitMs for it. Returns the count (> 0), 0 when
// nothing came within the wait, or -1 when the peer closed the stream or it failed.
int StreamReceiveSome(CByteStream& stream, void* buffer, int capacity, int waitMs);
