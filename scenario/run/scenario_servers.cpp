/*
 * Starts a scenario's servers in the order given and holds each with its journal until StopAll.
 * StartAll waits until every port of one server listens before it starts the next, and arms the
 * server's faults. A failure leaves the servers started so far in the list, so the caller still
 * has StopAll, or the destructor, to end them. The other methods find a server by its index in
 * that list and go to its NewSol or audio clip range by kind.
 */
#include "scenario/run/scenario_servers.h"

#include <algorithm>
#include <thread>

#include "config/encoding.h"
#include "emulators/emulators_limits.h"
#include "emulators/newsol_range.h"
#include "emulators/newsol_server.h"
#include "emulators/server_journal.h"
#include "faults/audio_clip_fault.h"
#include "faults/newsol_fault.h"
#include "http/audio_clip.h"
#include "http/audio_clip_range.h"
#include "http/http_server.h"
#include "net/tls_context.h"
#include "scenario/run/step_log.h"
#include "scenario/scenario_limits.h"

namespace {

using Clock = std::chrono::steady_clock;

// True once the NewSol bell listens; false when its first attempt failed (the port is taken or
// not ours to use) or the deadline passed.
bool WaitForNewSolListening(const CBrannic_NewSol& server, Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        if (server.ListenPort() != 0)
            return true;
        // A second attempt begins only after the first one failed.
        if (server.ListenAttempts() >= 2)
            return false;
        std::this_thread::sleep_for(kServerStartCheckInterval);
    }
    // One last look, for a bell that began to listen during the final sleep.
    return server.ListenPort() != 0;
}

// Rounds down to whole milliseconds and never goes below 0, so a passed deadline becomes a wait of
// no time.
int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

} // namespace

struct CScenarioServers::Running {
    EScenarioServerKind eKind = EScenarioServerKind::NewSol;
    // What every bell of the server saw; declared first so it outlives the bells that write it.
    CServerJournal journal;
    // Only the range that eKind names is started; the other stays empty, and code that asks both
    // relies on that.
    CNewSolRange newSol;
    CAudioClipRange audioClips;
};

CScenarioServers::CScenarioServers() = default;

CScenarioServers::~CScenarioServers()
{
    StopAll();
}

bool CScenarioServers::StartAll(const std::vector<ScenarioServer>& servers, CStepLog& log,
                                std::string& problem)
{
    // The deleter does nothing because the log belongs to the caller, so the log must outlive the
    // servers that hold this handle.
    std::shared_ptr<CMainWindowHandle> handle(&log, [](CMainWindowHandle*) {});
    for (const ScenarioServer& server : servers) {
        auto running = std::make_unique<Running>();
        running->eKind = server.eKind;
        // Every bell of a range starts before the first is waited for, so a range of many
        // ports starts about as fast as one; the wait has one bound for all of them.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kServerListenWaitMs);
        uint16_t failedPort = 0;
        bool listening = true;
        if (server.eKind == EScenarioServerKind::NewSol) {
            running->newSol.Start(server.nPort, server.nPortCount, &log, &running->journal);
            // The loop ends at the first port that fails, which leaves its number in failedPort:
            // with base port 9000 and the second bell failing, i is 1 and 9001 is reported.
            for (size_t i = 0; listening && i < running->newSol.Count(); ++i) {
                listening = WaitForNewSolListening(*running->newSol.Server(i), deadline);
                failedPort = static_cast<uint16_t>(server.nPort + i);
            }
        } else {
            std::shared_ptr<const CTlsContext> tls;
            if (!server.strTlsCertFile.empty()) {
                std::string error;
                tls = CTlsContext::CreateServer(server.strTlsCertFile, server.strTlsKeyFile, error);
                // Returns before this server has started anything or joined the list, so there is
                // nothing of it to stop.
                if (tls == nullptr) {
                    problem = "server " + server.strName + ": TLS setup failed: " + error;
                    return false;
                }
            }
            std::vector<AudioClipEntry> clips;
            ParseAudioClipList(Utf8ToAnsi(server.strClips), clips);
            running->audioClips.Start(server.nPort, server.nPortCount, clips, server.nCode, handle,
                                      tls, &running->journal);
            for (size_t i = 0; listening && i < running->audioClips.Count(); ++i) {
                listening = running->audioClips.Server(i)->WaitForListening(MillisecondsLeft(deadline));
                failedPort = static_cast<uint16_t>(server.nPort + i);
            }
        }
        // Added even when a port failed, because other ports of the range may already listen and
        // StopAll reaches only what is in the list.
        m_vecServers.push_back(std::move(running));
        if (!listening) {
            problem = "server " + server.strName + " could not listen on port " +
                      std::to_string(failedPort);
            return false;
        }
        // Armed before the first step runs, so no frame or answer goes out unfaulted.
        if (server.pFaults)
            SetFaults(m_vecServers.size() - 1, server.pFaults);
    }
    return true;
}

// Gives all ports of the server one shared hook made from plan. A null plan leaves the hook null,
// which replaces and so removes the one set before.
bool CScenarioServers::SetFaults(size_t index, const std::shared_ptr<const CFaultPlan>& plan)
{
    if (index >= m_vecServers.size())
        return false;
    Running& running = *m_vecServers[index];
    if (running.eKind == EScenarioServerKind::NewSol) {
        std::shared_ptr<const CFrameFaultHook> hook;
        if (plan)
            hook = std::make_shared<CNewsolFrameFaults>(plan);
        for (size_t i = 0; i < running.newSol.Count(); ++i) {
            if (CBrannic_NewSol* pBell = running.newSol.Server(i))
                pBell->SetFrameFaultHook(hook);
        }
    } else {
        std::shared_ptr<const CFrameFaultHook> hook;
        if (plan)
            hook = std::make_shared<CAudioClipAnswerFaults>(plan);
        for (size_t i = 0; i < running.audioClips.Count(); ++i) {
            if (CBrannic_HttpServer* pServer = running.audioClips.Server(i))
                pServer->SetAnswerFaultHook(hook);
        }
    }
    return true;
}

void CScenarioServers::StopAll()
{
    // Last started, first stopped. Both ranges are stopped before the entry is destroyed, so
    // nothing writes to its journal any more.
    while (!m_vecServers.empty()) {
        Running& last = *m_vecServers.back();
        last.newSol.Stop();
        last.audioClips.Stop();
        m_vecServers.pop_back();
    }
}

bool CScenarioServers::Push(size_t index, int32_t camera, uint16_t port, NewSolPushOutcome& outcome)
{
    if (index >= m_vecServers.size() || m_vecServers[index]->eKind != EScenarioServerKind::NewSol)
        return false;
    CNewSolRange& bells = m_vecServers[index]->newSol;
    // A given port returns the range's own verdict, while port 0 reaches every bell and counts as
    // success whatever the outcome holds.
    if (port != 0)
        return bells.RaiseOn(port, camera, &outcome);
    outcome = bells.RaiseAll(camera);
    return true;
}

size_t CScenarioServers::ClientCount(size_t index, uint16_t port) const
{
    // An unknown index counts as no clients instead of throwing, unlike Journal below.
    return index < m_vecServers.size() ? m_vecServers[index]->newSol.ClientCount(port) : 0;
}

CServerJournal& CScenarioServers::Journal(size_t index) const
{
    // Throws std::out_of_range for an unknown index. The reference survives further additions to
    // the list, as each entry has its own allocation, but not StopAll.
    return m_vecServers.at(index)->journal;
}

std::vector<uint16_t> CScenarioServers::ListenPorts() const
{
    std::vector<uint16_t> ports;
    for (const auto& running : m_vecServers) {
        const CBrannic_NewSol* bell = running->newSol.Server(0);
        const CBrannic_HttpServer* clips = running->audioClips.Server(0);
        // A range is represented by its first port alone, and a server with neither kind of bell
        // gives 0, so the positions still match the scenario's servers.
        ports.push_back(bell != nullptr ? bell->ListenPort() : clips != nullptr ? clips->GetListenPort() : 0);
    }
    return ports;
}
