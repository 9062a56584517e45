// The event button: one alarm of the type the form holds. The client types build their emulator
// for this one press, send and destroy it again; the NewSol type only hands a camera number to
// the running server.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "app/log_panel.h"
#include "app/main_dialog.h"
#include "app/text_convert.h"
#include "app/window_handle.h"
#include "config/number_text.h"
#include "emulators/hitek.h"
#include "emulators/idm_networks.h"
#include "emulators/itg.h"
#include "emulators/newkorea.h"
#include "emulators/newsol_control.h"
#include "emulators/twowins_com.h"
#include "http/http_server.h"
#include "net/tls_context.h"

namespace {

// The event type sent when none is selected in 1036.
constexpr int kNoSelectionEventType = 1;

} // namespace

std::string CKestruneDlg::EditText(int id) const
{
    const QLineEdit* edit = Edit(id);
    return edit == nullptr ? std::string() : ToAnsi(edit->text());
}

void CKestruneDlg::OnBnClickedEvent()
{
    // The client types connect to the port field; a number that would wrap sends nothing.
    uint16_t port = 0;
    if (m_nDeviceType != eDeviceNewSol && !PortFromField(IDC_EDIT_PORT, "서버포트", "nothing sent", port))
        return;
    // The type the form holds, not the list's selection, which runs ahead while switching.
    switch (m_nDeviceType) {
    case eDeviceIdm:
        FireIdmEvent();
        break;
    case eDeviceItg:
        FireItgEvent();
        break;
    case eDeviceNewSol:
        // Nothing at all without a server.
        RaiseNewSolEvent(m_pNewSolServer.get(), NewSolCameraFromForm());
        break;
    case eDeviceTwowins:
        FireTwowinsEvent();
        break;
    case eDeviceNewkorea:
        FireNewkoreaEvent();
        break;
    case eDeviceHitek:
        FireHitekEvent();
        break;
    case eDeviceHttp:
        FireHttpEvent();
        break;
    default:
        break;
    }
}

int32_t CKestruneDlg::NewSolCameraFromForm() const
{
    // The full signed number, not cut to 16 bits.
    return LeadingInt(EditText(IDC_EDIT_CAMERA));
}

// The results of SendEvent are not used: the emulators' log lines report success and failure.

void CKestruneDlg::FireIdmEvent()
{
    CBrannic_IDMNetworks emulator(m_pLogPanel);
    emulator.SendEvent(EditText(IDC_EDIT_ADDRESS), LeadingUint16(EditText(IDC_EDIT_PORT)),
                       LeadingUint16(EditText(IDC_EDIT_CAMERA)));
}

void CKestruneDlg::FireItgEvent()
{
    CBrannic_ITG emulator(m_pLogPanel);
    emulator.SendEvent(EditText(IDC_EDIT_ADDRESS), LeadingUint16(EditText(IDC_EDIT_PORT)),
                       LeadingUint16(EditText(IDC_EDIT_CAMERA)));
}

void CKestruneDlg::FireTwowinsEvent()
{
    CBrannic_TwowinsCom emulator(m_pLogPanel);
    emulator.SendEvent(EditText(IDC_EDIT_ADDRESS), LeadingUint16(EditText(IDC_EDIT_PORT)),
                       LeadingUint16(EditText(IDC_EDIT_CAMERA)));
}

void CKestruneDlg::FireNewkoreaEvent()
{
    CBrannic_Newkorea emulator(m_pLogPanel);
    emulator.SendEvent(EditText(IDC_EDIT_ADDRESS), LeadingUint16(EditText(IDC_EDIT_PORT)),
                       EditText(IDC_EDIT_CAMERA));
}

void CKestruneDlg::FireHitekEvent()
{
    CBrannic_Hitek emulator(m_pLogPanel);
    emulator.SendEvent(EditText(IDC_EDIT_ADDRESS), LeadingUint16(EditText(IDC_EDIT_PORT)),
                       EditText(IDC_EDIT_BELL_NUMBER));
}

void CKestruneDlg::FireHttpEvent()
{
    const QComboBox* eventTypes = Combo(IDC_COMBO_EVENT_TYPE);
    const int eventType = eventTypes == nullptr || eventTypes->currentIndex() < 0
                              ? kNoSelectionEventType
                              : eventTypes->currentData().toInt();
    // No log list: the lines are posted to the window and show once this handler has returned.
    CBrannic_HttpServer emulator(m_pWindowHandle);
    const QCheckBox* https = CheckBox(IDC_CHECK_HTTPS);
    const QCheckBox* insecure = CheckBox(IDC_CHECK_HTTPS_INSECURE);
    if (https != nullptr && https->isChecked()) {
        TlsClientConfig config; // the system's CA store
        config.bInsecure = insecure != nullptr && insecure->isChecked();
        emulator.SetEventTls(true, config);
    }
    emulator.SendEvent(EditText(IDC_EDIT_ADDRESS), LeadingUint16(EditText(IDC_EDIT_PORT)),
                       EditText(IDC_EDIT_LOGIN_ID), EditText(IDC_EDIT_PASSWORD), eventType,
                       EditText(IDC_EDIT_CAMERA), EditText(IDC_EDIT_TERMINAL_KEY),
                       EditText(IDC_EDIT_TERMINAL_NAME), EditText(IDC_EDIT_PRESET),
                       EditText(IDC_EDIT_DESCRIPTION));
}
