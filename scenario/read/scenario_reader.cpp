/*
 * Turns a scenario's bytes into a checked Scenario, or into a list of problems. The bytes come
 * from a file or standard input under a size bound, yaml-cpp parses them, merge keys are resolved,
 * and then defaults, servers and steps are read in that order, because steps use both of the
 * others. Readers record problems through one shared CYamlFields and mostly carry on, so one pass
 * can report several mistakes. Success is judged at the end by whether the problem list is empty.
 */
#include "scenario/read/scenario_reader.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "config/default_settings.h"
#include "config/number_text.h"
#include "load/value_range.h"
#include "scenario/read/fault_keys.h"
#include "scenario/read/step_reader.h"
#include "scenario/read/yaml_fields.h"
#include "scenario/read/yaml_merge.h"

namespace {

constexpr int kMinResponseCode = 100;
constexpr int kMaxResponseCode = 599;

// An audio-clip server's HTTPS files: tls_cert and tls_key, both or neither, each a regular
// file. Whether the key belongs to the certificate is checked when the server starts.
bool ReadTlsFiles(CYamlFields& fields, const YAML::Node& settings, ScenarioServer& server)
{
    bool ok = true;
    // Both keys are looked at even when the first one fails, so a mistake in each is reported in
    // the same pass.
    for (const char* key : {"tls_cert", "tls_key"}) {
        const YAML::Node node = settings[key];
        std::string& file =
            std::string(key) == "tls_cert" ? server.strTlsCertFile : server.strTlsKeyFile;
        if (!node.IsDefined())
            continue;
        if (!fields.Text(node, std::string("audioclips.") + key, file)) {
            ok = false;
            continue;
        }
        // stat follows symbolic links, so a link to a regular file is accepted, while a folder or
        // a device is refused.
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            fields.Problem(node, std::string("audioclips.") + key + ": '" + file +
                                     "' is not a readable file");
            ok = false;
        }
    }
    // The inequality holds when exactly one of the two paths is set. It is tested only while ok is
    // true, since a path that failed above would otherwise draw a second, misleading problem about
    // the pair.
    if (ok && server.strTlsCertFile.empty() != server.strTlsKeyFile.empty()) {
        fields.Problem(settings, "audioclips: tls_cert and tls_key go together");
        ok = false;
    }
    return ok;
}

// A server's port: one number (0: the system picks one), or "FIRST-LAST" for one bell per port.
bool ReadServerPorts(CYamlFields& fields, const YAML::Node& node, const std::string& key,
                     ScenarioServer& server)
{
    std::string text;
    if (node.IsScalar() && !fields.Text(node, key, text))
        return false;
    if (IsPortRangeText(text)) {
        PortRange ports;
        std::string error;
        if (!ParsePortRange(text, ports, error)) {
            fields.Problem(node, key + ": " + error);
            return false;
        }
        // A range is kept as its first port and a count: "33001-33004" becomes 33001 and 4, and
        // the last port is worked out again as first + count - 1.
        server.nPort = ports.nFirst;
        server.nPortCount = ports.nCount;
        return true;
    }
    int64_t port = 0;
    const bool ok = fields.Number(node, key, 0, 65535, port);
    // The bounds given to Number make the cast lossless. After a failure the value does not
    // matter, because the false result makes ReadDocument drop the server.
    server.nPort = static_cast<uint16_t>(port);
    return ok;
}

// Reads one entry of the servers list. The entry must hold exactly one of newsol and audioclips,
// and that key decides the kind, the allowed settings and the default name. A false result means
// the entry must not be added to the scenario.
bool ReadServer(CYamlFields& fields, const YAML::Node& node, ScenarioServer& server)
{
    server.pos = fields.PosOf(node);
    if (!fields.CheckMap(node, "server", {"name", "newsol", "audioclips"}))
        return false;
    const YAML::Node newsol = node["newsol"];
    const YAML::Node clips = node["audioclips"];
    // The two sides are equal when both keys are present or both are missing, so one test catches
    // both mistakes and the message is picked afterwards.
    if (newsol.IsDefined() == clips.IsDefined()) {
        fields.Problem(newsol.IsDefined() ? clips : node,
                       newsol.IsDefined() ? "server: newsol and audioclips in one server entry"
                                          : "server: missing required key: newsol or audioclips");
        return false;
    }
    // Below, each reader call stands to the left of "&& ok", so it still runs after an earlier
    // failure and can record its own problem. Swapping the operands would hide later problems.
    bool ok = true;
    server.eKind = newsol.IsDefined() ? EScenarioServerKind::NewSol : EScenarioServerKind::AudioClips;
    const std::string kind = newsol.IsDefined() ? "newsol" : "audioclips";
    const YAML::Node settings = newsol.IsDefined() ? newsol : clips;
    // An unnamed server is called after its kind. Two unnamed newsol servers therefore both become
    // "newsol", and ReadDocument refuses the second as a duplicate.
    if (node["name"].IsDefined())
        ok = fields.Text(node["name"], "server name", server.strName) && ok;
    else
        server.strName = kind;
    if (server.strName.empty()) {
        fields.Problem(node["name"], "server name: must not be empty");
        ok = false;
    }
    if (settings.IsNull())
        return ok; // "newsol:" alone: every setting at its default
    if (server.eKind == EScenarioServerKind::NewSol) {
        if (!fields.CheckMap(settings, "newsol", {"port", "faults", "fault_every", "fault_after",
                                                  "fault_probability", "fault_seed"}))
            return false;
    } else if (!fields.CheckMap(settings, "audioclips",
                                {"port", "clips", "code", "tls_cert", "tls_key", "faults",
                                 "fault_every", "fault_after", "fault_probability",
                                 "fault_seed"})) {
        return false;
    }
    ok = ReadFaultKeys(fields, settings, "faults", "fault_", kind + ".",
                       ServerFaultFront(server.eKind), server.pFaults) && ok;
    if (settings["port"].IsDefined())
        ok = ReadServerPorts(fields, settings["port"], kind + ".port", server) && ok;
    if (server.eKind == EScenarioServerKind::AudioClips) {
        server.strClips = kDefaultHttpAudioClips;
        if (settings["clips"].IsDefined())
            ok = fields.Text(settings["clips"], "audioclips.clips", server.strClips) && ok;
        server.nCode = LeadingInt(kDefaultHttpResponseCode);
        if (settings["code"].IsDefined()) {
            int64_t code = 0;
            ok = fields.Number(settings["code"], "audioclips.code", kMinResponseCode,
                               kMaxResponseCode, code) && ok;
            server.nCode = static_cast<int>(code);
        }
        ok = ReadTlsFiles(fields, settings, server) && ok;
    }
    return ok;
}

// True when node, every alias expanded, holds at most kMaxScenarioExpandedNodes nodes and
// kMaxScenarioExpandedBytes bytes of scalars. Walks with its own stack and stops at the bound,
// so neither deep nesting nor aliases used many times can make it run long.
bool WithinExpansionBudget(const YAML::Node& node)
{
    // A YAML::Node is a light handle to shared data, so the stack holds no copies of the text. An
    // aliased node is pushed once for each place that refers to it, which is how expansion gets
    // counted.
    std::vector<YAML::Node> pending{node};
    size_t nodes = 0;
    size_t bytes = 0;
    while (!pending.empty()) {
        // The handle is copied before pop_back, which destroys the element it came from.
        const YAML::Node current = pending.back();
        pending.pop_back();
        // Counting before comparing lets exactly 4,194,304 nodes pass and refuses the next one.
        if (++nodes > kMaxScenarioExpandedNodes)
            return false;
        if (current.IsScalar()) {
            bytes += current.Scalar().size();
            if (bytes > kMaxScenarioExpandedBytes)
                return false;
        } else if (current.IsSequence()) {
            for (const YAML::Node& child : current)
                pending.push_back(child);
        } else if (current.IsMap()) {
            // Keys count as well as values, so a map of three plain entries adds seven nodes:
            // itself, three keys and three values.
            for (const auto& entry : current) {
                pending.push_back(entry.first);
                pending.push_back(entry.second);
            }
        }
        // Bounds the stack itself. It changes no verdict: when more nodes than the limit are still
        // waiting, the count could not have stayed within it.
        if (pending.size() > kMaxScenarioExpandedNodes)
            return false;
    }
    return true;
}

// Returns nothing because every outcome is in fields and scenario: ParseScenarioText looks at the
// recorded problems. That is why the results of some reader calls here are ignored.
void ReadDocument(CYamlFields& fields, const YAML::Node& root, Scenario& scenario)
{
    if (root.IsNull() || !root.IsDefined()) {
        fields.ProblemAt(YAML::Mark(), "the file holds no scenario (missing required key 'steps')");
        return;
    }
    if (!fields.CheckMap(root, "scenario", {"name", "defaults", "servers", "steps"}))
        return;
    if (root["name"].IsDefined())
        fields.Text(root["name"], "name", scenario.strName);

    // What steps fall back on. The wait starts at kDefaultExpectationWait (5 seconds) and
    // defaults.timeout replaces it; the whole defaults node is handed on too, for the step reader
    // to take other keys from.
    StepDefaults inherited;
    inherited.durWithin = kDefaultExpectationWait;
    const YAML::Node defaults = root["defaults"];
    if (defaults.IsDefined() && !defaults.IsNull() &&
        fields.CheckMap(defaults, "defaults", kDefaultsKeys)) {
        inherited.defaults = defaults;
        if (defaults["timeout"].IsDefined())
            fields.Duration(defaults["timeout"], "defaults.timeout", inherited.durWithin);
    }

    // Servers have to be read before the steps, which look up server names in scenario.vecServers.
    // A server that failed to read is not in that list, so a step naming it may be reported as
    // well.
    const YAML::Node servers = root["servers"];
    if (servers.IsDefined() && !servers.IsNull()) {
        if (!servers.IsSequence()) {
            fields.Problem(servers, "servers: expected a list of servers");
        } else {
            std::set<std::string> names;
            for (const YAML::Node& node : servers) {
                ScenarioServer server;
                if (!ReadServer(fields, node, server))
                    continue;
                // The first server of a name is kept and later ones are left out, so a lookup by
                // name has one possible answer.
                if (!names.insert(server.strName).second) {
                    fields.Problem(node, "server name: '" + server.strName + "' is used twice (give "
                                         "each server its own name)");
                    continue;
                }
                scenario.vecServers.push_back(std::move(server));
            }
        }
    }

    const YAML::Node steps = root["steps"];
    if (!steps.IsDefined()) {
        fields.Problem(root, "scenario: missing required key 'steps'");
        return;
    }
    if (!steps.IsSequence() || steps.size() == 0) {
        fields.Problem(steps, "steps: expected a list of at least one step");
        return;
    }
    // The cheap count comes first and also bounds the reserve below to 100,000 steps.
    if (steps.size() > kMaxScenarioSteps) {
        fields.Problem(steps, "steps: " + std::to_string(steps.size()) + " steps (aliases expanded); at most " +
                                  std::to_string(kMaxScenarioSteps) + " are allowed");
        return;
    }
    // Must come before any step is read, since reading copies texts out of the nodes and would pay
    // for the expansion that this check is there to refuse.
    if (!WithinExpansionBudget(steps)) {
        fields.Problem(steps, "steps: with aliases expanded the steps hold more than " +
                                  std::to_string(kMaxScenarioExpandedBytes) + " bytes or " +
                                  std::to_string(kMaxScenarioExpandedNodes) + " values");
        return;
    }
    scenario.vecSteps.reserve(steps.size());
    for (const YAML::Node& node : steps) {
        ScenarioStep step;
        // A step that fails is left out and the loop goes on, so problems in later steps are found
        // too.
        if (ReadScenarioStep(fields, node, inherited, scenario.vecServers, step))
            scenario.vecSteps.push_back(std::move(step));
    }
}

// Reads from fd until its end, at most kMaxScenarioFileBytes. False with problem set.
bool ReadAllFrom(int fd, std::string& text, std::string& problem)
{
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data arrived; nothing is lost by trying again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            problem = std::string("cannot read the file: ") + std::strerror(errno);
            return false;
        }
        if (got == 0)
            return true;
        text.append(buffer, static_cast<size_t>(got));
        // The size is checked after each block because standard input does not tell its length
        // beforehand. The text can therefore pass the bound by at most one 65,536-byte buffer
        // before it is refused; a file of exactly the limit is accepted.
        if (text.size() > kMaxScenarioFileBytes) {
            problem = "the file is larger than " + std::to_string(kMaxScenarioFileBytes) + " bytes";
            return false;
        }
    }
}

// Compares the inode, the size and both change times to the nanosecond. The status change time is
// included because a program can set the modification time back after a rewrite, but that act
// itself moves the status change time.
bool SameVersion(const struct stat& a, const struct stat& b)
{
    return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The whole file at path, one version of it: read again when it changed while it was read. Only
// a regular file, or "-" for standard input; a FIFO or a device is refused without waiting on it.
bool ReadScenarioBytes(const std::string& path, std::string& text, std::string& problem)
{
    // Standard input is read just once: a pipe cannot be rewound, so the version check below does
    // not apply to it.
    if (path == kScenarioFromStandardInput)
        return ReadAllFrom(STDIN_FILENO, text, problem);
    // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    bool ok = false;
    struct stat before {};
    // Asks the open descriptor rather than the path, so the file that is checked is the one that
    // is read, even if the path is pointed elsewhere meanwhile.
    if (::fstat(fd, &before) != 0) {
        problem = std::string("cannot read the file: ") + std::strerror(errno);
    } else if (!S_ISREG(before.st_mode)) {
        problem = S_ISDIR(before.st_mode) ? "is a folder, not a scenario file"
                                          : "is not a regular file (give a file, or - for standard input)";
    } else {
        // Each try rewinds, reads everything and compares the state before and after. If the file
        // changes during tries one and two but rests during the third, the third text is used.
        for (int attempt = 0; attempt < kMaxScenarioReadTries && !ok; ++attempt) {
            struct stat after {};
            if (::lseek(fd, 0, SEEK_SET) != 0 || !ReadAllFrom(fd, text, problem) || ::fstat(fd, &after) != 0) {
                // ReadAllFrom sets its own message, while lseek and fstat leave only errno.
                if (problem.empty())
                    problem = std::string("cannot read the file: ") + std::strerror(errno);
                break;
            }
            ok = SameVersion(before, after);
            // The state after this try is the starting state of the next, so a change between two
            // tries is noticed as well.
            before = after;
            if (!ok)
                problem = "the file kept changing while it was read";
        }
    }
    ::close(fd);
    // After a successful retry, problem may still hold the message of an earlier try, so callers
    // must go by the result.
    return ok;
}

} // namespace

bool ParseScenarioText(const std::string& text, const std::string& fileName,
                       const ScenarioVariables& variables, Scenario& scenario,
                       std::vector<std::string>& problems)
{
    problems.clear();
    scenario = Scenario();
    scenario.strFile = fileName;
    CYamlFields fields(fileName, variables, problems);
    try {
        const YAML::Node root = YAML::Load(text);
        // Merge keys are resolved on the whole tree first, so the readers find merged keys like
        // written ones. When that fails, the document is not read at all.
        if (ResolveMergeKeys(fields, root))
            ReadDocument(fields, root, scenario);
    } catch (const YAML::Exception& error) {
        // YAML::Exception is itself a std::exception, so its handler has to stand first or the
        // position in error.mark would be lost.
        fields.ProblemAt(error.mark, "YAML syntax error: " + error.msg);
    } catch (const std::exception& error) {
        fields.ProblemAt(YAML::Mark::null_mark(), std::string("cannot read the file: ") + error.what());
    }
    // Done even after problems, so a report about an unusable file still has a suite name.
    if (scenario.strName.empty())
        scenario.strName = ScenarioNameOf(fileName);
    return problems.empty();
}

bool LoadScenarioFile(const std::string& path, const ScenarioVariables& variables,
                      Scenario& scenario, std::vector<std::string>& problems)
{
    problems.clear();
    std::string text;
    std::string problem;
    // When the bytes cannot be read, the one message carries no line or column, and scenario is
    // left untouched.
    if (!ReadScenarioBytes(path, text, problem)) {
        problems.push_back(path + ": " + problem);
        return false;
    }
    return ParseScenarioText(text, path, variables, scenario, problems);
}

std::string ScenarioNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // Only the last extension goes: "smoke.test.yaml" gives "smoke.test". A leading dot is kept,
    // so ".smoke" does not become an empty name. The folder was cut off first, so a dot in
    // "ci.d/smoke" does no harm.
    if (dot != std::string::npos && dot != 0)
        name.erase(dot);
    return name;
}

bool ReadScenarioFile(const std::string& path, std::string& text, std::string& problem)
{
    if (ReadScenarioBytes(path, text, problem))
        return true;
    problem = path + ": " + problem;
    return false;
}
