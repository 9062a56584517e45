#include "net/net_tap.h"

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace {

// The fast path reads only the flag, then the pointer. A tap that was installed is kept alive
// until the process ends (g_vecRetiredTaps), so a hook still running in one that was just
// removed never touches freed memory; a removed capture keeps only its closed shell.
std::atomic<bool> g_bTapInstalled{false};
std::atomic<CNetTap*> g_pTap{nullptr};
std::mutex g_mtxTaps; // guards g_vecRetiredTaps
std::vector<std::shared_ptr<CNetTap>> g_vecRetiredTaps;

thread_local std::string t_strNextComment;
// The comment for the next packet of any thread; the flag spares the lock while none waits.
std::atomic<bool> g_bAnyThreadComment{false};
std::mutex g_mtxAnyThreadComment;
std::string g_strAnyThreadComment;

CNetTap* CurrentTap()
{
    return g_pTap.load(std::memory_order_acquire);
}

// The current tap with this thread's pending comment already handed to it for the socket.
CNetTap* TapFor(int hSocket)
{
    CNetTap* pTap = CurrentTap();
    if (pTap == nullptr)
        return pTap;
    if (g_bAnyThreadComment.load(std::memory_order_relaxed)) {
        std::string comment;
        {
            std::lock_guard<std::mutex> guard(g_mtxAnyThreadComment);
            comment.swap(g_strAnyThreadComment);
            g_bAnyThreadComment.store(false, std::memory_order_relaxed);
        }
        if (!comment.empty())
            pTap->OnComment(hSocket, comment);
    }
    if (!t_strNextComment.empty()) {
        pTap->OnComment(hSocket, t_strNextComment);
        t_strNextComment.clear();
    }
    return pTap;
}

TapEndpoint EndpointOf(const sockaddr_in& address)
{
    TapEndpoint endpoint;
    endpoint.nAddress = ntohl(address.sin_addr.s_addr);
    endpoint.nPort = ntohs(address.sin_port);
    return endpoint;
}

} // namespace

void InstallNetTap(std::shared_ptr<CNetTap> pTap)
{
    std::lock_guard<std::mutex> guard(g_mtxTaps);
    CNetTap* pRaw = pTap.get();
    if (pTap != nullptr && std::find(g_vecRetiredTaps.begin(), g_vecRetiredTaps.end(), pTap) ==
                               g_vecRetiredTaps.end())
        g_vecRetiredTaps.push_back(std::move(pTap));
    g_pTap.store(pRaw, std::memory_order_release);
    g_bTapInstalled.store(pRaw != nullptr, std::memory_order_relaxed);
}

bool IsNetTapInstalled()
{
    return g_bTapInstalled.load(std::memory_order_relaxed);
}

void NetTapOpened(int hSocket, bool outgoing)
{
    if (!IsNetTapInstalled() || hSocket < 0)
        return;
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(hSocket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(hSocket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        local.sin_family != AF_INET || peer.sin_family != AF_INET)
        return; // not an IPv4 TCP connection: nothing a capture could show
    if (CNetTap* const pTap = TapFor(hSocket))
        pTap->OnOpened(hSocket, EndpointOf(local), EndpointOf(peer), outgoing);
}

void NetTapBytes(int hSocket, bool sent, const void* data, size_t length)
{
    if (!IsNetTapInstalled() || length == 0)
        return;
    if (CNetTap* const pTap = TapFor(hSocket))
        pTap->OnBytes(hSocket, sent, data, length);
}

void NetTapPeerClosed(int hSocket, bool reset)
{
    if (!IsNetTapInstalled())
        return;
    if (CNetTap* const pTap = CurrentTap())
        pTap->OnPeerClosed(hSocket, reset);
}

void NetTapClosing(int hSocket, bool reset)
{
    if (!IsNetTapInstalled() || hSocket < 0)
        return;
    if (CNetTap* const pTap = CurrentTap())
        pTap->OnClosing(hSocket, reset);
}

void NetTapSocketError(int hSocket, int error)
{
    if (!IsNetTapInstalled())
        return;
    // The caller goes on to read errno for its own failure handling.
    const int saved = errno;
    if (error == ECONNRESET || error == EPIPE || error == ECONNABORTED)
        NetTapPeerClosed(hSocket, true);
    errno = saved;
}

void NetTapComment(int hSocket, const std::string& text)
{
    if (!IsNetTapInstalled() || text.empty())
        return;
    if (CNetTap* const pTap = CurrentTap())
        pTap->OnComment(hSocket, text);
}

void NetTapCommentNext(const std::string& text)
{
    if (!IsNetTapInstalled())
        return;
    t_strNextComment = text;
}

void NetTapCommentNextAnyThread(const std::string& text)
{
    if (!IsNetTapInstalled())
        return;
    std::lock_guard<std::mutex> guard(g_mtxAnyThreadComment);
    g_strAnyThreadComment = text;
    g_bAnyThreadComment.store(!text.empty(), std::memory_order_relaxed);
}
