/*
 * Starts and stops a packet capture from one menu entry. The command asks for a file and passes it
 * to StartCaptureTo, or stops the capture if one runs. m_pCapture is set only once a session has
 * started, so it serves as the running state, and the menu text and stored path change along with
 * it.
 */
#include "app/capture_controller.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>

#include "app/dialog_host.h"
#include "app/log_panel.h"
#include "app/text_convert.h"
#include "capture/capture_session.h"
#include "config/encoding.h"
#include "emulators/log_target.h"

namespace {

// The menu shows what the next click will do, so the start text stands while no capture runs.
constexpr const char* kCaptureStartText = "캡처 시작...";
constexpr const char* kCaptureStopText = "캡처 중지";
// What the capture file's interface description names as the command.
constexpr const char* kCaptureCommand = "kestrune window";

} // namespace

CCaptureController::CCaptureController(CDialogHost& host, QAction* menuAction, QObject* parent)
    : QObject(parent), m_host(host), m_pMenuAction(menuAction)
{
}

CCaptureController::~CCaptureController()
{
    // With a capture running this logs through the host and sets the menu text, so both the host
    // and a non-null menu action must still be alive.
    StopCapture();
}

void CCaptureController::SetMenuText(const char* utf8Text)
{
    if (m_pMenuAction != nullptr)
        m_pMenuAction->setText(QString::fromUtf8(utf8Text));
}

void CCaptureController::OnCaptureCommand()
{
    if (m_pCapture) {
        StopCapture();
        return;
    }
    const QString proposed = QDir::current().filePath(
        QStringLiteral("kestrune-%1.pcapng").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString path = m_fnAskCaptureFile
                             ? m_fnAskCaptureFile(proposed)
                             : QFileDialog::getSaveFileName(m_host.HostWindow(), QString::fromUtf8("캡처 시작"), proposed,
                                                            QString::fromUtf8("캡처 파일 (*.pcapng);;모든 파일 (*)"));
    if (!path.isEmpty())
        StartCaptureTo(path);
}

bool CCaptureController::StartCaptureTo(const QString& path)
{
    // A second start is refused without a log line, and the running capture goes on.
    if (m_pCapture)
        return false;
    CaptureSettings settings;
    // The session gets the path in the system's file-name encoding; the log messages use a
    // separate CP949 form.
    settings.strPath = QFile::encodeName(path).toStdString();
    settings.strCommand = kCaptureCommand;
    auto session = std::make_unique<CCaptureSession>();
    // The session's own line (the limit reached, a full disk) comes from whichever thread wrote;
    // the log list takes lines from any thread. It names the file in the system's encoding.
    CLogList* pLogList = m_host.LogPanel();
    std::string error;
    const bool started = session->Start(
        settings,
        [pLogList](const std::string& line) {
            // The callback holds the list pointer rather than this, so it touches no controller
            // state from another thread. The list must outlive the session.
            if (pLogList != nullptr)
                pLogList->AddLine(MakeLogLine(Utf8ToAnsi(line)));
        },
        error);
    const std::string shownPath = ToAnsi(QDir::toNativeSeparators(path));
    // The failed session is still a local and is destroyed on return, leaving m_pCapture null and
    // the menu unchanged.
    if (!started) {
        const std::string message = "Capture could not be started: " + shownPath + " (" + error + ").";
        m_host.LogMessage(message);
        m_host.ShowFailureBox(FromAnsi(message));
        return false;
    }
    m_pCapture = std::move(session);
    m_strCapturePath = path;
    SetMenuText(kCaptureStopText);
    m_host.LogMessage("Capture started: " + shownPath + ".");
    return true;
}

void CCaptureController::StopCapture()
{
    if (!m_pCapture)
        return;
    m_pCapture->Stop();
    m_pCapture.reset();
    SetMenuText(kCaptureStartText);
    m_host.LogMessage("Capture stopped: " + ToAnsi(QDir::toNativeSeparators(m_strCapturePath)) + " closed.");
    // Cleared last, because the log line above still needs the path.
    m_strCapturePath.clear();
}
