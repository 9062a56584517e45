#pragma once
// The limits of the http floor: message sizes, time-outs and batch sizes that are policy, not
// protocol (status codes and paths stay with the code that speaks them). Each says why it is what
// it is; the code that enforces it includes this header.

#include <cstddef>

// The most one HTTP message (header block, blank line and body together) may occupy while it is
// read; a longer message is refused like an unreadable one.
constexpr size_t kMaxHttpMessageBytes = 1024 * 1024;

// The most bytes of one body or header value that go into a log line.
constexpr size_t kMaxLoggedValueBytes = 4096;

// How long one wait of the blocking reader lasts before it asks its stop predicate again.
constexpr int kHttpReadRoundMs = 200;

// The most bytes taken from the stream in one read.
constexpr size_t kHttpReadChunkBytes = 4096;

// Time allowed the bell's event request to go out, and then for the VMS's answer (and, over TLS,
// for the handshake before it).
constexpr int kHttpClientSendTimeoutMs = 2000;
constexpr int kHttpClientReadTimeoutMs = 5000;

// How long the audio-clip server waits for a connection's whole request, and for its answer to
// leave: a client that goes quiet is dropped instead of holding its slot.
constexpr int kHttpServerReadTimeoutMs = 2000;
constexpr int kHttpServerSendTimeoutMs = 2000;

// The longest one loop step of the audio-clip server waits when nothing happens.
constexpr int kHttpAcceptWaitMs = 100;

// Most connections the audio-clip server holds at once (each with its own read limit); at the cap
// a new client is admitted by closing the connection idle the longest, so a flood of silent
// clients cannot make every newcomer wait for a read time-out.
constexpr size_t kMaxHttpConnections = 2048;

// Most connections accepted in one loop step, so waiting ones are read in between.
constexpr int kHttpMaxAcceptsPerStep = 64;

// Pause of accepting after a failed accept (descriptors or memory exhausted), so the still
// readable listening socket does not spin the loop; the open connections go on being served.
constexpr int kHttpAcceptFailurePauseMs = 100;

// How long the stop sequence waits for the audio-clip server's thread before destroying it
// (destruction then joins a thread still running, so the object never goes while its thread runs).
constexpr int kAudioClipStopWaitSeconds = 5;

// The largest answer body a scenario HTTP step takes (after the chunked coding is removed); a
// longer one fails.
constexpr size_t kMaxHttpAnswerBodyBytes = 16 * 1024 * 1024;

// The largest answer header block a scenario HTTP step takes.
constexpr size_t kMaxHttpAnswerHeaderBytes = 64 * 1024;

// The most redirects followed for one request.
constexpr int kMaxHttpRedirects = 10;

// The bytes asked of the stream in one read of a scenario step's answer.
constexpr int kHttpAnswerReadChunkBytes = 64 * 1024;

// The longest chunk-size line taken (size, extensions and CR LF).
constexpr size_t kMaxHttpChunkLineBytes = 4096;
