// Reading one HTTP message, shared by the client exchange and the audio-clip server.

#include "http/http_read.h"

#include <algorithm>
#include <chrono>

#include "http/http_message.h"
#include "net/byte_stream.h"
#include "net/elapsed_time.h"
#include "net/socket_util.h"

namespace {

constexpr const char* kHeaderEnd = "\r\n\r\n";
constexpr size_t kHeaderEndBytes = 4;

} // namespace

CHttpMessageReader::EState CHttpMessageReader::Add(const char* data, size_t length)
{
    if (m_eState != EState::NeedMore || length == 0)
        return m_eState;
    const size_t before = m_strBuffer.size();
    m_strBuffer.append(data, length);
    if (m_nHeaderEnd == std::string::npos && !m_bNulSeen) {
        // The end may straddle the previous piece; a NUL before it hides it for good.
        const size_t from = before >= kHeaderEndBytes - 1 ? before - (kHeaderEndBytes - 1) : 0;
        // Up to three bytes of the mark may already be held: with 100 bytes stored before, the
        // search starts at 97.
        const size_t end = m_strBuffer.find(kHeaderEnd, from);
        const size_t nul = m_strBuffer.find('\0', before);
        // A NUL behind the blank line belongs to the body and does no harm to the header.
        if (end != std::string::npos && (nul == std::string::npos || end + kHeaderEndBytes <= nul)) {
            m_nHeaderEnd = end;
            // Read from the header block alone, so body text that looks like a Content-Length line
            // cannot count.
            m_nContentLength = ContentLengthOf(m_strBuffer.substr(0, end));
        } else if (nul != std::string::npos) {
            // From here on the header end is no longer looked for, but the bytes still count
            // towards the cap.
            m_bNulSeen = true;
        }
    }
    // One message may not take more than the cap, whether it says so in advance or only keeps
    // sending.
    const bool hasLength = m_nHeaderEnd != std::string::npos && m_nContentLength >= 0;
    // With the header end at 60 and a length of 20, the whole message is 60 + 4 + 20 = 84 bytes.
    const size_t declared = hasLength ? m_nHeaderEnd + kHeaderEndBytes + static_cast<size_t>(m_nContentLength) : 0;
    // A declared length is judged as soon as the header is in, before the body has to be stored.
    if ((hasLength && declared > kMaxHttpMessageBytes) ||
        (!hasLength && m_strBuffer.size() > kMaxHttpMessageBytes)) {
        m_eState = EState::TooLong;
        m_strBuffer.clear();
        m_strBuffer.shrink_to_fit();
        return m_eState;
    }
    if (m_nHeaderEnd != std::string::npos) {
        if (hasLength ? m_strBuffer.size() >= declared : !m_bReadToClose)
            m_eState = EState::Complete;
    }
    return m_eState;
}

bool CHttpMessageReader::Take(std::string& header, std::string& body) const
{
    header.clear();
    body.clear();
    // NeedMore is let through on purpose: a body cut short by a time-out or a close is still
    // handed over.
    if (m_eState == EState::TooLong || m_nHeaderEnd == std::string::npos)
        return false;
    header = m_strBuffer.substr(0, m_nHeaderEnd);
    body = m_strBuffer.substr(m_nHeaderEnd + kHeaderEndBytes);
    // Bytes after the declared body, such as the start of a further message, are dropped.
    if (m_nContentLength >= 0 && body.size() > static_cast<size_t>(m_nContentLength))
        body.resize(static_cast<size_t>(m_nContentLength));
    return true;
}

bool ReadHttpMessage(CByteStream& stream, int timeoutMs, bool readToClose,
                     const std::function<bool()>& stopRequested, std::string& header,
                     std::string& body, SteadyClock::time_point* pFirstByte)
{
    header.clear();
    body.clear();
    if (timeoutMs <= 0)
        return false;
    const auto start = SteadyClock::now();
    CHttpMessageReader reader(readToClose);
    char chunk[kHttpReadChunkBytes];
    bool firstSeen = false;
    while (reader.State() == CHttpMessageReader::EState::NeedMore) {
        if (stopRequested && stopRequested())
            return false;
        // Taken from the one start time in every round, so a peer that trickles bytes cannot
        // stretch the limit.
        const long long left = timeoutMs - ElapsedMs(start);
        if (left <= 0)
            break;
        const long count = stream.Read(chunk, sizeof chunk);
        if (count > 0) {
            if (pFirstByte != nullptr && !firstSeen) {
                *pFirstByte = SteadyClock::now();
                firstSeen = true;
            }
            reader.Add(chunk, static_cast<size_t>(count));
            continue;
        }
        if (count != kStreamWouldBlock)
            break; // closed by the peer, or failed: what came is the message
        // Short waits bring the loop back to the stop predicate: with 500 ms left and a silent
        // peer, about 200, 200 and 100.
        const int waitMs = static_cast<int>(std::min<long long>(left, kHttpReadRoundMs));
        if (PollOne(stream.Handle(), stream.WaitEvents(), waitMs) < 0)
            break;
    }
    return reader.Take(header, body);
}

bool ReadHttpMessage(int hSocket, int timeoutMs, bool readToClose,
                     const std::function<bool()>& stopRequested, std::string& header,
                     std::string& body, SteadyClock::time_point* pFirstByte)
{
    CPlainStream stream(hSocket);
    return ReadHttpMessage(stream, timeoutMs, readToClose, stopRequested, header, body, pFirstByte);
}
