#pragma once
// The service's log target: every line of every bell goes to one sink (the CLI prints it), and
// the lines a request's own thread logs while it runs are also gathered for that request's
// answer.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulators/log_target.h"

// Serves both delivery paths of the emulators. Any thread.
class CServiceLog : public CLogList, public CMainWindowHandle {
public:
    // sink receives each line in UTF-8, one call at a time; may be empty (lines only gathered).
    explicit CServiceLog(std::function<void(const std::string& utf8Line)> sink);

    void AddLine(const std::string& line) override;
    // Also hands every line to fn (UTF-8) from now on; null ends it. fn must outlive its use:
    // clear it before what it calls goes. Any thread.
    void SetListener(std::function<void(const std::string& utf8Line)> fn);
    bool IsWindow() const override { return true; }
    bool PostLogLine(std::unique_ptr<std::string> line) override;

    // While a CLineCapture lives, the lines its thread adds here are copied into it (UTF-8).
    class CLineCapture {
    public:
        CLineCapture();
        ~CLineCapture();
        CLineCapture(const CLineCapture&) = delete;
        CLineCapture& operator=(const CLineCapture&) = delete;
        const std::vector<std::string>& Lines() const { return m_vecLines; }

    private:
        friend class CServiceLog;
        std::vector<std::string> m_vecLines;
        CLineCapture* m_pOuter;
    };

private:
    std::mutex m_mtxSink; // keeps one line whole on the sink; guards m_fnListener
    std::function<void(const std::string&)> m_fnSink;
    std::function<void(const std::string&)> m_fnListener;
};
