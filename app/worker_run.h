#pragma once
// CWorkerRun: one job on a thread of its own, built on the core's CThread, for the window's
// long runs (a repeat, a scenario). The job runs once; cancelling is the job's own business
// (the function given for it), so the thread is only ever joined after the job has returned.
// No GUI here.

#include <atomic>
#include <functional>
#include <string>

#include "emulators/thread.h"

class CWorkerRun : public CThread {
public:
    // job runs on the worker; cancel asks it to end early (any thread; may be empty); finished
    // runs on the worker as its last act, once IsFinished is true (may be empty).
    CWorkerRun(std::string name, std::function<void()> job, std::function<void()> cancel,
               std::function<void()> finished);
    ~CWorkerRun() override;

    // Starts the worker. Controlling thread, once.
    void Start();
    // Asks the job to end early; never waits. Any thread.
    void Cancel();
    // Waits for the job to return and joins the thread. Controlling thread.
    void Join();
    // Whether the job has returned. Any thread.
    bool IsFinished() const { return m_bFinished.load(); }

protected:
    bool OnThreadRun() override;

private:
    const std::string m_strWorkerName;
    std::function<void()> m_fnJob;
    std::function<void()> m_fnCancel;
    std::function<void()> m_fnFinished;
    std::atomic<bool> m_bFinished{false};
    std::atomic<bool> m_bStarted{false};
};
