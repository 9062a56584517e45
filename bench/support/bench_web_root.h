#pragma once
// The document root that the audio-clip server is compared in: a private temporary folder holding
// the list document where a static web server finds the list request's target, the nginx
// configuration that serves it, and a throw-away certificate for the TLS comparison.

#include <cstdint>
#include <string>
#include <vector>

struct AudioClipEntry;

// A fresh folder under /tmp (mode 0700), removed with its contents on destruction.
class CBenchFolder {
public:
    CBenchFolder();
    ~CBenchFolder();
    CBenchFolder(const CBenchFolder&) = delete;
    CBenchFolder& operator=(const CBenchFolder&) = delete;

    // The folder's path without a trailing "/"; empty when it could not be made.
    const std::string& Path() const { return m_strPath; }
    // Path() + "/" + name.
    std::string File(const std::string& name) const { return m_strPath + "/" + name; }

private:
    std::string m_strPath;
};

// Writes the list document the audio-clip server answers for clips (UTF-8) as
// root/audioclip/list.cgi, where a static web server finds the list request's target. False when
// it could not be written.
bool WriteAudioClipListFile(const std::string& root, const std::vector<AudioClipEntry>& clips);

// A certificate and its key (PEM files).
struct BenchTlsFiles {
    std::string strCertFile;
    std::string strKeyFile;
};

// Makes a self-signed P-256 certificate for 127.0.0.1 (as subject and IP name) with the openssl
// command at opensslPath, valid for a day. False when openssl failed.
bool MakeSelfSignedCertificate(const std::string& opensslPath, const BenchTlsFiles& files);

// Writes root/nginx.conf: one worker in the foreground, no access log, keep-alive off, root served
// as static files (text/xml) on 127.0.0.1:port; with pTls over TLS 1.2 and 1.3 with session
// reuse off. Returns the configuration's path, empty when it could not be written.
std::string WriteNginxConfig(const std::string& root, uint16_t port, const BenchTlsFiles* pTls);

// The command line that runs nginx with that configuration, its early errors in root too.
std::vector<std::string> NginxCommand(const std::string& nginxPath, const std::string& root,
                                      const std::string& config);
