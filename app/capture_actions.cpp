// "캡처 시작..." / "캡처 중지": the window's own connections recorded in a pcapng file by the
// same capture session kestrune-cli --capture uses.
#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>

#include "app/log_panel.h"
#include "app/main_dialog.h"
#include "app/text_convert.h"
#include "capture/capture_session.h"
#include "config/encoding.h"
#include "emulators/log_target.h"

namespace {

constexpr const char* kCaptureStartText = "캡처 시작...";
constexpr const char* kCaptureStopText = "캡처 중지";
// What the capture file's interface description names as the command.
constexpr const char* kCaptureCommand = "kestrune window";

} // namespace

bool CKestruneDlg::IsCaptureRunning() const
{
    return m_pCapture != nullptr;
}

void CKestruneDlg::OnCaptureCommand()
{
    if (m_pCapture) {
        StopCapture();
        return;
    }
    const QString proposed = QDir::current().filePath(
        QStringLiteral("kestrune-%1.pcapng").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString path = m_fnAskCaptureFile
                             ? m_fnAskCaptureFile(proposed)
                             : QFileDialog::getSaveFileName(this, QString::fromUtf8("캡처 시작"), proposed,
                                                            QString::fromUtf8("캡처 파일 (*.pcapng);;모든 파일 (*)"));
    if (!path.isEmpty())
        StartCaptureTo(path);
}

bool CKestruneDlg::StartCaptureTo(const QString& path)
{
    if (m_pCapture)
        return false;
    CaptureSettings settings;
    settings.strPath = QFile::encodeName(path).toStdString();
    settings.strCommand = kCaptureCommand;
    auto session = std::make_unique<CCaptureSession>();
    // The session's own line (the limit reached, a full disk) comes from whichever thread wrote;
    // the log list takes lines from any thread. It names the file in the system's encoding.
    CLogList* pLogList = LogList();
    std::string error;
    const bool started = session->Start(
        settings,
        [pLogList](const std::string& line) {
            if (pLogList != nullptr)
                pLogList->AddLine(MakeLogLine(Utf8ToAnsi(line)));
        },
        error);
    const std::string shownPath = ToAnsi(QDir::toNativeSeparators(path));
    if (!started) {
        const std::string message = "Capture could not be started: " + shownPath + " (" + error + ").";
        LogMessage(message);
        ShowFailureBox(FromAnsi(message));
        return false;
    }
    m_pCapture = std::move(session);
    m_strCapturePath = path;
    m_menuActions[eMenuCapture]->setText(QString::fromUtf8(kCaptureStopText));
    LogMessage("Capture started: " + shownPath + ".");
    return true;
}

void CKestruneDlg::StopCapture()
{
    if (!m_pCapture)
        return;
    m_pCapture->Stop();
    m_pCapture.reset();
    if (m_menuActions[eMenuCapture] != nullptr)
        m_menuActions[eMenuCapture]->setText(QString::fromUtf8(kCaptureStartText));
    LogMessage("Capture stopped: " + ToAnsi(QDir::toNativeSeparators(m_strCapturePath)) + " closed.");
    m_strCapturePath.clear();
}
