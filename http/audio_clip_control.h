#pragma once
// What the front ends do with the audio-clip server: start it, change its clip table and response
// code while it runs, stop it. Shared by the window and the CLI so both behave alike. Call from
// the controlling thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "http/audio_clip.h"
#include "http/http_limits.h"
#include "http/http_server.h"

class CMainWindowHandle;

// Stops a server already held in server (StopAudioClipServer), then creates one that posts its
// lines to hMainWnd (null: no lines), serves clips with responseCode, listens on port (0: the
// system picks one, see CBrannic_HttpServer::GetListenPort) and starts its thread. Whether the
// listen worked shows in its log line; CBrannic_HttpServer::WaitForListening waits for it.
// tls: the server context (CTlsContext::CreateServer) to answer over HTTPS; null: plain HTTP.
// pAlsoJournal: when not null, the server's journal repeats every event there too from the
// start (CServerJournal::ForwardTo).
void StartAudioClipServer(std::unique_ptr<CBrannic_HttpServer>& server, uint16_t port,
                          std::vector<AudioClipEntry> clips, int responseCode,
                          std::shared_ptr<CMainWindowHandle> hMainWnd,
                          std::shared_ptr<const CTlsContext> tls = nullptr,
                          CServerJournal* pAlsoJournal = nullptr);

// Hands a new clip table to the running server; the next request sees it. Nothing happens when
// no server runs (server is null).
void UpdateAudioClips(CBrannic_HttpServer* server, std::vector<AudioClipEntry> clips);

// Hands a new response code to the running server; nothing happens when server is null.
void UpdateAudioClipResponseCode(CBrannic_HttpServer* server, int responseCode);

// The stop sequence: stops the server, waits up to kAudioClipStopWaitSeconds for its thread,
// logs "HTTP Server stopped!" and destroys it. Leaves server null; nothing happens when it
// already is.
void StopAudioClipServer(std::unique_ptr<CBrannic_HttpServer>& server);
