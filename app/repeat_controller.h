#pragma once
// CRepeatController: "반복 이벤트...": the repeat window, and the form's alarm raised again and
// again by the command line's repeat engine on a worker thread, so the window stays answerable.
// GUI thread only.

#include <QObject>
#include <QPointer>
#include <memory>

class CDialogHost;
class CRepeatDlg;
class CRepeatRun;
struct LoadFigures;

class CRepeatController : public QObject {
    Q_OBJECT
public:
    // host: the main window, which owns this controller and outlives it.
    explicit CRepeatController(CDialogHost& host, QObject* parent);
    ~CRepeatController() override;

    // Opens the repeat window for a client type (not NEWSOL-COM). Its Start raises the form's
    // alarm as often as asked, each alarm after the pause from the previous one's end; its Stop
    // starts no more alarms after the one under way; the summary line ends the run in the log.
    void OnRepeatEvent();
    void OnRepeatStart();
    void OnRepeatStop();
    // The repeat window while it exists, else null; whether a repeat runs.
    CRepeatDlg* RepeatDialog() const;
    bool IsRepeatRunning() const { return m_pRepeatRun != nullptr; }
    // Stops a running repeat and waits for it (the exchange under way ends by its time-outs).
    void StopRepeat();

private:
    // The worker has ended: collect it (queued by the worker).
    void OnRepeatFinished();
    void ShowRepeatProgress(const LoadFigures& figures);

    CDialogHost& m_host;
    QPointer<CRepeatDlg> m_pRepeatDlg;
    std::unique_ptr<CRepeatRun> m_pRepeatRun;
};
