#include "app/worker_run.h"

#include <utility>

CWorkerRun::CWorkerRun(std::string name, std::function<void()> job, std::function<void()> cancel,
                       std::function<void()> finished)
    : m_strWorkerName(std::move(name)), m_fnJob(std::move(job)), m_fnCancel(std::move(cancel)),
      m_fnFinished(std::move(finished))
{
}

CWorkerRun::~CWorkerRun()
{
    Cancel();
    Join();
}

void CWorkerRun::Start()
{
    if (!m_bStarted.exchange(true))
        StartThread(m_strWorkerName);
}

void CWorkerRun::Cancel()
{
    // Not the thread's stop flag: a job cancelled before its thread got going must still run,
    // so that it reports how it ended (its steps skipped, its summary logged).
    if (m_fnCancel)
        m_fnCancel();
}

void CWorkerRun::Join()
{
    // The job never polls the stop flag; this waits for it to return, however long its
    // exchanges' own time-outs take.
    while (IsRunning() && !WaitForEnd(kDestructorWaitSeconds)) {
    }
    StopThread(0);
}

bool CWorkerRun::OnThreadRun()
{
    if (m_fnJob)
        m_fnJob();
    m_bFinished.store(true);
    // Whoever this tells may join at once: it only waits for the lines below.
    if (m_fnFinished)
        m_fnFinished();
    m_bStopRequested.store(true); // one pass: the loop ends as a stop
    return true;
}
