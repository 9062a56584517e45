#pragma once
// CBrannic_HttpServer: the HTTP bell. As a client it raises the emergency-bell event on the VMS
// (one POST, answered once with digest authentication on a 401); as a server its thread answers
// the VMS's audio-clip calls. All its lines take the posted path to the main window.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "emulators/emulator_base.h"
#include "emulators/lock.h"
#include "emulators/log_target.h"
#include "http/audio_clip.h"
#include "net/tls_context.h"
#include "net/tls_stream.h"

class CByteStream;

class CBrannic_HttpServer : public CBrannicBase {
public:
    // Time-outs and limits of the HTTP exchange, in milliseconds and bytes.
    static constexpr int kClientSendTimeoutMs = 2000;
    static constexpr int kClientReadTimeoutMs = 5000;
    static constexpr int kServerReadTimeoutMs = 2000;
    static constexpr int kServerSendTimeoutMs = 2000;
    static constexpr int kReadRoundMs = 200;
    static constexpr int kReceiveChunkBytes = 4096;
    // How long one loop step of the server waits for a connection.
    static constexpr int kAcceptWaitMs = 100;
    // The status every answer carries until the owner sets another.
    static constexpr int kDefaultResponseCode = 200;

    // hMainWnd: the window the log lines are posted to; null turns logging off. Shared, so a
    // window that closes first leaves a handle that reports itself gone.
    explicit CBrannic_HttpServer(std::shared_ptr<CMainWindowHandle> hMainWnd);
    // Stops and joins the server thread before the clip table and the lock go away.
    ~CBrannic_HttpServer() override;

    // Posts "HH:MM:SS message" to the main window; dropped when there is none or it is gone.
    // Never waits for the window. Any thread.
    void Log(const std::string& message) override;

    // Raises the emergency-bell event on host:port (texts CP949 as typed; device ID, terminal key
    // and preset are trimmed). True only when the last reply's status is 200. Logs every step;
    // the password is never logged. Blocks for at most two exchanges. Caller's thread.
    bool SendEvent(const std::string& host, uint16_t port, const std::string& loginId,
                   const std::string& password, int eventType, const std::string& deviceId,
                   const std::string& terminalKey, const std::string& terminalName,
                   const std::string& preset, const std::string& description);
    // The same with the event time given (seconds since 1970, UTC), for tests.
    bool SendEvent(const std::string& host, uint16_t port, const std::string& loginId,
                   const std::string& password, int eventType, const std::string& deviceId,
                   const std::string& terminalKey, const std::string& terminalName,
                   const std::string& preset, const std::string& description,
                   std::time_t eventTime);

    // Sends the event requests over TLS (true) or plain HTTP (false, the default), checking the
    // VMS's certificate as config says. Takes effect with the next SendEvent. Caller's thread.
    void SetEventTls(bool tls, const TlsClientConfig& config);
    // Why the last exchange's TLS failed; None after a success, a plain exchange or a failure
    // that was not TLS's. Caller's thread.
    ETlsFailure GetLastTlsFailure() const { return m_eLastTlsFailure; }

    // One client exchange: POSTs the UTF-8 XML body to target on host:port with
    // "Connection: close" (and the Authorization value when not empty), then reads the reply
    // until the peer closes. True when a reply header block arrived (whatever its status); false
    // after logging the connect, TLS, send or read failure, or when host, target or
    // authorization holds a line break (refused before anything is sent). Over TLS the same
    // bytes go inside the TLS stream; the handshake is bounded by the read time-out.
    bool HttpPostXml(const std::string& host, uint16_t port, const std::string& target,
                     const std::string& authorization, const std::string& body,
                     std::string& replyHeader, std::string& replyBody);

    // Reads one HTTP message from a connected socket within timeoutMs: true when a complete
    // header block arrived, with the body cut to its Content-Length. Without a length the body
    // ends at the header block, or with readToClose when the peer closes (or at the time-out).
    // False on no header block in time, a message over kMaxHttpMessageBytes, or a stop request
    // while the thread runs. Never closes the socket; logs nothing.
    bool ReadHttpMessage(int hSocket, int timeoutMs, bool readToClose, std::string& header,
                         std::string& body);
    // The same over any byte stream (TLS included).
    bool ReadHttpMessage(CByteStream& stream, int timeoutMs, bool readToClose, std::string& header,
                         std::string& body);

    // Answers one accepted connection (its peer address as dotted text). Server thread.
    void ServeHttpRequest(int hSocket, const std::string& clientAddress);
    // The same over a byte stream (TLS included), reading for at most readTimeoutMs.
    void ServeHttpRequest(CByteStream& stream, const std::string& clientAddress, int readTimeoutMs);

    // Makes the audio-clip server answer over TLS only, with the PEM certificate (chain) and key
    // loaded now. False with a one-line reason in error (a missing file, a folder, an unreadable
    // file, a key that does not match the certificate); the server then stays plain. Call before
    // Start.
    bool UseServerTls(const std::string& certFile, const std::string& keyFile, std::string& error);

    // The name of the first clip with the number in the current table, else "unknown clip".
    std::string FindAudioClipName(int clipNo);

    // Replace the clip table and the response code; safe while the server runs. Any thread.
    void SetAudioClips(std::vector<AudioClipEntry> clips);
    void SetResponseCode(int responseCode);
    int GetResponseCode();

    // The port the server listens on once it does (the system's choice for port 0), else 0.
    uint16_t GetListenPort() const { return m_nListenPort.load(); }

protected:
    // One step of the server thread: listens on the first step, then serves one connection.
    bool OnThreadRun() override;

private:
    // The client TLS context of the event requests, made on first use; null when it cannot be
    // made (logged).
    const CTlsContext* EventTlsContext();

    std::shared_ptr<CMainWindowHandle> m_hMainWnd;
    // The event request's TLS choice; used on the caller's thread only.
    bool m_bEventTls = false;
    TlsClientConfig m_eventTlsConfig;
    std::unique_ptr<CTlsContext> m_pEventTlsContext;
    // The audio-clip server's TLS context; set before the thread starts, then only read by it.
    std::unique_ptr<CTlsContext> m_pServerTls;
    ETlsFailure m_eLastTlsFailure = ETlsFailure::None;
    CLock m_lock; // guards m_audioClips and m_nResponseCode
    std::vector<AudioClipEntry> m_audioClips;
    int m_nResponseCode = kDefaultResponseCode;
    std::atomic<uint16_t> m_nListenPort{0};
};
