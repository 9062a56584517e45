#pragma once
// CRunStateLine: the window's status line naming what runs (the servers with their ports and
// clients, a repeat, a scenario), the hint beside NewSol's Start while its port is taken and
// retried, and the Stop buttons, enabled only while their server runs. It looks every 250 ms and
// whenever the host says something started or ended. It also asks before the window quits while
// VMS clients, a repeat or a scenario would be cut off. GUI thread only.

#include <QObject>
#include <QString>
#include <functional>

class CAudioClipPanel;
class CDialogHost;
class CNewSolPanel;
class CRepeatController;
class CScenarioController;
class QLabel;

class CRunStateLine : public QObject {
    Q_OBJECT
public:
    // The host, the window its labels sit in, and the controllers it reports on all outlive
    // this; the labels are children of the host's window. The timer calls the host's
    // UpdateRunState, which comes back to Update while the window is not being destroyed.
    CRunStateLine(CDialogHost& host, const CNewSolPanel& newSol, const CAudioClipPanel& clips,
                  const CRepeatController& repeat, const CScenarioController& scenario, QObject* parent);

    // Refreshes the status line, the busy-port hint and the two Stop buttons.
    void Update();

    QLabel* StatusLabel() const { return m_pStatus; }
    QLabel* PortBusyHint() const { return m_pPortBusyHint; }

    // True when the window may quit: nothing a VMS or a person waits on runs (VMS clients on the
    // NewSol server, a repeat, a scenario), or the question was answered yes.
    bool MayQuit() const;
    // Replaces the question (tests); it gets the question and answers true to quit. Empty: a
    // message box asks.
    void SetQuitQuestion(std::function<bool(const QString&)> ask) { m_fnAskQuit = std::move(ask); }

private:
    bool HasWorkToConfirm() const;

    CDialogHost* m_pHost;
    const CNewSolPanel* m_pNewSol;
    const CAudioClipPanel* m_pClips;
    const CRepeatController* m_pRepeat;
    const CScenarioController* m_pScenario;
    QLabel* m_pStatus = nullptr;
    QLabel* m_pPortBusyHint = nullptr;
    std::function<bool(const QString&)> m_fnAskQuit;
};
