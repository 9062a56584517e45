#pragma once
// The service's HTTP API over the bells (cpp-httplib's server and its thread pool): routes,
// problem documents, the token check. What a route does is the registry's and the core's.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

class CBellRegistry;
class CEventHub;
class CRunBook;
class CServiceMetrics;
class CServiceLog;

namespace httplib {
class Server;
}

struct ServiceOptions {
    std::string strAddress = "127.0.0.1";
    uint16_t nPort = 8600;      // 0: the system picks one (see CServiceApi::Port)
    std::string strStateFolder; // empty: nothing kept on disk
    std::string strToken;       // empty: no token asked for (loopback only)
};

class CServiceApi {
public:
    // pLog takes every bell's lines; shared with the bells (null: the lines go nowhere).
    CServiceApi(ServiceOptions options, std::shared_ptr<CServiceLog> pLog);
    // Stops serving and stops every bell.
    ~CServiceApi();
    CServiceApi(const CServiceApi&) = delete;
    CServiceApi& operator=(const CServiceApi&) = delete;

    // Loads the state, starts its bells and starts answering on the address. False with problem
    // set when the address cannot be used (the bells are then stopped again). Call once.
    bool Start(std::string& problem);
    // The port answered on; 0 before Start.
    uint16_t Port() const { return m_nPort.load(); }
    // Stops answering (requests in progress end first), then runs every bell's stop sequence.
    // Safe to call twice; from the controlling thread.
    void Stop();

    CBellRegistry& Registry() { return *m_pRegistry; }
    // The log every bell writes to (never null).
    const std::shared_ptr<CServiceLog>& Log() const { return m_pLog; }

private:
    void AddRoutes();
    void AddBellRoutes();
    void AddRunRoutes();

    ServiceOptions m_options;
    std::shared_ptr<CServiceLog> m_pLog;
    std::unique_ptr<CBellRegistry> m_pRegistry;
    std::unique_ptr<CEventHub> m_pEvents;
    std::unique_ptr<CServiceMetrics> m_pMetrics;
    std::unique_ptr<CRunBook> m_pRuns;
    std::unique_ptr<httplib::Server> m_pServer;
    std::thread m_hListenThread;
    std::atomic<uint16_t> m_nPort{0};
};
