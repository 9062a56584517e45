/*
 * Turns the typed repetition and fault options of a send command into a run and an exit code.
 * RunSend checks everything before it sends: first the repeat plan, then the fault plan. It then
 * takes one of two paths, a single exchange with its log lines or the load runner with progress
 * and closing figures. Both start from the same request copy, which carries the fault plan, and
 * both ask the same stop flag for the exit code.
 */
#include "cli/send_repeat.h"

#include <CLI/App.hpp>
#include <CLI/Option.hpp>
#include <cstdio>

#include "cli/command_registry.h"
#include "cli/console_log.h"
#include "cli/options.h"
#include "cli/progress_line.h"
#include "cli/input_lines.h"
#include "cli/terminal_output.h"
#include "config/encoding.h"
#include "config/format.h"
#include "load/load_runner.h"
#include "load/repeat_plan.h"
#include "net/descriptor_limit.h"

namespace {

bool Given(const CLI::Option* option)
{
    return option != nullptr && option->count() != 0;
}

// nullopt means not given; an option given with empty text still reaches the repeat-plan builder
// as text to judge.
std::optional<std::string> GivenText(const CLI::Option* option, const std::string& text)
{
    return Given(option) ? std::optional<std::string>(text) : std::nullopt;
}

} // namespace

void AddRepeatOptions(CLI::App& app, RepeatArguments& a)
{
    // Typed texts only: the one repeat-plan builder checks them, with the window's and the
    // scenario files' limits and texts.
    a.pCount = AddTextOption(app, "--count", a.strCount,
                             FormatString("Alarms in all (default: one per camera or source of a "
                                          "range) (1..%lld)", kMaxRepeatCount))
                   ->type_name("N");
    a.pDuration = AddTextOption(app, "--duration", a.strDuration,
                                "Send for this long instead of a count (250ms, 30s, 2m)")
                      ->type_name("TIME");
    a.pRate = AddTextOption(app, "--rate", a.strRate,
                            "Alarms started per second or minute, held steady (50/s, 300/m)")
                  ->type_name("N/s|N/m");
    a.pInterval = AddTextOption(app, "--interval", a.strInterval,
                                "Pause between one alarm's end and the next start (200ms)")
                      ->type_name("TIME");
    a.pConcurrency = AddTextOption(app, "--concurrency", a.strConcurrency,
                                   FormatString("Exchanges in flight at once (1..%d)",
                                                kMaxConcurrency))
                         ->type_name("N");
    a.pSource = AddTextOption(app, "--source", a.strSource,
                              "Local address, or range of them, each bell connects from")
                    ->type_name("A.B.C.D[-E.F.G.H]");
    app.add_flag("--verbose", a.bVerbose, "Print every alarm's log lines when sending many");
    // get_option throws for a name that app does not have, so an option renamed above must be
    // renamed here too.
    for (const char* name : {"--count", "--duration", "--rate", "--interval", "--concurrency",
                             "--source", "--verbose"})
        app.get_option(name)->group(kRepetitionGroup);
    AddFaultOptions(app, a.faults, "each alarm message");
}

CLI::Option* AddCameraOption(CLI::App& app, std::string& out, bool numberKind,
                             const std::string& description)
{
    CLI::Option* option = AddTextOption(app, "--camera", out, description)->required();
    // Only the help text differs by kind; the camera's format is checked in RunSend.
    option->type_name(numberKind ? "N" : "TEXT");
    return option;
}

int RunSend(const CCliCommand& command, const AlarmRequest& request, const RepeatArguments& arguments)
{
    RepeatFields fields;
    fields.optCount = GivenText(arguments.pCount, arguments.strCount);
    fields.optDuration = GivenText(arguments.pDuration, arguments.strDuration);
    fields.optRate = GivenText(arguments.pRate, arguments.strRate);
    fields.optInterval = GivenText(arguments.pInterval, arguments.strInterval);
    fields.optConcurrency = GivenText(arguments.pConcurrency, arguments.strConcurrency);
    fields.optSource = GivenText(arguments.pSource, arguments.strSource);
    fields.strCamera = request.strCamera;
    fields.bNumberCamera = IsNumberCameraKind(request.eKind);
    RepeatPlan repeat;
    std::vector<RepeatProblem> problems;
    // Only the first problem is printed, so a refused build must leave at least one entry in
    // problems.
    if (!BuildRepeatPlan(fields, "--", repeat, problems))
        return UsageError(command.ErrorPrefix() + problems.front().strText);
    std::string faultError;
    const std::shared_ptr<CFaultPlan> faults =
        BuildFaultOptionPlan(arguments.faults, FaultFrontOf(request.eKind), faultError);
    // The text decides, not the pointer: a null plan without an error just means that no fault was
    // asked for.
    if (!faultError.empty())
        return UsageError(command.ErrorPrefix() + faultError);
    AlarmRequest faulted = request;
    faulted.pFaults = faults;
    // A seed picked for the run is logged before the first alarm goes out, so it is on record even
    // if the run is cut short.
    if (faults && !faults->Selection().bSeedGiven) {
        CConsoleLog seedLog;
        seedLog.AddLine(FaultSeedLine(*faults));
    }

    if (!repeat.bRepeated) {
        // One alarm: its lines and its outcome. A fault may hold it for long (hang:60s), so with
        // one Ctrl-C cuts its waits short and the alarm ends as failed; without, Ctrl-C ends the
        // process as it always did.
        AlarmRequest single = faulted;
        single.strSource = AddressRangeValue(repeat.sources, 0);
        if (faults) {
            InstallStopSignals();
            single.fnStopQuery = &StopSignalled;
        }
        CConsoleLog log;
        const bool ok = RunAlarmExchange(single, &log).bOk;
        // A stop signal gives 1 even when the exchange itself succeeded.
        return ok && !StopSignalled() ? 0 : 1;
    }
    const LoadPlan& plan = repeat.load;

    // Every exchange in flight holds a descriptor; a shortage still only counts as failures.
    RaiseDescriptorLimit();
    // A million alarms' lines would drown the figures: they show for one alarm or on request.
    const bool single = plan.durRun.count() == 0 && plan.nCount == 1;
    // Declared before the runner, which may get its address, so that it outlives the runner.
    CConsoleLog log;
    InstallStopSignals();
    // A null log keeps the per-alarm lines off: --count 100 passes the log only with --verbose.
    CLoadRunner runner(plan, faulted, repeat.cameras, repeat.sources,
                       single || arguments.bVerbose ? &log : nullptr);
    CProgressLine progress;
    // Left empty when standard error is not a terminal, so no progress text is formatted.
    CLoadRunner::ProgressFn showProgress;
    if (progress.IsShown())
        showProgress = [&progress](const LoadFigures& figures) {
            progress.Show(FormatLoadProgress(figures));
        };
    const LoadFigures figures = runner.Run(&StopSignalled, showProgress);
    // Erased before the figures, since on a terminal both streams share the screen and the figures
    // would land behind the progress text.
    progress.Erase();
    PrintOutLine(AnsiToUtf8(FormatLoadFigures(figures)));
    if (faults)
        PrintOutLine(FormatString("faults: %llu applied (seed %llu)",
                                  static_cast<unsigned long long>(faults->Applied()),
                                  static_cast<unsigned long long>(faults->Seed())));
    // Exit code 0 needs no failed alarm, a run that was not stopped, and no stop signal, even one
    // that came after the run ended.
    return figures.nFailed == 0 && !figures.bStopped && !StopSignalled() ? 0 : 1;
}
