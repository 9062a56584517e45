// "시나리오 실행...": a scenario file of the command line's "run" run from the window, off its
// thread, through the same runner; "시나리오 중지" cancels it.
#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "app/log_panel.h"
#include "app/main_dialog.h"
#include "app/scenario_run.h"

namespace {

// The entry's text while a scenario runs (UTF-8); otherwise the menu table's text.
constexpr const char* kScenarioCancelText = "시나리오 중지";
constexpr const char* kScenarioRunText = "시나리오 실행...";

} // namespace

void CKestruneDlg::OnScenarioCommand()
{
    if (m_pScenarioRun != nullptr) {
        CancelScenario();
        return;
    }
    const QString path = QFileDialog::getOpenFileName(
        this, QString::fromUtf8("시나리오 실행"), m_strScenarioFolder,
        QString::fromUtf8("시나리오 파일 (*.yaml *.yml);;모든 파일 (*)"));
    if (!path.isEmpty())
        RunScenarioFile(path);
}

bool CKestruneDlg::RunScenarioFile(const QString& path)
{
    if (m_pScenarioRun != nullptr)
        return false;
    m_strScenarioFolder = QFileInfo(path).absolutePath();
    // The worker only queues its end to this window, which drops it should the window be gone.
    m_pScenarioRun = std::make_unique<CScenarioRun>(QFile::encodeName(path).toStdString(), m_pLogPanel, [this] {
        QMetaObject::invokeMethod(this, &CKestruneDlg::OnScenarioFinished, Qt::QueuedConnection);
    });
    m_menuActions[eMenuScenario]->setText(QString::fromUtf8(kScenarioCancelText));
    m_pScenarioRun->Start();
    return true;
}

void CKestruneDlg::CancelScenario()
{
    if (m_pScenarioRun != nullptr)
        m_pScenarioRun->Cancel();
}

void CKestruneDlg::OnScenarioFinished()
{
    if (m_pScenarioRun == nullptr || !m_pScenarioRun->IsFinished())
        return;
    m_pScenarioRun->Join(); // its last act has been done: this returns at once
    m_pScenarioRun.reset();
    m_menuActions[eMenuScenario]->setText(QString::fromUtf8(kScenarioRunText));
}

void CKestruneDlg::StopScenario()
{
    if (m_pScenarioRun == nullptr)
        return;
    m_pScenarioRun->Cancel();
    m_pScenarioRun->Join();
    m_pScenarioRun.reset();
    m_menuActions[eMenuScenario]->setText(QString::fromUtf8(kScenarioRunText));
}
