/*
 * Queues log lines for a window that may already be gone; one lock makes the null test and the
 * post a single step against Detach.
 */
#include "app/window_handle.h"

#include <QCoreApplication>

bool CDialogWindowHandle::IsWindow() const
{
    std::lock_guard<std::mutex> guard(m_mtxWindow);
    return m_pWindow != nullptr;
}

bool CDialogWindowHandle::PostLogLine(std::unique_ptr<std::string> line)
{
    if (!line)
        return false;
    std::lock_guard<std::mutex> guard(m_mtxWindow);
    if (m_pWindow == nullptr)
        return false; // the line is freed as it goes out of scope
    // The event queue owns the event from here on.
    QCoreApplication::postEvent(m_pWindow, new CLogLineEvent(std::move(line)));
    return true;
}

void CDialogWindowHandle::Detach()
{
    std::lock_guard<std::mutex> guard(m_mtxWindow);
    m_pWindow = nullptr;
}
