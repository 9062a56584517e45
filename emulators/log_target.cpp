/*
 * Puts a local time stamp before a message whose registered secrets are masked.
 */
#include "emulators/log_target.h"

#include "config/format.h"
#include "config/secret_text.h"

std::string GetTimeStamp(std::time_t when)
{
    std::tm local{};
    // Fills the caller's own struct, so threads can stamp lines at once without sharing a buffer.
    if (localtime_r(&when, &local) == nullptr)
        return "00:00:00";
    return FormatString("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
}

std::string GetTimeStamp()
{
    return GetTimeStamp(std::time(nullptr));
}

std::string MakeLogLine(const std::string& message)
{
    std::string line = GetTimeStamp();
    line += ' ';
    line += RedactSecrets(message);
    return line;
}
