/*
 * Sends the camera text as one LF-ended line over a connection opened for it. The same string is
 * sent and logged, so the log entry carries the LF too.
 */
#include "emulators/newkorea.h"

#include "emulators/client_exchange.h"

namespace {

// What ends the camera text on the wire.
constexpr char kLineEnd = '\n';

} // namespace

bool CBrannic_Newkorea::SendEvent(const std::string& host, uint16_t port, const std::string& camera)
{
    const std::string line = camera + kLineEnd;
    CSocketHandle socketHandle = ConnectToVms(*this, host, port);
    if (!socketHandle.IsValid())
        return false;
    if (!SendToVms(*this, socketHandle.Get(), line))
        return false;
    Log("SENT: " + line);
    return true;
}
