#pragma once
// CThread: the base of every object that can run a thread of its own.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// Owns at most one thread at a time and runs a fixed life cycle on it through the hooks:
//   OnThreadStart; then OnThreadRun repeatedly until it returns false (OnThreadFailed) or a stop
//   is requested (OnThreadStopped); a failed OnThreadStart calls OnThreadFailed; OnThreadEnd last.
// Stopping is cooperative: RequestStop sets a flag the body polls between steps, WaitForEnd waits
// a bounded time. The object is never destroyed while its thread runs: the destructor requests a
// stop, waits up to 2 s and then joins. A derived class whose hooks run on the thread must call
// StopThread() in its own destructor, before its members go away. An object is never destroyed
// from its own thread (a hook): that thread could not be joined and would go on using the object.
class CThread {
public:
    // How long every destructor waits before it joins.
    static constexpr int kDestructorWaitSeconds = 2;

    CThread();
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Asks a running thread to stop; never waits. Does nothing on an idle object.
    virtual void RequestStop();

    // Waits up to the given seconds for the thread to end. True when no thread runs (also at
    // once when none was started); false on time-out, and at once for 0 seconds or fewer.
    virtual bool WaitForEnd(int seconds);

    // Stores the name and gives it to the running thread (15 characters reach the system).
    void SetThreadName(const std::string& name);

    // True while a thread runs.
    bool IsRunning() const { return m_bRunning.load(); }
    bool IsStopRequested() const { return m_bStopRequested.load(); }
    bool IsEnded() const { return m_bEnded.load(); }
    const std::string& GetThreadName() const { return m_strName; }

protected:
    // Called on the starting thread; false leaves the object idle.
    virtual bool OnBeforeStart() { return true; }
    // First call on the new thread; false ends it as a failure.
    virtual bool OnThreadStart() { return true; }
    // One step of the thread's loop; false ends it as a failure.
    virtual bool OnThreadRun() { return true; }
    // Last call on the thread, always made.
    virtual void OnThreadEnd() {}
    // Made when the loop ended because of a stop request.
    virtual void OnThreadStopped() {}
    // Made when OnThreadStart or a step of OnThreadRun returned false.
    virtual void OnThreadFailed() {}

    // The start protocol: does nothing when a thread runs or OnBeforeStart refuses; otherwise
    // clears both flags and starts the thread named name. A failed creation leaves the object
    // idle. Always returns true.
    bool StartThread(const std::string& name);

    // Requests a stop, waits up to waitSeconds, then joins: after it returns no thread touches
    // this object. Safe to call repeatedly and on an idle object.
    void StopThread(int waitSeconds = kDestructorWaitSeconds);

    std::string m_strName;
    std::atomic<bool> m_bEnded{true};
    std::atomic<bool> m_bStopRequested{true};

private:
    static void ThreadProc(CThread* self);
    void JoinFinished();

    std::thread m_hThread;
    std::atomic<bool> m_bRunning{false};
    std::mutex m_mtxEnd;
    std::condition_variable m_cvEnd;
};
