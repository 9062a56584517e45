#pragma once
// Why one alarm exchange with the VMS failed, as the emulators record it where they log.

// The kinds of failure a report tells apart. None: the exchange succeeded.
enum class EAlarmFailure {
    None,
    ConnectRefused, // nothing listens at the address (the VMS refused)
    ConnectTimeout, // no answer to the connect within its time-out
    ConnectFailed,  // any other connect failure: no descriptor or port left, no route, a bad
                    // host or source address
    SendFailed,     // the message could not be sent in time or the connection broke
    Timeout,        // the VMS did not answer within the wait
    AnswerMissing,  // the VMS closed the connection without an answer
    ClosedAfterAnswer, // the VMS answered, then closed the connection before the exchange ended
    HttpStatus,     // the VMS answered with a status other than 200
    TlsFailed,      // the secure channel could not be set up
    Other           // refused before sending (bad request text) or not recorded
};

// Short stable English name for reports: "none", "connect refused", "connect time-out",
// "connect failed", "send failed", "time-out", "answer missing", "answered, then the VMS closed
// the connection", "HTTP status", "TLS failed", "other". Never null; any thread.
const char* AlarmFailureName(EAlarmFailure failure);
