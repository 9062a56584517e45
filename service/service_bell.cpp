/*
 * Runs the servers of one bell and answers questions about them. Starting takes two steps: Launch
 * creates the range that fits the bell's kind, and AwaitListening waits until it listens or else
 * stops and destroys it. A client kind creates no range and only has m_bRunning set. m_mtxBell
 * guards the keys, the definition and the ranges; FindClient and the methods ending in Locked
 * expect the caller to hold it. The journal and the fault and request figures belong to the bell
 * rather than to a range, so they carry on across a stop and a new start.
 */
#include "service/service_bell.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "config/encoding.h"
#include "config/number_text.h"
#include "emulators/client_exchange.h"
#include "emulators/emulators_limits.h"
#include "emulators/newsol_control.h"
#include "emulators/newsol_range.h"
#include "emulators/server_journal.h"
#include "faults/audio_clip_fault.h"
#include "faults/fault_plan.h"
#include "faults/newsol_fault.h"
#include "http/audio_clip.h"
#include "http/audio_clip_range.h"
#include "net/tls_context.h"
#include "service/service_log.h"

namespace {

using Json = nlohmann::json;

// These texts go out as "kind" in the answer of Journal, so changing one changes what API readers
// see. The final return covers a value that matches no enumerator.
const char* JournalKindName(EServerEventKind kind)
{
    switch (kind) {
    case EServerEventKind::ClientConnected:
        return "client_connected";
    case EServerEventKind::ClientClosed:
        return "client_closed";
    case EServerEventKind::FrameReceived:
        return "frame_received";
    case EServerEventKind::RequestReceived:
        return "request_received";
    }
    return "unknown";
}

// Builds the text FindClient takes apart again: port 8000 and id 3 give "8000:3".
std::string ClientText(uint16_t port, int id)
{
    return std::to_string(port) + ":" + std::to_string(id);
}

} // namespace

// The journal is made here and not in Launch, so one sequence of numbers runs through every start
// and stop of the bell.
CServiceBell::CServiceBell(std::string id, Json keys, BellDefinition definition, std::shared_ptr<CServiceLog> pLog)
    : m_strId(std::move(id)), m_pLog(std::move(pLog)), m_keys(std::move(keys)), m_definition(std::move(definition)),
      m_pJournal(std::make_unique<CServerJournal>())
{
}

// The ranges hold plain pointers to the journal, and the NewSol one to the log as well, so they
// are stopped while both still exist.
CServiceBell::~CServiceBell() { Stop(); }

EBellKind CServiceBell::Kind() const
{
    std::lock_guard<std::mutex> guard(m_mtxBell);
    return m_definition.eKind;
}

Json CServiceBell::Keys() const
{
    std::lock_guard<std::mutex> guard(m_mtxBell);
    return m_keys;
}

BellDefinition CServiceBell::Definition() const
{
    std::lock_guard<std::mutex> guard(m_mtxBell);
    return m_definition;
}

// Leaves servers alone: the new definition takes effect at the next Launch, which also arms its
// faults.
void CServiceBell::SetKeys(Json keys, BellDefinition definition)
{
    std::lock_guard<std::mutex> guard(m_mtxBell);
    // Must come before the moves below, which replace the plan whose figures it reads. The new
    // definition needs a plan object of its own; the same object put back would be counted as
    // retired and as current.
    RetireFaultsLocked();
    m_keys = std::move(keys);
    m_definition = std::move(definition);
}

void CServiceBell::ChangeFaults(Json keys, BellDefinition definition)
{
    std::lock_guard<std::mutex> guard(m_mtxBell);
    RetireFaultsLocked();
    m_keys = std::move(keys);
    m_definition = std::move(definition);
    // Runs after the new definition is in place, because the hooks are built from m_definition.
    ApplyFaultHooksLocked();
}

// The plan keeps one total for all its faults, so each name gets the whole of it: a plan of
// "split" and "drop" applied 7 times adds 7 to both. Without a plan there is nothing to keep.
void CServiceBell::RetireFaultsLocked()
{
    if (!m_definition.pFaults)
        return;
    const uint64_t applied = m_definition.pFaults->Applied();
    for (const ParsedFault& fault : m_definition.pFaults->Faults())
        m_mapRetiredFaults[FaultNameText(fault.eName)] += applied;
}

// Adds the current plan's total to a copy of the retired figures. Nothing is written back, so
// asking twice does not count a fault twice.
std::map<std::string, uint64_t> CServiceBell::FaultCounts() const
{
    std::lock_guard<std::mutex> guard(m_mtxBell);
    std::map<std::string, uint64_t> counts = m_mapRetiredFaults;
    if (m_definition.pFaults) {
        const uint64_t applied = m_definition.pFaults->Applied();
        for (const ParsedFault& fault : m_definition.pFaults->Faults())
            counts[FaultNameText(fault.eName)] += applied;
    }
    return counts;
}

// Every server of a range gets the same hook over the definition's plan, so the total FaultCounts
// reads covers all ports. Without a plan the hook stays null and is still handed out, which takes
// away an earlier one.
void CServiceBell::ApplyFaultHooksLocked()
{
    if (m_pNewSol) {
        std::shared_ptr<const CFrameFaultHook> hook;
        if (m_definition.pFaults)
            hook = std::make_shared<CNewsolFrameFaults>(m_definition.pFaults);
        for (size_t i = 0; i < m_pNewSol->Count(); ++i)
            if (CBrannic_NewSol* pServer = m_pNewSol->Server(i))
                pServer->SetFrameFaultHook(hook);
    }
    if (m_pAudioClips) {
        std::shared_ptr<const CFrameFaultHook> hook;
        if (m_definition.pFaults)
            hook = std::make_shared<CAudioClipAnswerFaults>(m_definition.pFaults);
        for (size_t i = 0; i < m_pAudioClips->Count(); ++i)
            if (CBrannic_HttpServer* pServer = m_pAudioClips->Server(i))
                pServer->SetAnswerFaultHook(hook);
    }
}

bool CServiceBell::Start(EBellStartFailure& failure, std::string& problem)
{
    // AwaitListening is skipped when Launch fails, so failure and problem keep what Launch wrote.
    // The lock is released between the two calls.
    return Launch(failure, problem) && AwaitListening(failure, problem);
}

bool CServiceBell::Launch(EBellStartFailure& failure, std::string& problem)
{
    std::lock_guard<std::mutex> guard(m_mtxBell);
    failure = EBellStartFailure::None;
    // A range without m_bRunning means launched but not yet awaited; returning here keeps a second
    // Launch from replacing servers that are already opening their ports.
    if (m_bRunning || m_pNewSol || m_pAudioClips)
        return true;
    const PortRange ports = m_definition.ports;
    if (m_definition.eKind == EBellKind::NewSol) {
        m_pNewSol = std::make_unique<CNewSolRange>();
        m_pNewSol->Start(ports.nFirst, ports.nCount, m_pLog.get(), m_pJournal.get());
    } else if (m_definition.eKind == EBellKind::AudioClips) {
        // Loaded before listening, so a bad pair never becomes a server that fails every call.
        std::shared_ptr<const CTlsContext> tls;
        // An empty certificate name leaves tls null, and the range is started with that. On a
        // failed load no range exists yet, so there is nothing to undo.
        if (!m_definition.strTlsCert.empty()) {
            std::string error;
            tls = CTlsContext::CreateServer(m_definition.strTlsCert, m_definition.strTlsKey, error);
            if (!tls) {
                problem = "TLS setup failed: " + error;
                failure = EBellStartFailure::BadRequest;
                return false;
            }
        }
        std::vector<AudioClipEntry> clips;
        ParseAudioClipList(m_definition.strClips, clips);
        m_pAudioClips = std::make_unique<CAudioClipRange>();
        m_pAudioClips->Start(ports.nFirst, ports.nCount, clips, m_definition.nResponseCode, m_pLog, tls,
                             m_pJournal.get());
    }
    // Armed before any client can connect, so no frame or answer goes out unfaulted.
    ApplyFaultHooksLocked();
    return true;
}

bool CServiceBell::AwaitListening(EBellStartFailure& failure, std::string& problem)
{
    // Held for the whole wait, so other calls that need the lock, such as IsRunning or Describe,
    // block until the bell listens or has failed.
    std::lock_guard<std::mutex> guard(m_mtxBell);
    failure = EBellStartFailure::None;
    if (m_bRunning)
        return true;
    // Each pass counts the listening servers afresh. With three ports, two listening and one
    // retrying, it fails at once; if the third is merely slow, it is looked at again every
    // kBellListenPollMs until the deadline.
    if (m_pNewSol) {
        // The bell retries a taken port quietly, as the real one does; the API must answer now.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerListenWaitMs);
        for (;;) {
            size_t listening = 0;
            const CBrannic_NewSol* pTaken = nullptr;
            for (size_t i = 0; i < m_pNewSol->Count(); ++i) {
                const CBrannic_NewSol* pServer = m_pNewSol->Server(i);
                if (pServer->ListenPort() != 0)
                    ++listening;
                else if (pServer->IsRetryingListen() && pTaken == nullptr)
                    pTaken = pServer;
            }
            if (listening == m_pNewSol->Count())
                break;
            // Tested after the scan, so even a late thread looks at every server once before it
            // gives up.
            if (pTaken != nullptr || std::chrono::steady_clock::now() >= deadline) {
                // The text is built before the range is reset, because pTaken points to a server
                // the range owns.
                problem = pTaken != nullptr
                              ? "port " + std::to_string(pTaken->m_nPort) + " is in use"
                              : "the bell did not listen within " + std::to_string(kServerListenWaitMs) + " ms";
                // Also used when time simply ran out: the enum only tells a faulty request from
                // trouble on the machine.
                failure = EBellStartFailure::PortInUse;
                m_pNewSol->Stop();
                m_pNewSol.reset();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kBellListenPollMs));
        }
    }
    if (m_pAudioClips && !m_pAudioClips->WaitForListening(kServerListenWaitMs)) {
        // Stands when no server reports an error; otherwise the first one that does replaces it
        // with its port and cause. The servers must be asked before the reset below destroys them.
        problem = "the server did not listen within " + std::to_string(kServerListenWaitMs) + " ms";
        for (size_t i = 0; i < m_pAudioClips->Count(); ++i) {
            const CBrannic_HttpServer* pServer = m_pAudioClips->Server(i);
            if (pServer != nullptr && pServer->GetListenError() != 0) {
                problem = pServer->GetListenError() == EADDRINUSE
                              ? "port " + std::to_string(pServer->m_nPort) + " is in use"
                              : "port " + std::to_string(pServer->m_nPort) + ": " +
                                    SystemErrorText(pServer->GetListenError());
                break;
            }
        }
        failure = EBellStartFailure::PortInUse;
        m_pAudioClips->Stop();
        m_pAudioClips.reset();
        return false;
    }
    // Reached by client kinds too, which have no range to wait for. Only from here on does the
    // bell count as running.
    m_bRunning = true;
    return true;
}

void CServiceBell::Stop()
{
    std::lock_guard<std::mutex> guard(m_mtxBell);
    StopLocked();
}

// Works from any state, including launched but not awaited, since it looks at the ranges and not
// at m_bRunning. Figures and journal are left as they are.
void CServiceBell::StopLocked()
{
    if (m_pNewSol) {
        m_pNewSol->Stop();
        m_pNewSol.reset();
    }
    if (m_pAudioClips) {
        m_pAudioClips->Stop();
        m_pAudioClips.reset();
    }
    m_bRunning = false;
}

bool CServiceBell::IsRunning() const
{
    std::lock_guard<std::mutex> guard(m_mtxBell);
    return m_bRunning;
}

Json CServiceBell::Describe() const
{
    std::lock_guard<std::mutex> guard(m_mtxBell);
    // The entries below are set after the public keys, so they win over a key of the same name.
    Json shown = PublicBellKeys(m_keys);
    shown["id"] = m_strId;
    shown[kRunningKey] = m_bRunning;
    // A stopped server bell shows an empty array, while a client bell has no "listen_ports" at
    // all. The ports are those the servers report, which matters when a bell is configured on port
    // 0.
    if (IsServerBellKind(m_definition.eKind)) {
        Json ports = Json::array();
        if (m_pNewSol)
            for (size_t i = 0; i < m_pNewSol->Count(); ++i)
                ports.push_back(m_pNewSol->Server(i)->ListenPort());
        if (m_pAudioClips)
            for (size_t i = 0; i < m_pAudioClips->Count(); ++i)
                ports.push_back(m_pAudioClips->Server(i)->GetListenPort());
        shown["listen_ports"] = ports;
    }
    return shown;
}

// Needs m_mtxBell held; pServer points into the range and is good only until the lock is released.
// On false, pServer and id may already have been written, so callers must not use them.
bool CServiceBell::FindClient(const std::string& client, CBrannic_NewSol*& pServer, int& id) const
{
    if (!m_pNewSol)
        return false;
    const size_t colon = client.find(':');
    long long port = 0;
    long long number = 0;
    // A bare number does not say which server is meant, so it is taken only when the range has
    // exactly one.
    if (colon == std::string::npos) {
        if (m_pNewSol->Count() != 1 || !ParseInteger(client, 1, INT32_MAX, number))
            return false;
        pServer = m_pNewSol->Server(0);
    } else {
        // Starting the port at 1 keeps "0:3" from matching a server that is not listening and so
        // reports port 0.
        if (!ParseInteger(client.substr(0, colon), 1, 65535, port) ||
            !ParseInteger(client.substr(colon + 1), 1, INT32_MAX, number))
            return false;
        pServer = nullptr;
        for (size_t i = 0; i < m_pNewSol->Count() && pServer == nullptr; ++i)
            if (m_pNewSol->Server(i)->ListenPort() == port)
                pServer = m_pNewSol->Server(i);
        if (pServer == nullptr)
            return false;
    }
    id = static_cast<int>(number);
    // The id is checked against the clients connected now, so a well-formed text for one that has
    // left still gives false.
    for (const NewSolClientInfo& info : pServer->Clients())
        if (info.nId == id)
            return true;
    return false;
}

bool CServiceBell::PushNewSol(int32_t camera, uint16_t port, const std::string& client,
                              NewSolPushOutcome& outcome, std::string& problem)
{
    std::lock_guard<std::mutex> guard(m_mtxBell);
    if (m_definition.eKind != EBellKind::NewSol || !m_pNewSol) {
        problem = "the bell is not running";
        return false;
    }
    // A client text takes precedence over port, which is then not looked at. Example: client
    // "8000:3" with port 8001 still goes to the server on 8000.
    if (!client.empty()) {
        CBrannic_NewSol* pServer = nullptr;
        int id = 0;
        if (!FindClient(client, pServer, id)) {
            problem = "no VMS client '" + client + "' is connected to the bell";
            return false;
        }
        outcome = pServer->PushEventFor({id}, camera);
        return true;
    }
    if (port != 0) {
        // The range knows its bells by their configured ports; a bell on port 0 by its real one.
        for (size_t i = 0; i < m_pNewSol->Count(); ++i) {
            CBrannic_NewSol* pServer = m_pNewSol->Server(i);
            if (pServer->ListenPort() == port) {
                outcome = RaiseNewSolEvent(pServer, camera);
                return true;
            }
        }
        problem = "the bell does not listen on port " + std::to_string(port);
        return false;
    }
    // With neither client nor port given, the event goes to the whole range.
    outcome = m_pNewSol->RaiseAll(camera);
    return true;
}

Json CServiceBell::Clients() const
{
    std::lock_guard<std::mutex> guard(m_mtxBell);
    Json list = Json::array();
    if (!m_pNewSol)
        return list;
    for (size_t i = 0; i < m_pNewSol->Count(); ++i) {
        const CBrannic_NewSol* pServer = m_pNewSol->Server(i);
        for (const NewSolClientInfo& info : pServer->Clients()) {
            // Whole seconds, with the fraction cut off: 12.9 becomes 12.
            const auto since = std::chrono::duration_cast<std::chrono::seconds>(
                                   info.tpConnected.time_since_epoch())
                                   .count();
            list.push_back(Json{{"client", ClientText(pServer->ListenPort(), info.nId)},
                                {"id", info.nId},
                                {"port", pServer->ListenPort()},
                                {"peer", info.strPeer},
                                {"connected_unix", since},
                                {"frames_sent", info.nFramesSent},
                                {"frames_received", info.nFramesReceived},
                                {"last_frame_type", info.nLastFrameType},
                                {"last_camera", info.nLastCamera}});
        }
    }
    return list;
}

bool CServiceBell::DropClient(const std::string& client)
{
    std::lock_guard<std::mutex> guard(m_mtxBell);
    CBrannic_NewSol* pServer = nullptr;
    int id = 0;
    if (!FindClient(client, pServer, id))
        return false;
    pServer->DisconnectClients({id});
    return true;
}

// Works without m_mtxBell because m_pJournal is never replaced after construction, so it answers
// even while AwaitListening holds that lock.
Json CServiceBell::Journal(uint64_t since) const
{
    // The journal lives as long as the bell and takes its own lock.
    Json events = Json::array();
    for (const ServerEvent& event : m_pJournal->EventsAfter(since)) {
        Json item{{"seq", event.nSeq},
                  {"kind", JournalKindName(event.eKind)},
                  {"port", event.nServerPort},
                  {"peer", event.strPeer}};
        // A negative number means there is none to show; 0 is a real value and is kept, here and
        // for the camera.
        if (event.nFrameType >= 0)
            item["frame_type"] = event.nFrameType;
        if (event.nCamera >= 0)
            item["camera"] = event.nCamera;
        if (event.eKind == EServerEventKind::RequestReceived) {
            item["method"] = event.strMethod;
            item["target"] = event.strTarget;
            item["body"] = AnsiToUtf8(event.strBody);
        }
        events.push_back(std::move(item));
    }
    return Json{{"last", m_pJournal->LastSeq()}, {"events", std::move(events)}};
}

size_t CServiceBell::ClientCount() const
{
    std::lock_guard<std::mutex> guard(m_mtxBell);
    return m_pNewSol ? m_pNewSol->ClientCount() : 0;
}

// Adds only the events after m_nCountedSeq to the running totals, so repeated calls count each
// request once.
std::map<std::string, uint64_t> CServiceBell::RequestCounts()
{
    std::lock_guard<std::mutex> guard(m_mtxBell);
    // Events the bounded journal dropped before they were counted are lost to the figure; a
    // scrape every few seconds reads them long before 10,000 calls pass.
    for (const ServerEvent& event : m_pJournal->EventsAfter(m_nCountedSeq)) {
        // Moved on before the kind is tested, so events that are not requests are not read again
        // next time.
        m_nCountedSeq = event.nSeq;
        if (event.eKind != EServerEventKind::RequestReceived)
            continue;
        // Without a '?' find gives npos and the whole target is kept; "/play?x=1" becomes "/play".
        std::string path = AnsiToUtf8(event.strTarget.substr(0, event.strTarget.find('?')));
        // A path already in the map is counted even when the map is full; only new ones fall under
        // "other", which can itself be one entry beyond the limit.
        if (m_mapRequestCounts.count(path) == 0 && m_mapRequestCounts.size() >= kMaxCountedPaths)
            path = "other";
        ++m_mapRequestCounts[path];
    }
    return m_mapRequestCounts;
}
