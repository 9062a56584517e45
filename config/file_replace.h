#pragma once
// Replacing a whole file so that a crash or a full disk never leaves half of it behind.

#include <cstddef>
#include <string>
#include <sys/types.h>

// The name a temporary file takes beside the target: this prefix and six letters or digits that
// make it unique. Where the file system offers unnamed temporary files (O_TMPFILE) the contents
// are written without any name and the file carries this name only for the instant between
// linking it in and renaming it over the target; elsewhere it carries it while it is written.
// Left behind only by a crash; whoever owns the folder may remove such files.
constexpr const char* kReplaceFilePrefix = ".kestrune-save.";
constexpr size_t kReplaceFileUniqueChars = 6;

// Mode of a replaced file unless its writer asks for another: for the owner alone.
constexpr mode_t kReplaceFileOwnerOnly = 0600;

// How the new file's mode is set.
enum class EReplaceMode {
    // mode less the process's umask (a new file's usual mode).
    LessUmask,
    // mode exactly, as an existing file's mode is kept.
    Exact,
};

// How the new file is made.
enum class EReplaceTemporary {
    // Unnamed (O_TMPFILE) where the file system allows it, else named.
    Any,
    // Named from the start: the fallback alone, for tests of the clean-up of what it leaves.
    Named,
};

// Replaces the file at path with bytes: a new file in the same folder is written in full, flushed
// to disk and renamed over the old one. It gets mode as modeKind says. On any failure the new
// file is removed, the old one stays as it was, false is returned and errno tells why. path must
// name the file itself (a symbolic link at path is replaced, not followed). Any thread.
bool ReplaceFileContents(const std::string& path, const std::string& bytes,
                         mode_t mode = kReplaceFileOwnerOnly, EReplaceMode modeKind = EReplaceMode::LessUmask,
                         EReplaceTemporary temporary = EReplaceTemporary::Any);

// The folder that holds path: what comes before its last '/', "/" for a name just under the
// root, "." for a bare name. Any thread.
std::string FolderOfPath(const std::string& path);

// Writes as much of bytes to fd as it takes, retrying after interruptions and partial writes.
// Returns the count written; errno is set when it is short. Any thread.
size_t WriteBytes(int fd, const std::string& bytes);

// WriteBytes for all of them: false with errno set when a write fails. Any thread.
bool WriteAllBytes(int fd, const std::string& bytes);
