/*
 * Runs a row of audio-clip servers as one unit, each with its own copy of the clip table. Start
 * fills the vector in port order, and Stop empties it again, so between calls it holds no null
 * entries and the other methods use its pointers unchecked.
 */
#include "http/audio_clip_range.h"

#include <algorithm>
#include <chrono>

#include "http/audio_clip_control.h"

CAudioClipRange::~CAudioClipRange()
{
    Stop();
}

void CAudioClipRange::Start(uint16_t first, uint32_t count, const std::vector<AudioClipEntry>& clips,
                            int responseCode, const std::shared_ptr<CMainWindowHandle>& hMainWnd,
                            const std::shared_ptr<const CTlsContext>& tls, CServerJournal* pJournal)
{
    Stop();
    if (count == 0)
        count = 1;
    m_vecServers.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto port = static_cast<uint16_t>(first + i);
        std::shared_ptr<CMainWindowHandle> target = hMainWnd;
        // Each server gets its own CPortLog, as the port prefix differs; a null hMainWnd stays
        // null.
        if (count > 1 && hMainWnd)
            target = std::make_shared<CPortLog>(port, nullptr, hMainWnd);
        std::unique_ptr<CBrannic_HttpServer> server;
        StartAudioClipServer(server, port, clips, responseCode, target, tls, pJournal);
        m_vecServers.push_back(std::move(server));
    }
}

CBrannic_HttpServer* CAudioClipRange::Server(size_t index) const
{
    return index < m_vecServers.size() ? m_vecServers[index].get() : nullptr;
}

bool CAudioClipRange::WaitForListening(int timeoutMs)
{
    // One deadline for the whole row: with 1000 ms, if the first server takes 300, the second has
    // 700 left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (const auto& server : m_vecServers) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Once the deadline has passed, the remaining servers are still asked, with a wait of 0
        // rather than a negative one.
        if (!server->WaitForListening(static_cast<int>(std::max<long long>(0, left.count()))))
            return false;
    }
    return true;
}

void CAudioClipRange::Stop()
{
    for (const auto& server : m_vecServers)
        server->Stop();
    // Every server is already stopping, so these waits overlap instead of adding up.
    for (auto& server : m_vecServers)
        StopAudioClipServer(server);
    // The loop above left only null pointers; clearing them brings Count to 0 and lets the
    // destructor call Stop again.
    m_vecServers.clear();
}
