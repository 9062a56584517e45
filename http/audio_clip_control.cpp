/*
 * Wraps the life of one audio-clip server held in the caller's unique_ptr. Starting replaces any
 * server already there, updates go to the live object, and stopping ends with an empty pointer,
 * which is what makes a second stop harmless.
 */
#include "http/audio_clip_control.h"

#include <utility>

void StartAudioClipServer(std::unique_ptr<CBrannic_HttpServer>& server, uint16_t port,
                          std::vector<AudioClipEntry> clips, int responseCode,
                          std::shared_ptr<CMainWindowHandle> hMainWnd,
                          std::shared_ptr<const CTlsContext> tls, CServerJournal* pAlsoJournal)
{
    if (server)
        StopAudioClipServer(server);
    server = std::make_unique<CBrannic_HttpServer>(std::move(hMainWnd));
    server->m_nPort = port;
    server->Journal().ForwardTo(pAlsoJournal);
    server->SetAudioClips(std::move(clips));
    server->SetResponseCode(responseCode);
    server->SetServerTls(std::move(tls));
    // Comes last because the server's thread reads the port and TLS context without a lock once it
    // runs.
    server->Start();
}

void UpdateAudioClips(CBrannic_HttpServer* server, std::vector<AudioClipEntry> clips)
{
    if (server != nullptr)
        server->SetAudioClips(std::move(clips));
}

void UpdateAudioClipResponseCode(CBrannic_HttpServer* server, int responseCode)
{
    if (server != nullptr)
        server->SetResponseCode(responseCode);
}

void StopAudioClipServer(std::unique_ptr<CBrannic_HttpServer>& server)
{
    if (!server)
        return;
    server->Stop();
    server->WaitForEnd(kAudioClipStopWaitSeconds);
    // Logged through the server itself, so it has to precede the reset.
    server->Log("HTTP Server stopped!");
    server.reset();
}
