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
// default login "admin" with its default password, both ordinary settings values.
extern const char* const kLoginInsertText;

// The address used when no local address can be proposed.
extern const char* const kFallbackSettingsAddress;
