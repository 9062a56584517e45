#pragma once
// CByteStream: a connected byte stream as the HTTP code reads and writes it, either the plain
// socket (CPlainStream) or TLS over it (CTlsStream). Neither closes the socket: its owner does.

#include <string>

class CByteStream {
public:
    virtual ~CByteStream() = default;

    // The socket underneath (non-blocking), for logging and readiness waits.
    virtual int Socket() const = 0;
    // Sends the whole buffer within timeoutMs. Returns the bytes sent (length on success, fewer
    // after the time-out) or -1 on an error or a closed peer. Never raises SIGPIPE.
    virtual int SendAll(const void* data, int length, int timeoutMs) = 0;
    // Waits at most waitMs for data and stores what is there (up to capacity). Returns the count
    // (> 0), 0 when nothing arrived within the wait, or -1 when the peer closed the stream or on
    // an error.
    virtual int ReceiveSome(void* buffer, int capacity, int waitMs) = 0;
};

// The plain socket as a byte stream; does not own the socket.
class CPlainStream : public CByteStream {
public:
    explicit CPlainStream(int hSocket) : m_hSocket(hSocket) {}

    int Socket() const override { return m_hSocket; }
    int SendAll(const void* data, int length, int timeoutMs) override;
    int ReceiveSome(void* buffer, int capacity, int waitMs) override;

private:
    int m_hSocket = -1;
};
