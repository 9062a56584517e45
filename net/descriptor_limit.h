#pragma once
// The process's limit on open descriptors, which bounds how many connections a server holds.

#include <cstddef>

// Raises the soft RLIMIT_NOFILE to the hard limit, so a server can hold as many connections as
// the system allows this process. Returns the soft limit in force afterwards (unchanged when the
// raise was refused); 0 when it cannot be read. Call early, from the main thread.
size_t RaiseDescriptorLimit();
