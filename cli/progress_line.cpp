#include "cli/progress_line.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Back to the start of the line, then clear to its end.
constexpr const char* kClearLine = "\r\x1b[K";

} // namespace

CProgressLine::CProgressLine() : m_bTerminal(::isatty(STDERR_FILENO) == 1) {}

CProgressLine::~CProgressLine()
{
    Erase();
}

void CProgressLine::Show(const std::string& text)
{
    if (!m_bTerminal)
        return;
    std::fprintf(stderr, "%s%s", kClearLine, text.c_str());
    std::fflush(stderr);
    m_bVisible = true;
}

void CProgressLine::Erase()
{
    if (!m_bVisible)
        return;
    std::fputs(kClearLine, stderr);
    std::fflush(stderr);
    m_bVisible = false;
}
