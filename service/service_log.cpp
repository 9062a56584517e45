/*
 * Converts each line to UTF-8 once, copies it into the calling thread's innermost capture, then
 * passes it to sink and listener under one mutex, so neither of them may log here again.
 */
#include "service/service_log.h"

#include "config/encoding.h"

namespace {

// The capture of the calling thread, if any; lines of other threads never land in it.
thread_local CServiceLog::CLineCapture* t_pCapture = nullptr;

} // namespace

CServiceLog::CServiceLog(std::function<void(const std::string&)> sink) : m_fnSink(std::move(sink)) {}

void CServiceLog::AddLine(const std::string& line)
{
    const std::string utf8 = AnsiToUtf8(line);
    if (t_pCapture != nullptr)
        t_pCapture->m_vecLines.push_back(utf8);
    std::lock_guard<std::mutex> guard(m_mtxSink);
    if (m_fnSink)
        m_fnSink(utf8);
    if (m_fnListener)
        m_fnListener(utf8);
}

// Waits for a line being delivered, so once this returns the former listener is no longer running.
void CServiceLog::SetListener(std::function<void(const std::string&)> fn)
{
    std::lock_guard<std::mutex> guard(m_mtxSink);
    m_fnListener = std::move(fn);
}

bool CServiceLog::PostLogLine(std::unique_ptr<std::string> line)
{
    if (line)
        AddLine(*line);
    return true;
}

// Captures nest: the inner one takes the lines until its destructor, on the same thread, restores
// the outer.
CServiceLog::CLineCapture::CLineCapture() : m_pOuter(t_pCapture) { t_pCapture = this; }

CServiceLog::CLineCapture::~CLineCapture() { t_pCapture = m_pOuter; }
