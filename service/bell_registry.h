#pragma once
// The bells of the service, by id, and the state file that keeps their keys across restarts:
// every change is written whole (or not at all) before it is answered, so a bell whose creation
// was answered survives even a kill.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class CServiceBell;
class CServiceLog;

// The state file's name inside the state folder.
constexpr const char* kStateFileName = "bells.json";

// What a change answers: an HTTP status, and on success the bell's view, else one sentence.
struct RegistryAnswer {
    int nStatus = 200;
    nlohmann::json body;
    std::string strProblem;
};

class CBellRegistry {
public:
    // stateFolder: where the state file lives (created when missing); empty keeps nothing on
    // disk. pLog takes every line.
    CBellRegistry(std::string stateFolder, std::shared_ptr<CServiceLog> pLog);
    // Stops every bell (StopAll).
    ~CBellRegistry();
    CBellRegistry(const CBellRegistry&) = delete;
    CBellRegistry& operator=(const CBellRegistry&) = delete;

    // Reads the state file and starts the bells it marks running; a bell that cannot start is
    // kept, stopped, with a log line. An unreadable file is moved aside (<file>.bad, ...) with a
    // log line and the service starts with no bells. Call once, before serving.
    void Load();

    // The API's changes. Create answers 201 with the new bell, or 4xx with nothing made;
    // Patch merges the keys given (null removes one) and restarts a running server bell,
    // keeping the old keys when the new ones cannot run. Any thread.
    RegistryAnswer Create(const nlohmann::json& body);
    RegistryAnswer Patch(const std::string& id, const nlohmann::json& body);
    RegistryAnswer Remove(const std::string& id);
    RegistryAnswer SetRunning(const std::string& id, bool running);

    // The bell with id; null when there is none. Any thread.
    std::shared_ptr<CServiceBell> Find(const std::string& id) const;
    // Every bell, in creation order. Any thread.
    std::vector<std::shared_ptr<CServiceBell>> Bells() const;
    // The API's array of every bell's view. Any thread.
    nlohmann::json List() const;

    // Runs every bell's stop sequence, the last created first.
    void StopAll();

    // The state file's path; empty when nothing is kept on disk.
    const std::string& StatePath() const { return m_strStatePath; }

private:
    // Writes every bell's keys and state to the state file; false with problem set when it could
    // not (the old file then stays). Call with m_mtxBells held.
    bool SaveLocked(std::string& problem);
    // The bell with id, or null. Call with m_mtxBells held.
    std::shared_ptr<CServiceBell> FindLocked(const std::string& id) const;
    void Log(const std::string& message) const;

    std::string m_strStateFolder;
    std::string m_strStatePath;
    std::shared_ptr<CServiceLog> m_pLog;
    // Guards m_vecBells and m_nNextId; held across a whole change, so changes and their saves
    // go in one order.
    mutable std::mutex m_mtxBells;
    std::vector<std::shared_ptr<CServiceBell>> m_vecBells;
    uint64_t m_nNextId = 1;
};
