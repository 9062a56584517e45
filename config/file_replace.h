#pragma once
// Replacing a whole file so that a crash or a full disk never leaves half of it behind.

#include <cstddef>
#include <string>

// The temporary file's name: this prefix and six letters or digits that make it unique. Left
// behind only by a crash; whoever owns the folder may remove such files.
constexpr const char* kReplaceFilePrefix = ".kestrune-save.";
constexpr size_t kReplaceFileUniqueChars = 6;

// Replaces the file at path with bytes: a new file (mode 0600) in the same folder is written in
// full, flushed to disk and renamed over the old one. On any failure the new file is removed,
// the old one stays as it was, false is returned and errno tells why. Any thread.
bool ReplaceFileContents(const std::string& path, const std::string& bytes);
