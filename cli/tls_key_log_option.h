#pragma once
// --tls-keylog FILE (and the SSLKEYLOGFILE environment variable, as browsers and curl honour it)
// for the commands that speak TLS.

#include "cli/command_registry.h"

// Adds --tls-keylog to the command and returns run wrapped so that, when the option or
// SSLKEYLOGFILE names a file, every TLS session's secrets are appended to it as NSS key log
// lines while run goes (the option wins over the variable). The file is created with mode 0600;
// one that cannot be opened is a usage error before anything is sent.
CommandRun WithTlsKeyLog(CCliCommand& command, CommandRun run);
