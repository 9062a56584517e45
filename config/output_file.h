#pragma once
// The files a run writes (reports, and later captures, page reports, key logs): checked together
// before anything runs, then each written whole or not at all without ever replacing what is not
// a regular file.

#include <string>
#include <vector>

// One file a run reads or writes, with what named it on the command line ("--junit", "the
// scenario file"), for messages.
struct RunFile {
    std::string strOption;
    std::string strPath;
};

// Checks the outputs of one run before anything is read from the network or sent: none may be a
// folder, a name ending in '/', a symbolic link to nothing, the same file as one of inputs, or
// the same file as another output (except a character device such as /dev/null or a terminal,
// which takes them in turn), and a file that is to be created or replaced needs a folder that
// takes files. Outputs with an empty path (not asked for) are skipped; inputs that cannot be
// found are left to whoever reads them. Empty when all may be written; otherwise one message
// naming the option and path at fault (and the one it clashes with). Any thread.
std::string CheckRunOutputs(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs);

// Who may read a file a run writes.
enum class EOutputAccess {
    // A new file gets 0644 less the umask; an existing one keeps its mode.
    Shared,
    // A new file gets 0600 less the umask; an existing one keeps its mode less every group and
    // other bit (the text holds something secret).
    OwnerOnly,
};

// Writes bytes to the output at path. An existing file that is not a regular file (a FIFO, a
// character device such as /dev/stdout) is opened and written in place, never replaced; a FIFO
// without a reader is a failure rather than a wait. A regular file, or one reached through
// symbolic links, is replaced whole (see ReplaceFileContents) at the link's target. False with
// problem set (the reason, naming the path) when it could not; a replaced file then stays as it
// was. Any thread.
bool WriteOutputFile(const std::string& path, const std::string& bytes, EOutputAccess access, std::string& problem);
