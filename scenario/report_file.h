#pragma once
// Writing a report file whole or not at all: the text goes to a temporary file beside the
// target, is flushed, and is renamed over it, so a CI server never reads half a report.

#include <string>

// Replaces the file at path with text (mode 0644 less the umask). False with problem set (the
// reason, naming the path) when it could not; the old file, if any, then stays as it was and no
// temporary file is left behind. Any thread.
bool WriteReportFile(const std::string& path, const std::string& text, std::string& problem);
