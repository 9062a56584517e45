#pragma once
// Real HTTPS servers for tests, each with its own configuration, PID file and scratch folders in a
// private temporary folder, on a free loopback port, stopped by PID on destruction:
// Apache httpd (mod_ssl, mod_auth_digest with MD5) guarding the event path, and nginx.

#include <cstdint>
#include <string>

#include "support/server_process.h"
#include "support/temp_dir.h"

struct TestCertificate;

// The programs; tests skip with these texts when a package is missing.
constexpr const char* kApachePath = "/usr/sbin/apache2";
constexpr const char* kNginxPath = "/usr/sbin/nginx";

// Apache httpd serving POST /event/emergencybell.cgi (answer "<Result>OK</Result>") behind digest
// authentication (MD5, qop auth) for one user.
class CApacheTlsPeer {
public:
    static constexpr const char* kRealm = "bell";
    static constexpr const char* kAnswer = "<Result>OK</Result>";

    // Starts httpd with the certificate; false with Error() naming what failed.
    bool Start(const TestCertificate& certificate, const std::string& user,
               const std::string& password);
    uint16_t Port() const { return m_nPort; }
    // Why Start failed, with the end of httpd's error log.
    const std::string& Error() const { return m_strError; }

private:
    CTempDir m_folder;
    CServerProcess m_hServer;
    uint16_t m_nPort = 0;
    std::string m_strError;
};

// nginx answering every request with 200 and "<Result>OK</Result>", keep-alive off, one worker.
class CNginxTlsPeer {
public:
    static constexpr const char* kAnswer = "<Result>OK</Result>";

    bool Start(const TestCertificate& certificate);
    uint16_t Port() const { return m_nPort; }
    const std::string& Error() const { return m_strError; }

private:
    CTempDir m_folder;
    CServerProcess m_hServer;
    uint16_t m_nPort = 0;
    std::string m_strError;
};
