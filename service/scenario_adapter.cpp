#include "service/scenario_adapter.h"

#include "config/encoding.h"
#include "scenario/report/report_console.h"
#include "scenario/report/report_json.h"
#include "scenario/report/report_junit.h"
#include "scenario/read/scenario_reader.h"
#include "scenario/run/scenario_runner.h"

struct CScenarioJob::Impl {
    Scenario scenario;
    std::unique_ptr<CScenarioRunner> pRunner;
    mutable std::mutex mtxResult; // guards result, lines and bDone
    ScenarioResult result;
    std::vector<std::string> lines;
    bool bDone = false;
    std::function<void(const std::string&)> fnListener; // set before the run, read by its thread
};

std::unique_ptr<CScenarioJob> CScenarioJob::Create(const std::string& text, const std::string& fileName,
                                                   const std::map<std::string, std::string>& vars,
                                                   CLogList* pLog,
                                                   std::function<void(const std::string&)> onStepLine,
                                                   std::vector<std::string>& problems)
{
    auto pImpl = std::make_unique<Impl>();
    ScenarioVariables variables(vars.begin(), vars.end());
    if (!ParseScenarioText(text, fileName, variables, pImpl->scenario, problems))
        return nullptr;
    Impl* pRaw = pImpl.get();
    ScenarioRunOptions options;
    options.pLogSink = pLog;
    options.onStepDone = [pRaw, onStepLine](const StepResult& step) {
        const std::string line = AnsiToUtf8(FormatConsoleStepLine(step));
        if (line.empty())
            return;
        {
            std::lock_guard<std::mutex> guard(pRaw->mtxResult);
            pRaw->lines.push_back(line);
        }
        if (onStepLine)
            onStepLine(line);
        if (pRaw->fnListener)
            pRaw->fnListener(line);
    };
    pImpl->pRunner = std::make_unique<CScenarioRunner>(std::move(options));
    return std::unique_ptr<CScenarioJob>(new CScenarioJob(std::move(pImpl)));
}

CScenarioJob::CScenarioJob(std::unique_ptr<Impl> pImpl) : m_pImpl(std::move(pImpl)) {}

CScenarioJob::~CScenarioJob() = default;

void CScenarioJob::Run()
{
    ScenarioResult result = m_pImpl->pRunner->Run(m_pImpl->scenario);
    std::lock_guard<std::mutex> guard(m_pImpl->mtxResult);
    m_pImpl->result = std::move(result);
    m_pImpl->bDone = true;
}

void CScenarioJob::SetStepListener(std::function<void(const std::string&)> fn)
{
    m_pImpl->fnListener = std::move(fn);
}

void CScenarioJob::Cancel() { m_pImpl->pRunner->Cancel(); }

bool CScenarioJob::Passed() const
{
    std::lock_guard<std::mutex> guard(m_pImpl->mtxResult);
    return m_pImpl->bDone && ScenarioPassed(m_pImpl->result);
}

std::string CScenarioJob::Summary() const
{
    std::lock_guard<std::mutex> guard(m_pImpl->mtxResult);
    return m_pImpl->bDone ? AnsiToUtf8(FormatConsoleSummary(m_pImpl->result.steps)) : std::string();
}

std::string CScenarioJob::JsonLinesReport() const
{
    std::lock_guard<std::mutex> guard(m_pImpl->mtxResult);
    return m_pImpl->bDone ? BuildJsonLinesReport(m_pImpl->result) : std::string();
}

std::string CScenarioJob::JUnitReport() const
{
    std::lock_guard<std::mutex> guard(m_pImpl->mtxResult);
    return m_pImpl->bDone ? BuildJUnitReport(m_pImpl->result) : std::string();
}

std::vector<std::string> CScenarioJob::StepLines() const
{
    std::lock_guard<std::mutex> guard(m_pImpl->mtxResult);
    return m_pImpl->lines;
}
