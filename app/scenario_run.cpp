/*
 * Loads a scenario file and runs it on a worker thread, logging the path, each finished step and a
 * summary, or the file's errors instead. Loading happens on the worker too, so a bad file shows up
 * in the log and not as a failed Start. Cancel goes through the worker to the runner, and the
 * destructor cancels and joins, so the worker does not outlive the members it uses.
 */
#include "app/scenario_run.h"

#include "config/control_text.h"
#include "config/encoding.h"
#include "emulators/log_target.h"
#include "scenario/read/scenario_reader.h"
#include "scenario/report/report_console.h"
#include "scenario/report/step_text.h"
#include "scenario/run/scenario_runner.h"

CScenarioRun::CScenarioRun(std::string path, ScenarioVariables variables, CLogList* pLogList,
                           std::function<void()> onFinished)
    : m_strPath(std::move(path)), m_mapVariables(std::move(variables)), m_pLogList(pLogList),
      m_hWorker("scenario", [this] { Run(); }, [this] { m_pRunner->Cancel(); }, std::move(onFinished))
{
    ScenarioRunOptions options;
    options.pLogSink = pLogList;
    options.fnWordCheck = CheckText;
    options.fnOnStepDone = [this](const StepResult& step) {
        const std::string line = FormatConsoleStepLine(step);
        // A step may have no console line; without this test it would leave a blank row.
        if (!line.empty())
            LogUtf8(line);
    };
    // Made here, not on the worker, so a Cancel that comes before the run begins is kept.
    m_pRunner = std::make_unique<CScenarioRunner>(std::move(options));
}

CScenarioRun::~CScenarioRun()
{
    Cancel();
    Join();
}

void CScenarioRun::Start()
{
    m_hWorker.Start();
}

void CScenarioRun::Cancel()
{
    m_hWorker.Cancel();
}

void CScenarioRun::Join()
{
    m_hWorker.Join();
}

void CScenarioRun::LogUtf8(const std::string& message) const
{
    if (m_pLogList == nullptr)
        return;
    // A row of the list is one line of plain text.
    const std::string text = ShowControlCharacters(message, EControlText::Blanked);
    // Messages are UTF-8 up to this point, and the conversion to the list's ANSI text comes last.
    m_pLogList->AddLine(MakeLogLine(Utf8ToAnsi(text)));
}

void CScenarioRun::Run()
{
    Scenario scenario;
    std::vector<std::string> problems;
    LogUtf8("Scenario: " + m_strPath);
    // Every problem found is logged, not just the first, and the runner is not called.
    if (!LoadScenarioFile(m_strPath, m_mapVariables, scenario, problems)) {
        for (const std::string& problem : problems)
            LogUtf8(problem);
        LogUtf8("Scenario not run: the file has errors.");
    } else {
        // Returns when the scenario is over; the step lines have been logged by then, which leaves
        // only the summary.
        const ScenarioResult result = m_pRunner->Run(scenario);
        LogUtf8(FormatConsoleSummary(result.vecSteps));
    }
}
