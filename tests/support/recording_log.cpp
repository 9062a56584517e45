#include "support/recording_log.h"

#include <algorithm>

namespace {

constexpr size_t kStampLength = 9; // "HH:MM:SS "

bool IsTwoDigitsBelow(const std::string& text, size_t at, int limit)
{
    if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9')
        return false;
    return (text[at] - '0') * 10 + (text[at + 1] - '0') < limit;
}

} // namespace

bool HasTimeStamp(const std::string& line)
{
    return line.size() >= kStampLength && IsTwoDigitsBelow(line, 0, 24) && line[2] == ':' &&
           IsTwoDigitsBelow(line, 3, 60) && line[5] == ':' && IsTwoDigitsBelow(line, 6, 60) &&
           line[8] == ' ';
}

void CRecordingLog::AddLine(const std::string& line)
{
    std::lock_guard<std::mutex> guard(m_linesLock);
    m_lines.push_back(line);
}

std::vector<std::string> CRecordingLog::Lines() const
{
    std::lock_guard<std::mutex> guard(m_linesLock);
    return m_lines;
}

std::vector<std::string> CRecordingLog::Messages() const
{
    std::vector<std::string> messages;
    for (const std::string& line : Lines())
        messages.push_back(HasTimeStamp(line) ? line.substr(kStampLength) : line);
    return messages;
}

bool CRecordingLog::AllLinesStamped() const
{
    const std::vector<std::string> lines = Lines();
    return std::all_of(lines.begin(), lines.end(), HasTimeStamp);
}
