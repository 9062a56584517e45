#pragma once
// CBrannic_HttpServer: the HTTP bell. As a client it raises the emergency-bell event on the VMS
// (one POST, answered once with digest authentication on a 401); as a server its thread answers
// the VMS's audio-clip calls, all connections at once in one poll loop, so no connection waits
// for another. All its lines take the posted path to the main window.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <vector>

#include "emulators/emulator_base.h"
#include "emulators/lock.h"
#include "emulators/log_target.h"
#include "emulators/server_journal.h"
#include "http/audio_clip.h"
#include "http/http_limits.h"
#include "http/http_read.h"
#include "net/tls_context.h"
#include "net/tls_stream.h"
#include "net/wake_event.h"

class CFrameFaultHook;
class CHttpConnection;

class CBrannic_HttpServer : public CBrannicBase {
public:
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

    // One client exchange: POSTs the UTF-8 XML body to target on host:port with
    // "Connection: close" (and the Authorization value when not empty), then reads the reply
    // until the peer closes. True when a reply header block arrived (whatever its status); false
    // after logging the connect, TLS, send or read failure, or when host, target or
    // authorization holds a line break (refused before anything is sent). Over TLS the same
    // bytes go inside the TLS stream; the handshake is bounded by the read time-out.
    bool HttpPostXml(const std::string& host, uint16_t port, const std::string& target,
                     const std::string& authorization, const std::string& body,
                     std::string& replyHeader, std::string& replyBody);

    // Sends the event requests over TLS (true) or plain HTTP (false, the default), checking the
    // VMS's certificate as config says. Takes effect with the next SendEvent. Caller's thread.
    void SetEventTls(bool tls, const TlsClientConfig& config);
    // Why the last exchange's TLS failed; None after a success, a plain exchange or a failure
    // that was not TLS's. Caller's thread.
    ETlsFailure GetLastTlsFailure() const { return m_eLastTlsFailure; }

    // Makes the audio-clip server answer over TLS only, with a server context (see
    // CTlsContext::CreateServer, which loads and checks the certificate and key); null: plain
    // HTTP. Call before Start.
    void SetServerTls(std::shared_ptr<const CTlsContext> context) { m_pServerTls = std::move(context); }

    // Replace the clip table and the response code; safe while the server runs. Any thread.
    void SetAudioClips(std::vector<AudioClipEntry> clips);
    void SetResponseCode(int responseCode);
    int GetResponseCode();

    // The port the server listens on once it does (the system's choice for port 0), else 0.
    uint16_t GetListenPort() const { return m_nListenPort.load(); }
    // Why the listening socket could not be opened, as an errno value; 0 when it was or no
    // attempt failed yet. Any thread.
    int GetListenError() const { return m_nListenError.load(); }

    // Starts the server thread; always true.
    bool Start() override;
    // Sets the stop flag and wakes the server thread from its wait. Never waits; any thread.
    void RequestStop() override;
    // What the server saw: every request read, as received. Any thread.
    CServerJournal& Journal() { return m_journal; }

    // Sets the hook each audio-clip answer not yet begun is shown to, numbered from 1 in the
    // order the requests are answered (null: none, the answers as they always were). Any thread.
    void SetAnswerFaultHook(std::shared_ptr<const CFrameFaultHook> pHook);

    // Waits up to timeoutMs until the server listens (true) or its thread has ended without
    // listening (false; it has logged why). Call after Start, from any other thread.
    bool WaitForListening(int timeoutMs);

protected:
    // One step of the server thread: listens on the first step, then waits for the listening
    // socket, every connection and the wake-up together and serves what is ready.
    bool OnThreadRun() override;
    // Closes the connections still open and tells WaitForListening the thread has ended.
    void OnThreadEnd() override;

private:
    using Clock = std::chrono::steady_clock;

    // One round of the loop: poll, then serve the ready connections and accept waiting ones.
    void ServeRound();
    // Accepts waiting connections up to the per-step bound; at kMaxHttpConnections each new one
    // takes the place of the connection idle the longest.
    void AcceptConnections(Clock::time_point now);
    // Closes the connection whose last byte moved longest ago.
    void CloseLongestIdle();
    // Moves one connection on after poll reported revents (0: none, only the clock moved).
    // True when it is finished and may be closed.
    bool ServeConnection(CHttpConnection& connection, short revents, Clock::time_point now);
    // Logs and journals one request as the server reports it and returns the whole reply to
    // send. clientAddress: the peer's dotted address; peerEndpoint: "a.b.c.d:port".
    std::string AnswerRequest(const std::string& header, const std::string& body,
                              const std::string& clientAddress, const std::string& peerEndpoint);
    // The name of the first clip with the number in the current table, else "unknown clip".
    std::string FindAudioClipName(int clipNo);
    // Marks the thread ended for WaitForListening (ended true) or wakes it after the listen.
    void NotifyListenState(bool ended);

    // The client TLS context of the event requests, made on first use; null when it cannot be
    // made (logged).
    const CTlsContext* EventTlsContext();

    std::shared_ptr<CMainWindowHandle> m_hMainWnd;
    // The event request's TLS choice; used on the caller's thread only.
    bool m_bEventTls = false;
    TlsClientConfig m_eventTlsConfig;
    std::unique_ptr<CTlsContext> m_pEventTlsContext;
    ETlsFailure m_eLastTlsFailure = ETlsFailure::None;
    // The audio-clip server's TLS context; set before the thread starts, then only read by it.
    std::shared_ptr<const CTlsContext> m_pServerTls;
    CLock m_mtxAnswer; // guards m_vecAudioClips, m_nResponseCode and m_pAnswerFaultHook
    std::shared_ptr<const CFrameFaultHook> m_pAnswerFaultHook;
    uint64_t m_nAnswers = 0; // answers begun; the server thread only
    std::vector<AudioClipEntry> m_vecAudioClips;
    int m_nResponseCode = kDefaultResponseCode;
    std::atomic<uint16_t> m_nListenPort{0};
    std::atomic<int> m_nListenError{0};
    // Made readable by a stop request; the server thread waits on it with its sockets.
    CWakeEvent m_hWake;
    // The open connections in order of acceptance, and the poll entries of one round (kept to
    // save an allocation per round); only the server thread touches them.
    std::vector<std::unique_ptr<CHttpConnection>> m_vecConnections;
    std::vector<pollfd> m_vecPollEntries;
    Clock::time_point m_tpAcceptPausedUntil{};
    std::mutex m_mtxListen; // guards m_bThreadEnded
    std::condition_variable m_cvListenChanged;
    bool m_bThreadEnded = false;
    CServerJournal m_journal;
};
