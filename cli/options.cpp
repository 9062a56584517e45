/*
 * Registers options on a CLI11 command and turns what was typed into numbers, port ranges and
 * fault plans. Number, port and file options are checked while CLI11 parses, so a bad one stops
 * the parse with the check's text. Fault options are stored as plain text and checked later by
 * BuildFaultOptionPlan, which serves the command line and ReadTypedFault alike. CLI11 keeps
 * references to the output variables, so these must live until the parse is over.
 */
#include "cli/options.h"

#include <CLI/App.hpp>
#include <CLI/Option.hpp>
#include <CLI/Validators.hpp>
#include <cerrno>
#include <cstdlib>

#include "cli/cli_limits.h"
#include "config/encoding.h"
#include "config/format.h"
#include "emulators/log_target.h"
#include "faults/faults_limits.h"
#include "load/value_range.h"
#include "net/tls_context.h"

namespace {

// "1 or 2", "1, 2 or 3" for a few values, else "a whole number from MIN to MAX".
std::string NumberChoices(long long min, long long max)
{
    if (max < min || max - min >= kMaxListedNumbers)
        return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    std::string text = std::to_string(min);
    // The last value is joined with " or ", those before it with a comma: 1..3 grows from "1" to
    // "1, 2" to "1, 2 or 3".
    for (long long value = min + 1; value <= max; ++value)
        text += (value == max ? " or " : ", ") + std::to_string(value);
    return text;
}

} // namespace

CLI::Option* AddNumberOption(CLI::App& app, const std::string& name, long long min, long long max,
                             long long& out, const std::string& description)
{
    // CLI11's own integer conversion takes "010" as octal and "0x10" as hex; a port or camera
    // typed with leading zeros must stay decimal, so the text is checked and converted here.
    CLI::Validator decimal(
        [name, min, max](std::string& text) {
            // CLI11 takes an empty string from a check as success and other text as the error, so
            // the parsed value is dropped here.
            long long value = 0;
            if (ParseInteger(text, min, max, value))
                return std::string();
            return name + " takes " + NumberChoices(min, max) + ", not '" + text + "'";
        },
        std::string());
    // CLI11 runs the check before this callback, so ParseInteger repeats a conversion that has
    // already succeeded and its result needs no test.
    CLI::Option* option = app.add_option_function<std::string>(
        name,
        [&out, min, max](const std::string& text) { ParseInteger(text, min, max, out); },
        description + " (" + std::to_string(min) + ".." + std::to_string(max) + ")");
    option->check(decimal);
    option->type_name("N");
    return option;
}

CLI::Option* AddTextOption(CLI::App& app, const std::string& name, std::string& out,
                           const std::string& description)
{
    return app.add_option(name, out, description)->type_name("TEXT");
}

CLI::Option* AddInputFileOption(CLI::App& app, const std::string& name, std::string& out,
                                const std::string& description)
{
    return app.add_option(name, out, description)
        ->type_name("FILE")
        ->check(CLI::Validator(
            [name](const std::string& path) {
                switch (CheckTlsFilePath(path)) {
                case ETlsFileProblem::Missing:
                    return name + ": no such file '" + path + "'";
                case ETlsFileProblem::Folder:
                    return name + ": '" + path + "' is a folder, not a file";
                case ETlsFileProblem::None:
                    break;
                }
                return std::string();
            },
            std::string()));
}

// The choice rests on whether the option was given, not on its text; a null or unused option
// yields fallback unconverted.
std::string AnsiValueOr(const CLI::Option* option, const std::string& utf8Value,
                        const std::string& fallback)
{
    return option != nullptr && option->count() != 0 ? Utf8ToAnsi(utf8Value) : fallback;
}

namespace {

// ParsePortRange with the option's name in front of its message.
bool ParsePortOption(const std::string& text, PortRange& range, std::string& error)
{
    if (ParsePortRange(text, range, error))
        return true;
    error = "--port " + error;
    return false;
}

} // namespace

CLI::Option* AddPortRangeOption(CLI::App& app, PortRange& out, const std::string& description)
{
    CLI::Option* option = app.add_option_function<std::string>(
        "--port",
        [&out](const std::string& text) {
            std::string error;
            ParsePortOption(text, out, error);
        },
        description);
    option->check(CLI::Validator(
        [](std::string& text) {
            // A throwaway range: the check only decides and words the error, and the callback
            // writes out once the check has passed.
            PortRange range;
            std::string error;
            return ParsePortOption(text, range, error) ? std::string() : error;
        },
        std::string()));
    option->type_name("P|FIRST-LAST");
    return option;
}

namespace {

bool Given(const CLI::Option* option)
{
    return option != nullptr && option->count() != 0;
}

} // namespace

void AddFaultOptions(CLI::App& app, FaultArguments& a, const std::string& appliesTo)
{
    // take_all keeps every repetition, and allow_extra_args(false) gives each --fault one value,
    // so "--fault split:4 --fault garbage:64" yields two entries and a word after them is not
    // swallowed.
    app.add_option("--fault", a.vecFaults,
                   "Misbehave on purpose: NAME[:VALUE[:VALUE]], applied to " + appliesTo +
                       "; repeat to combine (split:4:50ms, truncate:5@stop, garbage:64)")
        ->type_name("FAULT")
        ->take_all()
        ->allow_extra_args(false)
        ->group(kFaultGroup);
    a.pEvery = AddTextOption(app, "--fault-every", a.strEvery,
                             "Fault only messages N, 2N, 3N, ...")
                   ->type_name("N")->group(kFaultGroup);
    a.pAfter = AddTextOption(app, "--fault-after", a.strAfter,
                             "Fault only the messages after the first N")
                   ->type_name("N")->group(kFaultGroup);
    a.pProbability = AddTextOption(app, "--fault-probability", a.strProbability,
                                   "Fault each message with this chance (0 < P <= 1)")
                         ->type_name("P")->group(kFaultGroup);
    a.pSeed = AddTextOption(app, "--seed", a.strSeed,
                            "Seed of the fault choice and the garbage bytes (default: one is "
                            "picked and logged)")
                  ->type_name("S")->group(kFaultGroup);
}

// Checks the selection options first, then the fault texts, and stops at the first error. A null
// result has two meanings, so callers must look at error: empty means that no fault option was
// given.
std::shared_ptr<CFaultPlan> BuildFaultOptionPlan(const FaultArguments& a, EFaultFront front,
                                                 std::string& error)
{
    error.clear();
    FaultSelection selection;
    // Each row ties an option to its range and, by reference, to the selection field it fills, so
    // the loop writes straight into selection.
    const struct {
        const CLI::Option* pOption;
        const char* pName;
        const std::string& strText;
        long long nMin;
        long long nMax;
        uint64_t& nOut;
    } numbers[] = {
        {a.pEvery, "--fault-every", a.strEvery, 1, kMaxFaultNumber, selection.nEvery},
        {a.pAfter, "--fault-after", a.strAfter, 0, kMaxFaultNumber, selection.nAfter},
        {a.pSeed, "--seed", a.strSeed, 0, kMaxFaultSeed, selection.nSeed},
    };
    bool anySelection = false;
    for (const auto& number : numbers) {
        if (!Given(number.pOption))
            continue;
        anySelection = true;
        long long value = 0;
        if (!ParseInteger(number.strText, number.nMin, number.nMax, value)) {
            error = FormatString("%s takes a whole number from %lld to %lld, not '%s'",
                                 number.pName, number.nMin, number.nMax,
                                 number.strText.c_str());
            return nullptr;
        }
        // The lower bounds are 0 or 1, so the value is never negative and the cast keeps it.
        number.nOut = static_cast<uint64_t>(value);
    }
    // 0 is an accepted seed, so the number alone cannot tell a given seed from none.
    selection.bSeedGiven = Given(a.pSeed);
    if (Given(a.pProbability)) {
        anySelection = true;
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(a.strProbability.c_str(), &end);
        // The whole text must be a number: "0.5x" leaves end at the x. The range test is a negated
        // one so that NaN, which fails both comparisons, is refused as well.
        if (a.strProbability.empty() || end == nullptr || *end != '\0' || errno != 0 ||
            !(value > 0 && value <= 1)) {
            error = "--fault-probability takes a number above 0 and at most 1, not '" +
                    a.strProbability + "'";
            return nullptr;
        }
        selection.nProbability = value;
    }
    // Selection values were checked before this, so "--fault-every 0" alone reports the range, not
    // the missing --fault.
    if (a.vecFaults.empty()) {
        if (anySelection)
            error = "--fault-every, --fault-after, --fault-probability and --seed need a --fault";
        return nullptr;
    }
    std::shared_ptr<CFaultPlan> plan = BuildFaultPlan(a.vecFaults, selection, front, error);
    if (!plan)
        error = "--fault: " + error;
    return plan;
}

std::string FaultSeedLine(const CFaultPlan& plan)
{
    return MakeLogLine(FormatString("FAULT seed %llu", static_cast<unsigned long long>(plan.Seed())));
}

bool ReadTypedFault(const std::string& faultTexts, const FaultArguments& given, EFaultFront front,
                    std::shared_ptr<CFaultPlan>& plan, std::string& error)
{
    // Cleared first, so a refused line leaves plan null; a caller that wants to keep an armed plan
    // must pass a separate pointer.
    plan.reset();
    if (faultTexts == "off")
        return true;
    // The copy carries over the selection options and their pointers, so --fault-every 3 from the
    // command line holds for typed faults too; only the --fault texts are dropped.
    FaultArguments typed = given;
    typed.vecFaults.clear();
    size_t start = 0;
    while (start < faultTexts.size()) {
        const size_t end = faultTexts.find_first_of(" \t", start);
        // With two blanks between "split:4" and "garbage:64" the pieces are "split:4", an empty
        // one that is skipped, and "garbage:64"; when no blank follows, the rest of the text is
        // taken.
        const std::string fault = faultTexts.substr(start, end == std::string::npos ? end : end - start);
        if (!fault.empty())
            typed.vecFaults.push_back(fault);
        start = end == std::string::npos ? faultTexts.size() : end + 1;
    }
    plan = BuildFaultOptionPlan(typed, front, error);
    // Blank text with no selection option comes back null without an error, so the reason is added
    // here; a selection option brings its own message.
    if (!plan && error.empty())
        error = "no fault given (fault FAULT... or fault off)";
    return plan != nullptr;
}

std::string FaultArmedLine(const CFaultPlan* plan)
{
    if (plan == nullptr)
        return MakeLogLine("FAULT off");
    return MakeLogLine(FormatString("FAULT armed: %s (seed %llu)", plan->Describe().c_str(),
                                    static_cast<unsigned long long>(plan->Seed())));
}
