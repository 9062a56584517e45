#pragma once
// The TLS key log: the session secrets of every TLS connection as NSS key log lines
// ("CLIENT_RANDOM ...", "CLIENT_HANDSHAKE_TRAFFIC_SECRET ..."), which let Wireshark decrypt a
// capture of the connection. The secrets give away every byte of those sessions to whoever
// reads them. Every TLS context reports to it; with neither a file nor a sink it costs one
// relaxed load per secret.

#include <functional>
#include <string>

// Opens path for the key log (appended; created with mode 0600, and an existing file is set to
// 0600 too). False with the system's words in error when it cannot be opened; the previous file
// stays. Any thread.
bool OpenTlsKeyLogFile(const std::string& path, std::string& error);

// Closes the key log file, if one is open. Any thread.
void CloseTlsKeyLogFile();

// Also hands each line (with its line feed) to fn, e.g. into a capture file; an empty fn removes
// it. fn is called on the thread of the handshake, under the key log's lock.
void SetTlsKeyLogSink(std::function<void(const std::string& line)> fn);

// What the TLS contexts call with each secret line (no line feed). Any thread.
void WriteTlsKeyLogLine(const char* line);
