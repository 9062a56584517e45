#include "service/scenario_adapter.h"

#include <atomic>

#include "config/encoding.h"
#include "scenario/read/data_rows.h"
#include "scenario/read/data_table.h"
#include "scenario/read/scenario_reader.h"
#include "scenario/report/report_console.h"
#include "scenario/report/report_json.h"
#include "scenario/report/report_junit.h"
#include "scenario/report/step_text.h"
#include "scenario/run/problems_result.h"
#include "scenario/run/scenario_runner.h"

struct CScenarioJob::Impl {
    std::string strFile;
    // One scenario without a data table; one per row with one (bRows), each row's problems beside.
    bool bRows = false;
    std::vector<Scenario> vecScenarios;
    std::vector<std::vector<std::string>> vecRowProblems;
    DataTable table;
    std::unique_ptr<CScenarioRunner> pRunner;
    std::atomic<bool> bCancelled{false};
    mutable std::mutex mtxResult; // guards vecRuns, vecLines and bDone
    std::vector<ScenarioResult> vecRuns;
    std::vector<std::string> vecLines;
    bool bDone = false;
    std::function<void(const std::string&)> fnOnStepLine; // given at creation
    std::function<void(const std::string&)> fnListener;   // set before the run, read by its thread

    // A step's line or a row's heading (UTF-8): kept, then handed on.
    void AddLine(const std::string& line)
    {
        if (line.empty())
            return;
        {
            std::lock_guard<std::mutex> guard(mtxResult);
            vecLines.push_back(line);
        }
        if (fnOnStepLine)
            fnOnStepLine(line);
        if (fnListener)
            fnListener(line);
    }

    // The runner, logging to pLog, its step lines kept as the CLI prints them.
    void MakeRunner(CLogList* pLog)
    {
        ScenarioRunOptions options;
        options.pLogSink = pLog;
        options.fnWordCheck = CheckText;
        options.fnOnStepDone = [this](const StepResult& step) {
            AddLine(AnsiToUtf8(FormatConsoleStepLine(step)));
        };
        pRunner = std::make_unique<CScenarioRunner>(std::move(options));
    }
};

std::unique_ptr<CScenarioJob> CScenarioJob::Create(const std::string& text, const std::string& fileName,
                                                   const std::map<std::string, std::string>& vars,
                                                   CLogList* pLog,
                                                   std::function<void(const std::string&)> onStepLine,
                                                   std::vector<std::string>& problems)
{
    auto pImpl = std::make_unique<Impl>();
    pImpl->strFile = fileName;
    pImpl->vecScenarios.resize(1);
    ScenarioVariables variables(vars.begin(), vars.end());
    if (!ParseScenarioText(text, fileName, variables, pImpl->vecScenarios.front(), problems))
        return nullptr;
    pImpl->fnOnStepLine = std::move(onStepLine);
    pImpl->MakeRunner(pLog);
    return std::unique_ptr<CScenarioJob>(new CScenarioJob(std::move(pImpl)));
}

std::unique_ptr<CScenarioJob> CScenarioJob::CreatePerRow(const std::string& text, const std::string& fileName,
                                                         const std::map<std::string, std::string>& vars,
                                                         const std::string& dataJson, CLogList* pLog,
                                                         std::vector<std::string>& problems)
{
    DataTable table;
    std::string problem;
    // Only an array is a table here: the file reader would take any other text for a CSV file.
    if (dataJson.empty() || dataJson.front() != '[') {
        problems.push_back("data: a table is a JSON array of objects, one object of NAME: value per run");
        return nullptr;
    }
    // The JSON text goes through the same reader as a --data file, so the limits, the value
    // texts and the row labels are the CLI's.
    if (!ParseDataTable(dataJson, "data", table, problem)) {
        problems.push_back(problem);
        return nullptr;
    }
    const ScenarioVariables base(vars.begin(), vars.end());
    DataRowScenarios rows = ReadDataRowScenarios(text, fileName, base, table);
    // A file no row can use is the file's fault, not a row's: refused as a bad file is.
    if (rows.nReadable == 0) {
        for (const std::vector<std::string>& rowProblems : rows.vecProblems)
            problems.insert(problems.end(), rowProblems.begin(), rowProblems.end());
        return nullptr;
    }
    auto pImpl = std::make_unique<Impl>();
    pImpl->strFile = fileName;
    pImpl->bRows = true;
    pImpl->vecScenarios = std::move(rows.vecScenarios);
    pImpl->vecRowProblems = std::move(rows.vecProblems);
    pImpl->table = std::move(table);
    pImpl->MakeRunner(pLog);
    return std::unique_ptr<CScenarioJob>(new CScenarioJob(std::move(pImpl)));
}

CScenarioJob::CScenarioJob(std::unique_ptr<Impl> pImpl) : m_pImpl(std::move(pImpl)) {}

CScenarioJob::~CScenarioJob() = default;

void CScenarioJob::Run()
{
    Impl& job = *m_pImpl;
    std::vector<ScenarioResult> runs;
    if (!job.bRows) {
        runs.push_back(job.pRunner->Run(job.vecScenarios.front()));
    } else {
        // Row after row as run --data goes: a heading, then the row's steps; a cancel ends the
        // row in progress and leaves the rows after it out.
        for (size_t i = 0; i < job.vecScenarios.size() && !job.bCancelled.load(); ++i) {
            ScenarioResult heading;
            heading.nDataRow = i + 1;
            heading.strDataRowLabel = DataRowLabel(job.table.vecRows[i]);
            job.AddLine(AnsiToUtf8(FormatConsoleRowHeading(heading, job.vecScenarios.size())));
            ScenarioResult run;
            if (job.vecRowProblems[i].empty()) {
                run = job.pRunner->Run(job.vecScenarios[i]);
            } else {
                run = ScenarioProblemsResult(job.strFile, job.vecScenarios[i], job.vecRowProblems[i]);
                for (const StepResult& step : run.vecSteps)
                    job.AddLine(AnsiToUtf8(FormatConsoleStepLine(step)));
            }
            run.nDataRow = heading.nDataRow;
            run.strDataRowLabel = heading.strDataRowLabel;
            runs.push_back(std::move(run));
        }
    }
    std::lock_guard<std::mutex> guard(job.mtxResult);
    job.vecRuns = std::move(runs);
    job.bDone = true;
}

void CScenarioJob::SetStepListener(std::function<void(const std::string&)> fn)
{
    m_pImpl->fnListener = std::move(fn);
}

void CScenarioJob::Cancel()
{
    m_pImpl->bCancelled.store(true);
    m_pImpl->pRunner->Cancel();
}

bool CScenarioJob::Passed() const
{
    std::lock_guard<std::mutex> guard(m_pImpl->mtxResult);
    // A cancelled run did not pass: a cancel that came before the first step began leaves every
    // step skipped, which alone would read as passed, and rows after a cancel were left out.
    if (!m_pImpl->bDone || m_pImpl->vecRuns.empty() || m_pImpl->bCancelled.load())
        return false;
    for (const ScenarioResult& run : m_pImpl->vecRuns)
        if (!ScenarioPassed(run))
            return false;
    return true;
}

std::string CScenarioJob::Summary() const
{
    std::lock_guard<std::mutex> guard(m_pImpl->mtxResult);
    if (!m_pImpl->bDone)
        return std::string();
    std::vector<StepResult> allSteps;
    for (const ScenarioResult& run : m_pImpl->vecRuns)
        allSteps.insert(allSteps.end(), run.vecSteps.begin(), run.vecSteps.end());
    return AnsiToUtf8(FormatConsoleSummary(allSteps));
}

std::string CScenarioJob::JsonLinesReport() const
{
    std::lock_guard<std::mutex> guard(m_pImpl->mtxResult);
    if (!m_pImpl->bDone || m_pImpl->vecRuns.empty())
        return std::string();
    return m_pImpl->bRows ? BuildJsonLinesReport(m_pImpl->vecRuns)
                          : BuildJsonLinesReport(m_pImpl->vecRuns.front());
}

std::string CScenarioJob::JUnitReport() const
{
    std::lock_guard<std::mutex> guard(m_pImpl->mtxResult);
    if (!m_pImpl->bDone || m_pImpl->vecRuns.empty())
        return std::string();
    return m_pImpl->bRows ? BuildJUnitReport(m_pImpl->vecRuns) : BuildJUnitReport(m_pImpl->vecRuns.front());
}

std::vector<std::string> CScenarioJob::StepLines() const
{
    std::lock_guard<std::mutex> guard(m_pImpl->mtxResult);
    return m_pImpl->vecLines;
}
