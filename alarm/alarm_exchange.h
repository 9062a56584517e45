#pragma once
// One alarm exchange of any client bell kind, as one call with one result: the same emulator
// classes the window and the CLI use, so the bytes on the wire and the log lines are the same.
// The load engine, the scenario runner and the front ends all raise alarms through it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulators/alarm_failure.h"
#include "emulators/idm_networks.h"
#include "faults/fault_text.h"

class CFaultPlan;
class CLogList;
class CMainWindowHandle;

enum class EAlarmKind { Idm, Itg, Twowins, Newkorea, Hitek, Http };

// Parses "idm|itg|twowins|newkorea|hitek|http" (lower case, as the CLI and scenario files write
// them); false for anything else, leaving kind alone.
bool ParseAlarmKind(const std::string& text, EAlarmKind& kind);

// The lower-case name ParseAlarmKind reads ("idm", ...). Never null.
const char* AlarmKindName(EAlarmKind kind);

// True for the kinds that wait for the VMS's answer (IDM, HTTP): their latency is the VMS's
// answer latency, not the whole exchange.
bool WaitsForAnswer(EAlarmKind kind);

// Parses "full|first" (how an IDM answer wait ends); false for anything else, leaving wait alone.
bool ParseAnswerWait(const std::string& text, EIdmAnswerWait& wait);

// The name ParseAnswerWait reads ("full", "first"). Never null.
const char* AnswerWaitName(EIdmAnswerWait wait);

// True for the kinds whose camera is a number 0..65535 (IDM, ITG, Two-Wins); the others send the
// text as typed.
bool IsNumberCameraKind(EAlarmKind kind);

struct AlarmRequest {
    EAlarmKind eKind = EAlarmKind::Idm;
    std::string strHost;          // CP949
    uint16_t nPort = 0;
    std::string strCamera;        // CP949 text as typed; number kinds read it as 0..65535 the way
                                  // the window reads its field; Newkorea sends it and a line
                                  // feed; Hitek reads it as the bell number
    std::string strSource;        // local IPv4 address to bind before connecting; empty: any
    // HTTP bell only (CP949 texts)
    std::string strLogin, strPassword, strDeviceId, strTerminalKey, strTerminalName,
                strPreset, strDescription;
    int nEventType = 0;
    // HTTP bell over TLS: bTls sends the event over HTTPS, checking the VMS's certificate against
    // strCaCertFile (empty: the system's CA store) unless bInsecure
    bool bTls = false;
    bool bInsecure = false;
    std::string strCaCertFile;
    // IDM bell only: how each answer wait ends (Full: as the bell, the whole wait)
    EIdmAnswerWait eAnswerWait = EIdmAnswerWait::Full;
    // Faults to apply when the plan selects this alarm (null: none, the exchange as ever); built
    // for this kind (FaultFrontOf). Shared read-only by every alarm of a run.
    std::shared_ptr<const CFaultPlan> pFaults;
    // The alarm's number in its run, from 1: what the fault selection and its random bytes go by.
    uint64_t nAlarmNumber = 1;
    // The run's stop (Ctrl-C, a cancelled scenario, a repeat told to stop), asked during a
    // fault's waits (hang, delay, the pauses of split and slow, linger): once it says true the
    // wait ends and the connection with it, so a stop is never held up by a fault. Empty: the
    // waits run their course. Called on the exchange's thread.
    std::function<bool()> fnStopQuery;
};

struct AlarmResult {
    bool bOk = false;
    EAlarmFailure eFailure = EAlarmFailure::Other;
    std::string strFailureDetail; // the system's words for an unusual connect or send failure
                                  // ("Too many open files"); empty for none
    std::string strAnswer;        // what the VMS answered, CP949: IDM the answer texts (call, then
                                  // stop, one per line); HTTP the status line, headers, blank line
                                  // and body of the final reply; empty for none
    int nHttpStatus = 0;          // final HTTP status, 0 for none / not HTTP
    std::chrono::nanoseconds durExchange{0}; // whole exchange, steady clock
    std::chrono::nanoseconds durLatency{0};  // what the figures call latency: for the kinds that
                                             // wait for an answer, from the end of sending a
                                             // message to the first byte of its answer (the
                                             // slowest answer of the exchange; zero when none
                                             // came); for the others the whole exchange
                                             // (= durExchange)
    std::vector<std::string> vecFaultsApplied; // the faults applied ("split 4B/50ms"), in order
};

// The fault command of a kind (what its faults are checked against).
EFaultFront FaultFrontOf(EAlarmKind kind);

// Runs one alarm; every log line goes to pLogList (may be null: no lines), except that the HTTP
// bell posts its lines to pHttpWindow when one is given (the window shows them together once its
// handler has returned, as the bell has always reported to it). Any thread, any number of threads
// at once; blocks at most for the emulator's own time-outs (and what a fault adds: a delay, a
// hang, a linger). The FAULT lines of a faulted alarm follow its other lines. Never throws.
AlarmResult RunAlarmExchange(const AlarmRequest& request, CLogList* pLogList,
                             const std::shared_ptr<CMainWindowHandle>& pHttpWindow = nullptr);
