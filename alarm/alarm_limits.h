#pragma once
// The limits of the alarm floor. Each says why it is what it is; the code that enforces it
// includes this header.

#include <chrono>

// A hang without a time holds for the kind's answer wait (IDM), else this long.
constexpr std::chrono::milliseconds kDefaultHangHold{2000};
