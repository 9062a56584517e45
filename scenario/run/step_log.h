#pragma once
// The log target of a scenario run: every line the servers and exchanges log goes on to the
// run's sink (the console with --verbose, the window's log list), and is also kept for the step
// that is running, so each report can show the lines of its step.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulators/log_target.h"
#include "scenario/scenario_limits.h"

// Serves both delivery paths (the log list and the posted window lines). Any thread.
class CStepLog : public CLogList, public CMainWindowHandle {
public:
    // pSink: where every line goes on to, as it came (CP949); null: kept only. Not owned; must
    // outlive this object.
    explicit CStepLog(CLogList* pSink);

    void AddLine(const std::string& line) override;
    bool IsWindow() const override { return true; }
    bool PostLogLine(std::unique_ptr<std::string> line) override;

    // The lines kept since the last call, converted to UTF-8, and how many were left out; the
    // next step starts with none.
    std::vector<std::string> TakeLines(size_t& dropped);

private:
    CLogList* m_pSink;
    std::mutex m_mtxLines; // guards m_vecLines and m_nDropped
    std::vector<std::string> m_vecLines;
    size_t m_nDropped = 0;
};
