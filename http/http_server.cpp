#include "http/http_server.h"

#include <utility>

CBrannic_HttpServer::CBrannic_HttpServer(std::shared_ptr<CMainWindowHandle> hMainWnd)
    : CBrannicBase(nullptr), m_hMainWnd(std::move(hMainWnd))
{
}

CBrannic_HttpServer::~CBrannic_HttpServer()
{
    // The thread reads the clip table and the lock: it must be gone before they are.
    StopThread();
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
    CLockGuard guard(m_lock);
    m_audioClips.swap(clips);
}

void CBrannic_HttpServer::SetResponseCode(int responseCode)
{
    CLockGuard guard(m_lock);
    m_nResponseCode = responseCode;
}

int CBrannic_HttpServer::GetResponseCode()
{
    CLockGuard guard(m_lock);
    return m_nResponseCode;
}

std::string CBrannic_HttpServer::FindAudioClipName(int clipNo)
{
    CLockGuard guard(m_lock);
    for (const AudioClipEntry& clip : m_audioClips) {
        if (clip.nClipNo == clipNo)
            return clip.strName;
    }
    return "unknown clip";
}
