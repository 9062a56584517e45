#include "net/wake_event.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

CWakeEvent::CWakeEvent() : m_hEvent(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CWakeEvent::~CWakeEvent()
{
    if (m_hEvent != -1)
        ::close(m_hEvent);
}

CWakeEvent::CWakeEvent(CWakeEvent&& other) noexcept : m_hEvent(other.m_hEvent)
{
    other.m_hEvent = -1;
}

CWakeEvent& CWakeEvent::operator=(CWakeEvent&& other) noexcept
{
    if (this != &other) {
        if (m_hEvent != -1)
            ::close(m_hEvent);
        m_hEvent = other.m_hEvent;
        other.m_hEvent = -1;
    }
    return *this;
}

void CWakeEvent::Signal()
{
    if (m_hEvent == -1)
        return;
    const uint64_t one = 1;
    // EAGAIN means the counter is already near its limit, so the descriptor is readable anyway.
    while (::write(m_hEvent, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void CWakeEvent::Clear()
{
    if (m_hEvent == -1)
        return;
    // One read takes the whole counter to zero; EAGAIN means nothing was signalled.
    uint64_t count = 0;
    while (::read(m_hEvent, &count, sizeof count) < 0 && errno == EINTR) {
    }
}
