// "send idm|itg|twowins|newkorea|hitek": raises one alarm of a TCP vendor bell, as the window's
// event button does, and prints the emulator's log lines.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_registry.h"
#include "cli/console_log.h"
#include "cli/options.h"
#include "emulators/hitek.h"
#include "emulators/idm_networks.h"
#include "emulators/itg.h"
#include "emulators/newkorea.h"
#include "emulators/twowins_com.h"

namespace {

// Every 16-bit value is accepted as a port: the connect itself refuses 0 and 65535 and the
// emulator reports that as a failed connection, exactly as the window does.
constexpr long long kMaxPort = 65535;
constexpr long long kMaxCamera = 65535;

// The options every send takes, validated and converted for the core.
struct SendTarget {
    std::string strHost; // CP949
    uint16_t nPort = 0;
    CCliOptions options;
};

// Parses --host, --port and --camera (all required). Returns 0 when parsed, otherwise the
// usage error's exit code (the message is already on standard error).
int ParseSendOptions(const char* kind, const std::vector<std::string>& args, SendTarget& target)
{
    if (!target.options.Parse(args, {"host", "port", "camera"}))
        return UsageError(std::string("send ") + kind + ": " + target.options.Error());
    for (const char* name : {"host", "port", "camera"}) {
        if (!target.options.Has(name))
            return UsageError(std::string("send ") + kind + ": --" + name + " is required");
    }
    long long port = 0;
    if (!target.options.GetNumber("port", 0, kMaxPort, 0, port))
        return UsageError(std::string("send ") + kind + ": " + target.options.Error());
    target.nPort = static_cast<uint16_t>(port);
    target.strHost = target.options.GetAnsi("host");
    return 0;
}

// The camera as a 16-bit number for the vendors that send it as a number.
int ParseCameraNumber(const char* kind, SendTarget& target, uint16_t& camera)
{
    long long value = 0;
    if (!target.options.GetNumber("camera", 0, kMaxCamera, 0, value))
        return UsageError(std::string("send ") + kind + ": " + target.options.Error());
    camera = static_cast<uint16_t>(value);
    return 0;
}

int ExitCodeOf(bool sent)
{
    return sent ? 0 : 1;
}

int RunSendIdm(const std::vector<std::string>& args)
{
    SendTarget target;
    uint16_t camera = 0;
    if (const int error = ParseSendOptions("idm", args, target); error != 0)
        return error;
    if (const int error = ParseCameraNumber("idm", target, camera); error != 0)
        return error;
    CConsoleLog log;
    CBrannic_IDMNetworks emulator(&log);
    return ExitCodeOf(emulator.SendEvent(target.strHost, target.nPort, camera));
}

int RunSendItg(const std::vector<std::string>& args)
{
    SendTarget target;
    uint16_t camera = 0;
    if (const int error = ParseSendOptions("itg", args, target); error != 0)
        return error;
    if (const int error = ParseCameraNumber("itg", target, camera); error != 0)
        return error;
    CConsoleLog log;
    CBrannic_ITG emulator(&log);
    return ExitCodeOf(emulator.SendEvent(target.strHost, target.nPort, camera));
}

int RunSendTwowins(const std::vector<std::string>& args)
{
    SendTarget target;
    uint16_t camera = 0;
    if (const int error = ParseSendOptions("twowins", args, target); error != 0)
        return error;
    if (const int error = ParseCameraNumber("twowins", target, camera); error != 0)
        return error;
    CConsoleLog log;
    CBrannic_TwowinsCom emulator(&log);
    return ExitCodeOf(emulator.SendEvent(target.strHost, target.nPort, camera));
}

int RunSendNewkorea(const std::vector<std::string>& args)
{
    SendTarget target;
    if (const int error = ParseSendOptions("newkorea", args, target); error != 0)
        return error;
    CConsoleLog log;
    CBrannic_Newkorea emulator(&log);
    return ExitCodeOf(emulator.SendEvent(target.strHost, target.nPort, target.options.GetAnsi("camera")));
}

int RunSendHitek(const std::vector<std::string>& args)
{
    SendTarget target;
    if (const int error = ParseSendOptions("hitek", args, target); error != 0)
        return error;
    CConsoleLog log;
    CBrannic_Hitek emulator(&log);
    return ExitCodeOf(emulator.SendEvent(target.strHost, target.nPort,
                                         target.options.GetAnsi("camera")));
}

const CCommandRegistration kSendIdm(
    "send idm", "send idm      --host H --port P --camera N     (N: 0..65535)", RunSendIdm);
const CCommandRegistration kSendItg(
    "send itg", "send itg      --host H --port P --camera N     (N: 0..65535)", RunSendItg);
const CCommandRegistration kSendTwowins(
    "send twowins", "send twowins  --host H --port P --camera N     (N: 0..65535)", RunSendTwowins);
const CCommandRegistration kSendNewkorea(
    "send newkorea", "send newkorea --host H --port P --camera TEXT  (sent as TEXT and a line feed)",
    RunSendNewkorea);
const CCommandRegistration kSendHitek(
    "send hitek", "send hitek    --host H --port P --camera TEXT  (bell number, e.g. 010101)",
    RunSendHitek);

} // namespace
