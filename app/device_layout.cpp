// The device-type switch: saves the type being left, lays the form out for the new type and
// loads its values.
#include <QComboBox>
#include <QLabel>
#include <QWidget>

#include "app/main_dialog.h"
#include "app/fault_controller.h"
#include "app/form_settings.h"

namespace {

// The controls only the HTTP type shows, in the order they are shown and hidden.
const int kHttpGroup[] = {1034, 1035, 1036, 1037, 1038, 1039, 1040, 1041, 1042, 1043, 1044, 1055, 1056,
                          1057, 1058, 1059, 1060, 1045, 1046, 1047, 1048, 1049, 1050, 1051, 1052, 1053, 1054};

// Pixels between the audio-clip group box and the log list below it.
constexpr int kLogListGapBelowAudioGroup = 6;

const char* const kLabelServerAddress = "서버주소 : ";
const char* const kLabelServerPort = "서버포트 : ";
const char* const kLabelCameraId = "카메라 아이디 : ";
const char* const kLabelBellNumber = "비상벨 번호 : ";
const char* const kLabelVmsAddress = "VMS 주소 : ";
const char* const kLabelVmsPort = "VMS 포트 : ";
const char* const kLabelDeviceId = "장치 ID : ";

void Show(QWidget* widget, bool show)
{
    if (widget != nullptr)
        widget->setVisible(show);
}

void Enable(QWidget* widget, bool enable)
{
    if (widget != nullptr)
        widget->setEnabled(enable);
}

} // namespace

void CKestruneDlg::OnCbnSelchangeDeviceType()
{
    QComboBox* combo = Combo(IDC_COMBO_DEVICE_TYPE);
    if (combo == nullptr || combo->currentIndex() < 0) {
        Show(GetDlgItem(IDC_BTN_START), false);
        Show(GetDlgItem(IDC_BTN_STOP), false);
        return;
    }
    const auto newType = static_cast<EDeviceType>(combo->currentData().toInt());
    if (newType == m_eDeviceType)
        return;
    if (m_eDeviceType != EDeviceType::None)
        m_pSettings->Save(m_eDeviceType);
    m_eDeviceType = newType;
    if (m_pFaults)
        m_pFaults->OnDeviceTypeChanged();
    ResetForm();
    LayoutForType(newType);
    m_pSettings->Load();
    UpdateRunState();
}

void CKestruneDlg::ResetForm()
{
    for (int id : {IDC_EDIT_ADDRESS, IDC_EDIT_PORT, IDC_EDIT_CAMERA, IDC_BTN_EVENT})
        Enable(GetDlgItem(id), true);
    Show(GetDlgItem(IDC_BTN_START), false);
    Show(GetDlgItem(IDC_BTN_STOP), false);
    ShowHttpGroup(false);
    Show(GetDlgItem(IDC_GROUP_EXTRA), true);
    if (QWidget* list = GetDlgItem(IDC_LIST_LOG); list != nullptr) {
        list->setGeometry(m_rcLogList);
        list->update();
    }
    SetControlText(IDC_STATIC_ADDRESS, kLabelServerAddress);
    SetControlText(IDC_STATIC_PORT, kLabelServerPort);
}

void CKestruneDlg::LayoutForType(EDeviceType deviceType)
{
    // A Hitek bell is called by its bell number, the HTTP type by a device id, the rest by a camera id.
    const bool byBellNumber = deviceType == EDeviceType::Hitek;
    QWidget* camera = GetDlgItem(IDC_EDIT_CAMERA);
    QWidget* bell = GetDlgItem(IDC_EDIT_BELL_NUMBER);
    Enable(camera, !byBellNumber);
    Show(camera, !byBellNumber);
    Enable(bell, byBellNumber);
    Show(bell, byBellNumber);
    const char* fieldLabel = byBellNumber                      ? kLabelBellNumber
                             : deviceType == EDeviceType::Http ? kLabelDeviceId
                                                               : kLabelCameraId;
    SetControlText(IDC_STATIC_CAMERA, fieldLabel);
    switch (deviceType) {
    case EDeviceType::NewSol: {
        Show(GetDlgItem(IDC_BTN_START), true);
        Show(GetDlgItem(IDC_BTN_STOP), true);
        Enable(GetDlgItem(IDC_EDIT_ADDRESS), false); // the server listens on every local address
        if (NewSolServer() != nullptr) {
            Enable(GetDlgItem(IDC_EDIT_PORT), false);
            Enable(GetDlgItem(IDC_BTN_EVENT), true);
            Enable(GetDlgItem(IDC_BTN_START), false);
        } else {
            Enable(GetDlgItem(IDC_BTN_START), true);
        }
        break;
    }
    case EDeviceType::Http: {
        SetControlText(IDC_STATIC_ADDRESS, kLabelVmsAddress);
        SetControlText(IDC_STATIC_PORT, kLabelVmsPort);
        ShowHttpGroup(true);
        Show(GetDlgItem(IDC_GROUP_EXTRA), false);
        QWidget* list = GetDlgItem(IDC_LIST_LOG);
        QWidget* audioGroup = GetDlgItem(IDC_GROUP_AUDIO_SERVER);
        if (list != nullptr && audioGroup != nullptr) {
            // Left edge, width and bottom stay the template's; the top moves below the group.
            const int top = audioGroup->geometry().y() + audioGroup->geometry().height() + kLogListGapBelowAudioGroup;
            const int bottom = m_rcLogList.y() + m_rcLogList.height();
            list->setGeometry(m_rcLogList.x(), top, m_rcLogList.width(), bottom - top);
            list->update();
        }
        break;
    }
    default: // IDM, ITG, TWO-WINS COM, NEWKOREA, HITEK: the fields above are all they change
        break;
    }
}

void CKestruneDlg::ShowHttpGroup(bool show)
{
    for (int id : kHttpGroup)
        Show(GetDlgItem(id), show);
}

void CKestruneDlg::SetControlText(int id, const char* utf8Text)
{
    if (QLabel* label = Label(id); label != nullptr)
        label->setText(QString::fromUtf8(utf8Text));
}
