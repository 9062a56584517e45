#pragma once
// CTlsContext: the TLS settings one side of a connection runs with (OpenSSL libssl), made once
// and shared by every connection of that side. TLS 1.2 and 1.3 only.

#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

// How a client checks the server it connects to.
struct TlsClientConfig {
    std::string strCaFile;   // PEM file of trusted certificates; empty: the system's CA store
    bool bInsecure = false;  // skip certificate and name checks (the connection is still TLS)
};

// What is wrong with a path given for a certificate or key file.
enum class ETlsFileProblem { None, Missing, Folder };

// Whether path names an existing file that is not a folder (readability is left to loading, which
// reports it with the reason). Any thread.
ETlsFileProblem CheckTlsFilePath(const std::string& path);

class CTlsContext {
public:
    ~CTlsContext();
    CTlsContext(const CTlsContext&) = delete;
    CTlsContext& operator=(const CTlsContext&) = delete;

    // A client context: verification against the given CA file or the system store unless
    // insecure. Null with a one-line reason in error when the CA file cannot be loaded.
    static std::unique_ptr<CTlsContext> CreateClient(const TlsClientConfig& config,
                                                     std::string& error);

    // A server context with the PEM certificate chain and private key loaded now. Null with a
    // one-line reason in error when a file is missing, a folder, unreadable, not PEM of the right
    // kind, or the key does not belong to the certificate.
    static std::unique_ptr<CTlsContext> CreateServer(const std::string& certFile,
                                                     const std::string& keyFile,
                                                     std::string& error);

    bool IsServer() const { return m_bServer; }
    bool IsInsecure() const { return m_bInsecure; }
    // The subject of the context's own certificate as one RFC 2253 line in UTF-8
    // ("CN=bell.example,O=Kestrune"); empty when it has none (a client context). Any thread.
    std::string CertificateSubject() const;
    // The OpenSSL context, owned by this object. Streams take their own reference.
    SSL_CTX* Get() const { return m_pContext; }

private:
    CTlsContext(SSL_CTX* pContext, bool server, bool insecure)
        : m_pContext(pContext), m_bServer(server), m_bInsecure(insecure) {}

    SSL_CTX* m_pContext = nullptr;
    bool m_bServer = false;
    bool m_bInsecure = false;
};

// The reason of the oldest error on this thread's OpenSSL error queue ("unsupported protocol"),
// or fallback when the queue is empty; clears the queue. Any thread.
std::string TakeOpenSslError(const std::string& fallback);
