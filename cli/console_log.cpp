/*
 * Prints log lines that arrive as CP949 text and refuses a null line with false.
 */
#include "cli/console_log.h"

#include "cli/terminal_output.h"
#include "config/encoding.h"

void CConsoleLog::AddLine(const std::string& line)
{
    PrintOutLine(AnsiToUtf8(line));
}

bool CConsoleLog::PostLogLine(std::unique_ptr<std::string> line)
{
    if (!line)
        return false;
    AddLine(*line);
    return true;
}
