// kestrune-cli newsol: plays the NewSol bell (a TCP server) until "quit", end of input or a
// stop signal. Every line of standard input holding a camera number raises an event.

#include <CLI/App.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/capture_option.h"
#include "cli/command_registry.h"
#include "cli/console_log.h"
#include "cli/input_lines.h"
#include "cli/options.h"
#include "cli/terminal_output.h"
#include "config/format.h"
#include "config/white_space.h"
#include "emulators/newsol_control.h"
#include "emulators/newsol_range.h"
#include "emulators/log_target.h"
#include "emulators/newsol_server.h"
#include "faults/newsol_fault.h"
#include "net/descriptor_limit.h"

namespace {

// Reads "PORT:CAMERA" into port and camera; false when line is not of that form.
bool ParsePortCamera(const std::string& line, uint16_t& port, int32_t& camera)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    long long portValue = 0;
    long long cameraValue = 0;
    if (!ParseInteger(TrimWhiteSpace(line.substr(0, colon)), 0, 65535, portValue) ||
        !ParseInteger(TrimWhiteSpace(line.substr(colon + 1)), std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max(), cameraValue))
        return false;
    port = static_cast<uint16_t>(portValue);
    camera = static_cast<int32_t>(cameraValue);
    return true;
}

// The bell retries a taken port quietly, as the real one does; a person at a terminal still
// needs to hear why nothing listens. Watches the bells from its own thread until each listens or
// has been named once on standard error; stopped and joined by its destructor, which must run
// before the bells stop.
class CBusyPortNotice {
public:
    explicit CBusyPortNotice(const CNewSolRange& bells)
        : m_bells(bells), m_hThread([this] { Watch(); }) {}
    ~CBusyPortNotice()
    {
        {
            std::lock_guard<std::mutex> guard(m_mtxStop);
            m_bStop = true;
        }
        m_cvStop.notify_all();
        m_hThread.join();
    }
    CBusyPortNotice(const CBusyPortNotice&) = delete;
    CBusyPortNotice& operator=(const CBusyPortNotice&) = delete;

private:
    void Watch()
    {
        const std::string every = kNewSolListenRetryMs == 1000
                                      ? std::string("every second")
                                      : "every " + std::to_string(kNewSolListenRetryMs) + " ms";
        std::vector<bool> settled(m_bells.Count(), false);
        size_t left = settled.size();
        std::unique_lock<std::mutex> lock(m_mtxStop);
        while (left > 0 && !m_bStop) {
            for (size_t i = 0; i < settled.size(); ++i) {
                const CBrannic_NewSol* pBell = m_bells.Server(i);
                if (settled[i] || pBell == nullptr)
                    continue;
                if (pBell->IsRetryingListen())
                    std::fprintf(stderr, "kestrune-cli: newsol: port %u is in use; retrying %s until "
                                         "it is free (quit to stop)\n",
                                 static_cast<unsigned>(pBell->m_nPort), every.c_str());
                if (pBell->IsRetryingListen() || pBell->ListenPort() != 0) {
                    settled[i] = true;
                    --left;
                }
            }
            m_cvStop.wait_for(lock, std::chrono::milliseconds(kNewSolListenRetryMs),
                              [this] { return m_bStop; });
        }
    }

    const CNewSolRange& m_bells;
    std::mutex m_mtxStop;            // guards m_bStop
    std::condition_variable m_cvStop;
    bool m_bStop = false;
    std::thread m_hThread;
};

// Gives every bell of the range the plan's faults (null: none).
void ArmFaults(const CNewSolRange& bells, const std::shared_ptr<CFaultPlan>& plan)
{
    std::shared_ptr<const CFrameFaultHook> hook;
    if (plan)
        hook = std::make_shared<CNewsolFrameFaults>(plan);
    for (size_t i = 0; i < bells.Count(); ++i) {
        if (CBrannic_NewSol* pBell = bells.Server(i))
            pBell->SetFrameFaultHook(hook);
    }
}

// "fault FAULT..." or "fault off" typed while the bells run: the faults of the frames not yet
// begun. A bad fault text changes nothing.
void TypedFault(const CNewSolRange& bells, const std::string& faultTexts, const FaultArguments& given,
                CConsoleLog& log)
{
    std::shared_ptr<CFaultPlan> plan;
    std::string error;
    if (!ReadTypedFault(faultTexts, given, EFaultFront::NewsolServer, plan, error)) {
        PrintErrorLine("newsol: fault '" + faultTexts + "': " + error + "; nothing changed");
        return;
    }
    ArmFaults(bells, plan);
    log.AddLine(FaultArmedLine(plan.get()));
}

int RunNewSol(const PortRange& ports, const FaultArguments& faultArguments,
              const std::shared_ptr<CFaultPlan>& plan)
{
    CConsoleLog log;
    if (plan && !plan->Selection().bSeedGiven)
        log.AddLine(FaultSeedLine(*plan));
    InstallStopSignals();
    // Every bell's listener and every VMS connection hold descriptors: allow as many as the
    // system lets us.
    RaiseDescriptorLimit();
    CNewSolRange bells;
    bells.Start(ports.nFirst, ports.nCount, &log);
    ArmFaults(bells, plan);
    // Declared after the bells, so it ends before they stop (their destructor stops them).
    CBusyPortNotice busyPortNotice(bells);

    std::string line;
    while (ReadInputLine(line)) {
        const std::string command = TrimWhiteSpace(line);
        if (command.empty())
            continue;
        if (command == "quit")
            break;
        if (command.rfind("fault ", 0) == 0 || command == "fault") {
            TypedFault(bells, TrimWhiteSpace(command.substr(5)), faultArguments, log);
            continue;
        }
        uint16_t port = 0;
        int32_t portCamera = 0;
        if (ParsePortCamera(command, port, portCamera)) {
            if (!bells.RaiseOn(port, portCamera))
                PrintErrorLine("newsol: no bell listens on port " + std::to_string(port) + "; '" + command +
                               "' ignored");
            continue;
        }
        long long camera = 0;
        if (!ParseInteger(command, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max(), camera)) {
            PrintErrorLine("newsol: '" + command +
                           "' is not a camera number (a whole number from -2147483648 to 2147483647) or quit; "
                           "ignored");
            continue;
        }
        bells.RaiseAll(static_cast<int32_t>(camera));
    }
    return 0;
}

CommandRun SetupNewSol(CCliCommand& command)
{
    auto ports = std::make_shared<PortRange>();
    ports->nFirst = kNewSolDefaultPort;
    AddPortRangeOption(command.App(), *ports,
                       "Port to listen on, 0 for any free one, or FIRST-LAST for one bell per port")
        ->default_str(std::to_string(kNewSolDefaultPort));
    auto faults = std::make_shared<FaultArguments>();
    AddFaultOptions(command.App(), *faults, "each event frame pushed to a client");
    command.App().footer("Type a camera number and Enter to send an alarm frame to every VMS "
                         "client of every bell, or PORT:CAMERA for the bell on PORT only; "
                         "fault FAULT... or fault off changes the faults of the frames not yet "
                         "begun; quit, end of input, Ctrl-C or SIGTERM stop the server.");
    const CCliCommand* pCommand = &command;
    return WithCapture(command, [ports, faults, pCommand]() {
        std::string error;
        const std::shared_ptr<CFaultPlan> plan =
            BuildFaultOptionPlan(*faults, EFaultFront::NewsolServer, error);
        if (!error.empty())
            return UsageError(pCommand->ErrorPrefix() + error);
        return RunNewSol(*ports, *faults, plan);
    });
}

const CCommandRegistration kRegistration(
    "newsol", "NewSol bell: a TCP server for VMS clients, alarms typed on standard input",
    &SetupNewSol);

} // namespace
