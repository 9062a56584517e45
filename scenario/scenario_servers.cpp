/*
 * Starts a scenario's servers one after another, waits for each to listen, and stops them in
 * reverse order. StartAll appends one Running per server, so a server's place in the scenario's
 * list is the index the accessors take. An entry is appended before its listening result is
 * judged, which lets StopAll also stop a server that failed to listen. Each entry fills one of two
 * server pointers, and the later methods choose by which one is set.
 */
#include "scenario/scenario_servers.h"

#include <thread>

#include "config/encoding.h"
#include "emulators/newsol_control.h"
#include "emulators/newsol_server.h"
#include "emulators/server_journal.h"
#include "http/audio_clip.h"
#include "http/audio_clip_control.h"
#include "http/http_server.h"
#include "net/tls_context.h"
#include "scenario/step_log.h"

namespace {

// Pause between two looks at a starting server; only server start-up waits this way.
constexpr std::chrono::milliseconds kStartCheckInterval{2};

// True once the NewSol bell listens; false when its first attempt failed (the port is taken or
// not ours to use) or kServerStartTimeout passed.
bool WaitForNewSolListening(const CBrannic_NewSol& server)
{
    // The steady clock keeps the wait at its full length when the system time is changed
    // meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + kServerStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (server.ListenPort() != 0)
            return true;
        // A second attempt begins only after the first one failed.
        if (server.ListenAttempts() >= 2)
            return false;
        std::this_thread::sleep_for(kStartCheckInterval);
    }
    // One last look, for a port that opened during the final sleep.
    return server.ListenPort() != 0;
}

} // namespace

struct CScenarioServers::Running {
    EScenarioServerKind eKind = EScenarioServerKind::NewSol;
    std::unique_ptr<CBrannic_NewSol> pNewSol;
    std::unique_ptr<CBrannic_HttpServer> pAudioClips;
};

CScenarioServers::CScenarioServers() = default;

CScenarioServers::~CScenarioServers()
{
    StopAll();
}

bool CScenarioServers::StartAll(const std::vector<ScenarioServer>& servers, CStepLog& log,
                                std::string& problem)
{
    // The deleter does nothing because the log belongs to the caller: dropping the last copy of
    // this handle must not delete it.
    std::shared_ptr<CMainWindowHandle> handle(&log, [](CMainWindowHandle*) {});
    for (const ScenarioServer& server : servers) {
        auto running = std::make_unique<Running>();
        running->eKind = server.eKind;
        bool listening = false;
        if (server.eKind == EScenarioServerKind::NewSol) {
            StartNewSolServer(running->pNewSol, server.nPort, &log);
            // The timeout applies to each server separately, so three slow servers may together
            // take close to 15 seconds.
            listening = WaitForNewSolListening(*running->pNewSol);
        } else {
            std::shared_ptr<const CTlsContext> tls;
            if (!server.strTlsCertFile.empty()) {
                std::string error;
                tls = CTlsContext::CreateServer(server.strTlsCertFile, server.strTlsKeyFile, error);
                // Returns before the entry is appended: no server has been started for it, so
                // StopAll has nothing to stop.
                if (tls == nullptr) {
                    problem = "server " + server.strName + ": TLS setup failed: " + error;
                    return false;
                }
            }
            std::vector<AudioClipEntry> clips;
            ParseAudioClipList(Utf8ToAnsi(server.strClips), clips);
            StartAudioClipServer(running->pAudioClips, server.nPort, std::move(clips), server.nCode,
                                 handle, std::move(tls));
            listening = running->pAudioClips->WaitForListening(
                static_cast<int>(kServerStartTimeout.count()));
        }
        m_servers.push_back(std::move(running));
        if (!listening) {
            problem = "server " + server.strName + " could not listen on port " +
                      std::to_string(server.nPort);
            return false;
        }
    }
    return true;
}

void CScenarioServers::StopAll()
{
    // An entry is removed only after its stop call returns. Once the list is empty a further call
    // does nothing, so an explicit StopAll followed by the destructor works.
    while (!m_servers.empty()) {
        Running& last = *m_servers.back();
        if (last.pNewSol)
            StopNewSolServer(last.pNewSol);
        if (last.pAudioClips)
            StopAudioClipServer(last.pAudioClips);
        m_servers.pop_back();
    }
}

CBrannic_NewSol* CScenarioServers::NewSol(size_t index) const
{
    // Null both for an index past the end and for an audio-clip server.
    return index < m_servers.size() ? m_servers[index]->pNewSol.get() : nullptr;
}

CServerJournal& CScenarioServers::Journal(size_t index) const
{
    // Unlike NewSol, an index past the end throws std::out_of_range here, since a reference cannot
    // be null.
    const Running& running = *m_servers.at(index);
    return running.pNewSol ? running.pNewSol->Journal() : running.pAudioClips->Journal();
}

std::vector<uint16_t> CScenarioServers::ListenPorts() const
{
    std::vector<uint16_t> ports;
    for (const auto& running : m_servers)
        ports.push_back(running->pNewSol ? running->pNewSol->ListenPort()
                                         : running->pAudioClips->GetListenPort());
    return ports;
}
