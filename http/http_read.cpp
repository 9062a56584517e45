// Reading one HTTP message from a connected socket, shared by the client and the server side.

#include <chrono>

#include "http/http_message.h"
#include "http/http_server.h"
#include "net/byte_stream.h"
#include "net/socket_util.h"

namespace {

constexpr const char* kHeaderEnd = "\r\n\r\n";
constexpr size_t kHeaderEndBytes = 4;

using Clock = std::chrono::steady_clock;

// The first CR LF CR LF before any NUL byte, or npos.
size_t FindHeaderEnd(const std::string& buffer)
{
    const size_t nul = buffer.find('\0');
    const size_t end = buffer.find(kHeaderEnd);
    if (end == std::string::npos || (nul != std::string::npos && end + kHeaderEndBytes > nul))
        return std::string::npos;
    return end;
}

} // namespace

bool CBrannic_HttpServer::ReadHttpMessage(int hSocket, int timeoutMs, bool readToClose,
                                          std::string& header, std::string& body)
{
    CPlainStream stream(hSocket);
    return ReadHttpMessage(stream, timeoutMs, readToClose, header, body);
}

bool CBrannic_HttpServer::ReadHttpMessage(CByteStream& stream, int timeoutMs, bool readToClose,
                                          std::string& header, std::string& body)
{
    header.clear();
    body.clear();
    if (timeoutMs <= 0)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

    std::string buffer;
    size_t headerEnd = std::string::npos;
    int contentLength = -1;
    bool complete = false;
    for (;;) {
        if (headerEnd != std::string::npos) {
            if (contentLength >= 0)
                complete = buffer.size() >= headerEnd + kHeaderEndBytes + static_cast<size_t>(contentLength);
            else
                complete = !readToClose;
            if (complete)
                break;
        }

        bool endOfData = false;
        char chunk[kReceiveChunkBytes];
        const int count = stream.ReceiveSome(chunk, sizeof chunk, kReadRoundMs);
        if (count < 0) {
            endOfData = true;
        } else if (count == 0) {
            // The stop request only means something while this object's thread runs; an idle
            // object (the event request on the caller's thread) keeps its flag set.
            if (IsRunning() && IsStopRequested())
                return false;
        } else {
            buffer.append(chunk, static_cast<size_t>(count));
            if (headerEnd == std::string::npos) {
                headerEnd = FindHeaderEnd(buffer);
                if (headerEnd != std::string::npos)
                    contentLength = ContentLengthOf(buffer.substr(0, headerEnd));
            }
            // One message may not take more than the cap, whether it says so in advance or
            // only keeps sending.
            const bool declaredTooLong =
                headerEnd != std::string::npos && contentLength >= 0 &&
                headerEnd + kHeaderEndBytes + static_cast<size_t>(contentLength) > kMaxHttpMessageBytes;
            const bool grownTooLong = buffer.size() > kMaxHttpMessageBytes &&
                                      (headerEnd == std::string::npos || contentLength < 0);
            if (declaredTooLong || grownTooLong)
                return false;
        }
        if (endOfData || Clock::now() >= deadline)
            break;
    }

    if (headerEnd == std::string::npos)
        return false;
    header = buffer.substr(0, headerEnd);
    body = buffer.substr(headerEnd + kHeaderEndBytes);
    if (contentLength >= 0 && body.size() > static_cast<size_t>(contentLength))
        body.resize(static_cast<size_t>(contentLength));
    return true;
}
