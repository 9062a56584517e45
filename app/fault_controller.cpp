#include "app/fault_controller.h"

#include "alarm/alarm_exchange.h"
#include "app/dialog_host.h"
#include "app/fault_dialog.h"
#include "config/encoding.h"
#include "emulators/newsol_server.h"
#include "faults/newsol_fault.h"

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
    return false;
}

} // namespace

CFaultController::CFaultController(CDialogHost& host, std::function<CBrannic_NewSol*()> newSolServer,
                                   QObject* parent)
    : QObject(parent), m_pHost(&host), m_fnNewSolServer(std::move(newSolServer)),
      m_strCaption(host.HostWindow()->windowTitle())
{
}

void CFaultController::OnFaultCommand()
{
    EFaultFront front = EFaultFront::Idm;
    if (!FrontOf(m_pHost->DeviceType(), front))
        return;
    CFaultDlg dialog(FaultNamesFor(front), m_pHost->HostWindow());
    const int choice = dialog.exec();
    if (choice == QDialog::Accepted)
        Arm(dialog.Texts(), dialog.Selection());
    else if (choice == CFaultDlg::kClear)
        Clear();
}

bool CFaultController::Arm(const std::vector<std::string>& texts, const FaultSelection& selection)
{
    EFaultFront front = EFaultFront::Idm;
    if (!FrontOf(m_pHost->DeviceType(), front))
        return false;
    std::string error;
    std::shared_ptr<CFaultPlan> plan = BuildFaultPlan(texts, selection, front, error);
    if (!plan) {
        m_pHost->LogMessage(Utf8ToAnsi("FAULT not armed: " + error));
        return false;
    }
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
    m_pPlan.reset();
    m_pHost->LogMessage("FAULT cleared");
    UpdateTitle();
    ArmServers();
}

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
    CBrannic_NewSol* server = m_fnNewSolServer ? m_fnNewSolServer() : nullptr;
    if (server == nullptr)
        return;
    std::shared_ptr<const CFrameFaultHook> hook;
    if (m_pPlan && m_pPlan->Front() == EFaultFront::NewsolServer)
        hook = std::make_shared<CNewsolFrameFaults>(m_pPlan);
    server->SetFrameFaultHook(hook);
}

void CFaultController::OnDeviceTypeChanged()
{
    EFaultFront front = EFaultFront::Idm;
    if (m_pPlan && (!FrontOf(m_pHost->DeviceType(), front) || front != m_pPlan->Front()))
        Clear();
}

void CFaultController::UpdateTitle()
{
    m_pHost->HostWindow()->setWindowTitle(
        m_pPlan ? m_strCaption + QString::fromUtf8(" — 장애: ") + QString::fromStdString(m_pPlan->Describe())
                : m_strCaption);
}
