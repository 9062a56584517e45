#pragma once
// The limits of the net floor: time-outs and sizes that are policy, not protocol. Each says why
// it is what it is; the code that enforces it includes this header.

#include <cstddef>

// Connect time-out of TcpConnect, the same for every caller.
constexpr int kConnectTimeoutMs = 1000;

// How long a server waits for a stream's close alert to leave before closing anyway.
constexpr int kTlsShutdownTimeoutMs = 200;

// Records EnumLocalAdapters fills at most.
constexpr int kMaxLocalAdapters = 30;

// A file of /sys/class/net or /proc/net read for adapters is never longer than this.
constexpr size_t kMaxSystemFileBytes = 1 << 20;
