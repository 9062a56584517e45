/*
 * Drives CThread through two subclasses, one that records its hook calls and one that is slow to
 * wind down, and checks hook order, state flags, the timed wait and the joining destructor. A test
 * sets the subclass's fields, starts the thread, waits until it has reached a known point and then
 * acts on it. Where the thread must stand still, a hook blocks on a CGate that the test opens
 * later. Events are kept under a mutex and counters are atomic, because tests read them while the
 * thread runs. Gates on the stack are declared before the object whose thread uses them, so that
 * object's destructor joins first.
 */
#include "emulators/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "support/wait_until.h"

namespace {

// A gate a hook can wait at until the test opens it; bounded so a broken test cannot hang.
class CGate {
public:
    // Nothing closes the gate again, so a single Open lets the held step and all later steps
    // through.
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mtxOpen);
        m_bOpen = true;
        m_cvOpen.notify_all();
    }
    // True when opened within the time.
    bool Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(m_mtxOpen);
        // The predicate handles a gate opened before the wait began as well as spurious wakeups.
        // On timeout the result is the current m_bOpen.
        return m_cvOpen.wait_for(lock, timeout, [this] { return m_bOpen; });
    }

private:
    std::mutex m_mtxOpen;
    std::condition_variable m_cvOpen;
    bool m_bOpen = false;
};

// Records its hook calls in order; repeated steps of the loop are recorded once.
class CRecorder : public CThread {
public:
    // The stop has to happen here, while the overrides and the members they use still exist. Once
    // ~CThread runs, this part of the object is gone and the thread could no longer call these
    // hooks.
    ~CRecorder() override { StopThread(); }

    bool Start(const std::string& name = std::string()) { return StartThread(name); }

    // Returns a copy made under the lock, so a test can compare it while the thread goes on
    // recording.
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_mtxEvents);
        return m_vecEvents;
    }
    // The step counter restarts too, so m_nFailAtStep counts from 1 again in the next run.
    // m_nBeforeStartCalls is kept and adds up over several starts.
    void ClearEvents()
    {
        std::lock_guard<std::mutex> lock(m_mtxEvents);
        m_vecEvents.clear();
        m_nSteps = 0;
    }
    bool HasEvent(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mtxEvents);
        for (const std::string& e : m_vecEvents) {
            if (e == event)
                return true;
        }
        return false;
    }
    std::string SystemName()
    {
        std::lock_guard<std::mutex> lock(m_mtxEvents);
        return m_strSystemName;
    }

    // Behaviour, set before Start.
    bool m_bAllowStart = true;
    bool m_bStartResult = true;
    int m_nFailAtStep = 0;                // 0: never fail
    CGate* m_pStartGate = nullptr;        // OnThreadStart waits here
    CGate* m_pStepGate = nullptr;         // every step waits here
    std::atomic<int> m_nSteps{0};
    std::atomic<int> m_nBeforeStartCalls{0};

protected:
    bool OnBeforeStart() override
    {
        ++m_nBeforeStartCalls;
        return m_bAllowStart;
    }
    bool OnThreadStart() override
    {
        Record("start");
        if (m_pStartGate != nullptr)
            m_pStartGate->Wait();
        return m_bStartResult;
    }
    bool OnThreadRun() override
    {
        // Counting before the work makes the first step number 1, so an m_nFailAtStep of 0 matches
        // no step. It also means a test that sees 1 knows the step has begun, even while it is
        // held at the gate.
        const int step = ++m_nSteps;
        Record("run");
        // Linux thread names take at most 16 bytes with the terminating null, which leaves 15
        // characters.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        {
            std::lock_guard<std::mutex> lock(m_mtxEvents);
            m_strSystemName = name;
        }
        if (m_pStepGate != nullptr)
            m_pStepGate->Wait();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // False on the chosen step ends the loop; the tests then expect "failed" followed by
        // "end".
        return step != m_nFailAtStep;
    }
    void OnThreadEnd() override { Record("end"); }
    void OnThreadStopped() override { Record("stopped"); }
    void OnThreadFailed() override { Record("failed"); }

private:
    void Record(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mtxEvents);
        // Only neighbouring runs are merged, so start, run, run, run, stopped, end is kept as
        // start, run, stopped, end. Without this the list would depend on how many steps the
        // scheduler let through.
        if (event == "run" && !m_vecEvents.empty() && m_vecEvents.back() == "run")
            return;
        m_vecEvents.push_back(event);
    }

    std::mutex m_mtxEvents;
    std::vector<std::string> m_vecEvents;
    std::string m_strSystemName;
};

using Events = std::vector<std::string>;

// An upper bound rather than a delay: a wait that succeeds returns when the thread ends.
constexpr int kWaitSeconds = 10;

} // namespace

TEST(Thread, IdleAfterConstruction)
{
    CRecorder recorder;
    // With no thread started, the object counts as ended and as asked to stop, both at once.
    EXPECT_FALSE(recorder.IsRunning());
    EXPECT_TRUE(recorder.IsEnded());
    EXPECT_TRUE(recorder.IsStopRequested());
    // Never started: the wait is over at once, even with no time at all.
    EXPECT_TRUE(recorder.WaitForEnd(0));
    EXPECT_TRUE(recorder.WaitForEnd(kWaitSeconds));
    recorder.RequestStop();
    EXPECT_TRUE(recorder.IsStopRequested());
    EXPECT_TRUE(recorder.Events().empty());
}

TEST(Thread, StopRequestEndsTheLoop)
{
    CRecorder recorder;
    EXPECT_TRUE(recorder.Start());
    EXPECT_TRUE(recorder.IsRunning());
    // Three steps show that the loop repeats. The flags checked next are those of a thread in
    // mid-loop.
    ASSERT_TRUE(WaitUntil([&] { return recorder.m_nSteps.load() >= 3; }));
    EXPECT_FALSE(recorder.IsStopRequested());
    EXPECT_FALSE(recorder.IsEnded());
    recorder.RequestStop();
    EXPECT_TRUE(recorder.IsStopRequested());
    EXPECT_TRUE(recorder.WaitForEnd(kWaitSeconds));
    EXPECT_EQ(recorder.Events(), (Events{"start", "run", "stopped", "end"}));
    EXPECT_FALSE(recorder.IsRunning());
    EXPECT_TRUE(recorder.IsEnded());
}

TEST(Thread, FailedStartSkipsTheLoop)
{
    CRecorder recorder;
    recorder.m_bStartResult = false;
    // Start reports that the thread was launched. The false from OnThreadStart comes later, on the
    // new thread, and shows up only as the "failed" event.
    EXPECT_TRUE(recorder.Start());
    EXPECT_TRUE(recorder.WaitForEnd(kWaitSeconds));
    EXPECT_EQ(recorder.Events(), (Events{"start", "failed", "end"}));
    EXPECT_EQ(recorder.m_nSteps.load(), 0);
}

TEST(Thread, FailedStepEndsTheThreadAndALaterStartRunsANewOne)
{
    CRecorder recorder;
    recorder.m_nFailAtStep = 3;
    EXPECT_TRUE(recorder.Start());
    EXPECT_TRUE(recorder.WaitForEnd(kWaitSeconds));
    EXPECT_EQ(recorder.Events(), (Events{"start", "run", "failed", "end"}));
    EXPECT_EQ(recorder.m_nSteps.load(), 3);
    // A loop that ends by failure leaves the stop flag clear, which sets it apart from a requested
    // stop.
    EXPECT_FALSE(recorder.IsStopRequested());

    // A stop request on the idle object changes nothing.
    recorder.RequestStop();
    EXPECT_FALSE(recorder.IsStopRequested());

    // The thread has ended, so the plain int below can be changed without a race. Without the
    // reset the counter would go on from 3 to 4 and 5, never equal 2, and the second run would not
    // fail.
    recorder.ClearEvents();
    recorder.m_nFailAtStep = 2;
    EXPECT_TRUE(recorder.Start());
    EXPECT_TRUE(recorder.WaitForEnd(kWaitSeconds));
    EXPECT_EQ(recorder.Events(), (Events{"start", "run", "failed", "end"}));
    EXPECT_EQ(recorder.m_nSteps.load(), 2);
    EXPECT_EQ(recorder.m_nBeforeStartCalls.load(), 2);
}

TEST(Thread, StopRequestedDuringStartSkipsTheLoop)
{
    CGate startGate;
    CRecorder recorder;
    recorder.m_pStartGate = &startGate;
    EXPECT_TRUE(recorder.Start());
    // "start" is recorded before the hook waits at its gate, so once it is visible the thread is
    // inside OnThreadStart and cannot reach the loop until the gate opens.
    ASSERT_TRUE(WaitUntil([&] { return recorder.HasEvent("start"); }));
    recorder.RequestStop();
    startGate.Open();
    EXPECT_TRUE(recorder.WaitForEnd(kWaitSeconds));
    EXPECT_EQ(recorder.Events(), (Events{"start", "stopped", "end"}));
    EXPECT_EQ(recorder.m_nSteps.load(), 0);
}

TEST(Thread, WaitWithoutTimeOnARunningThreadFailsAtOnce)
{
    CGate stepGate;
    CRecorder recorder;
    recorder.m_pStepGate = &stepGate;
    EXPECT_TRUE(recorder.Start());
    // Comparing with exactly 1 is reliable because the held step keeps the counter from moving on.
    ASSERT_TRUE(WaitUntil([&] { return recorder.m_nSteps.load() == 1; }));
    // The step is held at the gate, so only a wait that returns at once can come back here.
    EXPECT_FALSE(recorder.WaitForEnd(0));
    // A negative time behaves like zero and does not mean an endless wait.
    EXPECT_FALSE(recorder.WaitForEnd(-1));
    EXPECT_TRUE(recorder.IsRunning());
    recorder.RequestStop();
    stepGate.Open();
    EXPECT_TRUE(recorder.WaitForEnd(kWaitSeconds));
    EXPECT_EQ(recorder.Events(), (Events{"start", "run", "stopped", "end"}));
}

TEST(Thread, StartWhileRunningChangesNothing)
{
    CGate stepGate;
    CRecorder recorder;
    recorder.m_pStepGate = &stepGate;
    EXPECT_TRUE(recorder.Start());
    ASSERT_TRUE(WaitUntil([&] { return recorder.m_nSteps.load() == 1; }));
    // The held step keeps the thread alive with the request pending, which is the state the second
    // start has to meet.
    recorder.RequestStop();
    // A second start neither asks OnBeforeStart nor clears the pending stop request.
    EXPECT_TRUE(recorder.Start());
    EXPECT_EQ(recorder.m_nBeforeStartCalls.load(), 1);
    EXPECT_TRUE(recorder.IsStopRequested());
    stepGate.Open();
    EXPECT_TRUE(recorder.WaitForEnd(kWaitSeconds));
    EXPECT_EQ(recorder.Events(), (Events{"start", "run", "stopped", "end"}));
}

TEST(Thread, RefusedStartLeavesTheObjectIdle)
{
    CRecorder recorder;
    recorder.m_bAllowStart = false;
    // True comes back even though OnBeforeStart refused, so callers must ask IsRunning to learn
    // whether a thread exists.
    EXPECT_TRUE(recorder.Start());
    EXPECT_FALSE(recorder.IsRunning());
    EXPECT_TRUE(recorder.IsEnded());
    EXPECT_TRUE(recorder.IsStopRequested());
    EXPECT_TRUE(recorder.WaitForEnd(0));
    EXPECT_EQ(recorder.m_nBeforeStartCalls.load(), 1);
    EXPECT_TRUE(recorder.Events().empty());
}

TEST(Thread, NameReachesTheSystemCutTo15Characters)
{
    CRecorder recorder;
    EXPECT_TRUE(recorder.Start("NewSol-worker-10.0.0.1"));
    // The object keeps all 22 characters; only the system's copy is cut, to "NewSol-worker-1".
    EXPECT_EQ(recorder.GetThreadName(), "NewSol-worker-10.0.0.1");
    // The name is read by the first step on the thread itself, so it may not be there yet when
    // Start returns.
    EXPECT_TRUE(WaitUntil([&] { return recorder.SystemName() == "NewSol-worker-1"; }))
        << recorder.SystemName();
    recorder.RequestStop();
    EXPECT_TRUE(recorder.WaitForEnd(kWaitSeconds));
}

namespace {

// What a thread leaves behind for the test after its object is gone.
struct CTrace {
    std::atomic<bool> m_bSawStop{false};
    std::atomic<bool> m_bEndFinished{false};
    CGate m_release;
};

// A thread that takes until it is released to wind down after a stop request. waitSeconds is
// how long its destructor waits before joining.
class CSlowStopper : public CThread {
public:
    CSlowStopper(std::shared_ptr<CTrace> trace, int waitSeconds)
        : m_pTrace(std::move(trace)), m_nWaitSeconds(waitSeconds)
    {
    }
    // With a wait of 0 the timed part is over at once and the join alone has to cover the
    // wind-down.
    ~CSlowStopper() override { StopThread(m_nWaitSeconds); }
    bool Start() { return StartThread("slow-stopper"); }

protected:
    bool OnThreadRun() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    void OnThreadStopped() override
    {
        // Winding down takes until the test releases it.
        m_pTrace->m_bSawStop = true;
        m_pTrace->m_release.Wait();
    }
    void OnThreadEnd() override
    {
        // Touches the object, so ending after it was freed would show under the sanitizer.
        m_nEndCalls++;
        m_pTrace->m_bEndFinished = true;
    }

private:
    std::shared_ptr<CTrace> m_pTrace;
    int m_nWaitSeconds;
    int m_nEndCalls = 0;
};

} // namespace

TEST(Thread, DestructorJoinsAThreadThatOutlastsTheWait)
{
    // Shared by the test, the thread object and the releaser, so the flags and the gate can still
    // be read after the object is destroyed.
    auto trace = std::make_shared<CTrace>();
    auto stopper = std::make_unique<CSlowStopper>(trace, 0);
    stopper->Start();
    // Release the thread only once the destructor has asked it to stop and given up waiting.
    std::thread releaser([trace] {
        if (WaitUntil([&] { return trace->m_bSawStop.load(); }, 10000)) {
            // Gives the destructor time to get from its stop request past the zero wait and into
            // the join.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Opened even if no stop was seen, so a failure shows in the checks below and not as a
        // thread held until the gate times out.
        trace->m_release.Open();
    });
    // The destructor blocks this thread, which is why the gate has to be opened from another one.
    stopper.reset();
    // The destructor came back only after the thread's last hook had finished.
    EXPECT_TRUE(trace->m_bSawStop.load());
    EXPECT_TRUE(trace->m_bEndFinished.load());
    releaser.join();
}

TEST(Thread, DestructorWaitsForAThreadAboutToEnd)
{
    auto trace = std::make_shared<CTrace>();
    // The same scene with the regular wait: the thread is released as soon as it saw the stop, so
    // it can end while the destructor is still waiting.
    auto stopper = std::make_unique<CSlowStopper>(trace, CThread::kDestructorWaitSeconds);
    stopper->Start();
    std::thread releaser([trace] {
        WaitUntil([&] { return trace->m_bSawStop.load(); }, 10000);
        trace->m_release.Open();
    });
    stopper.reset();
    EXPECT_TRUE(trace->m_bEndFinished.load());
    releaser.join();
}

TEST(Thread, WaitReportsAThreadThatEndsDuringTheWait)
{
    auto trace = std::make_shared<CTrace>();
    CSlowStopper stopper(trace, CThread::kDestructorWaitSeconds);
    stopper.Start();
    stopper.RequestStop();
    // This assertion must stay ahead of the releaser: returning early with a joinable std::thread
    // would terminate the whole test program.
    ASSERT_TRUE(WaitUntil([&] { return trace->m_bSawStop.load(); }));
    std::thread releaser([trace] {
        // The pause lets WaitForEnd begin while the thread is still held, so the end falls inside
        // the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        trace->m_release.Open();
    });
    EXPECT_TRUE(stopper.WaitForEnd(kWaitSeconds));
    EXPECT_TRUE(trace->m_bEndFinished.load());
    releaser.join();
}
