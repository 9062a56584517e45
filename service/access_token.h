#pragma once
// Who may use the service: the loopback needs nothing, any other address a token read from a
// file only the owner may read, sent as "Authorization: Bearer TOKEN".

#include <string>

// True when address (dotted IPv4 or "localhost") is on the loopback network 127.0.0.0/8.
bool IsLoopbackAddress(const std::string& address);

// Reads the token: the file's first line without its line end (LF or CR LF). Refuses a file that
// its group or others may read or write, a missing or unreadable one and an empty token: false
// with problem set to one sentence naming the file. Any thread.
bool ReadTokenFile(const std::string& path, std::string& token, std::string& problem);

// True when header is exactly "Bearer " + token. Takes the same time whatever the header holds,
// so the time of an answer tells nothing about the token. Any thread.
bool BearerMatches(const std::string& header, const std::string& token);
