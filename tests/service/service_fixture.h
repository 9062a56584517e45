#pragma once
// A service started in this process on an ephemeral 127.0.0.1 port with a private state folder,
// and an HTTP client for it; the service is stopped (every bell's stop sequence) in TearDown.

#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "service/api_server.h"
#include "service/service_log.h"
#include "support/recording_log.h"
#include "support/temp_dir.h"

// What one request answered: the status, the content type and the body read as JSON (null when
// it is none).
struct ApiReply {
    int nStatus = 0;
    std::string strType;
    std::string strLocation;
    nlohmann::json body;
};

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override { StartService(); }
    void TearDown() override { StopService(); }

    // (Re)starts the service over the same state folder with token (empty: none).
    void StartService(const std::string& token = "");
    void StopService();

    ApiReply Get(const std::string& path, const std::string& token = "");
    ApiReply Post(const std::string& path, const std::string& body, const std::string& token = "");
    ApiReply Patch(const std::string& path, const std::string& body);
    ApiReply Delete(const std::string& path);

    // Creates a bell from body and expects 201; its id.
    std::string CreateBell(const std::string& body);

    CTempDir m_hTempDir;
    std::shared_ptr<CServiceLog> m_pLog;
    std::unique_ptr<CServiceApi> m_pService;
    std::unique_ptr<httplib::Client> m_pClient;
    // Every line the bells logged, in UTF-8.
    std::shared_ptr<std::vector<std::string>> m_pLines = std::make_shared<std::vector<std::string>>();
};
