#pragma once
// Fault texts: the text "NAME[:VALUE[:VALUE]][@stop|@first|@retry]" as the CLI, scenario files
// and the window write it, read into a typed fault and checked against the command it is given
// to. The one reader of such texts; pure functions, any thread.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// What a fault does (see the README's table of faults).
enum class EFaultName {
    Delay,      // wait before the first byte
    Split,      // pieces of a size, a pause between them
    Slow,       // a byte rate
    Truncate,   // only the first bytes, then close
    Corrupt,    // one byte changed
    Length,     // the length field says another value
    Garbage,    // random bytes instead of the message
    Duplicate,  // the message several times
    Reset,      // abort with a reset after the message
    Hang,       // send nothing and hold the connection
    Linger,     // keep the connection open after the exchange
    BadDigest,  // a wrong digest response hash (HTTP event)
    Drop,       // the frame is not sent (NewSol)
    Empty,      // close without answering (audio-clip server)
    Status,     // answer with another status and no body (audio-clip server)
    ChunkedBad  // a chunked answer whose chunk size is not hexadecimal (audio-clip server)
};

// Which message of an exchange a fault is tied to.
enum class EFaultTarget {
    Every, // every message the fault fits (the IDM alarm only, as its stop needs @stop)
    Stop,  // the IDM stop message
    First, // the first HTTP request
    Retry  // the HTTP request that answers a digest challenge
};

// When a fault acts on the message's bytes and connection, in the order they are applied.
enum class EFaultStage { Content, Delivery, End };

// The commands a fault is given to: each client bell kind, and the two servers.
enum class EFaultFront { Idm, Itg, Twowins, Newkorea, Hitek, Http, NewsolServer, AudioClipServer };

// One fault as read. The values that its name does not take stay 0.
struct ParsedFault {
    EFaultName eName = EFaultName::Delay;
    EFaultTarget eTarget = EFaultTarget::Every;
    std::chrono::milliseconds durValue{0}; // delay, hang (0: the kind's wait), linger; split's pause
    int64_t nValue = 0;      // split/truncate/garbage bytes, slow bytes per second, corrupt
                             // offset, length value, duplicate count, status code
    int nByte = -1;          // corrupt: the new byte 0..255; -1: the bitwise complement
    std::string strText;     // the text as written, for messages
};

// The most bytes a size value may name (garbage, split, truncate, offsets): a fault never makes
// Kestrune build a message of more than this.
constexpr int64_t kMaxFaultBytes = 1 << 20;
// The longest a fault may delay or hold a connection.
constexpr std::chrono::milliseconds kMaxFaultDuration{std::chrono::hours(1)};
// The most copies duplicate sends.
constexpr int64_t kMaxDuplicates = 1000;

// Reads one fault text. False with a one-line reason in error ("split: a piece of 0 bytes ...")
// when the text does not parse or a value is out of range; fault is then unspecified.
bool ParseFault(const std::string& text, ParsedFault& fault, std::string& error);

// The name as written ("split", "bad-digest"). Never null.
const char* FaultNameText(EFaultName name);

// The stage the fault acts in.
EFaultStage FaultStageOf(EFaultName name);

// The fault names that fit the command, in the table's order, comma-separated ("delay, split,
// ...").
std::string FaultNamesFor(EFaultFront front);

// The fixed length of every message of the kind, 0 when it varies with the camera.
size_t FixedMessageLength(EFaultFront front);

// Checks faults already read against the command they are given to: names that do not fit it,
// a target it has no message for, a corrupt offset past a fixed-length message, `length` on a
// kind without a length field, and faults that contradict each other (naming both). False with
// a one-line reason in error.
bool CheckFaultSet(const std::vector<ParsedFault>& faults, EFaultFront front, std::string& error);

// Reads and checks several texts in the order given; false with the first error.
bool ParseFaultSet(const std::vector<std::string>& texts, EFaultFront front,
                   std::vector<ParsedFault>& faults, std::string& error);

// A short description for the FAULT lines and the window's title: "split 4B/50ms", "hang 2s".
std::string DescribeFault(const ParsedFault& fault);
