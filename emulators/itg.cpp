/*
 * Sends a camera number as bare decimal text over a connection of its own; 7 goes out as the
 * single character "7", without padding or terminator.
 */
#include "emulators/itg.h"

#include "config/format.h"
#include "emulators/client_exchange.h"

bool CBrannic_ITG::SendEvent(const std::string& host, uint16_t port, uint16_t camera)
{
    CSocketHandle socketHandle = ConnectToVms(*this, host, port);
    if (!socketHandle.IsValid())
        return false;
    const std::string message = FormatString("%d", static_cast<int>(camera));
    if (!SendToVms(*this, socketHandle.Get(), message))
        return false;
    Log(FormatString("SENT: %s", message.c_str()));
    return true;
}
