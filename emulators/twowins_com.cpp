#include "emulators/twowins_com.h"

#include "config/format.h"
#include "emulators/client_exchange.h"

namespace {

constexpr const char* kTwowinsTemplate =
    "@size=0081@qt=emergency@hnum=1@ip=10.4.1.2@id=emergency@emergencydata=%d###";
// Where the two last digits of the size field sit ("81" of "@size=0081").
constexpr size_t kSizeDigitsOffset = 8;

} // namespace

std::string BuildTwowinsMessage(uint16_t camera)
{
    std::string message = FormatString(kTwowinsTemplate, static_cast<int>(camera));
    // The length never changes by this: the text is always 74 to 78 bytes.
    const std::string length = FormatString("%02d", static_cast<int>(message.size()));
    message.replace(kSizeDigitsOffset, 2, length, 0, 2);
    return message;
}

bool CBrannic_TwowinsCom::SendEvent(const std::string& host, uint16_t port, uint16_t camera)
{
    CSocketHandle socketHandle = ConnectToVms(*this, host, port);
    if (!socketHandle.IsValid())
        return false;
    const std::string message = BuildTwowinsMessage(camera);
    if (!SendToVms(*this, socketHandle.Get(), message))
        return false;
    Log(FormatString("SENT: %s", message.c_str()));
    return true;
}
