#pragma once
// The audio-clip server as a VMS sees it in tests: listening on a loopback port the system picks,
// serving two clips ("1=화재 대피 안내|3=경고 방송"), its lines recorded; stopped and joined in
// TearDown.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "http/http_server.h"
#include "support/recording_log.h"

class CTlsContext;

class CAudioClipServerFixture : public ::testing::Test {
protected:
    // Starts the server, over TLS when tls is given, and waits until it listens; a fatal test
    // failure when it does not. Call from SetUp, last.
    void StartServer(std::shared_ptr<const CTlsContext> tls = nullptr);
    void TearDown() override;

    // True once a message starting with text was logged within timeoutMs.
    bool WaitForMessage(const std::string& text, int timeoutMs);

    std::shared_ptr<CRecordingLog> m_pLog;
    std::unique_ptr<CBrannic_HttpServer> m_pServer;
    uint16_t m_nPort = 0;
};
