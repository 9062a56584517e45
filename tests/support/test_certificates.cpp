/*
 * Drives the openssl command to build a small CA and a set of server certificates, each meant to
 * be accepted or refused for one known reason. The constructor runs the steps in order: CA files,
 * CA certificate, issued certificates, self-signed one. All steps share one error string, and once
 * it is set no further openssl command runs. A single set is built lazily and shared by the test
 * program, while a separate helper turns a certificate into a server context.
 */
#include "support/test_certificates.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "net/tls_context.h"
#include "support/run_process.h"

namespace {

// Bound of one openssl run; key generation on a loaded machine takes well under a second.
constexpr int kOpensslTimeoutMs = 30000;
// Elliptic-curve keys: made in milliseconds, unlike RSA ones.
const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};
// Validity of the certificates that are meant to be good.
const std::vector<std::string> kValidNow = {"-days", "30"};

// Takes first by value, so a braced list or a temporary can be extended and returned while the
// shared constants stay unchanged.
std::vector<std::string> Join(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

} // namespace

const CTestCertificates& SharedTestCertificates()
{
    // Built on the first call, with concurrent first callers waiting for it. That call must come
    // after static initialization, since the constructor reads kNewKey and kValidNow, which are
    // filled then.
    static const CTestCertificates certificates;
    return certificates;
}

std::shared_ptr<CTlsContext> TestServerContext(const TestCertificate& certificate)
{
    std::string error;
    std::shared_ptr<CTlsContext> context =
        CTlsContext::CreateServer(certificate.strCertFile, certificate.strKeyFile, error);
    // EXPECT_TRUE records the failure but lets the test go on, so the caller still gets the null
    // pointer and has to handle it.
    EXPECT_TRUE(context) << error;
    return context;
}

std::string OpensslPath()
{
    // Fixed places tried in order, so the PATH of the test run plays no part.
    for (const char* path : {"/usr/bin/openssl", "/bin/openssl", "/usr/local/bin/openssl"}) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return std::string();
}

bool CTestCertificates::Openssl(const std::vector<std::string>& args)
{
    // An earlier failure turns this call into a no-op, which lets the constructor chain its steps
    // without testing each result.
    if (!m_strError.empty())
        return false;
    const ProcessResult result = RunProcess(OpensslPath(), args, kOpensslTimeoutMs);
    if (result.nExitCode != 0) {
        // args must not be empty: its first element is the subcommand, giving for example "openssl
        // req failed: ".
        m_strError = "openssl " + args.front() + " failed: " + result.strStderr;
        return false;
    }
    return true;
}

bool CTestCertificates::Issue(const std::string& name, const std::string& subjectAltName,
                              const std::vector<std::string>& validity,
                              TestCertificate& certificate)
{
    // The paths are filled in before anything runs, so they may name files that do not exist if a
    // later step fails; Ok() is what tells.
    certificate.strCertFile = m_folder.File(name + ".pem");
    certificate.strKeyFile = m_folder.File(name + ".key");
    const std::string request = m_folder.File(name + ".csr");
    const std::string extensions = m_folder.File(name + ".ext");
    if (!WriteTestFile(extensions, "[ leaf_ext ]\nbasicConstraints = CA:FALSE\n"
                                   "keyUsage = critical, digitalSignature\n"
                                   "extendedKeyUsage = serverAuth\n"
                                   "subjectAltName = " + subjectAltName + "\n")) {
        m_strError = "cannot write " + extensions;
        return false;
    }
    // Two steps: req makes the key and a signing request, then ca signs that request, and runs
    // only if the first succeeded. The alternative names come from the extension file at signing
    // time, not from the request. The name also becomes the CN, which the any_name policy demands.
    return Openssl(Join({"req", "-new", "-config", m_strConfig, "-keyout", certificate.strKeyFile,
                         "-out", request, "-subj", "/CN=" + name},
                        kNewKey)) &&
           Openssl(Join({"ca", "-batch", "-notext", "-config", m_strConfig, "-extfile", extensions,
                         "-extensions", "leaf_ext", "-cert", m_strCaFile, "-keyfile", m_strCaKey,
                         "-in", request, "-out", certificate.strCertFile},
                        validity));
}

CTestCertificates::CTestCertificates()
{
    if (OpensslPath().empty()) {
        m_strError = "the openssl command is not installed";
        return;
    }
    if (m_folder.Path().empty()) {
        m_strError = "no temporary folder";
        return;
    }
    // A minimal CA of our own: "openssl ca" is the one command that sets any start and end date,
    // which the expired certificate needs.
    const std::string dir = m_folder.Path();
    m_strConfig = m_folder.File("ca.cnf");
    // The CN given here only satisfies the parser, as each req call passes its own -subj. Paths
    // are built from the folder, so the working directory does not matter.
    const std::string config =
        "[ req ]\ndistinguished_name = dn\nprompt = no\n[ dn ]\nCN = unused\n"
        "[ ca_ext ]\nbasicConstraints = critical, CA:TRUE\n"
        "keyUsage = critical, keyCertSign, cRLSign\nsubjectKeyIdentifier = hash\n"
        "[ ca ]\ndefault_ca = test_ca\n"
        "[ test_ca ]\ndatabase = " + dir + "/index.txt\nnew_certs_dir = " + dir + "/issued\n"
        "serial = " + dir + "/serial\ndefault_md = sha256\npolicy = any_name\n"
        "unique_subject = no\nemail_in_dn = no\n"
        "[ any_name ]\ncommonName = supplied\n";
    // "openssl ca" expects its database, serial file and output folder to exist: an empty index
    // means nothing issued yet, and the serial file holds the next number in hexadecimal.
    if (!WriteTestFile(m_strConfig, config) || !WriteTestFile(m_folder.File("index.txt"), "") ||
        !WriteTestFile(m_folder.File("serial"), "01\n") ||
        ::mkdir(m_folder.File("issued").c_str(), 0700) != 0) {
        m_strError = "cannot write the CA files";
        return;
    }
    m_strCaFile = m_folder.File("ca.pem");
    m_strCaKey = m_folder.File("ca.key");
    // The CA has to come first, because each Issue call below signs with its certificate and key.
    Openssl(Join({"req", "-x509", "-config", m_strConfig, "-extensions", "ca_ext", "-keyout",
                  m_strCaKey, "-out", m_strCaFile, "-subj", "/CN=Kestrune Test CA"},
                 Join(kNewKey, kValidNow)));
    Issue("localhost", "DNS:localhost,IP:127.0.0.1", kValidNow, m_trusted);
    Issue("wrong.example", "DNS:wrong.example", kValidNow, m_wrongName);
    // Same names as the trusted certificate, so the dates alone set it apart.
    Issue("expired", "DNS:localhost,IP:127.0.0.1",
          {"-startdate", "20200101000000Z", "-enddate", "20200201000000Z"}, m_expired);
    // Made by req -x509 without going through the CA. Names and dates are good, so what a client
    // can object to is the missing chain to the CA.
    m_selfSigned.strCertFile = m_folder.File("self-signed.pem");
    m_selfSigned.strKeyFile = m_folder.File("self-signed.key");
    Openssl(Join({"req", "-x509", "-config", m_strConfig, "-keyout", m_selfSigned.strKeyFile,
                  "-out", m_selfSigned.strCertFile, "-subj", "/CN=Kestrune Self-Signed",
                  "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"},
                 Join(kNewKey, kValidNow)));
}
