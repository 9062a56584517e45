/*
 * Hands each published event to the subscribers through a queue of their own, so a slow reader
 * loses events instead of holding up the publisher. The hub keeps only weak pointers: a reader
 * leaves by dropping its subscription. Where both locks are needed, the subscribers' lock is taken
 * before a queue's; Next takes the queue's alone.
 */
#include "service/event_hub.h"

#include <chrono>

void CEventHub::Publish(const std::string& name, const std::string& data)
{
    std::lock_guard<std::mutex> guard(m_mtxSubscribers);
    for (auto it = m_vecSubscribers.begin(); it != m_vecSubscribers.end();) {
        std::shared_ptr<CSubscription> pSubscription = it->lock();
        if (!pSubscription) {
            // A dropped subscription is cleared out here, at the next event; erase already gives
            // the following position.
            it = m_vecSubscribers.erase(it);
            continue;
        }
        bool wake = false;
        {
            std::lock_guard<std::mutex> queueGuard(pSubscription->m_mtxQueue);
            // A full queue refuses the new event and keeps the older ones, counting the loss for
            // this reader and for the hub.
            if (pSubscription->m_vecEvents.size() >= kMaxQueuedEvents) {
                ++pSubscription->m_nLost;
                ++m_nLost;
            } else {
                pSubscription->m_vecEvents.push_back(ServiceEvent{name, data});
                // The reader waits for the first event, then for a batch: only those wake it (a
                // full queue woke it long before).
                const size_t queued = pSubscription->m_vecEvents.size();
                wake = queued == 1 || queued == kEventBatch;
            }
        }
        // Notified after the queue's lock is released, so the reader does not wake only to block
        // on it.
        if (wake)
            pSubscription->m_cvQueue.notify_one();
        ++it;
    }
}

std::shared_ptr<CEventHub::CSubscription> CEventHub::Subscribe()
{
    auto pSubscription = std::make_shared<CSubscription>();
    std::lock_guard<std::mutex> guard(m_mtxSubscribers);
    // After Close the subscription is born closed, so its first Next returns false at once.
    if (m_bClosed)
        pSubscription->m_bClosed = true;
    else
        m_vecSubscribers.push_back(pSubscription);
    return pSubscription;
}

void CEventHub::Close()
{
    std::lock_guard<std::mutex> guard(m_mtxSubscribers);
    m_bClosed = true;
    for (const auto& weak : m_vecSubscribers) {
        if (auto pSubscription = weak.lock()) {
            {
                std::lock_guard<std::mutex> queueGuard(pSubscription->m_mtxQueue);
                pSubscription->m_bClosed = true;
            }
            pSubscription->m_cvQueue.notify_all();
        }
    }
    m_vecSubscribers.clear();
}

size_t CEventHub::SubscriberCount() const
{
    std::lock_guard<std::mutex> guard(m_mtxSubscribers);
    size_t count = 0;
    for (const auto& weak : m_vecSubscribers)
        count += weak.expired() ? 0 : 1;
    return count;
}

uint64_t CEventHub::LostCount() const { return m_nLost.load(); }

bool CEventHub::CSubscription::Next(int waitMs, std::vector<ServiceEvent>& events, uint64_t& lost,
                                    int gatherMs)
{
    std::unique_lock<std::mutex> lock(m_mtxQueue);
    const bool any = m_cvQueue.wait_for(lock, std::chrono::milliseconds(waitMs),
                                        [this] { return m_bClosed || !m_vecEvents.empty() || m_nLost != 0; });
    // Once something is there, waits up to gatherMs more for a full batch.
    if (any && gatherMs > 0)
        m_cvQueue.wait_for(lock, std::chrono::milliseconds(gatherMs),
                           [this] { return m_bClosed || m_vecEvents.size() >= kEventBatch; });
    // Closing wins over events still queued, which are not delivered. A plain timeout returns true
    // with no events.
    if (m_bClosed)
        return false;
    events.assign(std::make_move_iterator(m_vecEvents.begin()), std::make_move_iterator(m_vecEvents.end()));
    m_vecEvents.clear();
    lost = m_nLost;
    m_nLost = 0;
    return true;
}
