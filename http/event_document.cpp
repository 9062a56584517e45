/*
 * Assembles the event as text, element by element in a fixed order, so the sequence stays the same
 * whichever optional parts are left out. Free texts pass through Escaped before they are joined;
 * numbers and times are formatted here and need no escaping. The functions share no state.
 */
#include "http/event_document.h"

#include <cstdint>

#include "config/format.h"
#include "config/xml_escape.h"
#include "http/http_message.h"

namespace {

constexpr size_t kLocalTimeBufferBytes = 128;

std::string Escaped(std::string text)
{
    XmlEscapeText(text);
    return text;
}

std::string LocalTimeText(std::time_t when)
{
    std::tm local{};
    // A time that cannot be converted leaves the EventLocalTime element empty; EventTime still
    // carries the seconds.
    if (localtime_r(&when, &local) == nullptr)
        return std::string();
    char buffer[kLocalTimeBufferBytes];
    const size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(buffer, length);
}

} // namespace

std::string BuildEmergencyBellEvent(int eventType, const std::string& deviceId,
                                    const std::string& terminalKey,
                                    const std::string& terminalName, const std::string& preset,
                                    const std::string& description, std::time_t eventTime)
{
    // UTF-8 is declared although the text is still CP949 here: SendEvent converts the whole
    // document with AnsiToUtf8 before posting it.
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<EmergencyBellEvent>\r\n";
    document += FormatString("\t<EventType>%d</EventType>\r\n", eventType);
    if (!deviceId.empty())
        document += "\t<DeviceID>" + Escaped(deviceId) + "</DeviceID>\r\n";
    if (!terminalKey.empty())
        document += "\t<TerminalKey>" + Escaped(terminalKey) + "</TerminalKey>\r\n";
    if (!terminalName.empty())
        document += "\t<TerminalName>" + Escaped(terminalName) + "</TerminalName>\r\n";
    document += FormatString("\t<EventTime>%lld</EventTime>\r\n",
                             static_cast<long long>(static_cast<int64_t>(eventTime)));
    document += "\t<EventLocalTime>" + LocalTimeText(eventTime) + "</EventLocalTime>\r\n";
    // The default preset "0" gives 0 and writes no element; "3" writes a Preset of 3.
    const int presetNumber = LeadingInt(preset);
    if (presetNumber >= 1)
        document += FormatString("\t<Preset>%d</Preset>\r\n", presetNumber);
    if (!description.empty())
        document += "\t<Description>" + Escaped(description) + "</Description>\r\n";
    document += "</EmergencyBellEvent>\r\n";
    return document;
}
