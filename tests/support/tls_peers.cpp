/*
 * Writes a configuration into a private folder, launches a real httpd or nginx on it and tries
 * again with another port until the server answers or the attempts run out. Both follow the same
 * path of picking a port, building the text, writing it and starting the program, but httpd first
 * needs documents and a password file. Logs, PID file and scratch data stay in that folder, and
 * the ends of the logs become the error text after the last failed attempt.
 */
#include "support/tls_peers.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/loopback_listener.h"
#include "support/test_certificates.h"

namespace {

constexpr const char* kApacheModules = "/usr/lib/apache2/modules";
// A port that was free a moment ago: httpd and nginx take their port from the configuration
// file only (another program may take it meanwhile, hence the retries).
uint16_t FreePort()
{
    // The listener is a temporary that is destroyed as the function returns, so the server can
    // bind the port afterwards.
    return CLoopbackListener(0).Port();
}

// How often a server is given a fresh port when another program took the picked one meanwhile.
constexpr int kPortAttempts = 3;

// Lower-case hex, two digits a byte, high half first: 0xAF gives "af", and the 16-byte MD5 gives
// 32 digits.
std::string Md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

// Keeps an error message short: of a 5000-byte log the last 2000 bytes remain. A log that was
// never created gives an empty string.
std::string TailOf(const std::string& path)
{
    std::string text;
    ReadTestFile(path, text);
    constexpr size_t kTailBytes = 2000;
    return text.size() > kTailBytes ? text.substr(text.size() - kTailBytes) : text;
}

} // namespace

// The process member is declared after the folder and so destroyed first: httpd stops before its
// files are removed.
bool CApacheTlsPeer::Start(const TestCertificate& certificate, const std::string& user,
                           const std::string& password)
{
    const std::string dir = m_folder.Path();
    // httpd started as root serves from an unprivileged user, which must reach the documents
    // and the password file (both throw-away).
    ::chmod(dir.c_str(), 0755);
    const std::string docs = m_folder.File("docs");
    ::mkdir(docs.c_str(), 0755);
    ::mkdir((docs + "/event").c_str(), 0755);
    // The answer is a plain static file despite its .cgi name, as nothing in the configuration
    // runs scripts. The password line has the htdigest form user:realm:MD5(user:realm:password);
    // its realm must equal AuthName below, or no login succeeds.
    if (!WriteTestFile(docs + "/event/emergencybell.cgi", kAnswer) ||
        !WriteTestFile(m_folder.File("digest.pw"),
                       user + ":" + kRealm + ":" + Md5Hex(user + ":" + kRealm + ":" + password) + "\n")) {
        m_strError = "cannot write the httpd files";
        return false;
    }
    ::chmod(m_folder.File("digest.pw").c_str(), 0644);
    ::chmod((docs + "/event/emergencybell.cgi").c_str(), 0644);

    // Any failed start is retried, not just a port clash, so a server that runs without opening
    // its port can use up three waits of kServerStartWaitMs, 30 seconds. The configuration is
    // rebuilt each time because it contains the port.
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        m_nPort = FreePort();
        const std::string modules = kApacheModules;
        // Each path httpd writes to is moved into the private folder, so it needs no system
        // folders and does not collide with an installed service.
        std::string config =
            "ServerRoot " + dir + "\nServerName localhost\n"
            "Listen 127.0.0.1:" + std::to_string(m_nPort) + "\n"
            "PidFile " + dir + "/httpd.pid\nDefaultRuntimeDir " + dir + "\n"
            "Mutex file:" + dir + " default\nErrorLog " + dir + "/error.log\nLogLevel info\n";
        // The short name yields both parts of the line: "ssl" becomes ssl_module and mod_ssl.so.
        for (const char* module : {"mpm_event", "authz_core", "authn_core", "authn_file", "authz_user",
                                   "auth_digest", "socache_shmcb", "ssl"})
            config += std::string("LoadModule ") + module + "_module " + modules + "/mod_" + module + ".so\n";
        // Only root can switch to another account; otherwise httpd keeps the user running the
        // test.
        if (::geteuid() == 0)
            config += "User www-data\nGroup www-data\n";
        // One child with 16 threads, so the three limits agree: 1 * 16 = 16 requests at once.
        config +=
            "StartServers 1\nServerLimit 1\nThreadsPerChild 16\nMaxRequestWorkers 16\n"
            "DocumentRoot " + docs + "\n"
            "SSLEngine on\nSSLCertificateFile " + certificate.strCertFile + "\n"
            "SSLCertificateKeyFile " + certificate.strKeyFile + "\nSSLSessionCache none\n"
            "<Location /event/>\n  AuthType Digest\n  AuthName \"" + kRealm + "\"\n"
            "  AuthDigestProvider file\n  AuthUserFile " + dir + "/digest.pw\n"
            "  Require valid-user\n</Location>\n";
        const std::string configFile = m_folder.File("httpd.conf");
        if (!WriteTestFile(configFile, config)) {
            m_strError = "cannot write " + configFile;
            return false;
        }
        // -DFOREGROUND keeps httpd from detaching, so the started PID stays the one to stop.
        if (m_hServer.Start(kApachePath, {"-f", configFile, "-DFOREGROUND"}, m_folder.File("out.log"),
                            m_nPort))
            return true;
    }
    // Both logs are needed: errors in the configuration go to standard error, before httpd has
    // opened its own log.
    m_strError = "httpd did not start: " + TailOf(m_folder.File("out.log")) +
                 TailOf(m_folder.File("error.log"));
    return false;
}

bool CNginxTlsPeer::Start(const TestCertificate& certificate)
{
    const std::string dir = m_folder.Path();
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        m_nPort = FreePort();
        // "daemon off" plays the part of -DFOREGROUND here: the process that was started remains
        // the master.
        std::string config =
            "worker_processes 1;\npid " + dir + "/nginx.pid;\nerror_log " + dir + "/error.log;\n"
            "daemon off;\nevents { worker_connections 4096; }\nhttp {\n  access_log off;\n";
        // Gives lines such as "client_body_temp_path" with a folder of its own, in place of the
        // built-in locations, which an ordinary user may be unable to write.
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            config += std::string("  ") + temp + "_temp_path " + dir + "/" + temp + ";\n";
        // With session cache and tickets off, each connection needs a full handshake. The answer
        // stands inside a quoted nginx string, so it must contain no double quote and no "$",
        // which would start a variable.
        config +=
            "  keepalive_timeout 0;\n  server {\n"
            "    listen 127.0.0.1:" + std::to_string(m_nPort) + " ssl;\n"
            "    ssl_certificate " + certificate.strCertFile + ";\n"
            "    ssl_certificate_key " + certificate.strKeyFile + ";\n"
            "    ssl_protocols TLSv1.2 TLSv1.3;\n    ssl_session_cache off;\n    ssl_session_tickets off;\n"
            "    location / { default_type text/xml; return 200 \"" + kAnswer + "\"; }\n  }\n}\n";
        const std::string configFile = m_folder.File("nginx.conf");
        if (!WriteTestFile(configFile, config)) {
            m_strError = "cannot write " + configFile;
            return false;
        }
        // -e names the error log for the time before the configuration is read.
        if (m_hServer.Start(kNginxPath, {"-p", dir, "-c", configFile, "-e", dir + "/error.log"},
                            m_folder.File("out.log"), m_nPort))
            return true;
    }
    m_strError = "nginx did not start: " + TailOf(m_folder.File("out.log")) +
                 TailOf(m_folder.File("error.log"));
    return false;
}
