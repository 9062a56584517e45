#pragma once
// The one place the service reaches the scenario floor: reading a scenario's text, running it
// with the runner every front end uses, and its reports. Only this file's source includes
// scenario/ headers, so a move of those headers touches the service here alone.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CLogList;

// One scenario run: read at creation, run on the caller's thread by Run, cancelled from any.
class CScenarioJob {
public:
    // Reads text (the file's contents; fileName stands in messages) with vars filling ${NAME}.
    // Null with problems filled ("FILE:LINE:COLUMN: message") when it cannot be run. pLog takes
    // every line the run's servers and exchanges log (not owned; must outlive Run); onStepLine
    // gets each step's PASS/FAIL line (UTF-8) as it ends.
    static std::unique_ptr<CScenarioJob> Create(const std::string& text, const std::string& fileName,
                                                const std::map<std::string, std::string>& vars,
                                                CLogList* pLog,
                                                std::function<void(const std::string&)> onStepLine,
                                                std::vector<std::string>& problems);
    // The same run once per row of a data table: dataJson is a JSON array of objects, each
    // object one row of NAME: value laid over vars (what kestrune-cli run --data reads from a
    // file, with its limits). Null with problems filled when the table is bad (each naming the row
    // and key) or when no row can be read; a row that cannot be read otherwise fails alone.
    static std::unique_ptr<CScenarioJob> CreatePerRow(const std::string& text, const std::string& fileName,
                                                      const std::map<std::string, std::string>& vars,
                                                      const std::string& dataJson, CLogList* pLog,
                                                      std::vector<std::string>& problems);
    ~CScenarioJob();
    CScenarioJob(const CScenarioJob&) = delete;
    CScenarioJob& operator=(const CScenarioJob&) = delete;

    // Also hands each step's PASS/FAIL line to fn; call before Run, from the thread that starts it.
    void SetStepListener(std::function<void(const std::string&)> fn);

    // Runs every step (of every row); blocks until the last ends or Cancel. Call once.
    void Run();
    // Ends the run soon (see CScenarioRunner::Cancel). Any thread.
    void Cancel();

    // After Run: whether every step passed, the summary line, the JSON lines report and the
    // JUnit XML (per row as run --data writes them); the step lines (and row headings) so far at
    // any time. Any thread.
    bool Passed() const;
    std::string Summary() const;
    std::string JsonLinesReport() const;
    std::string JUnitReport() const;
    std::vector<std::string> StepLines() const;

private:
    struct Impl;
    explicit CScenarioJob(std::unique_ptr<Impl> pImpl);
    std::unique_ptr<Impl> m_pImpl;
};
