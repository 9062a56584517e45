/*
 * Holds at most one fault plan for the window and passes it to whatever it was built for.
 * OnFaultCommand hands the user's choice to Arm, which builds the plan and then refreshes title
 * and servers; Clear drops the plan and refreshes both again. Alarms fetch the plan through
 * ApplyTo, whereas the two servers have a hook pushed to them by ArmServers. In each case the
 * plan's front is compared with that of the alarm, server or device type to decide whether it
 * applies.
 */
#include "app/fault_controller.h"

#include "alarm/alarm_exchange.h"
#include "app/dialog_host.h"
#include "app/fault_dialog.h"
#include "config/encoding.h"
#include "emulators/newsol_server.h"
#include "faults/audio_clip_fault.h"
#include "faults/newsol_fault.h"
#include "http/http_server.h"

namespace {

// The fault front of a device type; false for none (before the first switch).
bool FrontOf(EDeviceType type, EFaultFront& front)
{
    switch (type) {
    case EDeviceType::Idm: front = EFaultFront::Idm; return true;
    case EDeviceType::Itg: front = EFaultFront::Itg; return true;
    case EDeviceType::NewSol: front = EFaultFront::NewsolServer; return true;
    case EDeviceType::Twowins: front = EFaultFront::Twowins; return true;
    case EDeviceType::Newkorea: front = EFaultFront::Newkorea; return true;
    case EDeviceType::Hitek: front = EFaultFront::Hitek; return true;
    case EDeviceType::Http: front = EFaultFront::Http; return true;
    case EDeviceType::None: break;
    }
    // front is left untouched here, so callers must test the result before using it.
    return false;
}

// The fault front an aim takes on a device type; false when the type has no such aim.
bool FrontOf(EDeviceType type, EFaultAim aim, EFaultFront& front)
{
    // front is written even when the result is false: on Itg this aim yields AudioClipServer and
    // false.
    if (aim == EFaultAim::AudioClipAnswers) {
        front = EFaultFront::AudioClipServer;
        return type == EDeviceType::Http;
    }
    return FrontOf(type, front);
}

} // namespace

// The servers are passed as lookups, not pointers, because they come and go while the controller
// lives. The caption is read once, so the window needs its final title before this runs; a title
// set later is overwritten by UpdateTitle.
CFaultController::CFaultController(CDialogHost& host, std::function<CBrannic_NewSol*()> newSolServer,
                                   std::function<CBrannic_HttpServer*()> audioClipServer,
                                   QObject* parent)
    : QObject(parent), m_pHost(&host), m_fnNewSolServer(std::move(newSolServer)),
      m_fnAudioClipServer(std::move(audioClipServer)), m_strCaption(host.HostWindow()->windowTitle())
{
}

void CFaultController::OnFaultCommand()
{
    EFaultFront front = EFaultFront::Idm;
    if (!FrontOf(m_pHost->DeviceType(), front))
        return;
    // The order matters: index 0 is the type's own messages, and index 1, present only for the
    // HTTP type, is read below as the audio-clip aim.
    std::vector<CFaultDlg::Aim> aims = {{QString::fromUtf8("이벤트 요청"), FaultNamesFor(front)}};
    // The HTTP type's panel also runs the audio-clip server, whose answers can misbehave too.
    if (front == EFaultFront::Http)
        aims.push_back({QString::fromUtf8("음성 클립 응답"), FaultNamesFor(EFaultFront::AudioClipServer)});
    CFaultDlg dialog(aims, m_pHost->HostWindow());
    const int choice = dialog.exec();
    // Cancelling matches neither branch and keeps whatever was armed before.
    if (choice == QDialog::Accepted)
        Arm(dialog.Texts(), dialog.Selection(),
            dialog.AimIndex() == 1 ? EFaultAim::AudioClipAnswers : EFaultAim::Own);
    else if (choice == CFaultDlg::kClear)
        Clear();
}

bool CFaultController::Arm(const std::vector<std::string>& texts, const FaultSelection& selection,
                           EFaultAim aim)
{
    EFaultFront front = EFaultFront::Idm;
    // With the Own aim, failure means no device type is set yet, and that returns without a log
    // line.
    if (!FrontOf(m_pHost->DeviceType(), aim, front)) {
        if (aim == EFaultAim::AudioClipAnswers)
            m_pHost->LogMessage("FAULT not armed: only the HTTP type runs the audio-clip server");
        return false;
    }
    std::string error;
    std::shared_ptr<CFaultPlan> plan = BuildFaultPlan(texts, selection, front, error);
    if (!plan) {
        // LogMessage takes CP949, hence the conversion; the pure ASCII literals passed elsewhere
        // need none.
        m_pHost->LogMessage(Utf8ToAnsi("FAULT not armed: " + error));
        return false;
    }
    // Nothing is changed before this point, so a refused text leaves the earlier plan, title,
    // hooks and count in force.
    m_pPlan = std::move(plan);
    m_nAlarmNumber = 0;
    m_pHost->LogMessage(Utf8ToAnsi("FAULT armed: " + m_pPlan->Describe() + " (seed " +
                                   std::to_string(m_pPlan->Seed()) + ")"));
    UpdateTitle();
    ArmServers();
    return true;
}

void CFaultController::Clear()
{
    if (!m_pPlan)
        return;
    // The reset comes first because UpdateTitle and ArmServers both read m_pPlan: null restores
    // the plain caption and gives empty hooks.
    m_pPlan.reset();
    m_pHost->LogMessage("FAULT cleared");
    UpdateTitle();
    ArmServers();
}

// A click on the event button comes through here twice, first from AlarmRequestFromForm without
// counting, then with countAlarm true, so it uses one number: two clicks after arming get 1 and 2.
// A request of another front is neither changed nor counted.
void CFaultController::ApplyTo(AlarmRequest& request, bool countAlarm)
{
    // Over HTTPS the faults act on the request inside the TLS session, as on plain HTTP.
    if (!m_pPlan || m_pPlan->Front() != FaultFrontOf(request.eKind))
        return;
    request.pFaults = m_pPlan;
    if (countAlarm)
        request.nAlarmNumber = ++m_nAlarmNumber;
}

void CFaultController::ArmServers()
{
    // The lookup itself may be empty, and calling an empty std::function throws, so it is tested
    // before the server it returns.
    if (CBrannic_NewSol* server = m_fnNewSolServer ? m_fnNewSolServer() : nullptr; server != nullptr) {
        std::shared_ptr<const CFrameFaultHook> hook;
        if (m_pPlan && m_pPlan->Front() == EFaultFront::NewsolServer)
            hook = std::make_shared<CNewsolFrameFaults>(m_pPlan);
        // Called even when the hook is empty, since that is what removes one set for an earlier
        // plan.
        server->SetFrameFaultHook(hook);
    }
    if (CBrannic_HttpServer* server = m_fnAudioClipServer ? m_fnAudioClipServer() : nullptr;
        server != nullptr) {
        std::shared_ptr<const CFrameFaultHook> hook;
        if (m_pPlan && m_pPlan->Front() == EFaultFront::AudioClipServer)
            hook = std::make_shared<CAudioClipAnswerFaults>(m_pPlan);
        server->SetAnswerFaultHook(hook);
    }
}

void CFaultController::OnDeviceTypeChanged()
{
    if (!m_pPlan)
        return;
    // The aim is worked out from the plan's front. Checking an audio-clip plan with Own would
    // compare it with Http and clear it although the type still fits. After a switch from Http to
    // Idm the aim fails and the plan is cleared. The host must already report the new type.
    const EFaultAim aim =
        m_pPlan->Front() == EFaultFront::AudioClipServer ? EFaultAim::AudioClipAnswers : EFaultAim::Own;
    EFaultFront front = EFaultFront::Idm;
    if (!FrontOf(m_pHost->DeviceType(), aim, front) || front != m_pPlan->Front())
        Clear();
}

void CFaultController::UpdateTitle()
{
    // Built from the stored caption each time, so descriptions never pile up in the title.
    m_pHost->HostWindow()->setWindowTitle(
        m_pPlan ? m_strCaption + QString::fromUtf8(" — 장애: ") + QString::fromStdString(m_pPlan->Describe())
                : m_strCaption);
}
