#pragma once
// The CLI's log target: every line printed to standard output in UTF-8, one per line.

#include <memory>
#include <string>

#include "emulators/log_target.h"

// Serves both delivery paths (the log list and the posted window lines) by printing the line,
// converted from CP949, through PrintOutLine. Any thread.
class CConsoleLog : public CLogList, public CMainWindowHandle {
public:
    void AddLine(const std::string& line) override;
    bool IsWindow() const override { return true; }
    bool PostLogLine(std::unique_ptr<std::string> line) override;
};
