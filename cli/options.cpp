#include "cli/options.h"

#include <CLI/App.hpp>
#include <CLI/Option.hpp>
#include <CLI/Validators.hpp>
#include <cerrno>
#include <cstdlib>

#include "config/encoding.h"
#include "load/value_range.h"
#include "net/tls_context.h"

namespace {

// The most values a number option lists one by one in its usage error.
constexpr long long kMaxListedNumbers = 4;

// "1 or 2", "1, 2 or 3" for a few values, else "a whole number from MIN to MAX".
std::string NumberChoices(long long min, long long max)
{
    if (max < min || max - min >= kMaxListedNumbers)
        return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    std::string text = std::to_string(min);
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
            long long value = 0;
            if (ParseInteger(text, min, max, value))
                return std::string();
            return name + " takes " + NumberChoices(min, max) + ", not '" + text + "'";
        },
        std::string());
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
            PortRange range;
            std::string error;
            return ParsePortOption(text, range, error) ? std::string() : error;
        },
        std::string()));
    option->type_name("P|FIRST-LAST");
    return option;
}
