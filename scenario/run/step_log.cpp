/*
 * Passes each log line on to the sink and keeps a bounded copy, which TakeLines hands over and
 * resets between steps.
 */
#include "scenario/run/step_log.h"

#include "config/encoding.h"

CStepLog::CStepLog(CLogList* pSink) : m_pSink(pSink) {}

void CStepLog::AddLine(const std::string& line)
{
    // Called before the lock is taken, so a slow sink does not hold up TakeLines or other logging
    // threads.
    if (m_pSink != nullptr)
        m_pSink->AddLine(line);
    std::lock_guard<std::mutex> guard(m_mtxLines);
    if (m_vecLines.size() < kMaxLogLinesPerStep)
        m_vecLines.push_back(line);
    else
        ++m_nDropped;
}

bool CStepLog::PostLogLine(std::unique_ptr<std::string> line)
{
    if (!line)
        return false;
    AddLine(*line);
    return true;
}

std::vector<std::string> CStepLog::TakeLines(size_t& dropped)
{
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> guard(m_mtxLines);
        // Lines and count are reset under one lock, so no line is lost between two steps.
        lines.swap(m_vecLines);
        dropped = m_nDropped;
        m_nDropped = 0;
    }
    // Converted outside the lock, so the servers' threads never wait for it.
    for (std::string& line : lines)
        line = AnsiToUtf8(line);
    return lines;
}
