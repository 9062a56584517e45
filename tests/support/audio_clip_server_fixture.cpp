/*
 * Starts the clip server for a test and checks its recorded log. Clips and TLS are set before
 * Start, and the port is read once the server reports one.
 */
#include "support/audio_clip_server_fixture.h"

#include <vector>

#include "config/encoding.h"
#include "http/audio_clip.h"
#include "net/tls_context.h"
#include "support/wait_until.h"

void CAudioClipServerFixture::StartServer(std::shared_ptr<const CTlsContext> tls)
{
    m_pLog = std::make_shared<CRecordingLog>();
    m_pServer = std::make_unique<CBrannic_HttpServer>(m_pLog);
    m_pServer->m_nPort = 0;
    std::vector<AudioClipEntry> clips;
    ParseAudioClipList(Utf8ToAnsi("1=화재 대피 안내|3=경고 방송"), clips);
    m_pServer->SetAudioClips(clips);
    if (tls)
        m_pServer->SetServerTls(std::move(tls));
    m_pServer->Start();
    ASSERT_TRUE(WaitUntil([this] { return m_pServer->GetListenPort() != 0; }));
    m_nPort = m_pServer->GetListenPort();
}

void CAudioClipServerFixture::TearDown()
{
    // Null when StartServer was never called, so TearDown then has nothing to stop.
    if (m_pServer) {
        m_pServer->Stop();
        EXPECT_TRUE(m_pServer->WaitForEnd(5));
        m_pServer.reset();
    }
}

bool CAudioClipServerFixture::WaitForMessage(const std::string& text, int timeoutMs)
{
    return WaitUntil([&] {
        // rfind with position 0 is a prefix test: "ab" matches "abc" but not "cab".
        for (const std::string& message : m_pLog->Messages())
            if (message.rfind(text, 0) == 0)
                return true;
        return false;
    }, timeoutMs);
}
