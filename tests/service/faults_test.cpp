// Faults on the service's bells: a bad fault text is refused with nothing made, a client bell's
// alarms and a NewSol bell's frames carry their faults, a PATCH of the faults alone changes a
// running bell's without dropping its clients, and /metrics counts what was applied.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include "service/service_fixture.h"
#include "support/fake_http_vms.h"
#include "support/fake_vms.h"
#include "support/loopback_listener.h"
#include "support/test_certificates.h"
#include "support/wait_until.h"

namespace {

using Json = nlohmann::json;

constexpr int kReadWaitMs = kEventuallyMs;
// Size of one NewSol event frame, and so the amount to read for each push.
constexpr size_t kNewSolFrameBytes = 24;
// The low byte of a NewSol event frame's camera: header 6 bytes, camera at 13 of the body.
constexpr size_t kCameraLowByte = 22;

// Collects bytes until count are there. A timeout, a closed connection or an error ends the loop
// early, and the caller notices by the shorter result.
std::string ReadBytes(int socket, size_t count)
{
    std::string bytes;
    while (bytes.size() < count) {
        pollfd ready{socket, POLLIN, 0};
        if (::poll(&ready, 1, kReadWaitMs) <= 0)
            break;
        char buffer[256];
        // Limited to the missing bytes, so that the start of a following frame is not swallowed
        // with this one.
        const ssize_t got = ::recv(socket, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

// One bell whose fault keys are wrong, with the piece of the detail that must name the key.
struct FaultRefusal {
    const char* pName;
    const char* pBody;
    const char* pDetailPart;
};

// Each row runs on a fresh fixture without bells, so an empty list afterwards proves that nothing
// was made.
class FaultRefusalTest : public ServiceTest, public ::testing::WithParamInterface<FaultRefusal> {};

TEST_P(FaultRefusalTest, BadFaultKeysAre400NamingTheKeyAndMakeNothing)
{
    const FaultRefusal& c = GetParam();
    const ApiReply reply = Post("/api/v1/bells", c.pBody);
    EXPECT_EQ(reply.nStatus, 400) << c.pName;
    EXPECT_EQ(reply.strType, "application/problem+json");
    EXPECT_NE(reply.body.value("detail", std::string()).find(c.pDetailPart), std::string::npos)
        << c.pName << ": " << reply.body.dump();
    EXPECT_TRUE(Get("/api/v1/bells").body.empty()) << c.pName;
}

// The rows cover different grounds for refusal: wobble is no known fault, drop is known but does
// not fit an itg bell, and a list fails as soon as one entry is not text. fault_every only selects
// among faults, so it needs some to select from. A probability of 0 is refused because the allowed
// range starts above it.
INSTANTIATE_TEST_SUITE_P(
    Table, FaultRefusalTest,
    ::testing::Values(
        FaultRefusal{"unknown", R"({"kind":"itg","host":"127.0.0.1","port":9,"camera":1,"faults":"wobble"})",
                     "'faults': unknown fault 'wobble'"},
        FaultRefusal{"not_for_kind", R"({"kind":"itg","host":"127.0.0.1","port":9,"camera":1,"faults":"drop"})",
                     "'faults': fault 'drop' does not fit"},
        FaultRefusal{"server_fault_for_client", R"({"kind":"newsol","port":0,"faults":"status:503"})",
                     "'faults': "},
        FaultRefusal{"not_text", R"({"kind":"newsol","port":0,"faults":7})", "'faults' takes a fault text"},
        FaultRefusal{"list_of_numbers", R"({"kind":"newsol","port":0,"faults":["drop",3]})",
                     "'faults' takes a fault text"},
        FaultRefusal{"selection_alone", R"({"kind":"newsol","port":0,"fault_every":2})", "need 'faults'"},
        FaultRefusal{"probability_zero", R"({"kind":"newsol","port":0,"faults":"drop","fault_probability":0})",
                     "'fault_probability' takes a number above 0"}),
    [](const ::testing::TestParamInfo<FaultRefusal>& row) { return std::string(row.param.pName); });

TEST_F(ServiceTest, ClientBellAlarmsCarryTheirFaultsAndMetricsCountThem)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    // truncate:5 keeps the first five bytes of what is sent, and fault_every 2 applies it to every
    // second alarm. Of the three alarms below, the first and third go out whole.
    const std::string id = CreateBell(R"({"kind":"twowins","host":"127.0.0.1","port":)" +
                                      std::to_string(vms.Port()) +
                                      R"(,"camera":17,"faults":"truncate:5","fault_every":2})");
    // The truncated alarm is answered with 200 too, since a fault does not turn the request to the
    // API into an error.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Post("/api/v1/bells/" + id + "/alarm", "").nStatus, 200);
    ASSERT_TRUE(vms.WaitForClosed(3));
    const std::vector<FakeVmsConnection> connections = vms.Connections();
    ASSERT_EQ(connections.size(), 3u);
    // Only the bell's second alarm is its fault_every 2nd.
    const std::string whole = connections[0].Received();
    // If the whole message had five bytes or fewer, cutting it to five would change nothing and
    // the next check would prove nothing.
    ASSERT_GT(whole.size(), 5u);
    EXPECT_EQ(connections[1].Received(), whole.substr(0, 5));
    EXPECT_EQ(connections[2].Received(), whole);
    // Asked through the HTTP client directly, because the metrics are plain text and the test
    // needs the raw body.
    httplib::Result metrics = m_pClient->Get("/metrics");
    ASSERT_TRUE(metrics);
    // One fault in three alarms. The line end after the 1 belongs to the search, as otherwise a
    // count such as 10 would match as well.
    EXPECT_NE(metrics->body.find("kestrune_faults_total{kind=\"truncate\"} 1\n"), std::string::npos)
        << metrics->body;
}

// Over HTTPS the bell's faults act on the request inside the TLS session.
TEST_F(ServiceTest, HttpsBellAlarmCarriesItsFaultInsideTheSession)
{
    // Without certificates there can be no TLS session, so the test is skipped and does not count
    // as failed.
    if (!SharedTestCertificates().Ok())
        GTEST_SKIP() << "no test certificates: " << SharedTestCertificates().Error();
    CFakeHttpVms vms;
    ASSERT_TRUE(vms.StartTls(TestServerContext(SharedTestCertificates().Trusted()),
                             {FakeHttpAnswer::Reply(200, "OK", "<ok/>")}));
    // Built as a JSON object and then dumped, so that the path of the CA file is escaped
    // correctly. That file lets the bell verify the fake's certificate.
    const Json body = {{"kind", "http"},    {"host", "127.0.0.1"},
                       {"port", vms.Port()}, {"tls", true},
                       {"cacert", SharedTestCertificates().CaFile()}, {"faults", "length:5"}};
    const std::string id = CreateBell(body.dump());
    ASSERT_EQ(Post("/api/v1/bells/" + id + "/alarm", "").nStatus, 200);
    // The fake records requests on its own, so the test waits until the request shows up there.
    ASSERT_TRUE(WaitUntil([&] { return vms.Requests().size() == 1; }));
    const std::vector<std::string> requests = vms.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The fake sees the request after decryption, so finding the changed length here shows that
    // the fault acted before the bytes were encrypted. The line ends on both sides pin the
    // complete header line.
    EXPECT_NE(requests[0].find("\r\nContent-Length: 5\r\n"), std::string::npos) << requests[0];
}

TEST_F(ServiceTest, PatchOfTheFaultsChangesARunningNewSolBellAndKeepsItsClients)
{
    // corrupt:22:99 sets the byte at offset 22 to 99, which is the low byte of the camera.
    const ApiReply created = Post("/api/v1/bells", R"({"kind":"newsol","port":0,"faults":"corrupt:22:99"})");
    ASSERT_EQ(created.nStatus, 201) << created.body.dump();
    const std::string id = created.body["id"];
    const uint16_t port = created.body["listen_ports"][0];
    CSocketHandle vms = ConnectTestLoopback(port);
    ASSERT_TRUE(vms.IsValid());
    // A push reaches only clients the bell already knows, so the first one must wait until the
    // connection is listed.
    ASSERT_TRUE(WaitUntil([&] { return Get("/api/v1/bells/" + id + "/clients").body.size() == 1; }));

    // Pushes one alarm and returns the camera's low byte as the client received it. The cameras
    // used are below 256, so without a fault that byte is the camera number itself.
    const auto pushedCameraByte = [&](int camera) {
        const ApiReply pushed =
            Post("/api/v1/bells/" + id + "/alarm", R"({"camera":)" + std::to_string(camera) + "}");
        EXPECT_EQ(pushed.body.value("queued", 0), 1) << pushed.body.dump();
        const std::string frame = ReadBytes(vms.Get(), kNewSolFrameBytes);
        // The cast to uint8_t keeps bytes from 128 up from turning negative where char is signed.
        // The -1 for a short frame can therefore never be mistaken for a camera byte.
        return frame.size() == kNewSolFrameBytes ? static_cast<int>(static_cast<uint8_t>(frame[kCameraLowByte]))
                                                 : -1;
    };
    // Camera 7 was asked for, but the fault overwrote the byte with 99.
    EXPECT_EQ(pushedCameraByte(7), 99);
    const ApiReply changed = Patch("/api/v1/bells/" + id, R"({"faults":"corrupt:22:88"})");
    ASSERT_EQ(changed.nStatus, 200) << changed.body.dump();
    EXPECT_EQ(changed.body["faults"], "corrupt:22:88");
    EXPECT_EQ(pushedCameraByte(8), 88); // the same connection: the bell was not restarted
    // null removes the key, so the bell goes on without faults and the next frame carries its true
    // camera.
    ASSERT_EQ(Patch("/api/v1/bells/" + id, R"({"faults":null})").nStatus, 200);
    EXPECT_EQ(pushedCameraByte(9), 9);
    EXPECT_EQ(Patch("/api/v1/bells/" + id, R"({"faults":"split:0"})").nStatus, 400);

    httplib::Result metrics = m_pClient->Get("/metrics");
    ASSERT_TRUE(metrics);
    // Three frames were pushed but only those read as 99 and 88 were corrupted, so the count is 2.
    // The third went out after the faults were removed.
    EXPECT_NE(metrics->body.find("kestrune_faults_total{kind=\"corrupt\"} 2\n"), std::string::npos)
        << metrics->body;
}

} // namespace
