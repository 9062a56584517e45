#include "net/send_hook.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/byte_stream.h"
#include "net/net_tap.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"

namespace {

thread_local CSendHook* t_pSendHook = nullptr;

} // namespace

void SetThreadSendHook(CSendHook* pHook)
{
    t_pSendHook = pHook;
}

CSendHook* ThreadSendHook()
{
    return t_pSendHook;
}

int TcpSendMessage(int hSocket, const std::string& bytes, ESendRole role, int timeoutMs)
{
    if (t_pSendHook != nullptr)
        return t_pSendHook->SendMessage(hSocket, bytes, role, timeoutMs);
    return TcpSendAll(hSocket, bytes.data(), static_cast<int>(bytes.size()), timeoutMs);
}

int CSendHook::SendStreamMessage(CByteStream& stream, int, const std::string& bytes, ESendRole,
                                 int timeoutMs)
{
    return StreamSendAll(stream, bytes.data(), static_cast<int>(bytes.size()), timeoutMs);
}

int StreamSendMessage(CByteStream& stream, int hSocket, const std::string& bytes, ESendRole role,
                      int timeoutMs)
{
    if (t_pSendHook != nullptr)
        return t_pSendHook->SendStreamMessage(stream, hSocket, bytes, role, timeoutMs);
    return StreamSendAll(stream, bytes.data(), static_cast<int>(bytes.size()), timeoutMs);
}

bool EndConnectionInPlace(int hSocket, bool reset)
{
    if (hSocket < 0)
        return false;
    // The stand-in keeps the number taken, so no other thread's new socket can get it while the
    // owner still holds it.
    CSocketHandle standIn(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!standIn.IsValid())
        return false;
    if (reset) {
        // A zero linger time makes the close abort the connection with a reset.
        const linger abort{1, 0};
        if (::setsockopt(hSocket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort) != 0)
            return false;
    }
    NetTapClosing(hSocket, reset);
    // dup3 closes the connected socket (its last descriptor) and puts the stand-in in its place.
    if (::dup3(standIn.Get(), hSocket, O_CLOEXEC) < 0)
        return false;
    return true;
}
