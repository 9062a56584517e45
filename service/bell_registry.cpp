/*
 * Keeps the bells in memory and mirrors their keys and running marks to one JSON state file. Load
 * fills the list once at start; after that Create, Patch, Remove and SetRunning check the request,
 * change the list or a bell, and have SaveLocked write the whole list while m_mtxBells is still
 * held. A change is answered as a success only once it is saved. Readers take shared pointers out
 * under the lock and use the bells after releasing it, so a bell can outlive its place in the
 * list.
 */
#include "service/bell_registry.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "config/file_replace.h"
#include "config/secret_text.h"
#include "config/settings_file.h"
#include "emulators/log_target.h"
#include "http/http_message.h"
#include "service/bell_keys.h"
#include "service/service_bell.h"
#include "service/service_limits.h"
#include "service/service_log.h"

namespace {

using Json = nlohmann::json;

// The state file's layout version; a file of another version is not read.
constexpr int kStateFormat = 1;

RegistryAnswer Problem(int status, std::string text)
{
    RegistryAnswer answer;
    answer.nStatus = status;
    answer.strProblem = std::move(text);
    return answer;
}

// The password of an HTTP bell leaves the program in no log line, whatever form it takes.
void RegisterPassword(const BellDefinition& definition)
{
    // Runs before the bell is built or started, so the password's forms are already registered
    // when the start writes its first log line.
    if (definition.eKind == EBellKind::Http)
        RegisterSecretForms(HttpPasswordForms(definition.alarm.strPassword));
}

// The keys without the running flag, which the registry keeps as state.
Json SettingsKeys(const Json& body)
{
    // SaveLocked writes the flag beside the keys, from IsRunning(); a second copy inside the keys
    // could contradict it. Erasing a key that is absent does nothing.
    Json keys = body;
    keys.erase(kRunningKey);
    return keys;
}

int StartFailureStatus(EBellStartFailure failure)
{
    // A taken port answers 409, as the same request can succeed once the port is free; other start
    // failures are put down to the request.
    return failure == EBellStartFailure::PortInUse ? 409 : 400;
}

} // namespace

CBellRegistry::CBellRegistry(std::string stateFolder, std::shared_ptr<CServiceLog> pLog)
    : m_strStateFolder(std::move(stateFolder)), m_pLog(std::move(pLog))
{
    // An empty folder leaves the path empty too, which Load and SaveLocked take as the sign to
    // keep nothing on disk.
    if (!m_strStateFolder.empty())
        m_strStatePath = m_strStateFolder + "/" + kStateFileName;
}

CBellRegistry::~CBellRegistry() { StopAll(); }

void CBellRegistry::Log(const std::string& message) const
{
    if (m_pLog)
        m_pLog->AddLine(MakeLogLine(message));
}

void CBellRegistry::Load()
{
    if (m_strStatePath.empty())
        return;
    std::ifstream file(m_strStatePath, std::ios::binary);
    if (!file)
        return; // a first start: nothing kept yet
    std::string problem;
    Json state;
    // Seeking to the end gives the size and the second seek rewinds for the read, so an oversized
    // file is refused before its text is taken into memory.
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0);
    if (size > kMaxStateFileBytes) {
        problem = "it is larger than " + std::to_string(kMaxStateFileBytes) + " bytes";
    } else {
        std::ostringstream text;
        text << file.rdbuf();
        // With exceptions off, bad text gives a discarded value instead of throwing. The checks
        // after it let the code below read bells and next_id without asking again.
        state = Json::parse(text.str(), nullptr, false);
        if (state.is_discarded())
            problem = "it is not JSON";
        else if (!state.is_object() || state.value("format", 0) != kStateFormat ||
                 !state.contains("bells") || !state["bells"].is_array() ||
                 !state.contains("next_id") || !state["next_id"].is_number_unsigned())
            problem = "it is not a state file of this version";
    }
    file.close();

    // Bells are built into locals, and the registry changes only after the last entry has passed.
    // One damaged entry therefore rejects the whole file and no bell of it is started.
    std::vector<std::shared_ptr<CServiceBell>> bells;
    std::vector<bool> running;
    if (problem.empty()) {
        for (const Json& entry : state["bells"]) {
            BellDefinition definition;
            std::string bellProblem;
            // The order matters: each test guards the next, since reading a missing key of a const
            // object is undefined.
            if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string() ||
                !entry.contains("keys") || !ReadBellDefinition(entry["keys"], definition, bellProblem)) {
                problem = "a bell in it is damaged" + (bellProblem.empty() ? "" : ": " + bellProblem);
                break;
            }
            RegisterPassword(definition);
            bells.push_back(std::make_shared<CServiceBell>(entry["id"].get<std::string>(), entry["keys"],
                                                           definition, m_pLog));
            // Stays in step with bells, index for index; an entry without the mark counts as
            // running.
            running.push_back(entry.value(kRunningKey, true));
        }
    }
    if (!problem.empty()) {
        // SaveLocked writes to this same path, so the unreadable file is moved aside before a
        // later change can replace it.
        std::string kept;
        if (KeepUnreadableFile(m_strStatePath, kept))
            Log("Service state " + m_strStatePath + " could not be read (" + problem + "); kept as " +
                kept + ", starting with no bells.");
        else
            Log("Service state " + m_strStatePath + " could not be read (" + problem +
                ") nor moved aside; starting with no bells.");
        return;
    }
    std::lock_guard<std::mutex> guard(m_mtxBells);
    // Taken from the file and not worked out from the bells left, so ids are not reused: after b1
    // to b3 were made and b3 removed, the next bell is still b4.
    m_nNextId = state["next_id"].get<uint64_t>();
    m_vecBells = std::move(bells);
    // Every bell opens its ports first, then each is waited for: a thousand bells start in
    // about the time of one.
    std::vector<bool> launched(m_vecBells.size(), false);
    for (size_t i = 0; i < m_vecBells.size(); ++i) {
        if (!running[i])
            continue;
        EBellStartFailure failure = EBellStartFailure::None;
        std::string startProblem;
        launched[i] = m_vecBells[i]->Launch(failure, startProblem);
        if (!launched[i])
            Log("Bell " + m_vecBells[i]->Id() + " could not start: " + startProblem + "; kept stopped.");
    }
    // Waits only for the bells that launched. Load saves nothing, so a bell that failed keeps its
    // running mark on disk until the next change rewrites the file.
    for (size_t i = 0; i < m_vecBells.size(); ++i) {
        EBellStartFailure failure = EBellStartFailure::None;
        std::string startProblem;
        if (launched[i] && !m_vecBells[i]->AwaitListening(failure, startProblem))
            Log("Bell " + m_vecBells[i]->Id() + " could not start: " + startProblem + "; kept stopped.");
    }
}

bool CBellRegistry::SaveLocked(std::string& problem)
{
    if (m_strStatePath.empty())
        return true;
    Json bells = Json::array();
    for (const auto& pBell : m_vecBells)
        bells.push_back(Json{{"id", pBell->Id()}, {"keys", pBell->Keys()}, {kRunningKey, pBell->IsRunning()}});
    // Load checks these three members, so a change of layout must be made in both places. When
    // dumped, invalid UTF-8 in a key becomes the replacement character instead of throwing.
    const Json state{{"format", kStateFormat}, {"next_id", m_nNextId}, {"bells", std::move(bells)}};
    ::mkdir(m_strStateFolder.c_str(), 0700); // the folder usually exists; a failure shows below
    // Owner only: an HTTP bell's password is kept as the settings file keeps it.
    if (!ReplaceFileContents(m_strStatePath,
                             state.dump(1, '\t', false, Json::error_handler_t::replace) + "\n")) {
        problem = "the state file " + m_strStatePath + " could not be written: " + std::strerror(errno);
        return false;
    }
    return true;
}

RegistryAnswer CBellRegistry::Create(const Json& body)
{
    BellDefinition definition;
    std::string problem;
    // Checked before the lock is taken, so a malformed request does not wait for other changes.
    if (!ReadBellDefinition(body, definition, problem))
        return Problem(400, problem);
    RegisterPassword(definition);
    std::lock_guard<std::mutex> guard(m_mtxBells);
    // The id uses the counter without raising it: with m_nNextId at 5 the bell is b5, and if its
    // start is refused the next creation gets b5 again.
    auto pBell = std::make_shared<CServiceBell>("b" + std::to_string(m_nNextId), SettingsKeys(body),
                                                definition, m_pLog);
    if (body.value(kRunningKey, true)) {
        EBellStartFailure failure = EBellStartFailure::None;
        if (!pBell->Start(failure, problem))
            return Problem(StartFailureStatus(failure), problem);
    }
    // Both go in before the save because SaveLocked writes them; a failed save takes both back, so
    // memory again matches the file.
    ++m_nNextId;
    m_vecBells.push_back(pBell);
    if (!SaveLocked(problem)) {
        m_vecBells.pop_back();
        --m_nNextId;
        return Problem(500, problem); // pBell's destructor stops it
    }
    RegistryAnswer answer;
    answer.nStatus = 201;
    answer.body = pBell->Describe();
    return answer;
}

RegistryAnswer CBellRegistry::Patch(const std::string& id, const Json& body)
{
    // A merge patch that is not an object would replace all the keys instead of merging into them.
    if (!body.is_object())
        return Problem(400, "a change is a JSON object of the keys to change");
    std::lock_guard<std::mutex> guard(m_mtxBells);
    const std::shared_ptr<CServiceBell> pBell = FindLocked(id);
    if (!pBell)
        return Problem(404, "no bell has the id '" + id + "'");
    const Json oldKeys = pBell->Keys();
    const BellDefinition oldDefinition = pBell->Definition();
    const bool wasRunning = pBell->IsRunning();
    // The merged whole is checked, not the change alone: port 8000 with faults, patched by port
    // 9000 and faults null, is read as port 9000 without faults. A refusal here leaves the bell
    // untouched.
    Json keys = oldKeys;
    keys.merge_patch(body);
    BellDefinition definition;
    std::string problem;
    if (!ReadBellDefinition(keys, definition, problem))
        return Problem(400, problem);
    RegisterPassword(definition);
    // Without the key in the change, the bell stays as it was, running or stopped.
    const bool run = body.value(kRunningKey, wasRunning);
    keys = SettingsKeys(keys);
    // A change of the faults alone keeps a running bell running: its VMS clients stay connected
    // and only the frames or answers not yet begun get the new faults.
    bool faultsOnly = wasRunning && run;
    // One other key, such as port, is enough to force the stop and start below. An empty change to
    // a running bell passes as faults only and does not interrupt it.
    for (const auto& item : body.items())
        if (item.key() != "faults" && item.key() != "fault_every" && item.key() != "fault_after" &&
            item.key() != "fault_probability" && item.key() != "fault_seed" && item.key() != kRunningKey)
            faultsOnly = false;
    if (faultsOnly) {
        pBell->ChangeFaults(keys, definition);
        if (!SaveLocked(problem))
            return Problem(500, problem);
        RegistryAnswer answer;
        answer.body = pBell->Describe();
        return answer;
    }
    // Stopping first lets the keys be swapped while no run uses the old ones.
    pBell->Stop();
    pBell->SetKeys(keys, definition);
    EBellStartFailure failure = EBellStartFailure::None;
    if (run && !pBell->Start(failure, problem)) {
        // The bell goes back to what it was, so a refused change leaves nothing half-made.
        pBell->SetKeys(oldKeys, oldDefinition);
        // A bell that was stopped only gets its old keys back. A failure to restart goes to the
        // log, while the caller reads why the new keys were refused.
        std::string ignored;
        if (wasRunning && !pBell->Start(failure, ignored))
            Log("Bell " + id + " could not start again: " + ignored + "; kept stopped.");
        return Problem(StartFailureStatus(failure), problem);
    }
    if (!SaveLocked(problem))
        return Problem(500, problem);
    RegistryAnswer answer;
    answer.body = pBell->Describe();
    return answer;
}

RegistryAnswer CBellRegistry::Remove(const std::string& id)
{
    // Declared outside the locked block so the bell lives on after leaving the list. It is stopped
    // only after the save succeeded and the lock is free, so other changes need not wait for the
    // stop.
    std::shared_ptr<CServiceBell> pBell;
    {
        std::lock_guard<std::mutex> guard(m_mtxBells);
        for (auto it = m_vecBells.begin(); it != m_vecBells.end(); ++it) {
            if ((*it)->Id() == id) {
                pBell = *it;
                m_vecBells.erase(it);
                break;
            }
        }
        if (!pBell)
            return Problem(404, "no bell has the id '" + id + "'");
        std::string problem;
        if (!SaveLocked(problem)) {
            m_vecBells.push_back(pBell);
            return Problem(500, problem);
        }
    }
    pBell->Stop();
    RegistryAnswer answer;
    answer.nStatus = 204;
    return answer;
}

RegistryAnswer CBellRegistry::SetRunning(const std::string& id, bool running)
{
    std::lock_guard<std::mutex> guard(m_mtxBells);
    const std::shared_ptr<CServiceBell> pBell = FindLocked(id);
    if (!pBell)
        return Problem(404, "no bell has the id '" + id + "'");
    std::string problem;
    if (running) {
        EBellStartFailure failure = EBellStartFailure::None;
        // A refused start returns before the save, leaving the file as it was.
        if (!pBell->Start(failure, problem))
            return Problem(StartFailureStatus(failure), problem);
    } else {
        pBell->Stop();
    }
    // Must follow the start or stop, since the save records what IsRunning() says at that moment.
    if (!SaveLocked(problem))
        return Problem(500, problem);
    RegistryAnswer answer;
    answer.body = pBell->Describe();
    return answer;
}

std::shared_ptr<CServiceBell> CBellRegistry::Find(const std::string& id) const
{
    std::lock_guard<std::mutex> guard(m_mtxBells);
    return FindLocked(id);
}

std::shared_ptr<CServiceBell> CBellRegistry::FindLocked(const std::string& id) const
{
    for (const auto& pBell : m_vecBells)
        if (pBell->Id() == id)
            return pBell;
    return nullptr;
}

std::vector<std::shared_ptr<CServiceBell>> CBellRegistry::Bells() const
{
    std::lock_guard<std::mutex> guard(m_mtxBells);
    // A copy of the pointers: callers walk it while changes go on, and a bell removed meanwhile
    // stays alive until the copy is gone.
    return m_vecBells;
}

Json CBellRegistry::List() const
{
    Json list = Json::array();
    for (const auto& pBell : Bells())
        list.push_back(pBell->Describe());
    return list;
}

void CBellRegistry::StopAll()
{
    // Nothing is saved here, so the file keeps its running marks and the next Load starts those
    // bells again.
    const std::vector<std::shared_ptr<CServiceBell>> bells = Bells();
    for (auto it = bells.rbegin(); it != bells.rend(); ++it)
        (*it)->Stop();
}
