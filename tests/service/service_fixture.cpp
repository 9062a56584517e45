/*
 * Runs the HTTP service inside the test process and turns client results into plain ApiReply
 * values. StartService builds the log, the service and then the client, which needs the port the
 * service got. The request helpers go through ToReply, so a test can compare status and JSON
 * without handling transport errors. StopService takes things down in the reverse order.
 */
#include "service/service_fixture.h"

namespace {

// Bound of a request's wait: every route answers at once or within a bell's own time-outs, but a
// creation writes the state file through to the disk, which another program's heavy writing on
// the same machine can hold up for seconds.
constexpr time_t kRequestTimeoutSeconds = 30;

ApiReply ToReply(const httplib::Result& result)
{
    ApiReply reply;
    // A request that got no response leaves nStatus at 0, which no real HTTP status equals.
    if (!result)
        return reply;
    reply.nStatus = result->status;
    reply.strType = result->get_header_value("Content-Type");
    reply.strLocation = result->get_header_value("Location");
    // The false argument turns parse exceptions off; bad or empty text gives a discarded value
    // instead, replaced by null below.
    reply.body = nlohmann::json::parse(result->body, nullptr, false);
    if (reply.body.is_discarded())
        reply.body = nullptr;
    return reply;
}

httplib::Headers AuthHeaders(const std::string& token)
{
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    return headers;
}

} // namespace

void ServiceTest::StartService(const std::string& token)
{
    // The callback holds its own shared pointers to the lines and the mutex, so it doesn't depend
    // on the fixture's lifetime. The mutex keeps concurrent log calls from corrupting the vector.
    auto lines = m_pLines;
    auto mtx = std::make_shared<std::mutex>();
    m_pLog = std::make_shared<CServiceLog>([lines, mtx](const std::string& line) {
        std::lock_guard<std::mutex> guard(*mtx);
        lines->push_back(line);
    });
    ServiceOptions options;
    options.nPort = 0;
    options.strStateFolder = m_hTempDir.File("state");
    options.strToken = token;
    m_pService = std::make_unique<CServiceApi>(options, m_pLog);
    std::string problem;
    ASSERT_TRUE(m_pService->Start(problem)) << problem;
    m_pClient = std::make_unique<httplib::Client>("127.0.0.1", m_pService->Port());
    m_pClient->set_read_timeout(kRequestTimeoutSeconds, 0);
    m_pClient->set_connection_timeout(kRequestTimeoutSeconds, 0);
}

void ServiceTest::StopService()
{
    // The client goes first so that its connection is closed before the service stops. The null
    // check lets a test stop the service itself before TearDown does.
    m_pClient.reset();
    if (m_pService)
        m_pService->Stop();
    m_pService.reset();
}

ApiReply ServiceTest::Get(const std::string& path, const std::string& token)
{
    return ToReply(m_pClient->Get(path, AuthHeaders(token)));
}

ApiReply ServiceTest::Post(const std::string& path, const std::string& body, const std::string& token)
{
    return ToReply(m_pClient->Post(path, AuthHeaders(token), body, "application/json"));
}

ApiReply ServiceTest::Patch(const std::string& path, const std::string& body)
{
    return ToReply(m_pClient->Patch(path, body, "application/json"));
}

ApiReply ServiceTest::Delete(const std::string& path)
{
    return ToReply(m_pClient->Delete(path));
}

std::string ServiceTest::CreateBell(const std::string& body)
{
    const ApiReply reply = Post("/api/v1/bells", body);
    EXPECT_EQ(reply.nStatus, 201) << body << " -> " << reply.body.dump();
    // A non-object body gives an empty id, because value() would throw on it.
    return reply.body.is_object() ? reply.body.value("id", std::string()) : std::string();
}
