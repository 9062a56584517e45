/*
 * Puts the port in front of each line, as in "[33000] text", and hands it to the log list or the
 * window handle.
 */
#include "emulators/port_log.h"

CPortLog::CPortLog(uint16_t port, CLogList* pLogList, std::shared_ptr<CMainWindowHandle> hMainWnd)
    : m_strPrefix("[" + std::to_string(port) + "] "), m_pLogList(pLogList),
      m_hMainWnd(std::move(hMainWnd))
{
}

void CPortLog::AddLine(const std::string& line)
{
    if (m_pLogList != nullptr)
        m_pLogList->AddLine(m_strPrefix + line);
}

bool CPortLog::IsWindow() const
{
    return m_hMainWnd && m_hMainWnd->IsWindow();
}

bool CPortLog::PostLogLine(std::unique_ptr<std::string> line)
{
    if (!line || !m_hMainWnd)
        return false;
    // The string is owned here, so it is changed in place before ownership moves on.
    line->insert(0, m_strPrefix);
    return m_hMainWnd->PostLogLine(std::move(line));
}
