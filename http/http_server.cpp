#include "http/http_server.h"

#include <utility>

#include "emulators/frame_fault.h"
#include "http/http_connection.h"

CBrannic_HttpServer::CBrannic_HttpServer(std::shared_ptr<CMainWindowHandle> hMainWnd)
    : CBrannicBase(nullptr), m_hMainWnd(std::move(hMainWnd))
{
}

CBrannic_HttpServer::~CBrannic_HttpServer()
{
    // The thread reads the clip table and the lock: it must be gone before they are.
    StopThread();
}

bool CBrannic_HttpServer::Start()
{
    {
        std::lock_guard<std::mutex> guard(m_mtxListen);
        m_bThreadEnded = false;
    }
    return CBrannicBase::Start();
}

void CBrannic_HttpServer::RequestStop()
{
    CThread::RequestStop();
    m_hWake.Signal();
    // Whoever waits on the journal for a request gets to see that none will come.
    m_journal.Notify();
}

bool CBrannic_HttpServer::WaitForListening(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mtxListen);
    m_cvListenChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return m_nListenPort.load() != 0 || m_bThreadEnded; });
    return m_nListenPort.load() != 0;
}

void CBrannic_HttpServer::NotifyListenState(bool ended)
{
    {
        // Taken even when only the port changed, so a waiter between its check and its wait
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> guard(m_mtxListen);
        if (ended)
            m_bThreadEnded = true;
    }
    m_cvListenChanged.notify_all();
}

void CBrannic_HttpServer::OnThreadEnd()
{
    m_vecConnections.clear();
    NotifyListenState(true);
}

void CBrannic_HttpServer::Log(const std::string& message)
{
    const std::shared_ptr<CMainWindowHandle> window = m_hMainWnd;
    if (!window || !window->IsWindow())
        return;
    // A failed post frees the line on the window's side of the call.
    window->PostLogLine(std::make_unique<std::string>(MakeLogLine(message)));
}

void CBrannic_HttpServer::SetAudioClips(std::vector<AudioClipEntry> clips)
{
    CLockGuard guard(m_mtxAnswer);
    m_vecAudioClips.swap(clips);
}

void CBrannic_HttpServer::SetResponseCode(int responseCode)
{
    CLockGuard guard(m_mtxAnswer);
    m_nResponseCode = responseCode;
}

void CBrannic_HttpServer::SetAnswerFaultHook(std::shared_ptr<const CFrameFaultHook> pHook)
{
    CLockGuard guard(m_mtxAnswer);
    m_pAnswerFaultHook = std::move(pHook);
}

int CBrannic_HttpServer::GetResponseCode()
{
    CLockGuard guard(m_mtxAnswer);
    return m_nResponseCode;
}

std::string CBrannic_HttpServer::FindAudioClipName(int clipNo)
{
    CLockGuard guard(m_mtxAnswer);
    for (const AudioClipEntry& clip : m_vecAudioClips) {
        if (clip.nClipNo == clipNo)
            return clip.strName;
    }
    return "unknown clip";
}
