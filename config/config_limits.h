#pragma once
// The limits of the config floor: sizes, counts and tries that are policy, not format. Each says
// why it is what it is; the code that enforces it includes this header.

#include <cstddef>
#include <sys/types.h>

// A settings document is a few kilobytes; anything this large is not one of ours, and reading it
// would only tie up memory.
constexpr off_t kMaxXmlFileBytes = 64 * 1024 * 1024;

// Elements nested deeper than this are left out with everything below them. A key repeats the
// names of all its ancestors, so without a bound a small hostile request body would cost memory
// in the square of its nesting; settings and requests need three or four levels.
constexpr size_t kMaxXmlDepth = 64;

// Attempts at a unique temporary name before giving up.
constexpr int kMaxReplaceNameTries = 100;

// How many numbered names are tried for an unreadable file before it is left where it is.
constexpr int kMaxBadSettingsCopies = 1000;

// At most this many forms are held; the oldest are forgotten past it (a window whose password is
// changed all day must not grow without bound).
constexpr size_t kMaxSecretForms = 256;
