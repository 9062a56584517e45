/*
 * Checks the shape of a log line's time stamp, position by position.
 */
#include "support/recording_log.h"

namespace {

constexpr size_t kStampLength = 9; // "HH:MM:SS "

// The caller must have checked that at + 1 is inside text. With limit 24, "23" passes and "24"
// fails.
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
