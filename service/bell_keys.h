#pragma once
// A bell of the service as its API and its state file write it: the keys of a scenario file's
// bell (kind, host, port, camera, ...) checked into the typed form the core's calls take.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "alarm/alarm_exchange.h"
#include "load/value_range.h"

class CFaultPlan;

// The kinds of bell the service plays: the six client kinds raise alarms toward a VMS, the two
// server kinds listen for one.
enum class EBellKind { Idm, Itg, Twowins, Newkorea, Hitek, Http, NewSol, AudioClips };

// The key names the API and the state file use ("idm" ... "newsol", "audioclips"). Never null.
const char* BellKindName(EBellKind kind);

// True for newsol and audioclips (they listen and run until stopped).
bool IsServerBellKind(EBellKind kind);

// One bell's settings, typed; texts in CP949 as the core takes them.
struct BellDefinition {
    EBellKind eKind = EBellKind::Idm;
    std::string strName;        // UTF-8, as given; shown only
    AlarmRequest alarm;         // client kinds: everything but the repeat fields
    PortRange ports;            // server kinds
    std::string strClips;       // audioclips: the clip list text, CP949
    int nResponseCode = 200;    // audioclips
    std::string strTlsCert, strTlsKey; // audioclips over HTTPS; empty: plain HTTP
    std::string strFaults;      // the faults key as given, for messages
    std::shared_ptr<const CFaultPlan> pFaults; // built from faults and fault_every, fault_after,
                                               // fault_probability, fault_seed for the kind;
                                               // null: none
};

// Reads keys (a JSON object, as a request body or the state file holds a bell's keys) into definition.
// Every key must be one the kind takes, every required key present, every value of its type and
// range. False with problem set to one sentence naming the key at fault otherwise. Any thread.
bool ReadBellDefinition(const nlohmann::json& keys, BellDefinition& definition, std::string& problem);

// The names of the keys that are not a bell's settings but its state ("running").
constexpr const char* kRunningKey = "running";

// The keys as the API shows them: everything given but the HTTP bell's password, which becomes
// "password_set": true. Any thread.
nlohmann::json PublicBellKeys(const nlohmann::json& keys);
