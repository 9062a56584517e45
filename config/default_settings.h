#pragma once
// The built-in texts of the settings file: a new file's contents, the HttpServer section added
// to older files, and the login lines added to an HttpServer section that lacks them. All are
// CP949 in the settings layout (CR LF line ends, TAB indentation).

#include <string>

// Returns the text of a new settings file with address (the local IPv4 address proposed for the
// peer) as the IP of all six device sections. The address is escaped for XML text, which leaves
// a dotted address as it is. Callable from any thread.
std::string DefaultSettingsText(const std::string& address);

// Returns the default HttpServer section (one TAB indentation, ending in CR LF) with address as
// its IP, to be inserted directly before "</Setting>". Callable from any thread.
std::string DefaultHttpServerSection(const std::string& address);

// The lines inserted directly before "</HttpServer>" when the section has no LoginID: the
// default login "admin" with its default password, both ordinary settings values. Callable from
// any thread.
std::string LoginInsertText();

// The values of the default HttpServer section (CP949), for every front end that needs a
// default without a settings file.
constexpr const char* kDefaultHttpPort = "80";
constexpr const char* kDefaultHttpCameraId = "1";
constexpr const char* kDefaultHttpEventType = "1";
constexpr const char* kDefaultHttpTerminalKey = "0012";
// "test emergency bell"
constexpr const char* kDefaultHttpTerminalName = "\xC5\xD7\xBD\xBA\xC6\xAE \xBA\xF1\xBB\xF3\xBA\xA7";
constexpr const char* kDefaultHttpPreset = "0";
// "emergency button pressed"
constexpr const char* kDefaultHttpDescription = "\xBA\xF1\xBB\xF3\xB9\xF6\xC6\xB0 \xB4\xAD\xB8\xB2";
constexpr const char* kDefaultHttpLoginId = "admin";
// The password a new settings file starts with; an ordinary setting the user changes.
constexpr const char* kDefaultHttpPassword = "qovex";
constexpr const char* kDefaultHttpListenPort = "8080";
constexpr const char* kDefaultHttpResponseCode = "200";
// "1=fire evacuation guidance|3=warning broadcast"
constexpr const char* kDefaultHttpAudioClips =
    "1=\xC8\xAD\xC0\xE7 \xB4\xEB\xC7\xC7 \xBE\xC8\xB3\xBB|3=\xB0\xE6\xB0\xED \xB9\xE6\xBC\xDB";

// The address used when no local address can be proposed.
extern const char* const kFallbackSettingsAddress;
