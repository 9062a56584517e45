#include "cli/console_log.h"

#include <cstdio>

#include "config/encoding.h"

void CConsoleLog::AddLine(const std::string& line)
{
    const std::string text = AnsiToUtf8(line);
    std::lock_guard<std::mutex> guard(m_printLock);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool CConsoleLog::PostLogLine(std::unique_ptr<std::string> line)
{
    if (!line)
        return false;
    AddLine(*line);
    return true;
}
