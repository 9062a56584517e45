#pragma once
// What a step expected and what it saw, as values: the step's own expectation, the checks that did
// not hold (what was checked, the expected value or bound, the seen value, their unit), the
// events and figures it met. The runner fills them and writes no sentence; scenario/report/ words
// them (ExpectedText, SeenText), so the console, JUnit, JSON and HTML reports read one wording.
// Values are kept as they were seen: what a VMS sent is not yet made well-formed nor stripped of
// secrets, the wording does both. Plain data.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulators/server_journal.h"
#include "scenario/read/scenario_model.h"
#include "scenario/scenario_limits.h"

// How the seen value had to relate to the expected one.
enum class ECheckRelation {
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Contains,
    Matches,   // a regular expression
    Length,    // the value's length equals the expected count
    Present,   // a value is there at all
    Absent,    // no value is there
    AtMost,    // a bound: the seen value may not pass it
};

// Why a comparison could not be made at all.
enum class ECheckNote {
    None,
    NoLength,      // the seen value has no length (a number, true, false, null)
    NotComparable, // an ordering between a number and a text
};

// What a failed check is about.
enum class ECheckKind {
    Compare,         // strSubject compared with strExpected
    NotJson,         // a JSON check on a body that is not JSON; optSeen: its first bytes
    CaptureNotJson,  // capture strSubject from a body that is not JSON; optSeen: its first bytes
    CaptureNothing,  // capture strSubject: nothing at the JSON Pointer strExpected
    CaptureNoHeader, // capture strSubject: no header strExpected in the answer
    CaptureNoMatch,  // capture strSubject: the pattern strExpected (quoted) matched nothing
    Error,           // the exchange itself failed; optSeen: the client's error as it gave it
};

// One check that did not hold: "/events/0/camera: expected 7, seen 12".
struct CheckObservation {
    ECheckKind eKind = ECheckKind::Compare;
    std::string strSubject;   // what was checked: "status", "header X-Id", "body", "latency", a
                              // JSON Pointer; for a capture, the capture's name
    ECheckRelation eRelation = ECheckRelation::Equal;
    std::string strExpected;  // the expected value or bound in its notation: JSON text, a quoted
                              // text, "200 or 2xx", "500"
    std::optional<std::string> optSeen; // the seen value in the same notation; empty: nothing there
    std::string strUnit;      // the unit of both values ("ms"); empty: none
    ECheckNote eNote = ECheckNote::None;
};

// What a step was expected to do.
enum class EStepExpected {
    Nothing,        // nothing recorded (a step that was skipped)
    Text,           // strText, as given (tests, and whatever has no better form)
    RunnableFile,   // a file that could not be read
    ServersListening,
    StepValues,     // the run values a step's texts use
    Send,           // one alarm; send holds its checks
    RepeatedSend,   // a repeated send; send.vecFigures holds its bounds
    Push,           // server: camera raised on it
    ServerFaults,   // server's faults replaced by strArmed
    ServerEvent,    // server: the clients, frame or request serverKind waits for
    Pause,          // a wait of durPause
    Http,           // http: the request and how much it checks
};

// What an HTTP step sent and how much it checks, without its body or any secret.
struct HttpPlanObservation {
    std::string strMethod;
    std::string strUrl;
    size_t nChecks = 0;
    size_t nCaptures = 0;
    std::optional<HttpRetry> optRetry;
    EHttpAuthKind eAuth = EHttpAuthKind::None;
};

struct StepExpectation {
    EStepExpected eWhat = EStepExpected::Nothing;
    std::string strText;                // Text
    SendExpectation send;               // Send, RepeatedSend
    ServerStepSpec server;              // Push, ServerFaults, ServerEvent
    EScenarioStepKind eServerKind = EScenarioStepKind::ExpectClients; // ServerEvent
    std::string strArmed;               // ServerFaults: the plan as the faults floor describes it,
                                        // "none" to clear them
    std::chrono::milliseconds durPause{0}; // Pause
    HttpPlanObservation http;           // Http
};

// What a step saw.
enum class EStepSeen {
    Nothing,
    Text,          // strText, as it came from below (a server that could not start, a file
                   // problem, a run value that is not set)
    Cancelled,
    NotSelected,
    NoBell,        // strServer has no bell on the port asked for
    NoServer,      // no server named strServer
    Pushed,        // nQueued clients got the frame, nTooSlow were closed instead
    FaultsArmed,   // strArmed with nSeed
    FaultsCleared,
    Waited,
    Clients,       // nClients VMS clients connected
    Matched,       // vecEvents[0] met the expectation
    Recorded,      // vecEvents: what the server recorded instead (the first few)
    Alarm,         // alarm
    Figures,       // figures
    Http,          // http
};

// One alarm's outcome, as a send step checks it.
struct AlarmObservation {
    bool bOk = false;
    std::string strFailure;           // the failure's name; empty when it succeeded
    std::string strFailureDetail;     // UTF-8; empty: none
    int nHttpStatus = 0;              // 0: none
    std::string strAnswer;            // the VMS's answer, UTF-8
    bool bAnswerLatency = false;      // the latency is the VMS's answer latency apart from the
                                      // exchange's duration
    std::chrono::nanoseconds durLatency{0};
    std::chrono::nanoseconds durExchange{0};
};

// One bounded figure of a repeated send and what it came to.
struct FigureBoundObservation {
    FigureBound bound;
    bool bHolds = false;
    double nSeenPercent = 0.0;                       // success_rate
    std::optional<std::chrono::nanoseconds> optSeen; // latencies; empty without a succeeded alarm
};

// What a repeated send's bounds met.
struct FiguresObservation {
    bool bEveryAlarm = false;         // no success_rate bound: the step's ok held for every alarm
    bool bEveryAlarmHolds = true;
    uint64_t nSucceeded = 0;
    uint64_t nFinished = 0;
    std::vector<FigureBoundObservation> vecBounds;
    std::vector<std::pair<std::string, uint64_t>> vecFailures; // reason (UTF-8), count
    bool bFailed = false;             // any bound (or the ok check) did not hold
};

// What an HTTP step saw on its last attempt.
struct HttpObservation {
    bool bPassed = false;
    bool bAnswered = false;
    int nStatus = 0;
    size_t nBodyBytes = 0;
    int nAttempts = 0;
    std::vector<CheckObservation> vecFailures;  // the checks that did not hold; empty when it passed
    std::optional<std::chrono::milliseconds> optRetryWithin; // a retry was given, within this
    std::string strLastBody;                 // the last answer's body (a retry's report quotes it)
};

struct StepSeen {
    EStepSeen eWhat = EStepSeen::Nothing;
    std::string strText;             // Text
    std::string strServer;           // NoBell, NoServer
    size_t nQueued = 0;              // Pushed
    size_t nTooSlow = 0;             // Pushed
    std::string strArmed;            // FaultsArmed
    uint64_t nSeed = 0;              // FaultsArmed
    size_t nClients = 0;             // Clients
    std::vector<ServerEvent> vecEvents; // Matched: the one; Recorded: the first few of their kind
    EServerEventKind eEventKind = EServerEventKind::FrameReceived; // Recorded
    size_t nRecorded = 0;            // Recorded: how many of that kind there were
    size_t nConsumed = 0;            // Recorded: how many earlier expectations used
    bool bSinceSend = false;         // Recorded: counted from the last send or push, not the start
    bool bWithPort = false;          // Matched, Recorded: the server has many ports
    AlarmObservation alarm;          // Alarm
    FiguresObservation figures;      // Figures
    HttpObservation http;            // Http
};
