#pragma once
// Writing a whole buffer to a file descriptor.

#include <cstddef>

// Writes all length bytes to hFile, retrying after interruptions and partial writes. False with
// errno set when a write failed (a write that takes nothing sets ENOSPC). Any thread.
bool WriteAllBytes(int hFile, const void* data, size_t length);
