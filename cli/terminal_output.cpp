#include "cli/terminal_output.h"

#include <cstdio>
#include <mutex>

#include "config/control_text.h"
#include "config/secret_text.h"

namespace {

// Guards both streams, so a line on one never lands inside a line on the other of a terminal
// that shows both.
std::mutex g_mtxTerminal;

void PrintLine(std::FILE* stream, const std::string& prefix, const std::string& line)
{
    const std::string text = prefix + ShowControlCharacters(RedactSecrets(line)) + "\n";
    std::lock_guard<std::mutex> guard(g_mtxTerminal);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

} // namespace

void PrintOutLine(const std::string& line)
{
    PrintLine(stdout, std::string(), line);
}

void PrintErrorLine(const std::string& message)
{
    PrintLine(stderr, "kestrune-cli: ", message);
}
