/*
 * Prepares what nginx needs to answer the audio-clip list request as a static file. The list
 * document and the configuration go into a root folder that must exist before they are written and
 * outlive the server reading them. With TLS, the certificate files must be in place before nginx
 * starts, and NginxCommand takes the path that WriteNginxConfig returned.
 */
#include "bench/support/bench_web_root.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "bench/support/bench_process.h"
#include "config/encoding.h"
#include "http/audio_clip.h"
#include "http/audio_clip_documents.h"

CBenchFolder::CBenchFolder()
{
    char folderTemplate[] = "/tmp/kestrune-bench-XXXXXX";
    if (::mkdtemp(folderTemplate) != nullptr)
        m_strPath = folderTemplate;
}

CBenchFolder::~CBenchFolder()
{
    if (!m_strPath.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_strPath, ignored);
    }
}

bool WriteAudioClipListFile(const std::string& root, const std::vector<AudioClipEntry>& clips)
{
    const std::string document = AnsiToUtf8(BuildAudioClipListXml(clips));
    // mkdir fails on an existing folder, so a second call for the same root returns false.
    if (::mkdir((root + "/audioclip").c_str(), 0700) != 0)
        return false;
    std::ofstream file(root + "/audioclip/list.cgi", std::ios::binary);
    file << document;
    // Flushing here lets a write error reach the result; the stream's destructor would drop it.
    return static_cast<bool>(file.flush());
}

bool MakeSelfSignedCertificate(const std::string& opensslPath, const BenchTlsFiles& files)
{
    return RunQuietly({opensslPath, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-keyout", files.strKeyFile, "-out", files.strCertFile, "-days", "1", "-subj",
                       "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}) == 0;
}

std::string WriteNginxConfig(const std::string& root, uint16_t port, const BenchTlsFiles* pTls)
{
    const std::string config = root + "/nginx.conf";
    std::ofstream file(config);
    // Without daemon and master the started process is the one that serves, so a signal to its pid
    // reaches the server itself. With keepalive_timeout 0 nginx closes after each reply, which
    // ends a client's read until close.
    file << "worker_processes 1;\ndaemon off;\nmaster_process off;\n"
         << "pid " << root << "/nginx.pid;\nerror_log " << root << "/error.log;\n"
         << "events { worker_connections 256; }\n"
         << "http { access_log off; keepalive_timeout 0; default_type text/xml;\n"
         << "  client_body_temp_path " << root << "/tmp;\n";
    if (pTls == nullptr) {
        file << "  server { listen 127.0.0.1:" << port << "; root " << root << "; } }\n";
    } else {
        file << "  server { listen 127.0.0.1:" << port << " ssl; root " << root << ";\n"
             << "    ssl_certificate " << pTls->strCertFile << "; ssl_certificate_key " << pTls->strKeyFile << ";\n"
             << "    ssl_protocols TLSv1.2 TLSv1.3; ssl_session_cache off; ssl_session_tickets off; } }\n";
    }
    return file.flush() ? config : std::string();
}

std::vector<std::string> NginxCommand(const std::string& nginxPath, const std::string& root,
                                      const std::string& config)
{
    return {nginxPath, "-p", root, "-c", config, "-e", root + "/error.log"};
}
