#pragma once
// CWakeEvent: a descriptor another thread can make readable to cut a thread's wait short.

// Wraps a non-blocking Linux eventfd. A waiting thread polls Get() together with its socket;
// Signal makes it readable until Clear. The state a wake-up announces (a stop flag, a pending
// event) lives elsewhere: the woken thread calls Clear first and then reads that state, so a
// signal that comes after the Clear leaves the descriptor readable and the next wait returns
// at once. When the eventfd cannot be made (descriptors exhausted) Get() is -1, which poll()
// skips, so waits simply run to their time-out as without it. Move-only owner.
class CWakeEvent {
public:
    CWakeEvent();
    ~CWakeEvent();
    CWakeEvent(CWakeEvent&& other) noexcept;
    CWakeEvent& operator=(CWakeEvent&& other) noexcept;
    CWakeEvent(const CWakeEvent&) = delete;
    CWakeEvent& operator=(const CWakeEvent&) = delete;

    // Makes the descriptor readable. Never blocks; any thread.
    void Signal();
    // Makes the descriptor unreadable again, swallowing any number of signals. Never blocks;
    // called by the waiting thread before it reads the announced state.
    void Clear();
    // The descriptor to poll for POLLIN; -1 when none could be made.
    int Get() const { return m_hEvent; }

private:
    int m_hEvent = -1;
};
