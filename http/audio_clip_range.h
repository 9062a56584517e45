#pragma once
// Many audio-clip servers in one process, one per port of a range, sharing one clip table and
// response code: started together, stopped together. Shared by the front ends; call from the
// controlling thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "emulators/port_log.h"
#include "http/audio_clip.h"
#include "http/http_server.h"

class CAudioClipRange {
public:
    CAudioClipRange() = default;
    // Stops what still runs (Stop).
    ~CAudioClipRange();
    CAudioClipRange(const CAudioClipRange&) = delete;
    CAudioClipRange& operator=(const CAudioClipRange&) = delete;

    // Stops the servers already running, then starts count servers (at least one) on the ports
    // first .. first + count - 1 (first 0 with count 1: the system picks the port), each as
    // StartAudioClipServer does. With more than one server each line goes to hMainWnd as
    // "[PORT] line"; a single server posts exactly as StartAudioClipServer. pJournal: when not
    // null, every server's journal events are repeated there too (each names its port in
    // nServerPort); not owned, must outlive the servers.
    void Start(uint16_t first, uint32_t count, const std::vector<AudioClipEntry>& clips,
               int responseCode, const std::shared_ptr<CMainWindowHandle>& hMainWnd,
               const std::shared_ptr<const CTlsContext>& tls = nullptr,
               CServerJournal* pJournal = nullptr);

    // How many servers run.
    size_t Count() const { return m_vecServers.size(); }
    // The server at index (0-based, in port order); null past the end.
    CBrannic_HttpServer* Server(size_t index) const;

    // Waits up to timeoutMs in all for every server to listen; false when one could not (it has
    // logged why) or the time ran out.
    bool WaitForListening(int timeoutMs);

    // Runs the stop sequence of every server, the waits shared: every server is told to stop
    // before the first one is waited for.
    void Stop();

private:
    std::vector<std::unique_ptr<CBrannic_HttpServer>> m_vecServers;
};
