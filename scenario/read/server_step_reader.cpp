/*
 * Reads the four step kinds that involve a started server: push, expect_clients, expect_frame and
 * expect_request. ReadServerStep picks the branch from out.eKind, which the caller must have set
 * to match key. Each branch checks the allowed keys, resolves the server, then checks the port
 * against that server, then reads the kind's own keys. A step without a name gets one built last,
 * from the values just read. Failures are gathered in ok, so one step can report several problems.
 */
#include "scenario/read/server_step_reader.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "scenario/read/yaml_fields.h"
#include "scenario/scenario_limits.h"

namespace {

// Finds the server a server step names and checks that it is of the kind the step needs.
bool ResolveServer(CYamlFields& fields, const YAML::Node& map, const char* stepKey,
                   EScenarioServerKind needed, const std::vector<ScenarioServer>& servers,
                   ServerStepSpec& serverStep)
{
    const YAML::Node node = map["server"];
    if (!node.IsDefined()) {
        fields.Problem(map, std::string(stepKey) + ": missing required key 'server'");
        return false;
    }
    if (!fields.Text(node, std::string(stepKey) + ".server", serverStep.strServer))
        return false;
    // ReadDocument lets each server name in once, so the first match is the only one, and a wrong
    // kind can be reported without looking further.
    for (size_t i = 0; i < servers.size(); ++i) {
        if (servers[i].strName != serverStep.strServer)
            continue;
        if (servers[i].eKind != needed) {
            fields.Problem(node, std::string(stepKey) + ".server: '" + serverStep.strServer + "' is " +
                                     (needed == EScenarioServerKind::NewSol
                                          ? "an audio-clip server; " + std::string(stepKey) +
                                                " needs a newsol server"
                                          : "a newsol server; " + std::string(stepKey) +
                                                " needs an audioclips server"));
            return false;
        }
        // The index is what ReadStepPort uses to reach the server's ports, so it is valid only
        // after this function returned true.
        serverStep.nServer = i;
        return true;
    }
    // Lists the known names so that a typing mistake is easy to spot, for example "(declared:
    // bells, clips)".
    std::string names;
    for (const ScenarioServer& server : servers)
        names += (names.empty() ? "" : ", ") + server.strName;
    fields.Problem(node, std::string(stepKey) + ".server: unknown server '" + serverStep.strServer + "'" +
                             (names.empty() ? " (the file declares no servers)"
                                            : " (declared: " + names + ")"));
    return false;
}

// The inherited wait is stored first and overwritten only by the step's own key. The order of
// precedence is therefore within, then defaults.timeout, then the built-in 5 seconds.
bool ReadWithin(CYamlFields& fields, const YAML::Node& map, const char* stepKey,
                const StepDefaults& inherited, ServerStepSpec& serverStep)
{
    serverStep.durWithin = inherited.durWithin;
    const YAML::Node node = map["within"];
    return !node.IsDefined() || fields.Duration(node, std::string(stepKey) + ".within", serverStep.durWithin);
}

// A missing key counts as success and leaves value as it was; for the expect_request texts that is
// empty, which matches anything.
bool ReadOptionalText(CYamlFields& fields, const YAML::Node& map, const char* key,
                      const std::string& prefix, std::string& value)
{
    const YAML::Node node = map[key];
    return !node.IsDefined() || fields.Text(node, prefix + key, value);
}

// Sets camera (even when the value does not fit, so a step named after it still reads well).
bool ReadCamera32(CYamlFields& fields, const YAML::Node& node, const std::string& key,
                  std::optional<int32_t>& camera)
{
    int64_t value = 0;
    camera = 0;
    // The number is read as 64 bits and checked against the 32-bit limits before the cast, so a
    // value such as 3000000000 is refused instead of wrapping to a negative camera.
    if (!fields.Number(node, key, std::numeric_limits<int32_t>::min(),
                       std::numeric_limits<int32_t>::max(), value))
        return false;
    camera = static_cast<int32_t>(value);
    return true;
}

// The optional port that narrows a step to one bell of its server's range; it must be one of the
// ports the server listens on, so a server whose port the system picks cannot be narrowed.
bool ReadStepPort(CYamlFields& fields, const YAML::Node& map, const char* stepKey,
                  const std::vector<ScenarioServer>& servers, bool serverKnown,
                  ServerStepSpec& serverStep)
{
    const YAML::Node node = map["port"];
    if (!node.IsDefined())
        return true;
    const std::string key = std::string(stepKey) + ".port";
    int64_t port = 0;
    if (!fields.Number(node, key, 1, 65535, port))
        return false;
    // Stored before the checks against the server, so that a step named after its port still shows
    // the port as written when those checks fail.
    serverStep.optPort = static_cast<uint16_t>(port);
    // ResolveServer has already recorded why the server is unusable. nServer is then still 0,
    // which would pick an unrelated server or reach into an empty list.
    if (!serverKnown)
        return false;
    const ScenarioServer& server = servers[serverStep.nServer];
    // The last port of the range, both ends included: first port 33001 and count 4 give 33004.
    // With those figures a step asking for 33005 is refused.
    const uint64_t last = static_cast<uint64_t>(server.nPort) + server.nPortCount - 1;
    // Port 0 means that the number is known only once the server runs, so there is nothing to
    // compare with here.
    if (server.nPort == 0) {
        fields.Problem(node, key + ": server '" + server.strName + "' listens on a port the "
                                   "system picks; give it a port or a range to name one of them");
        return false;
    }
    if (port < server.nPort || static_cast<uint64_t>(port) > last) {
        const std::string ports = server.nPortCount == 1
                                      ? "port " + std::to_string(server.nPort)
                                      : "ports " + std::to_string(server.nPort) + "-" +
                                            std::to_string(last);
        fields.Problem(node, key + ": server '" + server.strName + "' listens on " + ports +
                                   ", not on " + std::to_string(port));
        return false;
    }
    return true;
}

} // namespace

bool ReadServerStep(CYamlFields& fields, const YAML::Node& step, const char* key,
                    const StepDefaults& inherited, const std::vector<ScenarioServer>& servers,
                    ScenarioStep& out)
{
    // A failure at this level, such as an unknown key beside the step's own, does not stop the
    // reading; the inner map is still checked for further problems.
    bool ok = fields.CheckMap(step, std::string(key) + " step", {"name", key});
    const YAML::Node map = step[key];
    ServerStepSpec& serverStep = out.server;
    const std::string prefix = std::string(key) + ".";
    bool known = false; // the named server exists and is of the step's kind
    switch (out.eKind) {
    case EScenarioStepKind::Push:
        // Here a failure does end the step, because the checks below rely on a map with the
        // expected keys.
        if (!fields.CheckMap(map, key, {"server", "camera", "port"}))
            return false;
        known = ResolveServer(fields, map, key, EScenarioServerKind::NewSol, servers, serverStep);
        // ReadStepPort stands first so that a malformed port is reported even when the server is
        // unknown. It returns true when no port is given, which is why known has to be tested
        // separately.
        ok = ReadStepPort(fields, map, key, servers, known, serverStep) && known && ok;
        // For a push the camera is required, as it says what to raise; for expect_frame it only
        // narrows the match.
        if (!map["camera"].IsDefined()) {
            fields.Problem(map, "push: missing required key 'camera'");
            ok = false;
        } else {
            ok = ReadCamera32(fields, map["camera"], "push.camera", serverStep.optCamera) && ok;
        }
        // Has to follow the reading of camera and port, which it uses: camera 7 on port 33001 of
        // bells gives "push camera 7 on bells port 33001".
        if (out.strName.empty())
            out.strName = "push camera " + std::to_string(serverStep.optCamera.value_or(0)) + " on " + DescribeStepServer(serverStep);
        return ok;
    case EScenarioStepKind::ExpectClients: {
        if (!fields.CheckMap(map, key, {"server", "count", "port", "within"}))
            return false;
        known = ResolveServer(fields, map, key, EScenarioServerKind::NewSol, servers, serverStep);
        ok = ReadStepPort(fields, map, key, servers, known, serverStep) && known && ok;
        // Without the key the model's default of 1 stays. Zero is allowed, so a step can expect
        // that no client is connected.
        if (map["count"].IsDefined()) {
            int64_t count = 0;
            ok = fields.Number(map["count"], "expect_clients.count", 0, kMaxClientCount, count) && ok;
            serverStep.nCount = static_cast<int>(count);
        }
        ok = ReadWithin(fields, map, key, inherited, serverStep) && ok;
        if (out.strName.empty())
            out.strName = "expect " + std::to_string(serverStep.nCount) + " client(s) on " + DescribeStepServer(serverStep);
        return ok;
    }
    case EScenarioStepKind::ExpectFrame: {
        if (!fields.CheckMap(map, key, {"server", "type", "camera", "port", "within"}))
            return false;
        known = ResolveServer(fields, map, key, EScenarioServerKind::NewSol, servers, serverStep);
        ok = ReadStepPort(fields, map, key, servers, known, serverStep) && known && ok;
        std::string type;
        // Read as text first, since a type may be a word or a number. Without the key nFrameType
        // stays kAnyFrameType.
        if (map["type"].IsDefined() && fields.Text(map["type"], "expect_frame.type", type)) {
            int64_t number = 0;
            // The two words stand for fixed frame types: talk_connect is 0xE9, the same as writing
            // 233, and broadcast_end is 0xE4, or 228.
            if (type == "talk_connect") {
                serverStep.nFrameType = 0xE9;
            } else if (type == "broadcast_end") {
                serverStep.nFrameType = 0xE4;
            } else if (fields.Number(map["type"], "expect_frame.type (talk_connect, broadcast_end "
                                                  "or a number)", 0, 255, number)) {
                serverStep.nFrameType = static_cast<int>(number);
            } else {
                ok = false;
            }
        } else if (map["type"].IsDefined()) {
            // The key is there but was not usable text; Text has reported it, so only the result
            // is left to set.
            ok = false;
        }
        if (map["camera"].IsDefined())
            ok = ReadCamera32(fields, map["camera"], "expect_frame.camera", serverStep.optCamera) && ok;
        ok = ReadWithin(fields, map, key, inherited, serverStep) && ok;
        // Uses the type as written, so "talk_connect" and "233" give different step names for the
        // same frame type.
        if (out.strName.empty())
            out.strName = "expect frame " + (type.empty() ? std::string("of any type") : type) +
                          " on " + DescribeStepServer(serverStep);
        return ok;
    }
    case EScenarioStepKind::ExpectRequest:
        if (!fields.CheckMap(map, key, {"server", "method", "path", "body_contains",
                                        "query_contains", "port", "within"}))
            return false;
        known = ResolveServer(fields, map, key, EScenarioServerKind::AudioClips, servers, serverStep);
        ok = ReadStepPort(fields, map, key, servers, known, serverStep) && known && ok;
        // The method is read outside the template scope below, so that scope covers only path,
        // body_contains and query_contains.
        ok = ReadOptionalText(fields, map, "method", prefix, serverStep.strMethod) && ok;
        {
            CRunTemplateScope templates(fields); // the runner fills run values in (ExpandRunTexts)
            ok = ReadOptionalText(fields, map, "path", prefix, serverStep.strPath) && ok;
            ok = ReadOptionalText(fields, map, "body_contains", prefix, serverStep.strBodyContains) && ok;
            ok = ReadOptionalText(fields, map, "query_contains", prefix, serverStep.strQueryContains) && ok;
        }
        ok = ReadWithin(fields, map, key, inherited, serverStep) && ok;
        // With method POST and path /play on the server clips this gives "expect request POST
        // /play on clips"; with neither, "expect request (any) on clips".
        if (out.strName.empty())
            out.strName = "expect request " +
                          (serverStep.strMethod.empty() ? std::string("") : serverStep.strMethod + " ") +
                          (serverStep.strPath.empty() ? std::string("(any)") : serverStep.strPath) + " on " +
                          DescribeStepServer(serverStep);
        return ok;
    // The remaining step kinds do not belong here. This branch records no problem, so a caller
    // that sent one would see a failure without a message from this function.
    default:
        return false;
    }
}
