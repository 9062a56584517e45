#pragma once
// CCaptureController: "캡처 시작..." / "캡처 중지": the window's own connections recorded in a
// pcapng file by the same capture session kestrune-cli --capture uses. GUI thread only.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class CCaptureSession;
class CDialogHost;
class QAction;

class CCaptureController : public QObject {
    Q_OBJECT
public:
    // Asks for the capture file: gets the proposed path, returns the chosen one (empty: cancel).
    using CaptureFileQuestionFn = std::function<QString(const QString& proposed)>;

    // host: the main window, which owns this controller and outlives it; menuAction: the menu
    // entry whose text follows the state (not owned; may be null).
    CCaptureController(CDialogHost& host, QAction* menuAction, QObject* parent);
    ~CCaptureController() override;

    // The menu entry: asks for a file (kestrune-YYYYMMDD-HHMMSS.pcapng in the working folder
    // proposed) and starts capturing into it, or stops and closes the running capture.
    void OnCaptureCommand();
    // Starts capturing into path with the default limit and logs it; a file that cannot be
    // created is told in the log and a message box, and nothing starts. True when started.
    bool StartCaptureTo(const QString& path);
    // Stops a running capture and closes its file, with a log line; nothing when none runs.
    void StopCapture();
    bool IsCaptureRunning() const { return m_pCapture != nullptr; }
    // Replaces the file question (tests). Empty: a save dialog asks.
    void SetCaptureFileQuestion(CaptureFileQuestionFn ask) { m_fnAskCaptureFile = std::move(ask); }

private:
    void SetMenuText(const char* utf8Text);

    CDialogHost& m_host;
    QAction* m_pMenuAction;
    std::unique_ptr<CCaptureSession> m_pCapture;
    QString m_strCapturePath;
    CaptureFileQuestionFn m_fnAskCaptureFile;
};
