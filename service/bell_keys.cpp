/*
 * Turns the JSON keys of a bell into a BellDefinition, or into one problem text.
 * ReadBellDefinition finds the kind, refuses keys that kind does not take, and hands over to the
 * reader for servers, HTTP clients or the other clients; the fault keys come last for every kind.
 * The readers stop at the first problem and may leave the definition half filled, so it is to be
 * used only after a true result. PublicBellKeys goes the other way and prepares stored keys for
 * showing.
 */
#include "service/bell_keys.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "config/default_settings.h"
#include "config/encoding.h"
#include "config/number_text.h"
#include "faults/fault_plan.h"
#include "faults/faults_limits.h"

namespace {

using Json = nlohmann::json;

// One table serves both directions, from name to kind when reading and from kind to name when
// answering.
struct KindName {
    EBellKind eKind;
    const char* pName;
};

// The count must equal the number of entries: a larger one would leave entries with a null name,
// which the comparison in ReadBellDefinition cannot take. The problem text there lists the names
// by hand and has to follow a change here.
constexpr std::array<KindName, 8> kKindNames{{{EBellKind::Idm, "idm"},
                                              {EBellKind::Itg, "itg"},
                                              {EBellKind::Twowins, "twowins"},
                                              {EBellKind::Newkorea, "newkorea"},
                                              {EBellKind::Hitek, "hitek"},
                                              {EBellKind::Http, "http"},
                                              {EBellKind::NewSol, "newsol"},
                                              {EBellKind::AudioClips, "audioclips"}}};

// The keys every kind takes besides its own.
const std::vector<std::string> kCommonKeys{"kind",        "name",          "faults",
                                           "fault_every", "fault_after",   "fault_probability",
                                           "fault_seed",  kRunningKey};

// The fault plan of faults (one text, several separated by spaces as a typed fault line, or a
// list of texts) and the selection keys, checked for front as the CLI checks --fault. No plan
// and true without a faults key.
bool ReadFaultKeys(const Json& keys, EFaultFront front, BellDefinition& definition, std::string& problem)
{
    const auto faults = keys.find("faults");
    std::vector<std::string> texts;
    if (faults != keys.end() && faults->is_string()) {
        const std::string text = faults->get<std::string>();
        // The definition keeps the faults as they were given, a text as it stands and a list as
        // its JSON text, next to the plan built from them.
        definition.strFaults = text;
        // Splits at runs of blanks and tabs. For " ab  cd" start is 1 and end 3, giving "ab"; the
        // next start is 5 with no end, so the rest, "cd", is taken and the loop ends. A text of
        // blanks alone gives no entry and then counts as no faults.
        size_t start = text.find_first_not_of(" \t");
        while (start != std::string::npos) {
            const size_t end = text.find_first_of(" \t", start);
            texts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
            start = end == std::string::npos ? end : text.find_first_not_of(" \t", end);
        }
    } else if (faults != keys.end() && faults->is_array()) {
        definition.strFaults = faults->dump();
        for (const Json& item : *faults) {
            if (!item.is_string()) {
                problem = "'faults' takes a fault text or a list of them, not " + item.dump();
                return false;
            }
            texts.push_back(item.get<std::string>());
        }
    } else if (faults != keys.end() && !faults->is_null()) {
        problem = "'faults' takes a fault text or a list of them, not " + faults->dump();
        return false;
    }
    // The entries of numbers refer straight to the fields of selection, so writing nOut in the
    // loop fills the selection.
    FaultSelection selection;
    bool anySelection = false;
    const struct {
        const char* pKey;
        long long nMin;
        long long nMax;
        uint64_t& nOut;
    } numbers[] = {{"fault_every", 1, kMaxFaultNumber, selection.nEvery},
                   {"fault_after", 0, kMaxFaultNumber, selection.nAfter},
                   {"fault_seed", 0, kMaxFaultSeed, selection.nSeed}};
    for (const auto& number : numbers) {
        const auto value = keys.find(number.pKey);
        if (value == keys.end())
            continue;
        // Noted as soon as a key is present, so that selection keys without any faults can be
        // refused further down.
        anySelection = true;
        if (!value->is_number_integer() || value->get<long long>() < number.nMin ||
            value->get<long long>() > number.nMax) {
            problem = std::string("'") + number.pKey + "' takes a whole number from " +
                      std::to_string(number.nMin) + " to " + std::to_string(number.nMax) +
                      ", not " + value->dump();
            return false;
        }
        number.nOut = static_cast<uint64_t>(value->get<long long>());
    }
    // 0 is a valid seed, so the value alone cannot tell a given seed from a missing one.
    selection.bSeedGiven = keys.contains("fault_seed");
    const auto probability = keys.find("fault_probability");
    if (probability != keys.end()) {
        anySelection = true;
        // 0 is refused because the lower limit is excluded, while 1 and 0.25 pass. A whole number
        // is as good as a fraction here.
        if (!probability->is_number() || !(probability->get<double>() > 0) ||
            probability->get<double>() > 1) {
            problem = "'fault_probability' takes a number above 0 and at most 1, not " +
                      probability->dump();
            return false;
        }
        selection.nProbability = probability->get<double>();
    }
    // Reached with no faults key, null, an empty list or a blank text. That is fine by itself and
    // leaves pFaults null, but a selection with nothing to select from is an error.
    if (texts.empty()) {
        if (anySelection) {
            problem = "'fault_every', 'fault_after', 'fault_probability' and 'fault_seed' need "
                      "'faults'";
            return false;
        }
        return true;
    }
    std::string error;
    // A null plan is how the builder reports a refusal, with the reason in error. The front tells
    // it which side the faults are meant for.
    definition.pFaults = BuildFaultPlan(texts, selection, front, error);
    if (!definition.pFaults) {
        problem = "'faults': " + error;
        return false;
    }
    return true;
}
// These lists decide which keys ReadBellDefinition lets through. A key that a reader below takes
// must also stand in its list, or it is refused before the reader sees it.
const std::vector<std::string> kTcpKeys{"host", "port", "camera"};
const std::vector<std::string> kHttpKeys{"host",          "port",     "login",        "password",
                                         "event_type",    "device_id", "terminal_key",
                                         "terminal_name", "preset",   "description",  "tls",
                                         "cacert",        "insecure"};
const std::vector<std::string> kNewSolKeys{"port"};
const std::vector<std::string> kAudioClipKeys{"port", "clips", "code", "tls_cert", "tls_key"};

// The default covers the five plain client kinds, idm, itg, twowins, newkorea and hitek, which
// share one set of keys.
const std::vector<std::string>& KindKeys(EBellKind kind)
{
    switch (kind) {
    case EBellKind::Http:
        return kHttpKeys;
    case EBellKind::NewSol:
        return kNewSolKeys;
    case EBellKind::AudioClips:
        return kAudioClipKeys;
    default:
        return kTcpKeys;
    }
}

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The reads below leave problem set and return false on a value of the wrong type or range; a
// missing optional key leaves out alone.
bool ReadText(const Json& keys, const char* key, std::string& out, std::string& problem)
{
    const auto it = keys.find(key);
    if (it == keys.end())
        return true;
    if (!it->is_string()) {
        problem = std::string("'") + key + "' takes a text";
        return false;
    }
    // Texts are kept in the ANSI code page from here on, while the JSON holds UTF-8.
    out = Utf8ToAnsi(it->get<std::string>());
    return true;
}

bool ReadFlag(const Json& keys, const char* key, bool& out, std::string& problem)
{
    const auto it = keys.find(key);
    if (it == keys.end())
        return true;
    if (!it->is_boolean()) {
        problem = std::string("'") + key + "' takes true or false";
        return false;
    }
    out = it->get<bool>();
    return true;
}

bool ReadNumber(const Json& keys, const char* key, long long min, long long max, long long& out,
                std::string& problem)
{
    const auto it = keys.find(key);
    if (it == keys.end())
        return true;
    long long value = 0;
    const bool whole = it->is_number_integer() || it->is_number_unsigned();
    // An unsigned value above the limit could turn negative when read as long long:
    // 18446744073709551615 would become -1. It is set to max + 1 instead, 65536 for a port, so the
    // range test below refuses it. This needs a max below the largest long long, as the callers
    // here have.
    if (whole && it->is_number_unsigned() && it->get<unsigned long long>() > static_cast<unsigned long long>(max))
        value = max + 1;
    else if (whole)
        value = it->get<long long>();
    if (!whole || value < min || value > max) {
        problem = std::string("'") + key + "' takes a whole number from " + std::to_string(min) +
                  " to " + std::to_string(max) + ", not " + it->dump();
        return false;
    }
    out = value;
    return true;
}

// Checks presence only and names the first missing key in the order of names; types and ranges are
// left to the readers.
bool RequireKeys(const Json& keys, const std::vector<const char*>& names, EBellKind kind,
                 std::string& problem)
{
    for (const char* name : names) {
        if (!keys.contains(name)) {
            problem = std::string("a bell of kind ") + BellKindName(kind) + " needs '" + name + "'";
            return false;
        }
    }
    return true;
}

bool ReadCamera(const Json& keys, BellDefinition& definition, std::string& problem)
{
    // at() throws on a missing key, so this relies on ReadClientKeys having required "camera"
    // first.
    const Json& camera = keys.at("camera");
    const bool numberKind = IsNumberCameraKind(definition.alarm.eKind);
    // These kinds take a number only: 12 is kept as "12", but the text "12" is refused.
    if (numberKind) {
        long long value = 0;
        if (!ReadNumber(keys, "camera", 0, 65535, value, problem))
            return false;
        definition.alarm.strCamera = std::to_string(value);
        return true;
    }
    // The other kinds take a whole number as its digits or any text that is not empty. A fraction
    // is neither and ends in the problem below.
    if (camera.is_number_integer() || camera.is_number_unsigned()) {
        definition.alarm.strCamera = camera.dump();
        return true;
    }
    if (!camera.is_string() || camera.get<std::string>().empty()) {
        problem = "'camera' takes a number or a text that is not empty";
        return false;
    }
    definition.alarm.strCamera = Utf8ToAnsi(camera.get<std::string>());
    return true;
}

bool ReadClientKeys(const Json& keys, BellDefinition& definition, std::string& problem)
{
    if (!RequireKeys(keys, {"host", "port", "camera"}, definition.eKind, problem) ||
        !ReadText(keys, "host", definition.alarm.strHost, problem))
        return false;
    long long port = 0;
    // Every 16-bit value, as the CLI takes it: the connect itself refuses 0.
    if (!ReadNumber(keys, "port", 0, 65535, port, problem))
        return false;
    definition.alarm.nPort = static_cast<uint16_t>(port);
    return ReadCamera(keys, definition, problem);
}

bool ReadHttpKeys(const Json& keys, BellDefinition& definition, std::string& problem)
{
    // The defaults go in first, since the readers leave a value alone when its key is missing.
    // Only host and port must be given.
    AlarmRequest& a = definition.alarm;
    a.strLogin = kDefaultHttpLoginId;
    a.strPassword = kDefaultHttpPassword;
    a.strDeviceId = kDefaultHttpCameraId;
    a.strTerminalKey = kDefaultHttpTerminalKey;
    a.strTerminalName = kDefaultHttpTerminalName;
    a.strPreset = kDefaultHttpPreset;
    a.strDescription = kDefaultHttpDescription;
    long long port = 0;
    // ReadNumber writes a long long, so port and event type go through locals and are narrowed at
    // the end, when their ranges are known to fit.
    long long eventType = LeadingInt(kDefaultHttpEventType);
    if (!RequireKeys(keys, {"host", "port"}, definition.eKind, problem) ||
        !ReadText(keys, "host", a.strHost, problem) ||
        !ReadNumber(keys, "port", 1, 65535, port, problem) ||
        !ReadText(keys, "login", a.strLogin, problem) ||
        !ReadText(keys, "password", a.strPassword, problem) ||
        !ReadNumber(keys, "event_type", 1, 2, eventType, problem) ||
        !ReadText(keys, "device_id", a.strDeviceId, problem) ||
        !ReadText(keys, "terminal_key", a.strTerminalKey, problem) ||
        !ReadText(keys, "terminal_name", a.strTerminalName, problem) ||
        !ReadText(keys, "preset", a.strPreset, problem) ||
        !ReadText(keys, "description", a.strDescription, problem) ||
        !ReadFlag(keys, "tls", a.bTls, problem) || !ReadFlag(keys, "insecure", a.bInsecure, problem))
        return false;
    const auto cacert = keys.find("cacert");
    if (cacert != keys.end()) {
        if (!cacert->is_string()) {
            problem = "'cacert' takes a file name";
            return false;
        }
        // Not read through ReadText, which would convert it: the file name stays in the UTF-8 it
        // came in.
        a.strCaCertFile = cacert->get<std::string>();
    }
    // This has to wait until all three keys are read, as they may come in any order. An empty
    // "cacert" counts as not given, so it passes without tls.
    if ((a.bInsecure || !a.strCaCertFile.empty()) && !a.bTls) {
        problem = "'insecure' and 'cacert' need \"tls\": true";
        return false;
    }
    if (a.bInsecure && !a.strCaCertFile.empty()) {
        problem = "'insecure' and 'cacert' exclude each other";
        return false;
    }
    a.nPort = static_cast<uint16_t>(port);
    a.nEventType = static_cast<int>(eventType);
    return true;
}

bool ReadServerKeys(const Json& keys, BellDefinition& definition, std::string& problem)
{
    // The default stands until a "port" key replaces it, always as a range of one port.
    definition.ports.nFirst = definition.eKind == EBellKind::NewSol
                            ? 33000
                            : static_cast<uint16_t>(LeadingInt(kDefaultHttpListenPort));
    definition.ports.nCount = 1;
    const auto port = keys.find("port");
    if (port != keys.end()) {
        // Number and text go through the same range parser, so 33000, "33000" and "33000-33003"
        // are all handled in one place.
        std::string text;
        if (port->is_number_integer() || port->is_number_unsigned())
            text = port->dump();
        else if (port->is_string())
            text = port->get<std::string>();
        else {
            problem = "'port' takes a port (0 to 65535) or a range \"FIRST-LAST\", not " + port->dump();
            return false;
        }
        std::string error;
        if (!ParsePortRange(text, definition.ports, error)) {
            problem = "'port' " + error;
            return false;
        }
    }
    // A newsol bell has no further keys of its own; the rest is for audioclips.
    if (definition.eKind != EBellKind::AudioClips)
        return true;
    definition.strClips = kDefaultHttpAudioClips;
    long long code = definition.nResponseCode;
    if (!ReadText(keys, "clips", definition.strClips, problem) ||
        !ReadNumber(keys, "code", 200, 500, code, problem))
        return false;
    // The range test above lets through values such as 302; only these three are answers the bell
    // can be set to.
    if (code != 200 && code != 404 && code != 500) {
        problem = "'code' takes 200, 404 or 500";
        return false;
    }
    definition.nResponseCode = static_cast<int>(code);
    // The types are checked before value() is used below, because value() throws when the key
    // holds something other than a text.
    for (const char* key : {"tls_cert", "tls_key"}) {
        const auto it = keys.find(key);
        if (it != keys.end() && !it->is_string()) {
            problem = std::string("'") + key + "' takes a file name";
            return false;
        }
    }
    definition.strTlsCert = keys.value("tls_cert", std::string());
    definition.strTlsKey = keys.value("tls_key", std::string());
    // Both empty or both set passes; one without the other is refused.
    if (definition.strTlsCert.empty() != definition.strTlsKey.empty()) {
        problem = "'tls_cert' and 'tls_key' go together";
        return false;
    }
    return true;
}

} // namespace

// The result points to a string literal, so it stays valid without being copied. A value outside
// the table falls back to "idm".
const char* BellKindName(EBellKind kind)
{
    for (const KindName& entry : kKindNames)
        if (entry.eKind == kind)
            return entry.pName;
    return "idm";
}

bool IsServerBellKind(EBellKind kind)
{
    return kind == EBellKind::NewSol || kind == EBellKind::AudioClips;
}

bool ReadBellDefinition(const Json& keys, BellDefinition& definition, std::string& problem)
{
    if (!keys.is_object()) {
        problem = "a bell is a JSON object of its keys";
        return false;
    }
    const auto kind = keys.find("kind");
    if (kind == keys.end()) {
        problem = "a bell needs 'kind'";
        return false;
    }
    const KindName* pFound = nullptr;
    // A kind that is not a text leaves pFound null and gets the same answer as an unknown name.
    if (kind->is_string())
        for (const KindName& entry : kKindNames)
            if (kind->get<std::string>() == entry.pName)
                pFound = &entry;
    if (pFound == nullptr) {
        problem = "'kind' takes idm, itg, twowins, newkorea, hitek, http, newsol or audioclips, not " +
                  kind->dump();
        return false;
    }
    // Clears whatever the caller's object held, so nothing of an earlier definition survives.
    // Until this line the object is untouched.
    definition = BellDefinition();
    definition.eKind = pFound->eKind;
    const std::vector<std::string>& own = KindKeys(definition.eKind);
    // An unknown key is refused, not ignored, so a slip such as "prot" for "port" is reported by
    // name.
    for (const auto& item : keys.items()) {
        if (!Contains(kCommonKeys, item.key()) && !Contains(own, item.key())) {
            problem = "a bell of kind " + std::string(pFound->pName) + " takes no key '" + item.key() + "'";
            return false;
        }
    }
    const auto name = keys.find("name");
    if (name != keys.end()) {
        if (!name->is_string()) {
            problem = "'name' takes a text";
            return false;
        }
        definition.strName = name->get<std::string>();
    }
    // Only the type is checked here; the value is not put into the definition.
    const auto running = keys.find(kRunningKey);
    if (running != keys.end() && !running->is_boolean()) {
        problem = "'running' takes true or false";
        return false;
    }
    if (IsServerBellKind(definition.eKind)) {
        if (!ReadServerKeys(keys, definition, problem))
            return false;
        return ReadFaultKeys(keys,
                             definition.eKind == EBellKind::NewSol ? EFaultFront::NewsolServer
                                                             : EFaultFront::AudioClipServer,
                             definition, problem);
    }
    // This must come before the client readers: ReadCamera looks at alarm.eKind to decide whether
    // the camera must be a number. It relies on client bells and alarm kinds sharing their names.
    ParseAlarmKind(pFound->pName, definition.alarm.eKind);
    if (!(definition.eKind == EBellKind::Http ? ReadHttpKeys(keys, definition, problem)
                                        : ReadClientKeys(keys, definition, problem)))
        return false;
    return ReadFaultKeys(keys, FaultFrontOf(definition.alarm.eKind), definition, problem);
}

// Works on a copy, so the caller's keys keep their password. An http bell shows password_set in
// its place, also when no password was given, since ReadHttpKeys then uses the default one. Keys
// of other kinds are returned unchanged.
Json PublicBellKeys(const Json& keys)
{
    Json shown = keys;
    if (shown.is_object() && shown.value("kind", std::string()) == "http") {
        shown.erase("password");
        shown["password_set"] = true;
    }
    return shown;
}
