#pragma once
// CServerJournal: what a server saw (clients connecting and closing, frames and requests they
// sent) as a bounded list of time-stamped events, for the scenario expectations and the
// window's client list. The servers add to it exactly where they log.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "emulators/emulators_limits.h"

enum class EServerEventKind { ClientConnected, ClientClosed, FrameReceived, RequestReceived };

// One thing a server saw.
struct ServerEvent {
    uint64_t nSeq = 0;                           // 1, 2, 3 ... per journal
    std::chrono::steady_clock::time_point tpWhen;
    EServerEventKind eKind = EServerEventKind::ClientConnected;
    uint16_t nServerPort = 0;                    // the listening port that saw it
    std::string strPeer;                         // "a.b.c.d:port"
    int nFrameType = -1;                         // NewSol frame type byte (0xE9 talk connect, 0xE4 broadcast end), -1 none
    int nCamera = -1;                            // NewSol frame camera, -1 none
    std::string strMethod, strTarget, strBody;   // HTTP request as received (body raw bytes)
};

// Keeps the newest events up to its capacity (older ones are dropped, their sequence numbers
// never reused). Every member may be called from any thread.
class CServerJournal {
public:
    explicit CServerJournal(size_t capacity = kServerJournalCapacity);
    CServerJournal(const CServerJournal&) = delete;
    CServerJournal& operator=(const CServerJournal&) = delete;

    // Appends the event with the next sequence number (and the current time when tWhen is
    // unset), dropping the oldest beyond the capacity, and wakes every waiter.
    void Add(ServerEvent event);
    // The sequence number of the newest event ever added; 0 when none was.
    uint64_t LastSeq() const;
    // Copies of the events kept with a sequence number above seq, oldest first.
    std::vector<ServerEvent> EventsAfter(uint64_t seq) const;
    // Blocks until condition() is true (checked at once and after every Add or Notify) or
    // timeout passes; condition runs without the journal's lock held. True when it became true.
    bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;
    // Wakes the waiters so they check their conditions again (a client closed, a stop).
    void Notify() const;
    // Repeats every later Add and Notify in pNext too (the copy gets pNext's own sequence
    // number), so one journal gathers what many servers saw; null ends it. pNext is not owned
    // and must outlive every later Add and Notify here. Set it before the writing server's
    // thread starts.
    void ForwardTo(CServerJournal* pNext);

private:
    const size_t m_nCapacity;
    mutable std::mutex m_mtxEvents; // guards m_vecEvents, m_nLastSeq and m_nChanges
    mutable std::condition_variable m_cvChanged;
    std::deque<ServerEvent> m_vecEvents;
    uint64_t m_nLastSeq = 0;
    mutable uint64_t m_nChanges = 0; // counts Add and Notify calls, so a waiter sees any change
    std::atomic<CServerJournal*> m_pForward{nullptr};
};
