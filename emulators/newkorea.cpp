#include "emulators/newkorea.h"

#include "emulators/client_exchange.h"

bool CBrannic_Newkorea::SendEvent(const std::string& host, uint16_t port, const std::string& line)
{
    CSocketHandle socketHandle = ConnectToVms(*this, host, port);
    if (!socketHandle.IsValid())
        return false;
    if (!SendToVms(*this, socketHandle.Get(), line))
        return false;
    Log("SENT: " + line);
    return true;
}
