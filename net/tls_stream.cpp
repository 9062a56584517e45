// The TLS stream's construction, its non-blocking steps and the naming of its failures.

#include "net/tls_stream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "net/tls_context.h"
#include "net/tls_socket_bio.h"

namespace {

// The slot of an SSL object that points back to its CTlsStream, for the verify callback.
int StreamIndex()
{
    // The index is valid for every SSL object in the process, so it is reserved once, and
    // call_once covers streams being created on several threads.
    static std::once_flag once;
    static int index = -1;
    std::call_once(once, [] { index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr); });
    return index;
}

// The dotted form of a host given as an IPv4 address (also the short forms the resolver takes),
// or empty for a name.
std::string DottedAddressOf(const std::string& host)
{
    if (host.empty() || host.find_first_not_of("0123456789.") != std::string::npos)
        return std::string();
    in_addr address{};
    if (::inet_aton(host.c_str(), &address) == 0)
        return std::string();
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address, text, sizeof text) == nullptr)
        return std::string();
    return text;
}

// TLS sends a handshake flight, then the request or answer, as separate small writes; with
// Nagle's algorithm the second waits for the peer's delayed acknowledgement (tens of
// milliseconds per exchange). Not a TCP socket (a test's socket pair): nothing to change.
void SendAtOnce(int hSocket)
{
    const int on = 1;
    ::setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

std::string NameText(const X509_NAME* pName)
{
    if (pName == nullptr)
        return "?";
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr)
        return "?";
    // These flags escape control characters and non-ASCII bytes, so a name taken from the peer's
    // certificate cannot break the one-line failure text.
    X509_NAME_print_ex(bio, pName, 0, XN_FLAG_RFC2253);
    char* pData = nullptr;
    const long length = BIO_get_mem_data(bio, &pData);
    // Copied before BIO_free, because pData points into the BIO's own buffer.
    std::string text = length > 0 ? std::string(pData, static_cast<size_t>(length)) : "?";
    BIO_free(bio);
    return text;
}

std::string TimeText(const ASN1_TIME* pTime)
{
    if (pTime == nullptr)
        return "?";
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr)
        return "?";
    ASN1_TIME_print(bio, pTime);
    char* pData = nullptr;
    const long length = BIO_get_mem_data(bio, &pData);
    std::string text = length > 0 ? std::string(pData, static_cast<size_t>(length)) : "?";
    BIO_free(bio);
    return text;
}

} // namespace

CTlsStream::CTlsStream(SSL* pSsl, int hSocket, bool server, const std::string& host)
    : m_pSsl(pSsl), m_hSocket(hSocket), m_bServer(server), m_strHost(host)
{
}

CTlsStream::~CTlsStream()
{
    // Also frees the BIO attached with SSL_set_bio. The socket stays open, since the BIO's destroy
    // callback leaves it alone.
    SSL_free(m_pSsl);
}

std::unique_ptr<CTlsStream> CTlsStream::CreateClient(const CTlsContext& context, int hSocket,
                                                     const std::string& host)
{
    SSL* pSsl = SSL_new(context.Get());
    if (pSsl == nullptr)
        return nullptr;
    // From here the stream owns pSsl, so each early return below frees it through the destructor.
    std::unique_ptr<CTlsStream> stream(new CTlsStream(pSsl, hSocket, false, host));
    BIO* bio = NewTlsSocketBio(hSocket);
    if (bio == nullptr)
        return nullptr;
    // One BIO serves both directions, and SSL takes over its single reference; it must not be
    // freed here afterwards.
    SSL_set_bio(pSsl, bio, bio);
    SSL_set_connect_state(pSsl);
    SendAtOnce(hSocket);

    const std::string dotted = DottedAddressOf(host);
    // SNI carries names only; an address literal is never sent there.
    if (dotted.empty() && !host.empty() && SSL_set_tlsext_host_name(pSsl, host.c_str()) != 1)
        return nullptr;
    if (!context.IsInsecure()) {
        X509_VERIFY_PARAM* pParam = SSL_get0_param(pSsl);
        // A wildcard must be a whole label: "*.example.com" can still match, "cam*.example.com"
        // cannot.
        X509_VERIFY_PARAM_set_hostflags(pParam, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // An address is compared with the certificate's IP address entries and a name with its DNS
        // names, so each kind of host needs its own call. The length 0 tells OpenSSL to measure
        // the string itself.
        const int checked = dotted.empty() ? X509_VERIFY_PARAM_set1_host(pParam, host.c_str(), 0)
                                           : X509_VERIFY_PARAM_set1_ip_asc(pParam, dotted.c_str());
        if (checked != 1)
            return nullptr;
        // OnVerify is a static function and finds its stream through this slot. The raw pointer
        // stays valid because the stream cannot be copied and frees the SSL object in its own
        // destructor.
        SSL_set_ex_data(pSsl, StreamIndex(), stream.get());
        SSL_set_verify(pSsl, SSL_VERIFY_PEER, &CTlsStream::OnVerify);
    }
    // SSL_get_error looks at this thread's error queue, so an entry left over from the setup could
    // make a later step look failed.
    ERR_clear_error();
    return stream;
}

std::unique_ptr<CTlsStream> CTlsStream::CreateServer(const CTlsContext& context, int hSocket)
{
    SSL* pSsl = SSL_new(context.Get());
    if (pSsl == nullptr)
        return nullptr;
    // No host and no verify callback here: the context does not ask clients for a certificate, so
    // there is nothing to check.
    std::unique_ptr<CTlsStream> stream(new CTlsStream(pSsl, hSocket, true, std::string()));
    BIO* bio = NewTlsSocketBio(hSocket);
    if (bio == nullptr)
        return nullptr;
    SSL_set_bio(pSsl, bio, bio);
    SSL_set_accept_state(pSsl);
    SendAtOnce(hSocket);
    ERR_clear_error();
    return stream;
}

// Called by OpenSSL during the chain and name checks, inside whichever step is running the
// handshake. It only records what was wrong; RecordHandshakeFailure turns that into the failure
// kind and text once the step has returned.
int CTlsStream::OnVerify(int preverifyOk, X509_STORE_CTX* pStoreContext)
{
    if (preverifyOk == 1)
        return 1;
    SSL* pSsl = static_cast<SSL*>(
        X509_STORE_CTX_get_ex_data(pStoreContext, SSL_get_ex_data_X509_STORE_CTX_idx()));
    CTlsStream* pStream =
        pSsl != nullptr ? static_cast<CTlsStream*>(SSL_get_ex_data(pSsl, StreamIndex())) : nullptr;
    // The first complaint is the one the handshake stops at.
    if (pStream != nullptr && pStream->m_nVerifyError == 0) {
        pStream->m_nVerifyError = X509_STORE_CTX_get_error(pStoreContext);
        const X509* pCert = X509_STORE_CTX_get_current_cert(pStoreContext);
        if (pCert != nullptr) {
            pStream->m_strCertSubject = NameText(X509_get_subject_name(pCert));
            pStream->m_strCertIssuer = NameText(X509_get_issuer_name(pCert));
            pStream->m_strCertNotAfter = TimeText(X509_get0_notAfter(pCert));
        }
    }
    // Zero ends the check and fails the handshake, so a recorded complaint is never overruled.
    return 0;
}

bool CTlsStream::IsHandshakeDone() const
{
    return SSL_is_init_finished(m_pSsl) == 1;
}

// Sorts a step's unsuccessful result into what the caller does next. It must run straight after
// the SSL call and on the same thread, because it reads that thread's errno and OpenSSL error
// queue. The two Want results leave the stream usable, and the same step is then repeated.
ETlsStep CTlsStream::StepResult(int result, const char* action)
{
    const int error = SSL_get_error(m_pSsl, result);
    switch (error) {
    // The direction can differ from the step's own: a read that is still running the handshake may
    // need the socket writable. Callers must wait for what is reported here, not for what they
    // asked.
    case SSL_ERROR_WANT_READ:
        return ETlsStep::WantRead;
    case SSL_ERROR_WANT_WRITE:
        return ETlsStep::WantWrite;
    case SSL_ERROR_ZERO_RETURN:
        return ETlsStep::Closed;
    default:
        break;
    }
    // Set even where Closed is returned further down, because OpenSSL does not allow SSL_shutdown
    // after a fatal error.
    m_bFatal = true;
    if (!IsHandshakeDone()) {
        const int savedErrno = errno;
        // An empty queue and an errno still at the 0 the step put there mean that neither OpenSSL
        // nor the socket reported an error: the peer simply hung up.
        if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && savedErrno == 0) {
            m_eFailure = ETlsFailure::Closed;
            m_strFailure = "the peer closed the connection during the TLS handshake";
            return ETlsStep::Failed;
        }
        RecordHandshakeFailure();
        return ETlsStep::Failed;
    }
    // After the handshake, a connection that ends without a close alert, or with a reset, counts
    // as an end and not as a failure, so m_eFailure stays None. Another errno such as EPIPE goes
    // on to the Io failure below.
    if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && (errno == 0 || errno == ECONNRESET)) {
        ERR_clear_error();
        return ETlsStep::Closed;
    }
    m_eFailure = ETlsFailure::Io;
    m_strFailure = std::string("TLS ") + action + " failed: " +
                   TakeOpenSslError(error == SSL_ERROR_SYSCALL ? std::strerror(errno) : "TLS error");
    return ETlsStep::Failed;
}

void CTlsStream::RecordHandshakeFailure()
{
    const std::string certificate = "subject " + m_strCertSubject + ", issuer " + m_strCertIssuer;
    // A complaint kept by OnVerify takes precedence, since OpenSSL's own queue would only say that
    // verification failed. With 0 the certificate was not the problem, and the reason comes from
    // the queue, or else from errno.
    switch (m_nVerifyError) {
    case 0:
        m_eFailure = ETlsFailure::HandshakeFailed;
        m_strFailure = "TLS handshake failed: " +
                       TakeOpenSslError(errno != 0 ? std::strerror(errno) : "no reason given");
        return;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        m_eFailure = ETlsFailure::NameMismatch;
        m_strFailure = "certificate name mismatch: " + m_strHost + " is not named in the certificate (" +
                       certificate + ")";
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        m_eFailure = ETlsFailure::Expired;
        m_strFailure = "certificate expired on " + m_strCertNotAfter + " (" + certificate + ")";
        break;
    // Other complaints land here too, a certificate that is not yet valid as well as an unknown
    // CA; OpenSSL's text at the end of the line tells them apart.
    default:
        m_eFailure = ETlsFailure::NotTrusted;
        m_strFailure = "certificate not trusted (" + certificate + "): " +
                       X509_verify_cert_error_string(m_nVerifyError);
        break;
    }
    // The failed verification also left entries in the queue, which would otherwise be read as the
    // error of the next TLS call on this thread. Case 0 returns early because TakeOpenSslError has
    // already cleared it.
    ERR_clear_error();
}

ETlsStep CTlsStream::Handshake()
{
    // A recorded failure is final: each step returns Failed without entering OpenSSL again, which
    // also preserves the first reason.
    if (m_eFailure != ETlsFailure::None)
        return ETlsStep::Failed;
    // StepResult tells a hang-up from a socket error by errno, so a value left by an earlier call
    // must not survive into it.
    errno = 0;
    const int result = SSL_do_handshake(m_pSsl);
    if (result == 1)
        return ETlsStep::Done;
    return StepResult(result, "handshake");
}

ETlsStep CTlsStream::ReadStep(void* buffer, size_t capacity, size_t& received)
{
    received = 0;
    if (m_eFailure != ETlsFailure::None)
        return ETlsStep::Failed;
    if (capacity == 0)
        return ETlsStep::Done;
    errno = 0;
    const int result = SSL_read_ex(m_pSsl, buffer, capacity, &received);
    if (result == 1)
        return ETlsStep::Done;
    return StepResult(result, "read");
}

// Done may cover only part of the data. Of 20000 bytes, one call can write 16384, the most a TLS
// record holds, and the caller passes the remaining 3616 next. After a Want result the same bytes
// must be offered again, because OpenSSL may already hold a record made from them; the buffer
// itself may have moved.
ETlsStep CTlsStream::WriteStep(const void* data, size_t length, size_t& written)
{
    written = 0;
    if (m_eFailure != ETlsFailure::None)
        return ETlsStep::Failed;
    if (length == 0)
        return ETlsStep::Done;
    errno = 0;
    const int result = SSL_write_ex(m_pSsl, data, length, &written);
    if (result == 1)
        return ETlsStep::Done;
    return StepResult(result, "write");
}

bool CTlsStream::HasPending() const
{
    // If a record of 1000 bytes is read into a buffer of 400, the other 600 wait here while poll
    // sees nothing on the socket.
    return SSL_pending(m_pSsl) > 0;
}

void CTlsStream::ShutdownQuietly()
{
    if (m_bFatal || !IsHandshakeDone())
        return;
    // Called once, so it sends this side's alert without waiting for the peer's. The result is
    // ignored and its errors are cleared, to keep them away from the next TLS call on this thread.
    SSL_shutdown(m_pSsl);
    ERR_clear_error();
}

void CTlsStream::SetTimedOut()
{
    // Together these make later steps return Failed and keep ShutdownQuietly from sending an
    // alert.
    m_bFatal = true;
    m_eFailure = ETlsFailure::TimedOut;
    m_strFailure = "TLS handshake timed out";
}

std::string CTlsStream::Protocol() const
{
    return IsHandshakeDone() ? SSL_get_version(m_pSsl) : std::string();
}

std::string CTlsStream::ServerName() const
{
    const char* pName = SSL_get_servername(m_pSsl, TLSEXT_NAMETYPE_host_name);
    return pName != nullptr ? pName : std::string();
}

namespace {

// A step's outcome in CByteStream terms.
long StreamResult(ETlsStep step, size_t moved, short& waitEvents)
{
    // waitEvents changes only when the socket has to be waited for. A Read that returns
    // kStreamWouldBlock can therefore leave POLLOUT in WaitEvents(), and the caller must poll for
    // that.
    switch (step) {
    case ETlsStep::Done:
        return static_cast<long>(moved);
    case ETlsStep::WantRead:
        waitEvents = POLLIN;
        return kStreamWouldBlock;
    case ETlsStep::WantWrite:
        waitEvents = POLLOUT;
        return kStreamWouldBlock;
    case ETlsStep::Closed:
        return 0;
    case ETlsStep::Failed:
        break;
    }
    return -1;
}

} // namespace

long CTlsStream::Read(void* buffer, size_t capacity)
{
    size_t received = 0;
    const ETlsStep step = ReadStep(buffer, capacity, received);
    const long result = StreamResult(step, received, m_nWaitEvents);
    // A peer that hangs up in the middle of the handshake failed it, for the log's sake.
    if (result == 0 && !IsHandshakeDone() && m_eFailure == ETlsFailure::None) {
        // StepResult records no failure for a close alert, so one that arrives before the
        // handshake is done gets its reason here.
        m_eFailure = ETlsFailure::Closed;
        m_strFailure = "the peer closed the connection during the TLS handshake";
    }
    return result;
}

long CTlsStream::Write(const void* data, size_t length)
{
    size_t written = 0;
    const ETlsStep step = WriteStep(data, length, written);
    return StreamResult(step, written, m_nWaitEvents);
}
