#pragma once
// A log target that puts "[PORT] " before every line of one bell and hands it on, so the lines of
// many bells served by one process can be told apart. Any thread.

#include <cstdint>
#include <memory>
#include <string>

#include "emulators/log_target.h"

// Forwards to a log list (path A) and/or a window handle (path B); either may be null (lines for
// a missing target are dropped, as with no target at all).
class CPortLog : public CLogList, public CMainWindowHandle {
public:
    // pLogList: not owned; must outlive this.
    CPortLog(uint16_t port, CLogList* pLogList, std::shared_ptr<CMainWindowHandle> hMainWnd);

    void AddLine(const std::string& line) override;
    bool IsWindow() const override;
    bool PostLogLine(std::unique_ptr<std::string> line) override;

private:
    std::string m_strPrefix;
    CLogList* m_pLogList;
    std::shared_ptr<CMainWindowHandle> m_hMainWnd;
};
