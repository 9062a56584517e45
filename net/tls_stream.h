#pragma once
// CTlsStream: one TLS connection over a connected non-blocking socket (OpenSSL libssl).
// The step functions (Handshake, ReadStep, WriteStep) never wait: they report what the socket
// must become ready for, so a poll loop can drive many streams. As a CByteStream, Read and Write
// run the handshake first when it is not done yet (a server's first read takes the
// ClientHello), so readers written for plain sockets work unchanged.
// A stream is used by one thread at a time; it never closes the socket.

#include <cstddef>
#include <memory>
#include <poll.h>
#include <string>

#include "net/byte_stream.h"
#include "net/net_limits.h"

class CTlsContext;
typedef struct ssl_st SSL;
typedef struct x509_store_ctx_st X509_STORE_CTX;

// What a step did or needs.
enum class ETlsStep {
    Done,       // finished (Read / Write: some bytes moved)
    WantRead,   // call again once the socket is readable
    WantWrite,  // call again once the socket is writable
    Closed,     // the peer ended the connection
    Failed      // the connection is unusable; see Failure()
};

// Why a stream failed.
enum class ETlsFailure {
    None,
    NotTrusted,       // the certificate chain does not end at a trusted CA (self-signed, unknown CA)
    NameMismatch,     // the certificate is not for the host name or address
    Expired,          // the certificate (or one above it) is past its end date
    HandshakeFailed,  // the TLS handshake itself failed (protocol, alert, not TLS at all)
    TimedOut,         // the handshake did not finish within its time-out
    Closed,           // the peer closed the connection during the handshake
    Io                // a socket error or a TLS error after the handshake
};

class CTlsStream : public CByteStream {
public:
    ~CTlsStream() override;
    CTlsStream(const CTlsStream&) = delete;
    CTlsStream& operator=(const CTlsStream&) = delete;

    // A client stream. host is the name or dotted IPv4 address the certificate must name (unless
    // the context is insecure); a name is also sent as SNI. Null when OpenSSL cannot make one.
    static std::unique_ptr<CTlsStream> CreateClient(const CTlsContext& context, int hSocket,
                                                    const std::string& host);
    // A server stream with the context's certificate. Null when OpenSSL cannot make one.
    static std::unique_ptr<CTlsStream> CreateServer(const CTlsContext& context, int hSocket);

    // One handshake step.
    ETlsStep Handshake();
    // One read step: Done with received > 0 bytes, else what it waits for.
    ETlsStep ReadStep(void* buffer, size_t capacity, size_t& received);
    // One write step: Done with written > 0 bytes, else what it waits for.
    ETlsStep WriteStep(const void* data, size_t length, size_t& written);
    // Decrypted bytes already held, which a readiness wait on the socket would not announce.
    bool HasPending() const;
    // Sends the close alert if the socket takes it now; never waits.
    void ShutdownQuietly();
    // Marks a handshake given up by its caller's time-out.
    void SetTimedOut();

    bool IsHandshakeDone() const;
    ETlsFailure Failure() const { return m_eFailure; }
    // What went wrong, one line for the log, e.g. "certificate not trusted (subject CN=x,
    // issuer CN=x): self-signed certificate"; empty while nothing failed.
    const std::string& FailureText() const { return m_strFailure; }
    // The negotiated protocol ("TLSv1.3"); empty before the handshake.
    std::string Protocol() const;
    // The name the client asked for (SNI) as a server saw it; empty when none.
    std::string ServerName() const;

    // Handshake steps until done, waiting for the socket between them; false on a failure or
    // when timeoutMs passed first (Failure() TimedOut).
    bool HandshakeWithin(int timeoutMs);

    long Read(void* buffer, size_t capacity) override;
    long Write(const void* data, size_t length) override;
    short WaitEvents() const override { return m_nWaitEvents; }
    int Handle() const override { return m_hSocket; }

private:
    CTlsStream(SSL* pSsl, int hSocket, bool server, const std::string& host);
    ETlsStep StepResult(int result, const char* action);
    void RecordHandshakeFailure();
    static int OnVerify(int preverifyOk, X509_STORE_CTX* pStoreContext);

    SSL* m_pSsl = nullptr;
    int m_hSocket = -1;
    bool m_bServer = false;
    short m_nWaitEvents = POLLIN;
    bool m_bFatal = false; // a protocol or socket error: no close alert may follow
    std::string m_strHost;
    ETlsFailure m_eFailure = ETlsFailure::None;
    std::string m_strFailure;
    // The certificate the chain check stopped at, kept by the verify callback.
    int m_nVerifyError = 0;
    std::string m_strCertSubject;
    std::string m_strCertIssuer;
    std::string m_strCertNotAfter;
};
