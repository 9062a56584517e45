#pragma once
// Replacing a whole file so that a crash or a full disk never leaves half of it behind.

#include <cstddef>
#include <string>
#include <sys/types.h>

// The temporary file's name: this prefix and six letters or digits that make it unique. Left
// behind only by a crash; whoever owns the folder may remove such files.
constexpr const char* kReplaceFilePrefix = ".kestrune-save.";
constexpr size_t kReplaceFileUniqueChars = 6;

// Mode of a replaced file unless its writer asks for another: for the owner alone.
constexpr mode_t kReplaceFileOwnerOnly = 0600;

// Replaces the file at path with bytes: a new file in the same folder is written in full, flushed
// to disk and renamed over the old one. It gets mode less the process's umask. On any failure the
// new file is removed, the old one stays as it was, false is returned and errno tells why. Any
// thread.
bool ReplaceFileContents(const std::string& path, const std::string& bytes,
                         mode_t mode = kReplaceFileOwnerOnly);
