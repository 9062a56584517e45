// "반복 이벤트...": the form's alarm raised again and again by the command line's repeat engine on a
// worker thread, so the window stays answerable; the same exchange as the event button.
#include <QComboBox>
#include <QLineEdit>
#include <QCheckBox>
#include <QSpinBox>

#include "app/log_panel.h"
#include "app/main_dialog.h"
#include "app/repeat_dialog.h"
#include "app/repeat_run.h"
#include "app/text_convert.h"
#include "config/number_text.h"
#include "emulators/alarm_exchange.h"

namespace {

// The event type sent when none is selected in 1036.
constexpr int kRepeatDefaultEventType = 1;

// Maps the form's device type to the alarm kind and returns false for a type that has none,
// leaving kind as it was, so a caller must test the result before reading it. AlarmRequestFromForm
// and OnRepeatEvent both use it as their gate.
bool KindOfDeviceType(int deviceType, EAlarmKind& kind)
{
    switch (deviceType) {
    case eDeviceIdm: kind = EAlarmKind::Idm; return true;
    case eDeviceItg: kind = EAlarmKind::Itg; return true;
    case eDeviceTwowins: kind = EAlarmKind::Twowins; return true;
    case eDeviceNewkorea: kind = EAlarmKind::Newkorea; return true;
    case eDeviceHitek: kind = EAlarmKind::Hitek; return true;
    case eDeviceHttp: kind = EAlarmKind::Http; return true;
    default: return false;
    }
}

} // namespace

CRepeatDlg* CKestruneDlg::RepeatDialog() const
{
    return m_pRepeatDlg;
}

// Fills the request from the form's fields as they stand at the call. The device type is checked
// first, so on false nothing has been written; the login, terminal and TLS fields are set only for
// the HTTP kind.
bool CKestruneDlg::AlarmRequestFromForm(AlarmRequest& request) const
{
    if (!KindOfDeviceType(m_nDeviceType, request.eKind))
        return false;
    request.strHost = EditText(IDC_EDIT_ADDRESS);
    request.nPort = LeadingUint16(EditText(IDC_EDIT_PORT));
    // For Hitek the bell number takes the camera's place in the request.
    request.strCamera = EditText(m_nDeviceType == eDeviceHitek ? IDC_EDIT_BELL_NUMBER : IDC_EDIT_CAMERA);
    if (request.eKind == EAlarmKind::Http) {
        const QComboBox* eventTypes = Combo(IDC_COMBO_EVENT_TYPE);
        // A missing list and an empty selection (index -1) both send type 1; otherwise the number
        // stored with the entry counts, not its position.
        request.nEventType = eventTypes == nullptr || eventTypes->currentIndex() < 0 ? kRepeatDefaultEventType
                                                                                     : eventTypes->currentData().toInt();
        request.strLogin = EditText(IDC_EDIT_LOGIN_ID);
        request.strPassword = EditText(IDC_EDIT_PASSWORD);
        request.strDeviceId = EditText(IDC_EDIT_CAMERA);
        request.strTerminalKey = EditText(IDC_EDIT_TERMINAL_KEY);
        request.strTerminalName = EditText(IDC_EDIT_TERMINAL_NAME);
        request.strPreset = EditText(IDC_EDIT_PRESET);
        request.strDescription = EditText(IDC_EDIT_DESCRIPTION);
        // Repeated events go the way the event button sends them.
        const QCheckBox* https = CheckBox(IDC_CHECK_HTTPS);
        const QCheckBox* insecure = CheckBox(IDC_CHECK_HTTPS_INSECURE);
        request.bTls = https != nullptr && https->isChecked();
        // The insecure choice counts only together with HTTPS: with 1 ticked for insecure and
        // HTTPS clear, both flags end up false.
        request.bInsecure = request.bTls && insecure != nullptr && insecure->isChecked();
    }
    return true;
}

void CKestruneDlg::OnRepeatEvent()
{
    EAlarmKind kind = EAlarmKind::Idm;
    if (!KindOfDeviceType(m_nDeviceType, kind))
        return;
    const bool cameraRange = kind != EAlarmKind::Http;
    // These two flags decide whether an open window can be reused. Going from Idm to Itg changes
    // answerWait, so the window is rebuilt; going from Itg to Hitek changes neither, so it is
    // kept.
    const bool answerWait = kind == EAlarmKind::Idm;
    // A window made for another type is made again, unless its run is still going.
    if (m_pRepeatDlg != nullptr && m_pRepeatRun == nullptr &&
        (m_pRepeatDlg->RangeCheck()->isVisibleTo(m_pRepeatDlg) != cameraRange ||
         m_pRepeatDlg->OffersAnswerWait() != answerWait)) {
        m_pRepeatDlg->deleteLater();
        // deleteLater destroys the old window only once control is back in the event loop, so the
        // pointer is cleared here to make the next block build the new one.
        m_pRepeatDlg = nullptr;
    }
    if (m_pRepeatDlg == nullptr) {
        m_pRepeatDlg = new CRepeatDlg(cameraRange, answerWait, this);
        connect(m_pRepeatDlg, &CRepeatDlg::startRequested, this, &CKestruneDlg::OnRepeatStart);
        connect(m_pRepeatDlg, &CRepeatDlg::stopRequested, this, &CKestruneDlg::OnRepeatStop);
        m_pRepeatDlg->SetRunning(m_pRepeatRun != nullptr);
    }
    m_pRepeatDlg->show();
    m_pRepeatDlg->raise();
    m_pRepeatDlg->activateWindow();
}

void CKestruneDlg::OnRepeatStart()
{
    if (m_pRepeatRun != nullptr || m_pRepeatDlg == nullptr)
        return;
    RepeatPlan plan;
    uint16_t port = 0;
    // PortFromField serves as a check with its own refusal; the port that is sent is the one
    // AlarmRequestFromForm reads.
    if (!PortFromField(IDC_EDIT_PORT, "서버포트", "repeat not started", port) ||
        !AlarmRequestFromForm(plan.request))
        return;
    plan.nCount = static_cast<uint64_t>(m_pRepeatDlg->CountBox()->value());
    plan.nIntervalMs = m_pRepeatDlg->IntervalBox()->value();
    if (m_pRepeatDlg->OffersAnswerWait() && m_pRepeatDlg->AnswerWaitBox()->currentData().toInt() == 1)
        plan.request.eAnswerWait = EIdmAnswerWait::First;
    // isVisibleTo tells whether the window offers a range at all, even while the window itself is
    // hidden. Without a ticked range, plan.cameras stays as constructed.
    if (m_pRepeatDlg->RangeCheck()->isVisibleTo(m_pRepeatDlg) && m_pRepeatDlg->RangeCheck()->isChecked()) {
        std::string error;
        if (!ReadRepeatCameraRange(plan.request.eKind, ToAnsi(m_pRepeatDlg->FirstCameraEdit()->text()),
                                   ToAnsi(m_pRepeatDlg->LastCameraEdit()->text()), plan.cameras, error)) {
            LogMessage("Repeat not started: " + error + ".");
            m_pRepeatDlg->ShowNote(FromAnsi(error));
            return;
        }
    }
    // The worker only queues its progress and its end to this window, which drops them should
    // the window be gone.
    auto showProgress = [this](const LoadFigures& figures) {
        // The figures are captured by value because the queued call runs after the worker's
        // reference may have ended.
        QMetaObject::invokeMethod(
            this, [this, figures] { ShowRepeatProgress(figures); }, Qt::QueuedConnection);
    };
    m_pRepeatRun = std::make_unique<CRepeatRun>(plan, m_pLogPanel, showProgress, [this] {
        // Queued so that OnRepeatFinished runs on the GUI thread: it joins the worker, which must
        // not join itself.
        QMetaObject::invokeMethod(this, &CKestruneDlg::OnRepeatFinished, Qt::QueuedConnection);
    });
    // Set before Start; even a run that ends at once cannot overtake this, as its queued end waits
    // for the event loop.
    m_pRepeatDlg->SetRunning(true);
    ShowRepeatProgress(m_pRepeatRun->Figures());
    m_pRepeatRun->Start();
    UpdateRunState();
}

void CKestruneDlg::OnRepeatStop()
{
    // Only asks the run to stop, without waiting; OnRepeatFinished collects it later.
    if (m_pRepeatRun != nullptr)
        m_pRepeatRun->Stop();
}

void CKestruneDlg::ShowRepeatProgress(const LoadFigures& figures)
{
    if (m_pRepeatDlg != nullptr)
        m_pRepeatDlg->ShowProgress(figures.nFinished, figures.nFailed, figures.nPlanned);
}

void CKestruneDlg::OnRepeatFinished()
{
    // A queued end can arrive after StopRepeat has already discarded its run, or when a newer run
    // is still working; both are ignored here.
    if (m_pRepeatRun == nullptr || !m_pRepeatRun->IsFinished())
        return;
    m_pRepeatRun->Join(); // its last act has been done: this returns at once
    ShowRepeatProgress(m_pRepeatRun->Figures());
    // Releasing the run is what lets OnRepeatStart accept another; the final figures have to be
    // read before it.
    m_pRepeatRun.reset();
    if (m_pRepeatDlg != nullptr)
        m_pRepeatDlg->SetRunning(false);
}

// Unlike OnRepeatStop, this blocks until the worker has ended, and leaves the repeat window's
// state alone.
void CKestruneDlg::StopRepeat()
{
    if (m_pRepeatRun == nullptr)
        return;
    m_pRepeatRun->Stop();
    m_pRepeatRun->Join();
    m_pRepeatRun.reset();
}
