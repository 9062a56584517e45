#pragma once
// The live events of the service (log lines, bell changes, run progress) handed to every
// subscriber of the event stream. Each subscriber has its own bounded queue: a reader that falls
// behind loses the events that do not fit, counted and told to it, and never grows the service's
// memory or slows a bell that logs.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/service_limits.h"

// One event as the stream sends it: its name and its data (one line of JSON).
struct ServiceEvent {
    std::string strName;
    std::string strData;
};

class CEventHub {
public:
    class CSubscription;

    // Hands the event to every subscriber; one whose queue is full counts it as lost instead.
    // Never waits for a reader; any thread.
    void Publish(const std::string& name, const std::string& data);

    // A new subscriber; it receives the events published from now on. Any thread.
    std::shared_ptr<CSubscription> Subscribe();

    // Ends every subscription (Next returns false from then on) and refuses new ones; for the
    // service's stop, before its server waits for the streams to end.
    void Close();

    // How many subscribers there are, and how many events they lost in all. Any thread.
    size_t SubscriberCount() const;
    uint64_t LostCount() const;

    class CSubscription {
    public:
        // Waits up to waitMs for events: true with events (and lost, the count lost since the last
        // call) filled, possibly empty when the time ran out; false once the hub is closed. Once
        // the first event is there, waits up to gatherMs more for kEventBatch of them, so a busy
        // stream is written in batches; 0 takes what is there at once.
        bool Next(int waitMs, std::vector<ServiceEvent>& events, uint64_t& lost, int gatherMs = 0);

    private:
        friend class CEventHub;
        std::mutex m_mtxQueue; // guards m_vecEvents, m_nLost and m_bClosed
        std::condition_variable m_cvQueue;
        std::deque<ServiceEvent> m_vecEvents;
        uint64_t m_nLost = 0;
        bool m_bClosed = false;
    };

private:
    mutable std::mutex m_mtxSubscribers; // guards m_vecSubscribers and m_bClosed
    std::vector<std::weak_ptr<CSubscription>> m_vecSubscribers;
    bool m_bClosed = false;
    std::atomic<uint64_t> m_nLost{0};
};
