#pragma once
// CScenarioController: "시나리오 실행...": a scenario file of the command line's "run" run from
// the window, off its thread, through the same runner; while one runs the menu entry reads
// "시나리오 중지" and cancels it instead. GUI thread only.

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CDialogHost;
class CScenarioRun;
class QAction;

class CScenarioController : public QObject {
    Q_OBJECT
public:
    // Asks for the values of a scenario's undefined "${NAME}" variables: gets the names, fills
    // one value per name and answers true to run.
    using VariableQuestionFn = std::function<bool(const std::vector<std::string>& names,
                                                  std::vector<std::string>& values)>;

    // host: the main window, which owns this controller and outlives it; menuAction: the menu
    // entry whose text follows the state (not owned; may be null).
    CScenarioController(CDialogHost& host, QAction* menuAction, QObject* parent);
    ~CScenarioController() override;

    // The menu entry: asks for a scenario file (starting in the folder used last) and runs it,
    // or cancels the scenario that runs.
    void OnScenarioCommand();
    // Runs the scenario file at path off the window's thread: its log lines, each step's PASS /
    // FAIL line and the summary go to the log; a file with errors logs them and runs nothing.
    // Values for "${NAME}" variables the file uses are asked for once and kept for the session.
    // False (and nothing started) while another scenario runs or no value was given.
    bool RunScenarioFile(const QString& path);
    // Asks the running scenario to end (its summary still ends the log); nothing when none runs.
    void CancelScenario();
    bool IsScenarioRunning() const { return m_pScenarioRun != nullptr; }
    // Cancels a running scenario and waits for it (bounded by the runner's own time-outs).
    void StopScenario();
    // Replaces the variables question (tests). Empty: a small dialog asks.
    void SetVariableQuestion(VariableQuestionFn ask) { m_fnAskVariables = std::move(ask); }

private:
    // The worker has ended: collect it (queued by the worker).
    void OnScenarioFinished();
    void SetMenuText(const char* utf8Text);

    CDialogHost& m_host;
    QAction* m_pMenuAction;
    std::unique_ptr<CScenarioRun> m_pScenarioRun;
    QString m_strScenarioFolder; // where the file dialog opens; empty: the working folder
    std::map<std::string, std::string> m_mapScenarioVariables; // UTF-8 name -> value, this session
    VariableQuestionFn m_fnAskVariables;
};
