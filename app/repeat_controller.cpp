// "반복 이벤트...": the form's alarm raised again and again by the command line's repeat engine on a
// worker thread, so the window stays answerable; the same exchange as the event button.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include "app/repeat_controller.h"

#include "app/control_ids.h"
#include "app/dialog_host.h"
#include "app/log_panel.h"
#include "app/repeat_dialog.h"
#include "app/repeat_run.h"
#include "app/text_convert.h"
#include "alarm/alarm_exchange.h"

CRepeatController::CRepeatController(CDialogHost& host, QObject* parent) : QObject(parent), m_host(host)
{
}

CRepeatController::~CRepeatController()
{
    StopRepeat();
}

CRepeatDlg* CRepeatController::RepeatDialog() const
{
    return m_pRepeatDlg;
}

void CRepeatController::OnRepeatEvent()
{
    AlarmRequest form;
    if (!m_host.AlarmRequestFromForm(form))
        return;
    const bool cameraRange = form.eKind != EAlarmKind::Http;
    const bool answerWait = form.eKind == EAlarmKind::Idm;
    // A window made for another type is made again, unless its run is still going.
    if (m_pRepeatDlg != nullptr && m_pRepeatRun == nullptr &&
        (m_pRepeatDlg->RangeCheck()->isVisibleTo(m_pRepeatDlg) != cameraRange ||
         m_pRepeatDlg->OffersAnswerWait() != answerWait)) {
        m_pRepeatDlg->deleteLater();
        m_pRepeatDlg = nullptr;
    }
    if (m_pRepeatDlg == nullptr) {
        m_pRepeatDlg = new CRepeatDlg(cameraRange, answerWait, m_host.HostWindow());
        connect(m_pRepeatDlg, &CRepeatDlg::startRequested, this, &CRepeatController::OnRepeatStart);
        connect(m_pRepeatDlg, &CRepeatDlg::stopRequested, this, &CRepeatController::OnRepeatStop);
        m_pRepeatDlg->SetRunning(m_pRepeatRun != nullptr);
    }
    m_pRepeatDlg->show();
    m_pRepeatDlg->raise();
    m_pRepeatDlg->activateWindow();
}

void CRepeatController::OnRepeatStart()
{
    if (m_pRepeatRun != nullptr || m_pRepeatDlg == nullptr)
        return;
    AlarmRequest request;
    uint16_t port = 0;
    if (!m_host.PortFromField(IDC_EDIT_PORT, "서버포트", "repeat not started", port) ||
        !m_host.AlarmRequestFromForm(request))
        return;
    if (m_pRepeatDlg->OffersAnswerWait() && m_pRepeatDlg->AnswerWaitBox()->currentData().toInt() == 1)
        request.eAnswerWait = EIdmAnswerWait::First;
    // One alarm after the other, as the event button raises them: the plan's concurrency stays 1.
    RepeatFields fields;
    fields.optCount = std::to_string(m_pRepeatDlg->CountBox()->value());
    fields.optInterval = std::to_string(m_pRepeatDlg->IntervalBox()->value()) + "ms";
    RepeatPlan plan;
    std::vector<RepeatProblem> problems;
    std::string error;
    if (!BuildRepeatPlan(fields, std::string(), plan, problems))
        error = problems.front().strText;
    else if (m_pRepeatDlg->RangeCheck()->isVisibleTo(m_pRepeatDlg) && m_pRepeatDlg->RangeCheck()->isChecked())
        ReadRepeatCameraRange(request.eKind, ToAnsi(m_pRepeatDlg->FirstCameraEdit()->text()),
                              ToAnsi(m_pRepeatDlg->LastCameraEdit()->text()), plan.cameras, error);
    if (!error.empty()) {
        m_host.LogMessage("Repeat not started: " + error + ".");
        m_pRepeatDlg->ShowNote(FromAnsi(error));
        return;
    }
    // The worker only queues its progress and its end to this controller, which drops them
    // should it be gone.
    auto showProgress = [this](const LoadFigures& figures) {
        QMetaObject::invokeMethod(
            this, [this, figures] { ShowRepeatProgress(figures); }, Qt::QueuedConnection);
    };
    m_pRepeatRun = std::make_unique<CRepeatRun>(request, plan, m_host.LogPanel(), showProgress, [this] {
        QMetaObject::invokeMethod(this, &CRepeatController::OnRepeatFinished, Qt::QueuedConnection);
    });
    m_pRepeatDlg->SetRunning(true);
    ShowRepeatProgress(m_pRepeatRun->Figures());
    m_pRepeatRun->Start();
    m_host.UpdateRunState();
}

void CRepeatController::OnRepeatStop()
{
    if (m_pRepeatRun != nullptr)
        m_pRepeatRun->Stop();
}

void CRepeatController::ShowRepeatProgress(const LoadFigures& figures)
{
    if (m_pRepeatDlg != nullptr)
        m_pRepeatDlg->ShowProgress(figures.nFinished, figures.nFailed, figures.nPlanned);
}

void CRepeatController::OnRepeatFinished()
{
    if (m_pRepeatRun == nullptr || !m_pRepeatRun->IsFinished())
        return;
    m_pRepeatRun->Join(); // its last act has been done: this returns at once
    ShowRepeatProgress(m_pRepeatRun->Figures());
    m_pRepeatRun.reset();
    if (m_pRepeatDlg != nullptr)
        m_pRepeatDlg->SetRunning(false);
    m_host.UpdateRunState();
}

void CRepeatController::StopRepeat()
{
    if (m_pRepeatRun == nullptr)
        return;
    m_pRepeatRun->Stop();
    m_pRepeatRun->Join();
    m_pRepeatRun.reset();
}
