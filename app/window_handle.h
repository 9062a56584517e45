#pragma once
// Path B of the log: a handle to the main window that posts finished lines to it and stays safe
// after the window is gone.

#include <QEvent>
#include <memory>
#include <mutex>
#include <string>

#include "emulators/log_target.h"

class QObject;

// The posted log line message: the window's private message 0x64 above the user range.
constexpr int kLogLineEventOffset = 0x64;
inline QEvent::Type LogLineEventType()
{
    return static_cast<QEvent::Type>(QEvent::User + kLogLineEventOffset);
}

// The event that carries one posted line. It owns the line: when the window handles it the
// window takes the text; when the window is destroyed with the event still queued, the event
// is deleted unhandled and the line with it.
class CLogLineEvent : public QEvent {
public:
    explicit CLogLineEvent(std::unique_ptr<std::string> line) : QEvent(LogLineEventType()), m_pLine(std::move(line)) {}
    std::unique_ptr<std::string> m_pLine;
};

// Shared by the window (which detaches it when it goes) and by whoever posts to it, from any
// thread.
class CDialogWindowHandle : public CMainWindowHandle {
public:
    // pWindow receives the events; not owned.
    explicit CDialogWindowHandle(QObject* pWindow) : m_pWindow(pWindow) {}

    bool IsWindow() const override;
    // Posts a CLogLineEvent to the window; false (line freed here) once detached or for a null
    // line. Never waits for the window's thread.
    bool PostLogLine(std::unique_ptr<std::string> line) override;
    // Called by the window as it goes; afterwards nothing reaches it. Any thread.
    void Detach();

private:
    mutable std::mutex m_mtxWindow; // guards m_pWindow; held while posting so Detach waits for a post
    QObject* m_pWindow;
};
