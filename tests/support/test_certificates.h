#pragma once
// Throw-away certificates for TLS tests, made with the openssl command in a private temporary
// folder: a test CA and, for 127.0.0.1 and "localhost", one trusted server certificate, one for a
// wrong name, one expired and one self-signed. Removed with the folder.

#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

class CTlsContext;

// One certificate with its key (PEM files).
struct TestCertificate {
    std::string strCertFile;
    std::string strKeyFile;
};

class CTestCertificates {
public:
    // Makes everything; Ok() tells whether it worked, Error() what failed.
    CTestCertificates();

    bool Ok() const { return m_strError.empty(); }
    const std::string& Error() const { return m_strError; }
    const CTempDir& Folder() const { return m_folder; }

    // The CA's certificate, to trust through a CA file.
    const std::string& CaFile() const { return m_strCaFile; }
    // Issued by the CA for DNS:localhost and IP:127.0.0.1, valid now.
    const TestCertificate& Trusted() const { return m_trusted; }
    // Issued by the CA for DNS:wrong.example only.
    const TestCertificate& WrongName() const { return m_wrongName; }
    // Issued by the CA for localhost and 127.0.0.1, valid only in January 2020.
    const TestCertificate& Expired() const { return m_expired; }
    // Signed by its own key, for localhost and 127.0.0.1.
    const TestCertificate& SelfSigned() const { return m_selfSigned; }

private:
    bool Openssl(const std::vector<std::string>& args);
    bool Issue(const std::string& name, const std::string& subjectAltName,
               const std::vector<std::string>& validity, TestCertificate& certificate);

    CTempDir m_folder;
    std::string m_strError;
    std::string m_strCaFile;
    std::string m_strCaKey;
    std::string m_strConfig;
    TestCertificate m_trusted;
    TestCertificate m_wrongName;
    TestCertificate m_expired;
    TestCertificate m_selfSigned;
};

// One set for the whole test program, made on first use (from any thread) and removed at exit;
// tests skip with its Error() when it is not Ok().
const CTestCertificates& SharedTestCertificates();

// A TLS server context with the certificate, for a loopback peer; null (and a test failure that
// says why) when it cannot be loaded.
std::shared_ptr<CTlsContext> TestServerContext(const TestCertificate& certificate);

// The openssl command's path, empty when it is not installed.
std::string OpensslPath();
