#pragma once
// The limits of the emulators floor: time-outs, buffer sizes and batch sizes that are policy, not
// protocol (the frame layouts stay with their frames). Each says why it is what it is; the code
// that enforces it includes this header.

#include <cstddef>
#include <cstdint>

// Time allowed for sending one message to the VMS.
constexpr int kEventSendTimeoutMs = 1000;

// How long each answer of the VMS is awaited; the wait ends early only on a full buffer.
constexpr int kIdmAnswerTimeoutMs = 2000;

// Size of the answer buffer: at most this many answer bytes are read and logged.
constexpr int kIdmAnswerCapacity = 128;

// Longest time a line waits in memory before the writer hands it to the file.
constexpr int kLogFileFlushMs = 500;

// Queued bytes that wake the writer before its next turn, so bursts are written in bounded pieces.
constexpr size_t kLogFileWakeBytes = 1024 * 1024;

// Most bytes kept while the file cannot be written (full disk, folder gone). Beyond it the
// oldest lines are dropped from the file's copy, and counted; the window's list keeps them all.
constexpr size_t kLogFileMaxPendingBytes = 64 * 1024 * 1024;

// Pause between two attempts to open the listening socket while the port is taken.
constexpr int kNewSolListenRetryMs = 100;

// Longest idle wait of the loop. New frames, a disconnect and a stop end the wait at once through
// the wake-up descriptor; the bound is what is left should that be missing.
constexpr int kNewSolIdleWaitMs = 100;

// Most connections one loop round accepts; the rest wait for the next round, so the clients
// already connected are still served promptly during a burst of connections.
constexpr int kNewSolMaxAcceptsPerStep = 64;

// How long Stop gives the loop's thread to end.
constexpr int kNewSolStopWaitSeconds = 2;

// Most event frames waiting for one client beyond what the kernel's socket buffers already hold:
// 1 MiB of frames on the wire (43,690 frames of 24 bytes; held as their 4-byte camera numbers,
// 170 KiB). It takes a burst of 10,000 back-to-back pushes whole even while the loop is still
// logging the frames before them. A push that finds a client's queue full closes that client as
// too slow rather than hold up the others or grow without bound.
constexpr size_t kNewSolClientQueueFrames = (size_t{1} << 20) / 24;

// Send buffer of every accepted connection (the kernel doubles it for its bookkeeping). Fixed
// rather than grown by the kernel up to megabytes, so a client that does not read fills its queue
// soon after, and the memory one client can hold stays small in the kernel as in the bell.
constexpr int kNewSolSendBufferBytes = 64 * 1024;

// At most this many bytes of body and end marker are kept from one received frame.
constexpr size_t kNewSolMaxBodyRead = 256;

// At most this many bytes of a received frame appear in its log dump.
constexpr size_t kNewSolMaxDumpBytes = 128;

// Most readiness events taken from epoll in one round.
constexpr int kNewSolEpollBatch = 256;

// Event frames built and written with one send.
constexpr size_t kNewSolWriteBatchFrames = 128;

// Sends one client gets per round before the others have their turn.
constexpr int kNewSolWriteBatchesPerTurn = 8;

// Bytes read from one client per readiness event; more waiting is read in the next round.
constexpr size_t kNewSolReadChunkBytes = 4096;

// Pause of the accepting after an accept failed for want of descriptors or memory.
constexpr int kNewSolAcceptFailurePauseMs = 100;

// A drained queue keeps at most this many entries of room; a burst's larger buffer is freed.
constexpr size_t kNewSolKeptQueueCapacity = 1024;

// Frames one client takes through the hook per round before the others have their turn.
constexpr int kNewSolHookFramesPerTurn = 64;

// SENT lines logged between two looks for a push waiting. Formatting the lines of a push to
// 10,000 clients takes tens of milliseconds, which the next push would otherwise wait out.
constexpr size_t kNewSolSentLinesPerLook = 256;

// Most SENT lines left pending for a waiting push (16 bytes each; a push to 10,000 clients is
// under it); past it they are all logged first, so a stream of pushes never lets them grow.
constexpr size_t kNewSolMaxPendingSentLines = 16384;

// The longest wait for one NewSol frame's header once data has started to arrive, for its body,
// and for the rest of an oversized frame; a frame not whole by then is dropped.
constexpr int kNewSolReceiveTimeoutMs = 1000;

// The events a server's journal keeps by default; the oldest are dropped beyond it, so a long run
// with a chatty VMS cannot fill memory.
constexpr size_t kServerJournalCapacity = 10000;

// How long a starting server (a NewSol bell, the audio-clip server) may take to listen or to find
// its port taken before the front that started it counts it as not started.
constexpr int kServerListenWaitMs = 5000;
