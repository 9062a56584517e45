#include "emulators/server_journal.h"

#include <algorithm>
#include <utility>

CServerJournal::CServerJournal(size_t capacity) : m_nCapacity(std::max<size_t>(capacity, 1)) {}

void CServerJournal::Add(ServerEvent event)
{
    if (event.tpWhen == std::chrono::steady_clock::time_point{})
        event.tpWhen = std::chrono::steady_clock::now();
    // Handed on outside this journal's lock, so two journals' locks are never held together.
    CServerJournal* next = m_pForward.load(std::memory_order_acquire);
    if (next != nullptr)
        next->Add(event);
    {
        std::lock_guard<std::mutex> guard(m_mtxEvents);
        event.nSeq = ++m_nLastSeq;
        m_vecEvents.push_back(std::move(event));
        while (m_vecEvents.size() > m_nCapacity)
            m_vecEvents.pop_front();
        ++m_nChanges;
    }
    m_cvChanged.notify_all();
}

uint64_t CServerJournal::LastSeq() const
{
    std::lock_guard<std::mutex> guard(m_mtxEvents);
    return m_nLastSeq;
}

std::vector<ServerEvent> CServerJournal::EventsAfter(uint64_t seq) const
{
    std::lock_guard<std::mutex> guard(m_mtxEvents);
    // Sequence numbers rise by one along the deque, so the first wanted one is found directly.
    std::vector<ServerEvent> events;
    if (m_vecEvents.empty() || seq >= m_nLastSeq)
        return events;
    const uint64_t first = m_vecEvents.front().nSeq;
    const size_t skip = seq < first ? 0 : static_cast<size_t>(seq - first + 1);
    events.assign(m_vecEvents.begin() + static_cast<std::ptrdiff_t>(skip), m_vecEvents.end());
    return events;
}

bool CServerJournal::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The change count is read before the condition runs: a change made while it runs
        // makes the wait below return at once instead of being missed.
        uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> guard(m_mtxEvents);
            seen = m_nChanges;
        }
        if (condition())
            return true;
        std::unique_lock<std::mutex> lock(m_mtxEvents);
        if (!m_cvChanged.wait_until(lock, deadline, [&] { return m_nChanges != seen; })) {
            lock.unlock();
            return condition();
        }
    }
}

void CServerJournal::Notify() const
{
    {
        std::lock_guard<std::mutex> guard(m_mtxEvents);
        ++m_nChanges;
    }
    m_cvChanged.notify_all();
    CServerJournal* next = m_pForward.load(std::memory_order_acquire);
    if (next != nullptr)
        next->Notify();
}

void CServerJournal::ForwardTo(CServerJournal* pNext)
{
    m_pForward.store(pNext, std::memory_order_release);
}
