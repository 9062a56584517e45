#pragma once
// A fake VMS for the benchmarks: it answers every chunk a bell sends with a full IDM answer at once.

#include <atomic>
#include <cstdint>
#include <thread>

#include "alarm/alarm_exchange.h"

// One IDM alarm for camera 1 to the fake VMS on 127.0.0.1:port.
AlarmRequest BenchIdmRequest(uint16_t port);

// A VMS on 127.0.0.1 that answers every chunk it receives with a full IDM answer ("OK" and blanks
// up to the bell's answer buffer, so the bell's wait for it ends at once) and closes when the bell
// does. One epoll thread, non-blocking, any number of connections at once.
class CInstantIdmVms {
public:
    CInstantIdmVms() = default;
    ~CInstantIdmVms();
    CInstantIdmVms(const CInstantIdmVms&) = delete;
    CInstantIdmVms& operator=(const CInstantIdmVms&) = delete;

    // Listens on a port the system picks and starts serving; false when it cannot listen.
    // briefAnswers: answer "OK" alone, as a real VMS does, so the bell waits out its answer
    // time-out; otherwise a full answer that ends the wait at once.
    bool Start(bool briefAnswers = false);
    // The port it listens on; 0 before a successful Start.
    uint16_t Port() const { return m_nPort; }

private:
    void Serve();

    int m_hListen = -1;
    int m_hEpoll = -1;
    uint16_t m_nPort = 0;
    bool m_bBriefAnswers = false;
    std::atomic<bool> m_bStop{false};
    std::thread m_hThread;
};
