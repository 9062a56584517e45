/*
 * Turns one YAML step mapping into a ScenarioStep, recording problems in fields and answering
 * false when the step is unusable. ReadScenarioStep finds the single kind key, sets eKind and
 * hands the node to the reader for that kind. Send steps are read here: ReadSend takes the kind
 * first, merges the step's own keys with the defaults through Inherited, then lets ReadRepeat
 * build the repeat plan, whose bRepeated decides which expect keys ReadSendExpect accepts. Reading
 * often goes on after a problem, so one run can report several; after false the step may be partly
 * filled.
 */
#include "scenario/read/step_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "alarm/alarm_exchange.h"
#include "config/default_settings.h"
#include "config/encoding.h"
#include "config/number_text.h"
#include "load/repeat_plan.h"
#include "scenario/read/duration.h"
#include "scenario/read/http_step_reader.h"
#include "scenario/read/fault_keys.h"
#include "scenario/read/server_step_reader.h"
#include "scenario/read/yaml_fields.h"

// The extern declaration in the header gives this const external linkage; without it the name
// would be local to this file. A new inheritable send key needs an entry here, one in ReadSend's
// CheckMap list and a lookup through Inherited.
const std::initializer_list<const char*> kDefaultsKeys = {
    "host", "port", "camera", "source", "login", "password_env", "event_type", "device_id",
    "terminal_key", "terminal_name", "preset", "description", "tls", "insecure", "cacert",
    "answer_wait", "timeout"};

namespace {

// The order settles which kind is named first when a step holds two, whatever their order in the
// file. A new kind also needs a branch in ReadScenarioStep, whose last case takes any name left
// over as expect_request.
constexpr const char* kStepKinds[] = {"send", "push", "expect_clients", "expect_frame",
                                      "expect_request", "wait", "http", "server_fault"};
// The keys only the HTTP bell uses.
constexpr const char* kHttpKeys[] = {"login", "password_env", "event_type", "device_id",
                                     "terminal_key", "terminal_name", "preset", "description",
                                     "tls", "insecure", "cacert"};
// The figures a repeated step's expect may bound.
constexpr EBoundFigure kBoundFigures[] = {EBoundFigure::SuccessRate, EBoundFigure::P50,
                                          EBoundFigure::P90, EBoundFigure::P99, EBoundFigure::Max};

// Reads ">= 99%", "< 200ms", "<=1.5s": a comparison, then a percentage (success_rate) or a
// duration (the latencies). False with error set.
bool ParseFigureBound(EBoundFigure figure, const std::string& text, FigureBound& bound,
                      std::string& error)
{
    bound.eFigure = figure;
    bound.strText = text;
    size_t at = text.find_first_not_of(" \t");
    // Blank text has no first character, and substr(npos) would throw, so it becomes an empty
    // string that matches no operator and is refused below.
    const std::string rest = at == std::string::npos ? std::string() : text.substr(at);
    size_t opLength = 0;
    // The two-character operators are tried first because ">=" also begins with ">"; the other way
    // round the "=" would be left in the value.
    if (rest.rfind(">=", 0) == 0) {
        bound.eCompare = EFigureCompare::AtLeast;
        opLength = 2;
    } else if (rest.rfind("<=", 0) == 0) {
        bound.eCompare = EFigureCompare::AtMost;
        opLength = 2;
    } else if (rest.rfind(">", 0) == 0) {
        bound.eCompare = EFigureCompare::Above;
        opLength = 1;
    } else if (rest.rfind("<", 0) == 0) {
        bound.eCompare = EFigureCompare::Below;
        opLength = 1;
    } else {
        error = "must start with >=, >, <= or <";
        return false;
    }
    // For ">= 99%" opLength is 2, which leaves " 99%"; with the blank dropped this is "99%", so
    // number becomes "99" and nPercent 99.0.
    std::string value = rest.substr(opLength);
    value.erase(0, value.find_first_not_of(" \t"));
    if (figure == EBoundFigure::SuccessRate) {
        char* end = nullptr;
        // The size test comes first because back() needs a non-empty string, and 2 is the least
        // that holds a digit and the sign. Asking for a leading digit keeps out what strtod would
        // also take, such as "-5" or "nan", so only the upper limit is left to check.
        if (value.size() < 2 || value.back() != '%' || value[0] < '0' || value[0] > '9') {
            error = "must be a comparison and a percentage, like \">= 99%\"";
            return false;
        }
        const std::string number = value.substr(0, value.size() - 1);
        bound.nPercent = std::strtod(number.c_str(), &end);
        // strtod stops at the first character it cannot use, so end must have reached the end of
        // number: "99x%" and "99 %" are refused.
        if (end != number.c_str() + number.size() || bound.nPercent > 100.0) {
            error = "must be a comparison and a percentage 0..100, like \">= 99%\"";
            return false;
        }
        return true;
    }
    std::chrono::milliseconds limit{0};
    if (!ParseDuration(value, limit)) {
        error = "must be a comparison and a duration, like \"< 200ms\"";
        return false;
    }
    bound.durLimit = limit;
    return true;
}

// The step's own value for key, else the defaults' one; undefined when neither has it.
YAML::Node Inherited(const YAML::Node& step, const StepDefaults& inherited, const char* key)
{
    // A key written with no value is still defined (a null node), so it hides the default.
    const YAML::Node own = step[key];
    if (own.IsDefined())
        return own;
    // IsDefined has to come before IsMap, as yaml-cpp throws when the type of an invalid node is
    // asked; the map test in turn keeps a scalar defaults node from being indexed, which throws
    // too.
    if (inherited.defaults.IsDefined() && inherited.defaults.IsMap())
        return inherited.defaults[key];
    return YAML::Node(YAML::NodeType::Undefined);
}

bool IsHttpKey(const std::string& key)
{
    for (const char* candidate : kHttpKeys)
        if (key == candidate)
            return true;
    return false;
}

// Expectations come in two sets: the figures in kBoundFigures for a repeated step, and
// answer_contains, status and max_latency for a single alarm; ok goes with both. ReadRepeat must
// therefore have settled repeated beforehand.
bool ReadSendExpect(CYamlFields& fields, const YAML::Node& node, bool repeated,
                    SendExpectation& expect)
{
    if (!fields.CheckMap(node, "send step's expect", {"ok", "answer_contains", "status", "max_latency",
                                                      "success_rate", "p50", "p90", "p99", "max"}))
        return false;
    bool ok = true;
    for (const EBoundFigure figure : kBoundFigures) {
        const char* key = BoundFigureName(figure);
        const YAML::Node value = node[key];
        if (!value.IsDefined())
            continue;
        if (!repeated) {
            fields.Problem(value, std::string("expect.") + key +
                                      ": applies to repeated send steps only (count, duration, "
                                      "rate, interval, concurrency or a camera or source range)");
            ok = false;
            continue;
        }
        std::string text, error;
        FigureBound bound;
        if (!fields.Text(value, std::string("expect.") + key, text)) {
            ok = false;
        } else if (!ParseFigureBound(figure, text, bound, error)) {
            fields.Problem(value, std::string("expect.") + key + ": '" + text + "' " + error);
            ok = false;
        } else {
            expect.vecFigures.push_back(bound);
        }
    }
    if (repeated) {
        for (const char* key : {"answer_contains", "status", "max_latency"}) {
            if (node[key].IsDefined()) {
                fields.Problem(node[key], std::string("expect.") + key +
                                              ": applies to a single alarm; a repeated step "
                                              "checks success_rate, p50, p90, p99 or max");
                ok = false;
            }
        }
        // Past this point a repeated step has none of the three single-alarm keys, so only ok can
        // still be read for it.
        if (!ok)
            return false;
    }
    // The read stands left of && here and below, so it runs even when ok is already false and its
    // own problem is recorded too.
    if (node["ok"].IsDefined())
        ok = fields.Flag(node["ok"], "expect.ok", expect.bOk) && ok;
    if (node["answer_contains"].IsDefined()) {
        std::string text;
        CRunTemplateScope templates(fields);
        ok = fields.Text(node["answer_contains"], "expect.answer_contains", text) && ok;
        expect.optAnswerContains = text;
    }
    if (node["status"].IsDefined()) {
        int64_t status = 0;
        ok = fields.Number(node["status"], "expect.status", 100, 599, status) && ok;
        expect.nStatus = static_cast<int>(status);
    }
    if (node["max_latency"].IsDefined()) {
        std::chrono::milliseconds bound{0};
        ok = fields.Duration(node["max_latency"], "expect.max_latency", bound) && ok;
        expect.optMaxLatency = bound;
    }
    return ok;
}

// The repeat keys (count, duration, rate, interval, concurrency), the camera and the source, read
// as texts and checked by the one repeat-plan builder the CLI and the window use; each problem is
// recorded at the key it is about. numberKind: the camera is a number 0..65535.
bool ReadRepeat(CYamlFields& fields, const YAML::Node& node, const YAML::Node& camera,
                const YAML::Node& source, bool numberKind, SendSpec& send)
{
    RepeatFields typed;
    // One row ties a repeat field to its node and to the optional that takes its text. The table
    // serves twice: to fill typed, and to put each problem of the builder at the right key. A
    // field the builder can complain of needs a row here, or its message would not be recorded.
    struct RepeatKey {
        ERepeatField eField;
        YAML::Node node;
        std::optional<std::string>* pText;
    };
    const RepeatKey keys[] = {
        {ERepeatField::Count, node["count"], &typed.optCount},
        {ERepeatField::Duration, node["duration"], &typed.optDuration},
        {ERepeatField::Rate, node["rate"], &typed.optRate},
        {ERepeatField::Interval, node["interval"], &typed.optInterval},
        {ERepeatField::Concurrency, node["concurrency"], &typed.optConcurrency},
        {ERepeatField::Source, source, &typed.optSource},
        {ERepeatField::Camera, camera, nullptr},
    };
    bool ok = true;
    for (const RepeatKey& key : keys) {
        std::string text;
        // The camera row has no target because ReadSend has already read the camera into
        // strCamera; the row exists so that camera problems find their node.
        if (key.pText == nullptr || !key.node.IsDefined())
            continue;
        if (fields.Text(key.node, RepeatFieldName(key.eField), text))
            *key.pText = text;
        else
            ok = false;
    }
    // No plan is built after a failed read, since a field left unset would look to the builder
    // like a key that was not given.
    if (!ok)
        return false;
    typed.strCamera = send.strCamera;
    typed.bNumberCamera = numberKind;
    std::vector<RepeatProblem> problems;
    if (!BuildRepeatPlan(typed, std::string(), send.repeat, problems)) {
        for (const RepeatProblem& problem : problems) {
            for (const RepeatKey& key : keys) {
                if (key.eField == problem.eField)
                    fields.Problem(key.node, problem.strText, node);
            }
        }
        return false;
    }
    send.strSource = AddressRangeValue(send.repeat.sources, 0);
    return true;
}

// The HTTP bell's TLS keys: tls, insecure (skip the certificate check) and cacert (a CA file
// instead of the system's store), checked as "send http --tls" checks its options.
bool ReadTls(CYamlFields& fields, const YAML::Node& node, const StepDefaults& inherited,
             SendSpec& send)
{
    bool ok = true;
    const YAML::Node tls = Inherited(node, inherited, "tls");
    const YAML::Node insecure = Inherited(node, inherited, "insecure");
    const YAML::Node cacert = Inherited(node, inherited, "cacert");
    if (tls.IsDefined())
        ok = fields.Flag(tls, "tls", send.bTls) && ok;
    if (insecure.IsDefined())
        ok = fields.Flag(insecure, "insecure", send.bInsecure) && ok;
    if (cacert.IsDefined() && fields.Text(cacert, "cacert", send.strCaCertFile)) {
        // stat follows symbolic links, so a link to a regular file passes while a directory does
        // not; a relative path is resolved against the process's working directory.
        struct stat info {};
        if (::stat(send.strCaCertFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            fields.Problem(cacert, "cacert: '" + send.strCaCertFile + "' is not a readable file");
            ok = false;
        }
    } else if (cacert.IsDefined()) {
        ok = false;
    }
    // The check is on the merged values: a step with tls: false under defaults with insecure: true
    // is refused, and the problem is placed at the inherited insecure node.
    if (!send.bTls && (send.bInsecure || !send.strCaCertFile.empty())) {
        fields.Problem(send.bInsecure ? insecure : cacert,
                       std::string(send.bInsecure ? "insecure" : "cacert") + ": needs tls: true");
        ok = false;
    }
    if (send.bInsecure && !send.strCaCertFile.empty()) {
        fields.Problem(insecure, "insecure: cannot go with cacert");
        ok = false;
    }
    return ok;
}

// The order matters: the kind decides which keys apply, strCamera must be set before ReadRepeat
// copies it, the repeat plan must exist before expect is checked, and the default name uses host,
// port and camera.
bool ReadSend(CYamlFields& fields, const YAML::Node& node, const StepDefaults& inherited,
              ScenarioStep& step)
{
    bool ok = fields.CheckMap(node, "send step",
                              {"name", "send", "host", "port", "camera", "source", "login",
                               "password_env", "event_type", "device_id", "terminal_key",
                               "terminal_name", "preset", "description", "tls", "insecure",
                               "cacert", "answer_wait", "expect", "count",
                               "duration", "rate", "interval", "concurrency", "fault",
                               "fault_every", "fault_after", "fault_probability", "fault_seed"});
    SendSpec& send = step.send;
    std::string kindText;
    if (!fields.Text(node["send"], "send", kindText))
        return false;
    if (!ParseAlarmKind(kindText, send.eKind)) {
        fields.Problem(node["send"], "send: unknown kind '" + kindText +
                                         "' (idm, itg, twowins, newkorea, hitek or http)");
        return false;
    }
    const bool http = send.eKind == EAlarmKind::Http;
    // A key of the other kind written in the step itself is a mistake; inherited ones are not.
    for (const auto& entry : node) {
        const std::string key = entry.first.IsScalar() ? entry.first.Scalar() : std::string();
        // Defaults with both camera and login may thus serve idm and http steps alike, but login
        // written in an idm step is refused. A key that is not a scalar gives empty text, which
        // matches none of these names.
        if ((!http && IsHttpKey(key)) || (http && key == "camera") ||
            (send.eKind != EAlarmKind::Idm && key == "answer_wait")) {
            fields.Problem(entry.first, "send: " + key + " does not apply to send: " + kindText);
            ok = false;
        }
    }

    for (const char* key : {"host", "port"}) {
        if (!Inherited(node, inherited, key).IsDefined()) {
            fields.Problem(node, std::string("send step: missing required key '") + key +
                                     "' (in the step or in defaults)");
            ok = false;
        }
    }
    const YAML::Node host = Inherited(node, inherited, "host");
    if (host.IsDefined()) {
        CRunTemplateScope templates(fields); // the runner fills run values in (ExpandRunTexts)
        ok = fields.Text(host, "host", send.strHost) && ok;
    }
    const YAML::Node port = Inherited(node, inherited, "port");
    if (port.IsDefined()) {
        int64_t value = 0;
        ok = fields.Number(port, "port", 1, 65535, value) && ok;
        send.nPort = static_cast<uint16_t>(value);
    }
    const YAML::Node source = Inherited(node, inherited, "source");
    // For http a camera in the defaults is not looked up, so strCamera is not filled here and the
    // default name carries no camera.
    const YAML::Node camera = http ? YAML::Node(YAML::NodeType::Undefined)
                                   : Inherited(node, inherited, "camera");
    const bool numberKind = IsNumberCameraKind(send.eKind);
    // Turns false only when the camera text could not be read; ReadRepeat is then skipped, as it
    // would build a plan from a camera that was not obtained.
    bool cameraRead = true;

    if (!http) {
        if (!camera.IsDefined()) {
            fields.Problem(node, "send step: missing required key 'camera' (in the step or in defaults)");
            ok = false;
        } else if (!numberKind || (camera.IsScalar() && IsCameraRangeText(camera.Scalar()))) {
            // Text kinds come here, and number kinds whose value is a range, which the repeat-plan
            // builder takes apart later. A single number goes through the bounded read instead and
            // is stored as decimal text, so strCamera is a string either way.
            cameraRead = fields.Text(camera, "camera", send.strCamera);
            ok = cameraRead && ok;
        } else {
            int64_t value = 0;
            ok = fields.Number(camera, "camera", 0, kMaxCameraNumber, value) && ok;
            send.strCamera = std::to_string(value);
        }
    } else {
        // What neither the step nor the defaults give is the window's default, filled in here
        // so the runner sends the model as it stands.
        struct OptionalText {
            const char* pKey;
            std::string* pValue;
            const char* pDefault; // CP949, as the settings store holds it
        };
        for (const OptionalText& field :
             {OptionalText{"login", &send.strLogin, kDefaultHttpLoginId},
              OptionalText{"device_id", &send.strDeviceId, kDefaultHttpCameraId},
              OptionalText{"terminal_key", &send.strTerminalKey, kDefaultHttpTerminalKey},
              OptionalText{"terminal_name", &send.strTerminalName, kDefaultHttpTerminalName},
              OptionalText{"preset", &send.strPreset, kDefaultHttpPreset},
              OptionalText{"description", &send.strDescription, kDefaultHttpDescription}}) {
            const YAML::Node value = Inherited(node, inherited, field.pKey);
            CRunTemplateScope templates(fields);
            // An empty string still counts as given; the built-in default is used only when both
            // the step and the defaults lack the key. It is converted because yaml-cpp hands out
            // the file's texts as UTF-8.
            if (value.IsDefined())
                ok = fields.Text(value, field.pKey, *field.pValue) && ok;
            else
                *field.pValue = AnsiToUtf8(field.pDefault);
        }
        ok = ReadTls(fields, node, inherited, send) && ok;
        const YAML::Node eventType = Inherited(node, inherited, "event_type");
        send.nEventType = LeadingInt(kDefaultHttpEventType);
        if (eventType.IsDefined()) {
            int64_t value = 0;
            ok = fields.Number(eventType, "event_type", 1, 2, value) && ok;
            send.nEventType = static_cast<int>(value);
        }
        const YAML::Node passwordEnv = Inherited(node, inherited, "password_env");
        if (passwordEnv.IsDefined() && fields.Text(passwordEnv, "password_env", send.strPasswordEnv)) {
            // Only the variable's name is stored in send; its value is looked up here just to
            // refuse the step early. A variable set to an empty string passes, since getenv
            // returns null only for one that is not set.
            if (std::getenv(send.strPasswordEnv.c_str()) == nullptr) {
                fields.Problem(passwordEnv, "password_env: the environment variable '" +
                                                send.strPasswordEnv + "' is not set");
                ok = false;
            }
        } else if (passwordEnv.IsDefined()) {
            ok = false;
        }
    }
    const YAML::Node answerWait = Inherited(node, inherited, "answer_wait");
    // Another kind gets here with answer_wait either from the defaults or with the problem already
    // recorded above, so it is ignored.
    if (send.eKind == EAlarmKind::Idm && answerWait.IsDefined()) {
        std::string text;
        if (!fields.Text(answerWait, "answer_wait", text)) {
            ok = false;
        } else if (!ParseAnswerWait(text, send.eAnswerWait)) {
            fields.Problem(answerWait, "answer_wait: must be full or first, not '" + text + "'");
            ok = false;
        }
    }
    if (cameraRead)
        ok = ReadRepeat(fields, node, camera, source, numberKind, send) && ok;
    ok = ReadFaultKeys(fields, node, "fault", "fault_", "", FaultFrontOf(send.eKind), send.pFaults) && ok;
    if (node["expect"].IsDefined())
        ok = ReadSendExpect(fields, node["expect"], send.repeat.bRepeated, send.expect) && ok;
    // An explicit name was read before this call, so only a missing one is made up, such as "send
    // idm to gate:9000 camera 3".
    if (step.strName.empty()) {
        step.strName = "send " + kindText + " to " + send.strHost + ":" + std::to_string(send.nPort);
        if (!send.strCamera.empty())
            step.strName += " camera " + send.strCamera;
    }
    return ok;
}

} // namespace

bool ReadScenarioStep(CYamlFields& fields, const YAML::Node& node, const StepDefaults& inherited,
                      const std::vector<ScenarioServer>& servers, ScenarioStep& step)
{
    step.pos = fields.PosOf(node);
    // Must precede the lookups below: yaml-cpp throws when a scalar node is indexed by key.
    if (!node.IsMap()) {
        fields.Problem(node, "step: expected a mapping with one of send, push, expect_clients, "
                             "expect_frame, expect_request, wait, http or server_fault");
        return false;
    }
    const char* kind = nullptr;
    for (const char* candidate : kStepKinds) {
        if (!node[candidate].IsDefined())
            continue;
        if (kind != nullptr) {
            fields.Problem(node[candidate], std::string("step: '") + candidate + "' and '" + kind +
                                                "' in one step (a step does one thing)");
            return false;
        }
        kind = candidate;
    }
    if (kind == nullptr) {
        fields.Problem(node, "step: missing required key: one of send, push, expect_clients, "
                             "expect_frame, expect_request, wait, http or server_fault");
        // The step is refused whatever this returns; the call is made for the problems it records
        // about the step's keys.
        fields.CheckMap(node, "step", {"name", "send", "push", "expect_clients", "expect_frame",
                                       "expect_request", "wait", "http", "server_fault"});
        return false;
    }
    bool ok = true;
    // The name is read ahead of the kind's own reader, because the send and wait branches make up
    // a name only while strName is empty. A bad name does not stop the reading; it makes the final
    // result false through ok.
    if (node["name"].IsDefined())
        ok = fields.Text(node["name"], "name", step.strName) && ok;

    const std::string kindName = kind;
    if (kindName == "send") {
        step.eKind = EScenarioStepKind::Send;
        return ReadSend(fields, node, inherited, step) && ok;
    }
    if (kindName == "http") {
        step.eKind = EScenarioStepKind::Http;
        return ReadHttpStep(fields, node, step) && ok;
    }
    if (kindName == "wait") {
        step.eKind = EScenarioStepKind::Wait;
        ok = fields.CheckMap(node, "wait step", {"name", "wait"}) && ok;
        ok = fields.Duration(node["wait"], "wait", step.durWait) && ok;
        if (step.strName.empty())
            step.strName = "wait " + FormatDuration(step.durWait);
        return ok;
    }
    if (kindName == "server_fault") {
        step.eKind = EScenarioStepKind::ServerFault;
        return ReadServerFaultStep(fields, node, servers, step) && ok;
    }
    // eKind has to be set before the call, as ReadServerStep expects it in the step it is given.
    step.eKind = kindName == "push"             ? EScenarioStepKind::Push
                 : kindName == "expect_clients" ? EScenarioStepKind::ExpectClients
                 : kindName == "expect_frame"   ? EScenarioStepKind::ExpectFrame
                                                : EScenarioStepKind::ExpectRequest;
    return ReadServerStep(fields, node, kind, inherited, servers, step) && ok;
}
