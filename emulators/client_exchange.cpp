#include "emulators/client_exchange.h"

#include "config/format.h"
#include "emulators/emulator_base.h"
#include "net/tcp_client.h"

CSocketHandle ConnectToVms(CBrannicBase& emulator, const std::string& host, uint16_t port)
{
    CSocketHandle socketHandle(TcpConnect(host, port));
    if (!socketHandle.IsValid())
        emulator.Log(FormatString("Connecting to [%s:%d] failed..", host.c_str(),
                                  static_cast<int>(port)));
    return socketHandle;
}

bool SendToVms(CBrannicBase& emulator, int hSocket, const std::string& bytes)
{
    const int sent = TcpSendAll(hSocket, bytes.data(), static_cast<int>(bytes.size()),
                                kEventSendTimeoutMs);
    if (sent <= 0) {
        emulator.Log("Sending an event packet failed..");
        return false;
    }
    return true;
}
