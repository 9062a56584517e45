/*
 * Turns one alarm request into one result. RunAlarmExchange picks the emulator by kind, a Run
 * helper sends the event and copies what the emulator recorded into an AlarmResult, and the
 * closing part adds fault names and timings. When the fault plan selects the alarm, a fault
 * session is hooked to the sending calls before the emulator is created and unhooked after it is
 * gone, whether or not the exchange threw. The parsing and naming functions read the same names,
 * so texts and enum values agree both ways.
 */
#include "alarm/alarm_exchange.h"

#include <memory>

#include "alarm/alarm_limits.h"
#include "config/number_text.h"
#include "emulators/hitek.h"
#include "emulators/idm_networks.h"
#include "emulators/itg.h"
#include "emulators/log_target.h"
#include "emulators/newkorea.h"
#include "emulators/twowins_com.h"
#include "faults/client_fault.h"
#include "faults/fault_plan.h"
#include "http/http_message.h"
#include "http/http_server.h"

namespace {

struct AlarmKindNameEntry {
    EAlarmKind eKind;
    const char* pName;
};

// ParseAlarmKind and AlarmKindName both scan this table. A kind left out of it could not be parsed
// and would be named "idm" by the fallback.
constexpr AlarmKindNameEntry kAlarmKindNames[] = {
    {EAlarmKind::Idm, "idm"},           {EAlarmKind::Itg, "itg"},
    {EAlarmKind::Twowins, "twowins"},   {EAlarmKind::Newkorea, "newkorea"},
    {EAlarmKind::Hitek, "hitek"},       {EAlarmKind::Http, "http"},
};

// The HTTP bell posts its lines to a window handle; this one hands them to a log list instead.
class CLogListWindow : public CMainWindowHandle {
public:
    explicit CLogListWindow(CLogList* pLogList) : m_pLogList(pLogList) {}
    bool IsWindow() const override { return true; }
    // Takes ownership, so the string is freed on return whichever way the call ends; a null line
    // is refused with false.
    bool PostLogLine(std::unique_ptr<std::string> line) override
    {
        if (!line)
            return false;
        m_pLogList->AddLine(*line);
        return true;
    }

private:
    // Not owned: the list must outlive this window.
    CLogList* m_pLogList;
};

// Runs a TCP client kind's SendEvent and fills the result from what the emulator recorded.
template <typename Emulator, typename Camera>
void RunClient(Emulator& emulator, const AlarmRequest& request, const Camera& camera,
               AlarmResult& result)
{
    // The source address has to be set before SendEvent, which is the call that connects.
    emulator.SetSourceAddress(request.strSource);
    result.bOk = emulator.SendEvent(request.strHost, request.nPort, camera);
    // Success forces None whatever the emulator has recorded, so a successful result never carries
    // a failure kind.
    result.eFailure = result.bOk ? EAlarmFailure::None : emulator.GetLastFailure();
    result.strFailureDetail = emulator.GetLastFailureDetail();
    result.strAnswer = emulator.GetLastAnswer();
    result.durLatency = emulator.GetLastAnswerLatency();
}

// Builds a fresh emulator for each alarm, so no state carries over from one exchange to the next
// or between threads. Callers name the Emulator type because it cannot be deduced from the
// arguments; Camera is deduced, as a number or as text.
template <typename Emulator, typename Camera>
void RunClient(const AlarmRequest& request, CLogList* pLogList, const Camera& camera,
               AlarmResult& result)
{
    Emulator emulator(pLogList);
    RunClient(emulator, request, camera, result);
}

void RunHttp(const AlarmRequest& request, CLogList* pLogList,
             const std::shared_ptr<CMainWindowHandle>& pHttpWindow, AlarmResult& result)
{
    // A window passed in wins over the log list. With neither, the bell gets a null window.
    std::shared_ptr<CMainWindowHandle> window = pHttpWindow;
    if (!window && pLogList != nullptr)
        window = std::make_shared<CLogListWindow>(pLogList);
    CBrannic_HttpServer bell(window);
    bell.SetSourceAddress(request.strSource);
    // The CA file and bInsecure reach the bell only when bTls is set; without it they have no
    // effect.
    if (request.bTls) {
        TlsClientConfig config;
        config.strCaFile = request.strCaCertFile;
        config.bInsecure = request.bInsecure;
        bell.SetEventTls(true, config);
    }
    result.bOk = bell.SendEvent(request.strHost, request.nPort, request.strLogin,
                                request.strPassword, request.nEventType, request.strDeviceId,
                                request.strTerminalKey, request.strTerminalName,
                                request.strPreset, request.strDescription);
    result.eFailure = result.bOk ? EAlarmFailure::None : bell.GetLastFailure();
    result.strFailureDetail = bell.GetLastFailureDetail();
    result.strAnswer = bell.GetLastAnswer();
    // An empty answer gives status 0 without being parsed.
    result.nHttpStatus = result.strAnswer.empty() ? 0 : HttpStatusCodeOf(result.strAnswer);
    result.durLatency = bell.GetLastAnswerLatency();
}

// IDM has its own helper because the answer wait must be set between creating the emulator and
// sending.
void RunIdm(const AlarmRequest& request, CLogList* pLogList, AlarmResult& result)
{
    CBrannic_IDMNetworks emulator(pLogList);
    emulator.SetAnswerWait(request.eAnswerWait);
    RunClient(emulator, request, LeadingUint16(request.strCamera), result);
}

} // namespace

// The match is exact and case-sensitive: "idm" is read, "IDM" is refused.
bool ParseAlarmKind(const std::string& text, EAlarmKind& kind)
{
    for (const AlarmKindNameEntry& entry : kAlarmKindNames) {
        if (text == entry.pName) {
            kind = entry.eKind;
            return true;
        }
    }
    return false;
}

const char* AlarmKindName(EAlarmKind kind)
{
    for (const AlarmKindNameEntry& entry : kAlarmKindNames) {
        if (entry.eKind == kind)
            return entry.pName;
    }
    // Reached only by a value that is not in the table; it keeps the result non-null.
    return "idm";
}

bool WaitsForAnswer(EAlarmKind kind)
{
    return kind == EAlarmKind::Idm || kind == EAlarmKind::Http;
}

bool ParseAnswerWait(const std::string& text, EIdmAnswerWait& wait)
{
    // Compares with the names AnswerWaitName gives, so the two cannot drift apart. "first" fails
    // against "full", then matches on the second pass.
    for (const EIdmAnswerWait each : {EIdmAnswerWait::Full, EIdmAnswerWait::First}) {
        if (text == AnswerWaitName(each)) {
            wait = each;
            return true;
        }
    }
    return false;
}

const char* AnswerWaitName(EIdmAnswerWait wait)
{
    return wait == EIdmAnswerWait::First ? "first" : "full";
}

bool IsNumberCameraKind(EAlarmKind kind)
{
    // Must agree with the kinds whose camera text goes through LeadingUint16 on the way to
    // RunClient.
    return kind == EAlarmKind::Idm || kind == EAlarmKind::Itg || kind == EAlarmKind::Twowins;
}

EFaultFront FaultFrontOf(EAlarmKind kind)
{
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // without a front.
    switch (kind) {
    case EAlarmKind::Idm: return EFaultFront::Idm;
    case EAlarmKind::Itg: return EFaultFront::Itg;
    case EAlarmKind::Twowins: return EFaultFront::Twowins;
    case EAlarmKind::Newkorea: return EFaultFront::Newkorea;
    case EAlarmKind::Hitek: return EFaultFront::Hitek;
    case EAlarmKind::Http: return EFaultFront::Http;
    }
    return EFaultFront::Idm;
}

AlarmResult RunAlarmExchange(const AlarmRequest& request, CLogList* pLogList,
                             const std::shared_ptr<CMainWindowHandle>& pHttpWindow)
{
    AlarmResult result;
    // Started before the fault session and emulator are built, and read after the fault lines are
    // logged, so durExchange covers all of that too.
    const auto start = std::chrono::steady_clock::now();
    // Declared outside the try block so that it survives an exception and can still be unhooked
    // and read afterwards. It stays null when no fault applies.
    std::unique_ptr<CClientFaultSession> pFaultSession;
    try {
        if (request.pFaults && request.pFaults->Selects(request.nAlarmNumber)) {
            pFaultSession = std::make_unique<CClientFaultSession>(
                *request.pFaults, request.nAlarmNumber,
                request.eKind == EAlarmKind::Idm ? std::chrono::milliseconds(kIdmAnswerTimeoutMs)
                                                 : kDefaultHangHold,
                request.fnStopQuery);
            // The hook gets a bare pointer, so it must be cleared before pFaultSession is
            // destroyed at the end of this function.
            SetThreadSendHook(pFaultSession.get());
        }
        switch (request.eKind) {
        case EAlarmKind::Idm:
            RunIdm(request, pLogList, result);
            break;
        case EAlarmKind::Itg:
            RunClient<CBrannic_ITG>(request, pLogList, LeadingUint16(request.strCamera), result);
            break;
        case EAlarmKind::Twowins:
            RunClient<CBrannic_TwowinsCom>(request, pLogList, LeadingUint16(request.strCamera), result);
            break;
        case EAlarmKind::Newkorea:
            RunClient<CBrannic_Newkorea>(request, pLogList, request.strCamera, result);
            break;
        case EAlarmKind::Hitek:
            RunClient<CBrannic_Hitek>(request, pLogList, request.strCamera, result);
            break;
        case EAlarmKind::Http:
            RunHttp(request, pLogList, pHttpWindow, result);
            break;
        }
    } catch (...) {
        // Only an allocation can throw here; the alarm counts as failed, the caller goes on.
        result.bOk = false;
        result.eFailure = EAlarmFailure::Other;
    }
    if (pFaultSession) {
        // Unhooking comes first, so later sends on this thread cannot reach a session that is
        // finishing. Finish then runs before the lines and applied faults are read.
        SetThreadSendHook(nullptr);
        pFaultSession->Finish();
        if (pLogList != nullptr) {
            for (const std::string& message : pFaultSession->Lines())
                pLogList->AddLine(MakeLogLine(message));
        }
        result.vecFaultsApplied = pFaultSession->Applied();
        // A failure the fault caused is counted under its kind with the fault named, so the
        // figures tell it from the VMS's own failures.
        if (!result.bOk && !result.vecFaultsApplied.empty()) {
            // Faults "split 4B/50ms" and "b" give "fault split 4B/50ms, b". If the detail was
            // already "Too many open files", it becomes "Too many open files; fault split 4B/50ms,
            // b".
            std::string named;
            for (const std::string& fault : result.vecFaultsApplied)
                named += (named.empty() ? "fault " : ", ") + fault;
            result.strFailureDetail = result.strFailureDetail.empty()
                                          ? named
                                          : result.strFailureDetail + "; " + named;
        }
    }
    result.durExchange = std::chrono::steady_clock::now() - start;
    // Replaces the latency copied from the emulator for the kinds that do not wait for an answer.
    if (!WaitsForAnswer(request.eKind))
        result.durLatency = result.durExchange;
    return result;
}
