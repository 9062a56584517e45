#include "cli/options.h"

#include <CLI/App.hpp>
#include <CLI/Option.hpp>
#include <CLI/Validators.hpp>
#include <cerrno>
#include <cstdlib>

#include "config/encoding.h"
#include "load/value_range.h"
#include "net/tls_context.h"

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
            return name + " takes a whole number from " + std::to_string(min) + " to " +
                   std::to_string(max) + ", not '" + text + "'";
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

bool ParseInteger(const std::string& text, long long min, long long max, long long& out)
{
    if (text.empty() || text.find_first_not_of("+-0123456789") != std::string::npos)
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < min || value > max)
        return false;
    out = value;
    return true;
}

bool ParsePortRange(const std::string& text, PortRange& range, std::string& error)
{
    const size_t dash = text.find('-');
    if (dash == std::string::npos || dash == 0) {
        long long port = 0;
        if (!ParseInteger(text, 0, 65535, port)) {
            error = "--port takes a whole number from 0 to 65535, not '" + text + "'";
            return false;
        }
        range.nFirst = static_cast<uint16_t>(port);
        range.nCount = 1;
        return true;
    }
    CameraRange values;
    if (text.find_first_not_of("0123456789-") != std::string::npos || dash + 1 >= text.size() ||
        text.find('-', dash + 1) != std::string::npos || !ParseCameraRange(text, values, error) ||
        !values.bRange) {
        if (error.empty())
            error = "--port takes a port (0 to 65535) or a range FIRST-LAST, not '" + text + "'";
        else if (error.rfind("camera ", 0) == 0)
            error = "--port " + error.substr(7);
        return false;
    }
    if (values.nFirst == 0 || CameraRangeLast(values) > 65535) {
        error = "--port range '" + text + "' must lie within 1-65535";
        return false;
    }
    range.nFirst = static_cast<uint16_t>(values.nFirst);
    range.nCount = static_cast<uint32_t>(values.nCount);
    return true;
}

CLI::Option* AddPortRangeOption(CLI::App& app, PortRange& out, const std::string& description)
{
    CLI::Option* option = app.add_option_function<std::string>(
        "--port",
        [&out](const std::string& text) {
            std::string error;
            ParsePortRange(text, out, error);
        },
        description);
    option->check(CLI::Validator(
        [](std::string& text) {
            PortRange range;
            std::string error;
            return ParsePortRange(text, range, error) ? std::string() : error;
        },
        std::string()));
    option->type_name("P|FIRST-LAST");
    return option;
}
