#pragma once
// Reading one HTTP message: an accumulator that takes bytes as they come (the event loop of
// the audio-clip server feeds it) and a blocking reader over a socket or stream built on it
// (the client exchange uses it). Both log nothing and never close a socket.

#include <cstddef>
#include <functional>
#include <string>

#include "http/http_limits.h"
#include "net/elapsed_time.h"

class CByteStream;

// Collects the bytes of one HTTP message and says when it is whole. The header block ends at the
// first CR LF CR LF, unless a NUL byte comes before it (then it never ends). With a
// Content-Length the message is whole once that much body arrived; without one it is whole at
// the header block, or (readToClose) only when the peer closes. A message over
// kMaxHttpMessageBytes, declared or sent, is refused. One thread at a time.
class CHttpMessageReader {
public:
    enum class EState { NeedMore, Complete, TooLong };

    explicit CHttpMessageReader(bool readToClose) : m_bReadToClose(readToClose) {}

    // Adds bytes as read; returns the state after them. Bytes after Complete or TooLong are
    // ignored.
    EState Add(const char* data, size_t length);
    EState State() const { return m_eState; }
    // True once the header block has arrived.
    bool HasHeader() const { return m_nHeaderEnd != std::string::npos; }
    // The message as far as it came (at Complete, or when the peer closed or the time ran out):
    // true with the header block and the body cut to its Content-Length when the header block
    // arrived; false, both empty, otherwise or after TooLong.
    bool Take(std::string& header, std::string& body) const;

private:
    std::string m_strBuffer;
    size_t m_nHeaderEnd = std::string::npos;
    bool m_bNulSeen = false;
    int m_nContentLength = -1;
    bool m_bReadToClose;
    EState m_eState = EState::NeedMore;
};

// Reads one HTTP message from a connected stream within timeoutMs, waiting with poll: true when
// a complete header block arrived (see CHttpMessageReader for when the message ends; at the
// time-out or the peer's close, what came is kept). False when no header block came in time, the
// message was over the cap, or stopRequested (may be empty: never) returned true; it is asked
// at least every kHttpReadRoundMs. pFirstByte (may be null) receives when the first bytes of the
// message were read; left alone when none came. Any thread, one per stream.
bool ReadHttpMessage(CByteStream& stream, int timeoutMs, bool readToClose,
                     const std::function<bool()>& stopRequested, std::string& header,
                     std::string& body, SteadyClock::time_point* pFirstByte = nullptr);

// The same over a plain socket (blocking or not).
bool ReadHttpMessage(int hSocket, int timeoutMs, bool readToClose,
                     const std::function<bool()>& stopRequested, std::string& header,
                     std::string& body, SteadyClock::time_point* pFirstByte = nullptr);
