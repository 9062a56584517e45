// The event button: one alarm of the type the form holds, read from the form into the core's
// alarm request and raised through the one alarm exchange every front end uses; the NewSol type
// only hands a camera number to the running server.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "alarm/alarm_exchange.h"
#include "app/log_panel.h"
#include "app/main_dialog.h"
#include "app/fault_controller.h"
#include "app/newsol_panel.h"
#include "app/text_convert.h"
#include "app/window_handle.h"
#include "config/number_text.h"

namespace {

// The event type sent when none is selected in 1036.
constexpr int kNoSelectionEventType = 1;

bool KindOfDeviceType(EDeviceType deviceType, EAlarmKind& kind)
{
    switch (deviceType) {
    case EDeviceType::Idm: kind = EAlarmKind::Idm; return true;
    case EDeviceType::Itg: kind = EAlarmKind::Itg; return true;
    case EDeviceType::Twowins: kind = EAlarmKind::Twowins; return true;
    case EDeviceType::Newkorea: kind = EAlarmKind::Newkorea; return true;
    case EDeviceType::Hitek: kind = EAlarmKind::Hitek; return true;
    case EDeviceType::Http: kind = EAlarmKind::Http; return true;
    default: return false;
    }
}

} // namespace

std::string CKestruneDlg::EditText(int id) const
{
    const QLineEdit* edit = Edit(id);
    return edit == nullptr ? std::string() : ToAnsi(edit->text());
}

bool CKestruneDlg::AlarmRequestFromForm(AlarmRequest& request) const
{
    if (!KindOfDeviceType(m_eDeviceType, request.eKind))
        return false;
    request.strHost = EditText(IDC_EDIT_ADDRESS);
    request.nPort = LeadingUint16(EditText(IDC_EDIT_PORT));
    request.strCamera = EditText(m_eDeviceType == EDeviceType::Hitek ? IDC_EDIT_BELL_NUMBER : IDC_EDIT_CAMERA);
    if (request.eKind == EAlarmKind::Http) {
        const QComboBox* eventTypes = Combo(IDC_COMBO_EVENT_TYPE);
        request.nEventType = eventTypes == nullptr || eventTypes->currentIndex() < 0 ? kNoSelectionEventType
                                                                                     : eventTypes->currentData().toInt();
        request.strLogin = EditText(IDC_EDIT_LOGIN_ID);
        request.strPassword = EditText(IDC_EDIT_PASSWORD);
        request.strDeviceId = EditText(IDC_EDIT_CAMERA);
        request.strTerminalKey = EditText(IDC_EDIT_TERMINAL_KEY);
        request.strTerminalName = EditText(IDC_EDIT_TERMINAL_NAME);
        request.strPreset = EditText(IDC_EDIT_PRESET);
        request.strDescription = EditText(IDC_EDIT_DESCRIPTION);
        const QCheckBox* https = CheckBox(IDC_CHECK_HTTPS);
        const QCheckBox* insecure = CheckBox(IDC_CHECK_HTTPS_INSECURE);
        request.bTls = https != nullptr && https->isChecked();
        request.bInsecure = request.bTls && insecure != nullptr && insecure->isChecked();
    }
    // The armed faults reach every alarm of the form: the event button's and the repeat's.
    if (m_pFaults)
        m_pFaults->ApplyTo(request, false);
    return true;
}

void CKestruneDlg::OnBnClickedEvent()
{
    // The client types connect to the port field; a number that would wrap sends nothing.
    uint16_t port = 0;
    if (m_eDeviceType != EDeviceType::NewSol && !PortFromField(IDC_EDIT_PORT, "서버포트", "nothing sent", port))
        return;
    // The type the form holds, not the list's selection, which runs ahead while switching.
    if (m_eDeviceType == EDeviceType::NewSol) {
        m_pNewSol->RaiseEvent();
        return;
    }
    AlarmRequest request;
    if (!AlarmRequestFromForm(request))
        return;
    m_pFaults->ApplyTo(request, true);
    // The outcome is not used: the bells' log lines report success and failure. The HTTP bell's
    // lines are posted to the window and show together once this handler has returned.
    RunAlarmExchange(request, m_pLogPanel, m_pWindowHandle);
}
