// The audio-clip server's TLS path over any bytes a client may send first (garbage, a truncated
// or malformed ClientHello, plain HTTP): the server handshake and, should one ever complete, the
// HTTP reader and the answer, exactly as the server runs them on an accepted connection.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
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
constexpr long kCertificateDays = 1;

// Writes a fresh self-signed P-256 certificate and its key to files; true on success.
bool WriteCertificate(const std::string& certFile, const std::string& keyFile)
{
    EVP_PKEY* pKey = EVP_EC_gen("P-256");
    X509* pCert = X509_new();
    bool ok = pKey != nullptr && pCert != nullptr;
    if (ok) {
        X509_set_version(pCert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(pCert), 1);
        X509_gmtime_adj(X509_getm_notBefore(pCert), 0);
        X509_gmtime_adj(X509_getm_notAfter(pCert), kCertificateDays * 24 * 3600);
        X509_NAME* pName = X509_get_subject_name(pCert);
        X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("fuzz"), -1, -1, 0);
        X509_set_issuer_name(pCert, pName);
        X509_set_pubkey(pCert, pKey);
        ok = X509_sign(pCert, pKey, EVP_sha256()) > 0;
    }
    FILE* certOut = ok ? std::fopen(certFile.c_str(), "w") : nullptr;
    FILE* keyOut = ok ? std::fopen(keyFile.c_str(), "w") : nullptr;
    ok = certOut != nullptr && keyOut != nullptr && PEM_write_X509(certOut, pCert) == 1 &&
         PEM_write_PrivateKey(keyOut, pKey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (certOut != nullptr)
        std::fclose(certOut);
    if (keyOut != nullptr)
        std::fclose(keyOut);
    X509_free(pCert);
    EVP_PKEY_free(pKey);
    return ok;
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
        if (WriteCertificate(certFile, keyFile))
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInputBytes)
        return 0;
    const CTlsContext& context = ServerContext();

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    CSocketHandle client(pair[0]);
    CSocketHandle accepted(pair[1]);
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
    return 0;
}
