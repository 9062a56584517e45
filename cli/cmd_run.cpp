// kestrune-cli run FILE: runs a scenario file (servers, alarms, expectations) and reports each
// step on standard output, optionally as JUnit XML and JSON lines for CI.

#include <CLI/App.hpp>
#include <atomic>
#include <csignal>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/capture_option.h"
#include "cli/command_registry.h"
#include "cli/console_log.h"
#include "cli/terminal_output.h"
#include "config/output_file.h"
#include "config/secret_text.h"
#include "scenario/read/data_rows.h"
#include "scenario/read/data_table.h"
#include "scenario/read/scenario_reader.h"
#include "scenario/report/report_console.h"
#include "scenario/report/report_html.h"
#include "scenario/report/report_json.h"
#include "scenario/report/report_junit.h"
#include "scenario/report/step_text.h"
#include "scenario/run/problems_result.h"
#include "scenario/run/scenario_runner.h"

namespace {

struct RunArguments {
    std::string strFile;
    std::string strJunit;
    std::string strJson;
    std::string strData;
    std::string strHtml;
    std::string strOnly;
    std::vector<std::string> vecVars;
    bool bVerbose = false;
};

// Cancels the run when SIGINT or SIGTERM arrives. The signals are blocked in every thread and
// taken by this one thread with sigwait, so the handler-free path may lock and notify.
class CStopSignalWatcher {
public:
    explicit CStopSignalWatcher(CScenarioRunner& runner) : m_runner(runner)
    {
        sigemptyset(&m_setSignals);
        sigaddset(&m_setSignals, SIGINT);
        sigaddset(&m_setSignals, SIGTERM);
        // Blocked before any other thread starts, so every thread inherits the mask.
        pthread_sigmask(SIG_BLOCK, &m_setSignals, nullptr);
        m_hThread = std::thread([this] { Watch(); });
    }
    ~CStopSignalWatcher()
    {
        m_bDone.store(true);
        // Wakes the watcher's sigwait; it sees the run is over and ends.
        pthread_kill(m_hThread.native_handle(), SIGTERM);
        m_hThread.join();
        pthread_sigmask(SIG_UNBLOCK, &m_setSignals, nullptr);
    }
    CStopSignalWatcher(const CStopSignalWatcher&) = delete;
    CStopSignalWatcher& operator=(const CStopSignalWatcher&) = delete;

    bool Stopped() const { return m_bStopped.load(); }

private:
    void Watch()
    {
        int signal = 0;
        while (sigwait(&m_setSignals, &signal) == 0 && !m_bDone.load()) {
            m_bStopped.store(true);
            m_runner.Cancel();
        }
    }

    CScenarioRunner& m_runner;
    sigset_t m_setSignals{};
    std::atomic<bool> m_bDone{false};
    std::atomic<bool> m_bStopped{false};
    std::thread m_hThread;
};

// The files this run writes, each with its option; a new output joins the list here and is then
// checked with the others before anything runs.
// How the command runs a file: --only, the log lines with --verbose, and each step's PASS /
// FAIL line printed as the step ends.
ScenarioRunOptions RunOptions(const RunArguments& arguments, CConsoleLog& console)
{
    ScenarioRunOptions options;
    options.strOnly = arguments.strOnly;
    options.pLogSink = arguments.bVerbose ? &console : nullptr;
    options.fnWordCheck = CheckText;
    options.fnOnStepDone = [](const StepResult& step) {
        const std::string line = FormatConsoleStepLine(step);
        if (!line.empty())
            PrintOutLine(line);
    };
    return options;
}

std::vector<RunFile> RunOutputs(const RunArguments& arguments)
{
    return {{"--junit", arguments.strJunit}, {"--json", arguments.strJson}, {"--html", arguments.strHtml}};
}

// Writes the reports asked for, each whole or not at all; false (said on standard error) when
// one could not be written. runs: one per data table row, or the one run of the file.
bool WriteReports(const RunArguments& arguments, const std::vector<ScenarioResult>& runs, EOutputAccess access)
{
    bool written = true;
    using Builder = std::string (*)(const std::vector<ScenarioResult>&);
    for (const auto& [path, report] : {std::pair<std::string, Builder>{arguments.strJunit, &BuildJUnitReport},
                                       std::pair<std::string, Builder>{arguments.strJson, &BuildJsonLinesReport},
                                       std::pair<std::string, Builder>{arguments.strHtml, &BuildHtmlReport}}) {
        std::string problem;
        if (!path.empty() && !WriteOutputFile(path, report(runs), access, problem)) {
            PrintErrorLine("run: " + problem);
            written = false;
        }
    }
    return written;
}

bool WriteReports(const RunArguments& arguments, const ScenarioResult& result, EOutputAccess access)
{
    return WriteReports(arguments, std::vector<ScenarioResult>{result}, access);
}

// kestrune-cli run FILE --data TABLE: the whole scenario once per row, the row's values as
// ${NAME}. A row that cannot be read fails alone, before anything is sent; the others still run.
int RunOverDataTable(const RunArguments& arguments, const ScenarioVariables& base)
{
    DataTable table;
    std::string problem;
    if (!LoadDataTable(arguments.strData, table, problem))
        return UsageError("run: --data: " + problem);
    std::string text;
    if (!ReadScenarioFile(arguments.strFile, text, problem)) {
        PrintErrorLine(problem);
        return 2;
    }
    DataRowScenarios rows = ReadDataRowScenarios(text, arguments.strFile, base, table);
    const std::vector<Scenario>& scenarios = rows.vecScenarios;
    const std::vector<std::vector<std::string>>& rowProblems = rows.vecProblems;
    const size_t readable = rows.nReadable;
    std::vector<RunFile> inputs{{"--data", arguments.strData}};
    if (arguments.strFile != kScenarioFromStandardInput)
        inputs.push_back(RunFile{"the scenario file", arguments.strFile});
    bool usesPassword = false;
    for (size_t i = 0; i < table.vecRows.size(); ++i) {
        if (!rowProblems[i].empty())
            continue;
        usesPassword = usesPassword || ScenarioUsesPassword(scenarios[i]);
        for (RunFile& input : ScenarioInputFiles(scenarios[i]))
            inputs.push_back(std::move(input));
    }
    const std::string outputProblem = CheckRunOutputs(inputs, RunOutputs(arguments));
    if (!outputProblem.empty())
        return UsageError("run: " + outputProblem);
    const EOutputAccess access =
        usesPassword || AnySecretRegistered() ? EOutputAccess::OwnerOnly : EOutputAccess::Shared;

    std::vector<ScenarioResult> runs;
    // A file no row can use is the file's fault, not a row's: as without --data, exit 2.
    if (readable == 0) {
        for (size_t i = 0; i < table.vecRows.size(); ++i) {
            for (const std::string& line : rowProblems[i])
                PrintErrorLine(line);
            runs.push_back(ScenarioProblemsResult(arguments.strFile, scenarios[i], rowProblems[i]));
            runs.back().nDataRow = i + 1;
            runs.back().strDataRowLabel = DataRowLabel(table.vecRows[i]);
        }
        WriteReports(arguments, runs, access);
        return 2;
    }

    CConsoleLog console;
    CScenarioRunner runner(RunOptions(arguments, console));
    bool stopped = false;
    {
        CStopSignalWatcher watcher(runner);
        for (size_t i = 0; i < table.vecRows.size() && !watcher.Stopped(); ++i) {
            ScenarioResult heading;
            heading.nDataRow = i + 1;
            heading.strDataRowLabel = DataRowLabel(table.vecRows[i]);
            PrintOutLine(FormatConsoleRowHeading(heading, table.vecRows.size()));
            ScenarioResult run;
            if (rowProblems[i].empty()) {
                run = runner.Run(scenarios[i]);
            } else {
                run = ScenarioProblemsResult(arguments.strFile, scenarios[i], rowProblems[i]);
                for (const StepResult& step : run.vecSteps)
                    PrintOutLine(FormatConsoleStepLine(step));
            }
            run.nDataRow = heading.nDataRow;
            run.strDataRowLabel = heading.strDataRowLabel;
            runs.push_back(std::move(run));
        }
        stopped = watcher.Stopped();
    }
    std::vector<StepResult> allSteps;
    bool passed = true;
    for (const ScenarioResult& run : runs) {
        allSteps.insert(allSteps.end(), run.vecSteps.begin(), run.vecSteps.end());
        passed = passed && ScenarioPassed(run);
    }
    PrintOutLine(FormatConsoleSummary(allSteps));
    const bool written = WriteReports(arguments, runs, access);
    return passed && written && !stopped ? 0 : 1;
}

int RunScenarioFile(const RunArguments& arguments)
{
    ScenarioVariables variables;
    for (const std::string& assignment : arguments.vecVars) {
        std::string name, value;
        if (!ParseVariableAssignment(assignment, name, value))
            return UsageError("run: --var takes NAME=VALUE (a name of letters, digits and '_'), "
                              "not '" + assignment + "'");
        variables[name] = value;
    }
    if (!arguments.strData.empty())
        return RunOverDataTable(arguments, variables);
    Scenario scenario;
    std::vector<std::string> problems;
    if (!LoadScenarioFile(arguments.strFile, variables, scenario, problems)) {
        for (const std::string& problem : problems)
            PrintErrorLine(problem);
        // A CI server shows the problems where it shows results, so the reports still come,
        // unless a report's path is itself a mistake (the file the run reads, a folder).
        std::vector<RunFile> inputs;
        if (arguments.strFile != kScenarioFromStandardInput)
            inputs.push_back(RunFile{"the scenario file", arguments.strFile});
        const std::string outputProblem = CheckRunOutputs(inputs, RunOutputs(arguments));
        if (!outputProblem.empty())
            PrintErrorLine("run: " + outputProblem);
        else
            WriteReports(arguments, ScenarioProblemsResult(arguments.strFile, scenario, problems),
                         AnySecretRegistered() ? EOutputAccess::OwnerOnly : EOutputAccess::Shared);
        return 2;
    }
    const std::string outputProblem = CheckRunOutputs(ScenarioInputFiles(scenario), RunOutputs(arguments));
    if (!outputProblem.empty())
        return UsageError("run: " + outputProblem);

    CConsoleLog console;
    CScenarioRunner runner(RunOptions(arguments, console));
    ScenarioResult result;
    bool stopped = false;
    {
        CStopSignalWatcher watcher(runner);
        result = runner.Run(scenario);
        stopped = watcher.Stopped();
    }
    PrintOutLine(FormatConsoleSummary(result.vecSteps));

    // A report of a run that sent a password is for its owner alone: a VMS may have answered with
    // the password in a form nobody foresaw.
    const EOutputAccess access =
        ScenarioUsesPassword(scenario) || AnySecretRegistered() ? EOutputAccess::OwnerOnly : EOutputAccess::Shared;
    const bool written = WriteReports(arguments, result, access);
    return ScenarioPassed(result) && written && !stopped ? 0 : 1;
}

CommandRun SetupRun(CCliCommand& command)
{
    auto arguments = std::make_shared<RunArguments>();
    CLI::App& app = command.App();
    app.add_option("file", arguments->strFile, "The scenario file (YAML)")->type_name("FILE")->required();
    app.add_option("--junit", arguments->strJunit, "Also write the results as JUnit XML")->type_name("OUT.xml");
    app.add_option("--json", arguments->strJson, "Also write the results as JSON lines")->type_name("OUT.jsonl");
    app.add_option("--html", arguments->strHtml, "Also write the results as one self-contained HTML page")
        ->type_name("OUT.html");
    app.add_option("--data", arguments->strData,
                   "Run the whole file once per row of a table (CSV with a header row naming the "
                   "variables, or a JSON array of objects), the row's values as ${NAME}")
        ->type_name("TABLE");
    app.add_option("--only", arguments->strOnly, "Run only the steps whose name contains TEXT")
        ->type_name("TEXT");
    app.add_option("--var", arguments->vecVars, "Fill ${NAME} in the file's values (repeatable)")
        ->type_name("NAME=VALUE");
    app.add_flag("--verbose", arguments->bVerbose, "Also print the servers' and exchanges' log lines");
    app.footer("Exit status: 0 every step passed, 1 a step failed (or the run was stopped), 2 a "
               "usage error or a scenario file that cannot be used (nothing is sent then).");
    return WithCapture(command, [arguments]() { return RunScenarioFile(*arguments); });
}

const CCommandRegistration kRegistration("run", "Run a scenario file: servers, alarms, expectations",
                                         &SetupRun);

} // namespace
