#include "net/tls_context.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include "net/tls_key_log.h"

namespace {

// Both sides refuse anything older than TLS 1.2 and newer than what they were tested with.
constexpr int kMinTlsVersion = TLS1_2_VERSION;
constexpr int kMaxTlsVersion = TLS1_3_VERSION;

SSL_CTX* NewContext(bool server)
{
    SSL_CTX* pContext = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (pContext == nullptr)
        return nullptr;
    if (SSL_CTX_set_min_proto_version(pContext, kMinTlsVersion) != 1 ||
        SSL_CTX_set_max_proto_version(pContext, kMaxTlsVersion) != 1) {
        SSL_CTX_free(pContext);
        return nullptr;
    }
    // Writes may be retried with a moved buffer (the send loop keeps its own offset), and a
    // partial write is reported rather than held until the whole buffer went.
    SSL_CTX_set_mode(pContext, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    // Renegotiation is a denial-of-service lever and nothing here needs it.
    SSL_CTX_set_options(pContext, SSL_OP_NO_RENEGOTIATION);
    // Many HTTP servers close after "Connection: close" without a TLS close alert; the message
    // lengths already tell a whole message from a cut one, as over plain TCP.
    SSL_CTX_set_options(pContext, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Every session's secrets go to the key log, which ignores them unless one is open.
    SSL_CTX_set_keylog_callback(pContext, [](const SSL*, const char* line) { WriteTlsKeyLogLine(line); });
    return pContext;
}

// "certificate file <path> ..." texts for a path that is not a usable file.
bool CheckFile(const char* what, const std::string& path, std::string& error)
{
    switch (CheckTlsFilePath(path)) {
    case ETlsFileProblem::Missing:
        error = std::string(what) + " " + path + " does not exist";
        return false;
    case ETlsFileProblem::Folder:
        error = std::string(what) + " " + path + " is a folder";
        return false;
    case ETlsFileProblem::None:
        break;
    }
    // Opened here once so that a permission problem is named as such, not as a PEM error.
    const int hFile = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (hFile < 0) {
        error = std::string("cannot read ") + what + " " + path + ": " + std::strerror(errno);
        return false;
    }
    ::close(hFile);
    return true;
}

// A key file protected by a pass phrase is refused instead of OpenSSL asking on the terminal,
// which would hang a server started without one.
int RefusePassPhrase(char*, int, int, void*)
{
    return 0;
}

} // namespace

ETlsFileProblem CheckTlsFilePath(const std::string& path)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return ETlsFileProblem::Missing;
    if (S_ISDIR(info.st_mode))
        return ETlsFileProblem::Folder;
    return ETlsFileProblem::None;
}

std::string TakeOpenSslError(const std::string& fallback)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return fallback;
    const char* reason = ERR_reason_error_string(code);
    if (reason != nullptr)
        return reason;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

CTlsContext::~CTlsContext()
{
    SSL_CTX_free(m_pContext);
}

std::unique_ptr<CTlsContext> CTlsContext::CreateClient(const TlsClientConfig& config,
                                                       std::string& error)
{
    ERR_clear_error();
    SSL_CTX* pContext = NewContext(false);
    if (pContext == nullptr) {
        error = "TLS client setup failed: " + TakeOpenSslError("no context");
        return nullptr;
    }
    std::unique_ptr<CTlsContext> context(new CTlsContext(pContext, false, config.bInsecure));
    if (config.bInsecure) {
        SSL_CTX_set_verify(pContext, SSL_VERIFY_NONE, nullptr);
        return context;
    }
    SSL_CTX_set_verify(pContext, SSL_VERIFY_PEER, nullptr);
    if (!config.strCaFile.empty()) {
        if (!CheckFile("CA file", config.strCaFile, error))
            return nullptr;
        if (SSL_CTX_load_verify_locations(pContext, config.strCaFile.c_str(), nullptr) != 1) {
            error = "cannot load CA file " + config.strCaFile + ": " +
                    TakeOpenSslError("no certificate in it");
            return nullptr;
        }
    } else if (SSL_CTX_set_default_verify_paths(pContext) != 1) {
        error = "cannot load the system CA store: " + TakeOpenSslError("unknown reason");
        return nullptr;
    }
    return context;
}

std::unique_ptr<CTlsContext> CTlsContext::CreateServer(const std::string& certFile,
                                                       const std::string& keyFile,
                                                       std::string& error)
{
    if (!CheckFile("certificate file", certFile, error) || !CheckFile("key file", keyFile, error))
        return nullptr;
    ERR_clear_error();
    SSL_CTX* pContext = NewContext(true);
    if (pContext == nullptr) {
        error = "TLS server setup failed: " + TakeOpenSslError("no context");
        return nullptr;
    }
    std::unique_ptr<CTlsContext> context(new CTlsContext(pContext, true, false));
    SSL_CTX_set_default_passwd_cb(pContext, RefusePassPhrase);
    if (SSL_CTX_use_certificate_chain_file(pContext, certFile.c_str()) != 1) {
        error = "cannot load certificate file " + certFile + ": " +
                TakeOpenSslError("no certificate in it");
        return nullptr;
    }
    const bool keyLoaded =
        SSL_CTX_use_PrivateKey_file(pContext, keyFile.c_str(), SSL_FILETYPE_PEM) == 1;
    // Loading already compares the key with the certificate; both ways of finding a foreign key
    // get the same message.
    const bool keyMismatch =
        (!keyLoaded && ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH) ||
        (keyLoaded && SSL_CTX_check_private_key(pContext) != 1);
    if (!keyLoaded && !keyMismatch) {
        error = "cannot load key file " + keyFile + ": " + TakeOpenSslError("no key in it");
        return nullptr;
    }
    if (keyMismatch) {
        ERR_clear_error();
        error = "key file " + keyFile + " does not match certificate file " + certFile;
        return nullptr;
    }
    // No session cache: every connection of a VMS is short and a cache only holds memory.
    SSL_CTX_set_session_cache_mode(pContext, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(pContext, 0);
    return context;
}

std::string CTlsContext::CertificateSubject() const
{
    X509* certificate = SSL_CTX_get0_certificate(m_pContext);
    if (certificate == nullptr)
        return std::string();
    BIO* pMemory = BIO_new(BIO_s_mem());
    if (pMemory == nullptr)
        return std::string();
    // UTF-8 kept as it is rather than escaped, so a Korean name reads as written.
    X509_NAME_print_ex(pMemory, X509_get_subject_name(certificate), 0,
                       XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* pText = nullptr;
    const long length = BIO_get_mem_data(pMemory, &pText);
    std::string subject = length > 0 && pText != nullptr ? std::string(pText, static_cast<size_t>(length))
                                                         : std::string();
    BIO_free(pMemory);
    return subject;
}
