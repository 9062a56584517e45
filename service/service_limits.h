#pragma once
// The limits of the lab service: what one request, state file and token file may hold, how many
// runs, events and paths it keeps, and the time-outs of its API and of a starting bell. They are
// policy, not protocol (status codes and key names stay with the routes). Each says why it is
// what it is; the code that enforces it includes this header.

#include <cstddef>
#include <ctime>
#include <ios>

// Largest body of an ordinary request, and of a scenario run (it carries the file's text).
constexpr size_t kMaxRequestBodyBytes = size_t{1} << 20;
constexpr size_t kMaxScenarioBodyBytes = size_t{4} << 20;

// Deepest nesting taken in a request body: the API's objects are two levels deep, a scenario's
// data a few more; a deeper body only costs stack.
constexpr int kMaxRequestBodyDepth = 64;

// How long an API connection may stay idle between requests, and the longest wait for a
// request's bytes: a client that goes quiet frees its worker thread.
constexpr time_t kApiKeepAliveSeconds = 5;
constexpr time_t kApiReadTimeoutSeconds = 10;

// Worker threads of the API: every open event stream holds one, and ten dashboards must leave
// room for the requests of scripts and CI jobs.
constexpr size_t kApiThreads = 64;

// Longest quiet on an event stream before a comment line shows the reader is still there (and
// shows the service whether the reader still is).
constexpr int kEventStreamKeepAliveMs = 15000;

// Longest a stream holds its first waiting event while more gather: bells logging thousands of
// lines a second then cost each reader one write per batch, not one per line, and leave the
// cores to the alarms; a person at a dashboard never sees the delay.
constexpr int kEventStreamGatherMs = 10;

// Most events waiting for one subscriber.
constexpr size_t kMaxQueuedEvents = 1024;

// Events a reader gathers before it is woken early (well below kMaxQueuedEvents, so gathering
// never loses one): bells logging thousands of lines a second then cost each reader a wake-up
// per batch instead of one per line.
constexpr size_t kEventBatch = 256;

// Finished runs kept for their results.
constexpr size_t kMaxKeptRuns = 64;


// How often a starting NewSol bell is looked at: it reports a taken port only by retrying.
constexpr int kBellListenPollMs = 5;

// Most distinct request paths an audioclips bell counts.
constexpr size_t kMaxCountedPaths = 64;

// Largest state file read: far beyond thousands of bells, short of filling the memory.
constexpr std::streamoff kMaxStateFileBytes = 64 * 1024 * 1024;

// Longest token file read: a token is a line, not a document.
constexpr size_t kMaxTokenFileBytes = 4096;
