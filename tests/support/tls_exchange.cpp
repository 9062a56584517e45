/*
 * Runs one client exchange from connect to close: it builds a client context, connects, performs
 * the handshake, sends the request and collects the reply in short waits. A failure before the
 * request is sent gives an empty string, and so does a server that answers nothing.
 */
#include "support/tls_exchange.h"

#include <chrono>
#include <memory>

#include "net/byte_stream.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "net/tls_context.h"
#include "net/tls_stream.h"

namespace {

// One wait for more of the reply, so the overall bound is checked often.
constexpr int kReceiveSliceMs = 100;

} // namespace

std::string TlsExchange(uint16_t port, const std::string& caFile, const std::string& request, int timeoutMs)
{
    TlsClientConfig config;
    config.strCaFile = caFile;
    std::string error;
    std::unique_ptr<CTlsContext> context = CTlsContext::CreateClient(config, error);
    CSocketHandle socket(TcpConnect("127.0.0.1", port));
    if (!context || !socket.IsValid())
        return std::string();
    // Declared after the context and the socket it works on, so it is destroyed before them.
    std::unique_ptr<CTlsStream> stream = CTlsStream::CreateClient(*context, socket.Get(), "127.0.0.1");
    if (!stream || !stream->HandshakeWithin(timeoutMs))
        return std::string();
    StreamSendAll(*stream, request.data(), static_cast<int>(request.size()), timeoutMs);
    std::string reply;
    // Counted from after the send, so time spent on the handshake does not shorten the wait for
    // the reply.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        char chunk[4096];
        const int count = StreamReceiveSome(*stream, chunk, sizeof chunk, kReceiveSliceMs);
        // Zero appends nothing and the loop waits again; a negative count ends the reply, keeping
        // what has arrived.
        if (count < 0)
            break;
        reply.append(chunk, static_cast<size_t>(count));
    }
    return reply;
}
