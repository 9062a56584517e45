#include "emulators/thread.h"

#include <chrono>
#include <pthread.h>
#include <system_error>

CThread::CThread() = default;

CThread::~CThread()
{
    StopThread();
}

void CThread::RequestStop()
{
    if (m_bRunning.load())
        m_bStopRequested.store(true);
}

bool CThread::WaitForEnd(int seconds)
{
    if (!m_bRunning.load())
        return true;
    if (seconds <= 0)
        return false;
    std::unique_lock<std::mutex> lock(m_mtxEnd);
    // The predicate is checked once more when the time is up, so a thread that ended during the
    // last moment of the wait counts as ended.
    return m_cvEnd.wait_for(lock, std::chrono::seconds(seconds),
                                   [this] { return m_bEnded.load() && !m_bRunning.load(); });
}

void CThread::SetThreadName(const std::string& name)
{
    m_strName = name;
    if (!m_hThread.joinable() || name.empty())
        return;
    // The system keeps 15 characters and a NUL.
    pthread_setname_np(m_hThread.native_handle(), name.substr(0, 15).c_str());
}

bool CThread::StartThread(const std::string& name)
{
    if (m_bRunning.load())
        return true;
    if (!OnBeforeStart())
        return true;
    JoinFinished(); // an earlier thread has ended; collect it before starting the next

    m_bEnded.store(false);
    m_bStopRequested.store(false);
    // Published before the thread exists, so a thread that ends at once leaves no stale state.
    m_bRunning.store(true);
    try {
        m_hThread = std::thread(&CThread::ThreadProc, this);
    } catch (const std::system_error&) {
        m_bRunning.store(false);
        m_bStopRequested.store(true);
        m_bEnded.store(true);
        return true;
    }
    SetThreadName(name);
    return true;
}

void CThread::StopThread(int waitSeconds)
{
    RequestStop();
    WaitForEnd(waitSeconds);
    // Whatever the wait said, the object must outlive its thread.
    if (m_hThread.joinable() && m_hThread.get_id() != std::this_thread::get_id())
        m_hThread.join();
}

void CThread::JoinFinished()
{
    if (m_hThread.joinable() && m_hThread.get_id() != std::this_thread::get_id())
        m_hThread.join();
}

void CThread::ThreadProc(CThread* self)
{
    if (!self->OnThreadStart()) {
        self->OnThreadFailed();
    } else if (self->m_bStopRequested.load()) {
        self->OnThreadStopped();
    } else {
        for (;;) {
            if (!self->OnThreadRun()) {
                self->OnThreadFailed();
                break;
            }
            if (self->m_bStopRequested.load()) {
                self->OnThreadStopped();
                break;
            }
        }
    }
    self->OnThreadEnd();

    std::lock_guard<std::mutex> lock(self->m_mtxEnd);
    self->m_bEnded.store(true);
    self->m_bRunning.store(false);
    self->m_cvEnd.notify_all();
}
