/*
 * Maps each failure kind to a string literal, so the pointer stays valid for the whole run and
 * must not be freed.
 */
#include "emulators/alarm_failure.h"

const char* AlarmFailureName(EAlarmFailure failure)
{
    switch (failure) {
    case EAlarmFailure::None:
        return "none";
    case EAlarmFailure::ConnectRefused:
        return "connect refused";
    case EAlarmFailure::ConnectTimeout:
        return "connect time-out";
    case EAlarmFailure::ConnectFailed:
        return "connect failed";
    case EAlarmFailure::SendFailed:
        return "send failed";
    case EAlarmFailure::Timeout:
        return "time-out";
    case EAlarmFailure::AnswerMissing:
        return "answer missing";
    case EAlarmFailure::ClosedAfterAnswer:
        return "answered, then the VMS closed the connection";
    case EAlarmFailure::HttpStatus:
        return "HTTP status";
    case EAlarmFailure::TlsFailed:
        return "TLS failed";
    case EAlarmFailure::Other:
        break;
    }
    // Reached by Other and by a value outside the enumerators, so the result is never null.
    return "other";
}
