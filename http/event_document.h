#pragma once
// The EmergencyBellEvent document the HTTP bell posts to the VMS.

#include <ctime>
#include <string>

// The path the event is posted to.
constexpr const char* kEmergencyBellPath = "/event/emergencybell.cgi";

// Builds the document as CP949 text, one CR LF line per element with a tab before it. Device ID,
// terminal key and preset are expected trimmed. Optional elements (device ID, terminal key,
// terminal name, description when not empty; preset when its number is 1 or more) are left out;
// texts are escaped with XmlEscapeText. eventTime is written as seconds since 1970 and as local
// "%Y-%m-%d %H:%M:%S". Any thread.
std::string BuildEmergencyBellEvent(int eventType, const std::string& deviceId,
                                    const std::string& terminalKey,
                                    const std::string& terminalName, const std::string& preset,
                                    const std::string& description, std::time_t eventTime);
