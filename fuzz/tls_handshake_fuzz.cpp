// The audio-clip server's TLS path, as it runs on an accepted connection, two ways: any bytes a
// client may send in place of a handshake (garbage, a truncated or malformed ClientHello, plain
// HTTP), and any request sent after a real handshake with an in-memory client, so the HTTP reader
// behind TLS sees the fuzzer's bytes decrypted.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "fuzz/fuzz_input.h"
#include "http/http_read.h"
#include "net/socket_util.h"
#include "net/tls_context.h"
#include "net/tls_stream.h"

namespace {

// The client's bytes all arrive before the server starts and the client's side is then shut, so
// every wait ends at once; this only bounds a fault.
constexpr int kFuzzWaitMs = 50;
// What one input may send: it must fit the socket buffer, as it is written before reading starts.
constexpr size_t kMaxInputBytes = 64 * 1024;
// An input that starts with this byte (the record type of TLS application data) is sent after a
// completed handshake; any other is sent in place of one.
constexpr uint8_t kAfterHandshakeMarker = 0x17;
// Rounds of the in-memory handshake; a good one needs three or four.
constexpr int kMaxHandshakeRounds = 32;
// Bytes handed to one SSL_write: one full TLS record.
constexpr size_t kMaxRecordBytes = 16384;

// A fixed self-signed P-256 certificate (CN=fuzz, valid for a century) and its key, so every
// run of the target serves the same certificate. For this target alone: never trusted anywhere.
constexpr const char* kCertificatePem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBdjCCARugAwIBAgIUU7A/v05uEbkrNBmbZcl3lKuPBv8wCgYIKoZIzj0EAwIw\n"
    "DzENMAsGA1UEAwwEZnV6ejAgFw0yNjEyMTYyMDI1MzVaGA8yMTI2MTEyMjIwMjUz\n"
    "NVowDzENMAsGA1UEAwwEZnV6ejBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABC+j\n"
    "ZYIyFPCgaZhiynGhJJxqLbuVvXrxBf2hIeQ/K8mqgl1lfbqzIPYmzQPnnB+6UqQ2\n"
    "QaBoihVX+9DirJQ0JFejUzBRMB0GA1UdDgQWBBSc3wWaxqb5ZfAM6sEIh2oEx5v4\n"
    "czAfBgNVHSMEGDAWgBSc3wWaxqb5ZfAM6sEIh2oEx5v4czAPBgNVHRMBAf8EBTAD\n"
    "AQH/MAoGCCqGSM49BAMCA0kAMEYCIQDR+mrcOmRLjxEsABGKzMp/ZIptneZg0Xpk\n"
    "D03KJjsDrwIhAKvcwP9WExYKjuiHwrB23ybISpkflROCSGjts4xMu2ZF\n"
    "-----END CERTIFICATE-----\n";
constexpr const char* kKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgb8V6LC/ytQpf2Qrf\n"
    "+idDC9qrRmLTDVWdZE0n7V3Uy0ChRANCAAQvo2WCMhTwoGmYYspxoSScai27lb16\n"
    "8QX9oSHkPyvJqoJdZX26syD2Js0D55wfulKkNkGgaIoVV/vQ4qyUNCRX\n"
    "-----END PRIVATE KEY-----\n";

// Writes text to path; true on success.
bool WriteText(const std::string& path, const char* text)
{
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr)
        return false;
    const bool ok = std::fputs(text, out) >= 0;
    return std::fclose(out) == 0 && ok;
}

// The server context, made once: the files exist only while it loads them.
const CTlsContext& ServerContext()
{
    static std::unique_ptr<CTlsContext> context = [] {
        char folder[] = "/tmp/kestrune-fuzz.XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            std::abort();
        const std::string certFile = std::string(folder) + "/cert.pem";
        const std::string keyFile = std::string(folder) + "/key.pem";
        std::string error;
        std::unique_ptr<CTlsContext> made;
        if (WriteText(certFile, kCertificatePem) && WriteText(keyFile, kKeyPem))
            made = CTlsContext::CreateServer(certFile, keyFile, error);
        ::unlink(certFile.c_str());
        ::unlink(keyFile.c_str());
        ::rmdir(folder);
        if (!made)
            std::abort();
        return made;
    }();
    return *context;
}

// The client's context: any certificate accepted, since the client here only carries the
// fuzzer's bytes to the server.
SSL_CTX* ClientContext()
{
    static SSL_CTX* context = [] {
        SSL_CTX* made = SSL_CTX_new(TLS_client_method());
        if (made == nullptr)
            std::abort();
        SSL_CTX_set_verify(made, SSL_VERIFY_NONE, nullptr);
        return made;
    }();
    return context;
}

// A TLS client held entirely in memory: OpenSSL writes its records into one end of a BIO pair,
// and Pump carries them to and from the client's socket of the pair the server stream reads.
class CMemoryTlsClient {
public:
    explicit CMemoryTlsClient(int hSocket) : m_hSocket(hSocket)
    {
        m_pSsl = SSL_new(ClientContext());
        BIO* pInner = nullptr;
        if (m_pSsl == nullptr || BIO_new_bio_pair(&pInner, 0, &m_pOuter, 0) != 1)
            std::abort();
        SSL_set_bio(m_pSsl, pInner, pInner); // owned by the SSL from here on
        SSL_set_connect_state(m_pSsl);
    }
    ~CMemoryTlsClient()
    {
        SSL_free(m_pSsl);
        BIO_free(m_pOuter);
    }
    CMemoryTlsClient(const CMemoryTlsClient&) = delete;
    CMemoryTlsClient& operator=(const CMemoryTlsClient&) = delete;

    SSL* Ssl() const { return m_pSsl; }

    // Moves what the client wrote to the socket and what the server sent to the client. False
    // when the socket would not take it all (the input was too large for its buffer).
    bool Pump()
    {
        char buffer[16384];
        for (int got; (got = BIO_read(m_pOuter, buffer, sizeof buffer)) > 0;) {
            for (int sent = 0; sent < got;) {
                const ssize_t count = ::send(m_hSocket, buffer + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
                if (count <= 0)
                    return false;
                sent += static_cast<int>(count);
            }
        }
        if (m_strIncoming.empty()) {
            const ssize_t count = ::recv(m_hSocket, buffer, sizeof buffer, 0);
            if (count > 0)
                m_strIncoming.assign(buffer, static_cast<size_t>(count));
        }
        if (!m_strIncoming.empty()) {
            const int taken = BIO_write(m_pOuter, m_strIncoming.data(), static_cast<int>(m_strIncoming.size()));
            if (taken > 0)
                m_strIncoming.erase(0, static_cast<size_t>(taken));
        }
        return true;
    }

private:
    int m_hSocket;
    SSL* m_pSsl = nullptr;
    BIO* m_pOuter = nullptr;
    std::string m_strIncoming; // read from the socket, not yet taken by the BIO
};

// Runs a real handshake between the memory client and the server stream. True once both ends
// are done; a bounded number of rounds, each moving every byte there is.
bool Handshake(CMemoryTlsClient& client, CTlsStream& server)
{
    for (int round = 0; round < kMaxHandshakeRounds; ++round) {
        if (!SSL_is_init_finished(client.Ssl()))
            SSL_do_handshake(client.Ssl());
        if (!client.Pump())
            return false;
        if (!server.IsHandshakeDone()) {
            const ETlsStep step = server.Handshake();
            if (step == ETlsStep::Failed)
                return false;
        }
        if (!client.Pump())
            return false;
        if (SSL_is_init_finished(client.Ssl()) && server.IsHandshakeDone())
            return true;
    }
    return false;
}

// A connected pair of non-blocking sockets: the client's end and the end the server accepted.
bool ConnectedPair(CSocketHandle& client, CSocketHandle& accepted)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    client = CSocketHandle(pair[0]);
    accepted = CSocketHandle(pair[1]);
    return true;
}

// The raw path: the bytes are what a client sends before any handshake.
void FuzzHandshake(const uint8_t* data, size_t size, const CTlsContext& context)
{
    CSocketHandle client;
    CSocketHandle accepted;
    if (!ConnectedPair(client, accepted))
        return;
    size_t sent = 0;
    while (sent < size) {
        const ssize_t count = ::send(client.Get(), data + sent, size - sent, MSG_NOSIGNAL);
        if (count <= 0)
            break;
        sent += static_cast<size_t>(count);
    }
    ::shutdown(client.Get(), SHUT_WR);

    std::unique_ptr<CTlsStream> stream = CTlsStream::CreateServer(context, accepted.Get());
    FUZZ_CHECK(stream != nullptr);
    // The reader's reads run the handshake, as the server's connections do.
    std::string header;
    std::string body;
    const bool read = ReadHttpMessage(*stream, kFuzzWaitMs, false, nullptr, header, body);
    if (stream->IsHandshakeDone()) {
        stream->ShutdownQuietly();
    } else {
        FUZZ_CHECK(!read);
        // Every failed handshake is named for the log line.
        FUZZ_CHECK(stream->Failure() != ETlsFailure::None && !stream->FailureText().empty());
        FUZZ_CHECK(stream->FailureText().find_first_of("\r\n") == std::string::npos);
    }
}

// The path behind TLS: a real handshake first, then the bytes as the request's application data,
// so the HTTP reader sees them decrypted exactly as the server's connections hand them over.
void FuzzAfterHandshake(const uint8_t* data, size_t size, const CTlsContext& context)
{
    CSocketHandle clientSocket;
    CSocketHandle accepted;
    if (!ConnectedPair(clientSocket, accepted))
        return;
    std::unique_ptr<CTlsStream> stream = CTlsStream::CreateServer(context, accepted.Get());
    FUZZ_CHECK(stream != nullptr);
    CMemoryTlsClient client(clientSocket.Get());
    // A handshake between two good ends over memory always completes.
    FUZZ_CHECK(Handshake(client, *stream));

    for (size_t written = 0; written < size;) {
        const int chunk = static_cast<int>(std::min(size - written, kMaxRecordBytes));
        const int count = SSL_write(client.Ssl(), data + written, chunk);
        if (count > 0)
            written += static_cast<size_t>(count);
        else if (SSL_get_error(client.Ssl(), count) != SSL_ERROR_WANT_WRITE)
            return;
        if (!client.Pump())
            return;
    }
    SSL_shutdown(client.Ssl()); // the close alert: the end of the request
    if (!client.Pump())
        return;
    ::shutdown(clientSocket.Get(), SHUT_WR);

    std::string header;
    std::string body;
    const bool read = ReadHttpMessage(*stream, kFuzzWaitMs, false, nullptr, header, body);
    // What the reader returns is at most what the client sent.
    FUZZ_CHECK(!read || header.size() + body.size() <= size);
    stream->ShutdownQuietly();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInputBytes)
        return 0;
    const CTlsContext& context = ServerContext();
    // A leading TLS application-data record type picks the path behind a finished handshake.
    if (size > 0 && data[0] == kAfterHandshakeMarker)
        FuzzAfterHandshake(data + 1, size - 1, context);
    else
        FuzzHandshake(data, size, context);
    return 0;
}
