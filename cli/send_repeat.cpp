#include "cli/send_repeat.h"

#include <CLI/App.hpp>
#include <CLI/Option.hpp>
#include <CLI/Validators.hpp>
#include <algorithm>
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
#include "net/descriptor_limit.h"
#include "net/tcp_client.h"

namespace {

// The most alarms one count may ask for.
constexpr long long kMaxCount = 1000000000000LL;
constexpr long long kMaxCamera = 65535;

bool Given(const CLI::Option* option)
{
    return option != nullptr && option->count() != 0;
}

// A CLI11 check from a function that returns an error text (empty: fine).
CLI::Validator Check(std::function<std::string(const std::string&)> check)
{
    return CLI::Validator([check](std::string& text) { return check(text); }, std::string());
}

bool IsRangeText(const std::string& text)
{
    const size_t dash = text.find('-');
    return dash != std::string::npos && dash > 0 && dash + 1 < text.size() &&
           text.find_first_not_of("0123456789-") == std::string::npos &&
           text.find('-', dash + 1) == std::string::npos;
}

// The first address of the range this machine does not have; empty when it has them all.
std::string MissingSourceAddress(const AddressRange& range)
{
    for (uint64_t i = 0; i < range.nCount; ++i) {
        if (!IsLocalIpv4Address(static_cast<uint32_t>(range.nFirst + i)))
            return AddressRangeValue(range, i);
    }
    return std::string();
}

bool IsRepeated(const RepeatArguments& arguments, const CameraRange& cameras,
                const AddressRange& sources)
{
    return Given(arguments.pCount) || Given(arguments.pDuration) || Given(arguments.pRate) ||
           Given(arguments.pInterval) || Given(arguments.pConcurrency) || cameras.bRange ||
           sources.nCount > 1;
}

} // namespace

void AddRepeatOptions(CLI::App& app, RepeatArguments& a)
{
    a.pCount = AddNumberOption(app, "--count", 1, kMaxCount, a.nCount,
                               "Alarms in all (default: one per camera or source of a range)");
    a.pDuration = AddTextOption(app, "--duration", a.strDuration,
                                "Send for this long instead of a count (250ms, 30s, 2m)")
                      ->type_name("TIME")
                      ->check(Check([](const std::string& text) {
                          std::chrono::nanoseconds duration{0};
                          std::string error;
                          if (ParseLoadDuration(text, duration, error) && duration.count() > 0)
                              return std::string();
                          return "--duration takes a time like 250ms, 30s or 2m above 0, not '" +
                                 text + "'";
                      }));
    a.pRate = AddTextOption(app, "--rate", a.strRate,
                            "Alarms started per second or minute, held steady (50/s, 300/m)")
                  ->type_name("N/s|N/m")
                  ->check(Check([](const std::string& text) {
                      uint64_t count = 0;
                      std::chrono::nanoseconds per{0};
                      std::string error;
                      if (ParseRate(text, count, per, error))
                          return std::string();
                      return FormatString("--rate takes N/s or N/m with N from 1 to %llu, not '%s'",
                                          static_cast<unsigned long long>(kMaxRateCount),
                                          text.c_str());
                  }));
    a.pInterval = AddTextOption(app, "--interval", a.strInterval,
                                "Pause between one alarm's end and the next start (200ms)")
                      ->type_name("TIME")
                      ->check(Check([](const std::string& text) {
                          std::chrono::nanoseconds interval{0};
                          std::string error;
                          if (ParseLoadDuration(text, interval, error))
                              return std::string();
                          return "--interval takes a time like 200ms, 5s or 2m, not '" + text + "'";
                      }));
    a.pConcurrency = AddNumberOption(app, "--concurrency", 1, kMaxConcurrency, a.nConcurrency,
                                     "Exchanges in flight at once");
    a.pSource = AddTextOption(app, "--source", a.strSource,
                              "Local address, or range of them, each bell connects from")
                    ->type_name("A.B.C.D[-E.F.G.H]")
                    ->check(Check([](const std::string& text) {
                        AddressRange range;
                        std::string error;
                        return ParseAddressRange(text, range, error) ? std::string() : "--" + error;
                    }));
    app.add_flag("--verbose", a.bVerbose, "Print every alarm's log lines when sending many");
    for (const char* name : {"--count", "--duration", "--rate", "--interval", "--concurrency",
                             "--source", "--verbose"})
        app.get_option(name)->group(kRepetitionGroup);
}

CLI::Option* AddCameraOption(CLI::App& app, std::string& out, bool numberKind,
                             const std::string& description)
{
    CLI::Option* option = AddTextOption(app, "--camera", out, description)->required();
    option->check(Check([numberKind](const std::string& text) {
        const std::string numberError = "--camera takes a whole number from 0 to 65535, not '" + text + "'";
        if (IsRangeText(text)) {
            CameraRange range;
            std::string error;
            if (!ParseCameraRange(text, range, error))
                return "--" + error;
            if (numberKind && CameraRangeLast(range) > static_cast<uint64_t>(kMaxCamera))
                return "--camera range '" + text + "' goes beyond 65535";
            return std::string();
        }
        long long value = 0;
        if (numberKind && !ParseInteger(text, 0, kMaxCamera, value))
            return numberError;
        return std::string();
    }));
    option->type_name(numberKind ? "N" : "TEXT");
    return option;
}

int RunSend(const CCliCommand& command, const AlarmRequest& request, const RepeatArguments& arguments)
{
    CameraRange cameras;
    AddressRange sources;
    std::string error;
    // The camera was checked while parsing; only a range of digits changes what is sent.
    if (IsRangeText(request.strCamera) && !ParseCameraRange(request.strCamera, cameras, error))
        return UsageError(command.ErrorPrefix() + "--" + error);
    if (Given(arguments.pSource)) {
        if (!ParseAddressRange(arguments.strSource, sources, error))
            return UsageError(command.ErrorPrefix() + "--" + error);
        const std::string missing = MissingSourceAddress(sources);
        if (!missing.empty())
            return UsageError(command.ErrorPrefix() + "--source " + missing +
                              " is not an address of this machine");
    }

    if (!IsRepeated(arguments, cameras, sources)) {
        // One alarm, as it always was: its lines and its outcome.
        AlarmRequest single = request;
        single.strSource = AddressRangeValue(sources, 0);
        CConsoleLog log;
        return RunAlarmExchange(single, &log).bOk ? 0 : 1;
    }

    if (Given(arguments.pCount) && Given(arguments.pDuration))
        return UsageError(command.ErrorPrefix() + "--count and --duration cannot both be given");
    if (Given(arguments.pRate) && Given(arguments.pInterval))
        return UsageError(command.ErrorPrefix() + "--rate and --interval cannot both be given");
    LoadPlan plan;
    plan.nConcurrency = static_cast<int>(arguments.nConcurrency);
    plan.nCount = Given(arguments.pCount)
                      ? static_cast<uint64_t>(arguments.nCount)
                      : std::max<uint64_t>({1, cameras.bRange ? cameras.nCount : 1, sources.nCount});
    if (Given(arguments.pDuration))
        ParseLoadDuration(arguments.strDuration, plan.duration, error);
    if (Given(arguments.pRate))
        ParseRate(arguments.strRate, plan.nRateCount, plan.ratePer, error);
    if (Given(arguments.pInterval))
        ParseLoadDuration(arguments.strInterval, plan.interval, error);
    if (!CheckLoadPlan(plan, error))
        return UsageError(command.ErrorPrefix() + error);

    // Every exchange in flight holds a descriptor; a shortage still only counts as failures.
    RaiseDescriptorLimit();
    // A million alarms' lines would drown the figures: they show for one alarm or on request.
    const bool single = plan.duration.count() == 0 && plan.nCount == 1;
    CConsoleLog log;
    InstallStopSignals();
    CLoadRunner runner(plan, request, cameras, sources,
                       single || arguments.bVerbose ? &log : nullptr);
    CProgressLine progress;
    CLoadRunner::ProgressFn showProgress;
    if (progress.IsShown())
        showProgress = [&progress](const LoadFigures& figures) {
            progress.Show(FormatLoadProgress(figures));
        };
    const LoadFigures figures = runner.Run(&StopSignalled, showProgress);
    progress.Erase();
    PrintOutLine(AnsiToUtf8(FormatLoadFigures(figures)));
    return figures.nFailed == 0 && !figures.bStopped && !StopSignalled() ? 0 : 1;
}
