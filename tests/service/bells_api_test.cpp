// The bells as resources: their life cycle, the refusals that leave nothing made, alarms of
// client bells against a loopback fake VMS and NewSol pushes to a loopback VMS client.

#include <gtest/gtest.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>

#include "alarm/alarm_exchange.h"
#include "service/service_fixture.h"
#include "support/fake_vms.h"
#include "support/loopback_listener.h"
#include "support/wait_until.h"

namespace {

using Json = nlohmann::json;

// Longest wait for bytes a bell sends at once.
constexpr int kReadWaitMs = kEventuallyMs;
// Size of one NewSol event frame.
constexpr size_t kNewSolFrameBytes = 24;

// Reads exactly count bytes from socket within kReadWaitMs; fewer when the time ran out.
std::string ReadBytes(int socket, size_t count)
{
    std::string bytes;
    while (bytes.size() < count) {
        // The time limit applies to each wait for more bytes and starts again after every chunk
        // received.
        pollfd ready{socket, POLLIN, 0};
        if (::poll(&ready, 1, kReadWaitMs) <= 0)
            break;
        char buffer[256];
        // Asks for no more than is still missing, so bytes of a following frame stay in the socket
        // for the next call. With 20 of 24 bytes read, it asks for 4.
        const ssize_t got = ::recv(socket, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
        // Zero means that the peer closed the connection and a negative value is an error. Either
        // way the caller gets what came so far and sees the loss by the size.
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

TEST_F(ServiceTest, BellLifeCycle)
{
    const ApiReply created = Post("/api/v1/bells", R"({"kind":"itg","host":"127.0.0.1","port":9,"camera":4,"name":"Gate"})");
    ASSERT_EQ(created.nStatus, 201);
    // The service chooses the id, so every later path is built from the answer and not from a
    // fixed name.
    const std::string id = created.body["id"];
    EXPECT_EQ(created.strLocation, "/api/v1/bells/" + id);
    EXPECT_EQ(created.body["name"], "Gate");

    const ApiReply list = Get("/api/v1/bells");
    ASSERT_EQ(list.nStatus, 200);
    ASSERT_EQ(list.body.size(), 1U);
    EXPECT_EQ(list.body[0]["id"], id);

    // PATCH merges: the camera changes, the rest stays.
    const ApiReply patched = Patch("/api/v1/bells/" + id, R"({"camera":9})");
    ASSERT_EQ(patched.nStatus, 200) << patched.body.dump();
    EXPECT_EQ(patched.body["camera"], 9);
    EXPECT_EQ(patched.body["name"], "Gate");
    // Read back with a request of its own, to show that the change was stored and not just echoed
    // in the PATCH answer.
    EXPECT_EQ(Get("/api/v1/bells/" + id).body["camera"], 9);

    EXPECT_EQ(Delete("/api/v1/bells/" + id).nStatus, 204);
    EXPECT_EQ(Get("/api/v1/bells/" + id).nStatus, 404);
    // A second delete finds nothing and says 404. It does not repeat the 204.
    EXPECT_EQ(Delete("/api/v1/bells/" + id).nStatus, 404);
    EXPECT_TRUE(Get("/api/v1/bells").body.empty());
}

// One refused request and the answer it must get. The rows share a single test body, so a new
// refusal needs only a new row.
struct RefusalCase {
    const char* pName;
    const char* pMethod;
    const char* pPath;
    // A std::string because some rows build their body at run time, up to more than 4 MiB.
    std::string strBody;
    int nStatus;
    const char* pDetailPart; // a piece of the detail that says what was wrong
};

// The fixture already derives from ::testing::Test through ServiceTest, so the parameter comes in
// through WithParamInterface. TestWithParam would bring in a second Test base.
class ServiceRefusal : public ServiceTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ServiceRefusal, AnswersAProblemAndMakesNothing)
{
    const RefusalCase& c = GetParam();
    // One bell exists, so a refused change shows it untouched.
    const std::string id = CreateBell(R"({"kind":"twowins","host":"127.0.0.1","port":9,"camera":1})");
    // The rows name b1 in their paths, so the test stops here if the first bell got another id.
    ASSERT_EQ(id, "b1");
    // Taken after the bell is made and before the refused request, as the state that must still
    // hold at the end.
    const Json before = Get("/api/v1/bells").body;

    const std::string method = c.pMethod;
    // Anything but POST, PATCH and DELETE is sent as a GET. The body of a row is used for POST and
    // PATCH only.
    const ApiReply reply = method == "POST"    ? Post(c.pPath, c.strBody)
                           : method == "PATCH" ? Patch(c.pPath, c.strBody)
                           : method == "DELETE" ? Delete(c.pPath)
                                                : Get(c.pPath);
    EXPECT_EQ(reply.nStatus, c.nStatus);
    EXPECT_EQ(reply.strType, "application/problem+json");
    // Checked with ASSERT because value() below throws on JSON that is not an object.
    ASSERT_TRUE(reply.body.is_object());
    // The problem document repeats the HTTP status in its own member, and the two must agree. A
    // missing member reads as 0 and fails the comparison without throwing.
    EXPECT_EQ(reply.body.value("status", 0), c.nStatus);
    EXPECT_NE(reply.body.value("detail", std::string()).find(c.pDetailPart), std::string::npos)
        << reply.body.dump();
    // Comparing the whole list catches a bell that was added, removed or changed in any shown key.
    EXPECT_EQ(Get("/api/v1/bells").body, before);
}

// Several rows sit just past a limit: camera 65536 is one above 65535, and the range 65530-65540
// starts inside and ends outside. The oversized body holds 1 << 20 letters, so its JSON wrapping
// takes it over 1 MiB, and past_every_limit is 4 MiB and one byte of blanks. A null in a PATCH
// removes the key, which is why host is then reported as needed. The 409 row asks for the clients
// of a bell that exists but is of a client kind, unlike the 404 rows, whose bell or route is
// unknown.
INSTANTIATE_TEST_SUITE_P(
    BadInput, ServiceRefusal,
    ::testing::Values(
        RefusalCase{"unknown_kind", "POST", "/api/v1/bells", R"({"kind":"doorbell"})", 400, "'kind' takes"},
        RefusalCase{"missing_kind", "POST", "/api/v1/bells", R"({"host":"x"})", 400, "needs 'kind'"},
        RefusalCase{"missing_key", "POST", "/api/v1/bells", R"({"kind":"idm","host":"127.0.0.1","port":9})", 400,
                    "needs 'camera'"},
        RefusalCase{"extra_key", "POST", "/api/v1/bells",
                    R"({"kind":"idm","host":"127.0.0.1","port":9,"camera":1,"colour":"red"})", 400,
                    "no key 'colour'"},
        RefusalCase{"key_of_another_kind", "POST", "/api/v1/bells", R"({"kind":"newsol","port":0,"clips":"1=A"})",
                    400, "no key 'clips'"},
        RefusalCase{"bad_port", "POST", "/api/v1/bells", R"({"kind":"idm","host":"h","port":70000,"camera":1})",
                    400, "'port' takes a whole number from 0 to 65535"},
        RefusalCase{"port_as_text", "POST", "/api/v1/bells", R"({"kind":"itg","host":"h","port":"80","camera":1})",
                    400, "'port' takes a whole number"},
        RefusalCase{"camera_out_of_range", "POST", "/api/v1/bells",
                    R"({"kind":"itg","host":"h","port":9,"camera":65536})", 400, "'camera'"},
        RefusalCase{"range_past_65535", "POST", "/api/v1/bells", R"({"kind":"newsol","port":"65530-65540"})", 400,
                    "must lie within 1-65535"},
        RefusalCase{"reversed_range", "POST", "/api/v1/bells", R"({"kind":"audioclips","port":"9000-8000"})", 400,
                    "reversed"},
        RefusalCase{"bad_code", "POST", "/api/v1/bells", R"({"kind":"audioclips","port":0,"code":302})", 400,
                    "'code' takes"},
        RefusalCase{"insecure_without_tls", "POST", "/api/v1/bells",
                    R"({"kind":"http","host":"h","port":80,"insecure":true})", 400, "need \"tls\""},
        RefusalCase{"not_json", "POST", "/api/v1/bells", "kind=idm", 400, "not JSON"},
        RefusalCase{"not_an_object", "POST", "/api/v1/bells", "[1,2]", 400, "JSON object"},
        RefusalCase{"too_deep", "POST", "/api/v1/bells", std::string(100, '[') + std::string(100, ']'), 400,
                    "deeper"},
        RefusalCase{"oversized", "POST", "/api/v1/bells",
                    R"({"kind":"idm","name":")" + std::string(1 << 20, 'a') + R"("})", 413, "larger than"},
        RefusalCase{"past_every_limit", "POST", "/api/v1/bells", std::string((4 << 20) + 1, ' '), 413,
                    "larger than"},
        RefusalCase{"patch_breaks_a_key", "PATCH", "/api/v1/bells/b1", R"({"port":-1})", 400, "'port'"},
        RefusalCase{"patch_removes_a_required_key", "PATCH", "/api/v1/bells/b1", R"({"host":null})", 400,
                    "needs 'host'"},
        RefusalCase{"unknown_bell", "GET", "/api/v1/bells/b99", "", 404, "b99"},
        RefusalCase{"unknown_bell_alarm", "POST", "/api/v1/bells/b99/alarm", "{}", 404, "b99"},
        RefusalCase{"unknown_bell_delete", "DELETE", "/api/v1/bells/b99", "", 404, "b99"},
        RefusalCase{"unknown_route", "GET", "/api/v2/bells", "", 404, "/api/v2/bells"},
        RefusalCase{"clients_of_a_client_bell", "GET", "/api/v1/bells/b1/clients", "", 409, "newsol"},
        RefusalCase{"alarm_with_unknown_key", "POST", "/api/v1/bells/b1/alarm", R"({"colour":3})", 400,
                    "no key 'colour'"},
        RefusalCase{"bad_since", "GET", "/api/v1/bells/b1/journal?since=-1", "", 400, "'since'"}),
    [](const ::testing::TestParamInfo<RefusalCase>& caseInfo) { return std::string(caseInfo.param.pName); });

// A port another program holds: the server bell is refused with 409 and not created, and the id
// it would have had goes to the next bell that works.
TEST_F(ServiceTest, ServerBellOnATakenPortIsNotCreated)
{
    // Bound to any address, so the port is taken whichever local address the bell would listen on.
    // The holder must live until the refusals are done, since its end frees the port.
    CLoopbackListener holder(kTestListenBacklog, EBindAddress::Any);
    ASSERT_TRUE(holder.IsValid());
    const std::string port = std::to_string(holder.Port());
    // Both kinds of server bell must report the clash in the same words.
    for (const char* kind : {"newsol", "audioclips"}) {
        const ApiReply reply = Post("/api/v1/bells", std::string(R"({"kind":")") + kind + R"(","port":)" + port + "}");
        EXPECT_EQ(reply.nStatus, 409) << kind;
        EXPECT_EQ(reply.body.value("detail", std::string()), "port " + port + " is in use") << kind;
    }
    EXPECT_TRUE(Get("/api/v1/bells").body.empty());
    EXPECT_EQ(CreateBell(R"({"kind":"newsol","port":0})"), "b1");
}

// A client bell's alarm is the core's exchange: the fake VMS gets the bytes, the answer carries
// the outcome and the same lines RunAlarmExchange logs for the same request.
TEST_F(ServiceTest, ClientAlarmReachesTheVmsWithItsLines)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    const std::string id = CreateBell(R"({"kind":"itg","host":"127.0.0.1","port":)" +
                                      std::to_string(vms.Port()) + R"(,"camera":17})");
    // An empty body is accepted, and the alarm then uses the bell's own settings, here camera 17.
    const ApiReply reply = Post("/api/v1/bells/" + id + "/alarm", "");
    ASSERT_EQ(reply.nStatus, 200) << reply.body.dump();
    EXPECT_TRUE(reply.body["ok"].get<bool>());
    // Waits until the connection has closed, so that Received() below holds the complete exchange
    // and not a part of it.
    ASSERT_TRUE(vms.WaitForClosed(1));

    // A second fake takes the same request straight from RunAlarmExchange. The expected bytes and
    // lines come from the core itself and need no copy in this test.
    CFakeVms direct;
    ASSERT_TRUE(direct.Start(FakeVmsAnswers{}));
    AlarmRequest request;
    request.eKind = EAlarmKind::Itg;
    request.strHost = "127.0.0.1";
    request.nPort = direct.Port();
    // The core takes the camera as text, while the API took the number 17.
    request.strCamera = "17";
    CRecordingLog directLog;
    ASSERT_TRUE(RunAlarmExchange(request, &directLog).bOk);
    ASSERT_TRUE(direct.WaitForClosed(1));
    EXPECT_EQ(vms.Connections()[0].Received(), direct.Connections()[0].Received());

    std::vector<std::string> messages;
    // The lines in the answer carry nine characters in front of the message, which the recording
    // log's messages lack. substr throws if a line is shorter than that.
    for (const auto& line : reply.body["lines"])
        messages.push_back(line.get<std::string>().substr(9));
    std::vector<std::string> expected = directLog.Messages();
    // The port is made of digits only, so it can serve as a regular expression without escaping.
    // With fakes on 40001 and 40002, each 40001 in the direct log becomes 40002 before the
    // comparison.
    for (std::string& message : expected) // the port differs between the two fakes
        message = std::regex_replace(message, std::regex(std::to_string(direct.Port())), std::to_string(vms.Port()));
    EXPECT_EQ(messages, expected);
}

TEST_F(ServiceTest, ClientAlarmFailureIsAnOutcomeNotAnError)
{
    // Keeping the socket bound also stops another program from taking the port and answering
    // during the test.
    CLoopbackListener bound(0); // bound, not listening: the connect is refused
    const std::string id = CreateBell(R"({"kind":"twowins","host":"127.0.0.1","port":)" +
                                      std::to_string(bound.Port()) + R"(,"camera":3})");
    const ApiReply reply = Post("/api/v1/bells/" + id + "/alarm", "{}");
    // The status tells that the service handled the request. Whether the VMS was reached is told
    // by ok and failure in the body.
    ASSERT_EQ(reply.nStatus, 200);
    EXPECT_FALSE(reply.body["ok"].get<bool>());
    EXPECT_EQ(reply.body["failure"], "connect refused");
    EXPECT_FALSE(reply.body["lines"].empty());
}

// A NewSol bell on an ephemeral port: its VMS client is listed, gets the pushed frame, shows in
// the journal and can be dropped; a push at an unknown client is refused.
TEST_F(ServiceTest, NewSolBellPushesToItsClients)
{
    const ApiReply created = Post("/api/v1/bells", R"({"kind":"newsol","port":0})");
    ASSERT_EQ(created.nStatus, 201);
    const std::string id = created.body["id"];
    // The bell was asked for port 0, so the port the system really gave must be read from
    // listen_ports.
    const uint16_t port = created.body["listen_ports"][0];
    ASSERT_NE(port, 0);

    CSocketHandle vms = ConnectTestLoopback(port);
    ASSERT_TRUE(vms.IsValid());
    Json clients;
    // A connect can succeed before the service has accepted the connection, so the client list may
    // still be empty for a moment and is asked again until it fills.
    ASSERT_TRUE(WaitUntil([&] {
        clients = Get("/api/v1/bells/" + id + "/clients").body;
        return clients.size() == 1;
    }));
    const std::string client = clients[0]["client"];
    // The client id is the listening port, a colon and a number, which is 1 for the first client.
    // On port 40123 that gives 40123:1.
    EXPECT_EQ(client, std::to_string(port) + ":1");

    // No client is named, so the push goes to the one that is connected, and queued counts it.
    const ApiReply pushed = Post("/api/v1/bells/" + id + "/alarm", R"({"camera":7})");
    ASSERT_EQ(pushed.nStatus, 200) << pushed.body.dump();
    EXPECT_EQ(pushed.body["queued"], 1);
    // The whole frame is read here, so that the next read sees only bytes of the second push.
    EXPECT_EQ(ReadBytes(vms.Get(), kNewSolFrameBytes).size(), kNewSolFrameBytes);

    const ApiReply aimed = Post("/api/v1/bells/" + id + "/alarm", R"({"camera":8,"client":")" + client + R"("})");
    EXPECT_EQ(aimed.body["queued"], 1);
    EXPECT_EQ(ReadBytes(vms.Get(), kNewSolFrameBytes).size(), kNewSolFrameBytes);
    // The bell exists and runs, so this 404 is about the client: no connection has the id 9.
    EXPECT_EQ(Post("/api/v1/bells/" + id + "/alarm", R"({"camera":8,"client":"9"})").nStatus, 404);

    const Json journal = Get("/api/v1/bells/" + id + "/journal?since=0").body;
    ASSERT_FALSE(journal["events"].empty());
    EXPECT_EQ(journal["events"][0]["kind"], "client_connected");
    const uint64_t last = journal["last"];
    // since leaves out the event it names, so a reader can pass the last number it saw and get
    // only newer events.
    EXPECT_TRUE(Get("/api/v1/bells/" + id + "/journal?since=" + std::to_string(last)).body["events"].empty());

    EXPECT_EQ(Delete("/api/v1/bells/" + id + "/clients/" + client).nStatus, 204);
    // The 204 need not mean that the connection has left the list already, so the list is polled
    // until it is empty.
    EXPECT_TRUE(WaitUntil([&] { return Get("/api/v1/bells/" + id + "/clients").body.empty(); }));
    EXPECT_EQ(Delete("/api/v1/bells/" + id + "/clients/" + client).nStatus, 404);
}

TEST_F(ServiceTest, StopAndStartAServerBell)
{
    const std::string id = CreateBell(R"({"kind":"audioclips","port":0,"clips":"1=Fire|3=Warning"})");
    const ApiReply stopped = Post("/api/v1/bells/" + id + "/stop", "");
    ASSERT_EQ(stopped.nStatus, 200);
    EXPECT_FALSE(stopped.body["running"].get<bool>());
    // A stopped bell keeps its resource and its id but gives up its ports.
    EXPECT_TRUE(stopped.body["listen_ports"].empty());
    const ApiReply started = Post("/api/v1/bells/" + id + "/start", "");
    ASSERT_EQ(started.nStatus, 200);
    EXPECT_TRUE(started.body["running"].get<bool>());
    ASSERT_EQ(started.body["listen_ports"].size(), 1U);
    // Port 0 is asked for again at each start and may bring another number than before, so the
    // test only demands a real one.
    EXPECT_NE(started.body["listen_ports"][0], 0);

    // Created stopped: nothing listens until asked.
    const ApiReply idle = Post("/api/v1/bells", R"({"kind":"newsol","port":0,"running":false})");
    ASSERT_EQ(idle.nStatus, 201);
    EXPECT_FALSE(idle.body["running"].get<bool>());
    // The bell exists but does not run, which is a conflict with its state (409) and not an
    // unknown resource (404).
    EXPECT_EQ(Post("/api/v1/bells/" + idle.body["id"].get<std::string>() + "/alarm", R"({"camera":1})").nStatus, 409);
}

// The HTTP bell's password is never shown: not in the answer, not in the list, not in a line.
TEST_F(ServiceTest, HttpPasswordIsNeverReturned)
{
    // Nothing listens on this port, so the alarm below fails and the search for the password
    // covers the texts of a failure as well.
    CLoopbackListener bound(0);
    const std::string secret = "Sesame-71";
    const ApiReply created = Post("/api/v1/bells", R"({"kind":"http","host":"127.0.0.1","port":)" +
                                                       std::to_string(bound.Port()) + R"(,"password":")" + secret + R"("})");
    ASSERT_EQ(created.nStatus, 201);
    EXPECT_FALSE(created.body.contains("password"));
    // The answer tells that a password is set without giving it, so a client can still see the
    // state of the bell.
    EXPECT_TRUE(created.body["password_set"].get<bool>());
    const std::string id = created.body["id"];
    const ApiReply alarm = Post("/api/v1/bells/" + id + "/alarm", "{}");
    // Whole bodies are searched as text, so the password would be found under any key or inside a
    // longer message.
    for (const std::string& text : {created.body.dump(), Get("/api/v1/bells").body.dump(),
                                    Get("/api/v1/bells/" + id).body.dump(), alarm.body.dump()})
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
    // Searched last, when the lines written for the creation and the alarm are already among them.
    for (const std::string& line : *m_pLines)
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

} // namespace
