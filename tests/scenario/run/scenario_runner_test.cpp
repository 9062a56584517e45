// The scenario runner against loopback peers: a fake VMS for the alarms, real loopback clients
// for the servers the scenario plays.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "emulators/idm_networks.h"
#include "emulators/newsol_frame.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "net/tcp_listener.h"
#include "scenario/read/scenario_reader.h"
#include "scenario/report/step_text.h"
#include "scenario/run/scenario_runner.h"
#include "support/closed_port.h"
#include "support/fake_http_vms.h"
#include "support/fake_vms.h"
#include "support/free_ports.h"
#include "support/recording_log.h"
#include "support/test_certificates.h"
#include "support/wait_until.h"

namespace {

// Bound of every wait of a client thread on the runner.
constexpr int kClientWaitMs = 10000;

// Parses a test's YAML with the same reader the runner's scenarios use, filling ${NAME} places
// from variables. A parse error is recorded with EXPECT and not ASSERT, because ASSERT returns
// without a value and so needs a void function. The caller therefore still gets a scenario after a
// failure and runs on with whatever was read.
Scenario Parse(const std::string& text, const ScenarioVariables& variables = {})
{
    Scenario scenario;
    std::vector<std::string> problems;
    // The reader adds to problems, and the first one is printed if parsing fails. The empty check
    // keeps problems[0] from being read when there is nothing in it.
    EXPECT_TRUE(ParseScenarioText(text, "test.yaml", variables, scenario, problems))
        << (problems.empty() ? "" : problems[0]);
    return scenario;
}

// The outcome of each step, by name, in order: "name=passed".
std::vector<std::string> Outcomes(const ScenarioResult& result)
{
    std::vector<std::string> outcomes;
    for (const StepResult& step : result.vecSteps)
        outcomes.push_back(step.strName + "=" + StepOutcomeName(step.eOutcome));
    return outcomes;
}

// The IDM bell reads each answer until its buffer is full; an answer that fills it ends the
// wait at once instead of at the answer time-out.
std::string FullAnswer(const std::string& text)
{
    // The text must not be longer than kIdmAnswerCapacity. The subtraction is unsigned, so a
    // longer text would wrap to a huge count and the string constructor would throw.
    return text + std::string(kIdmAnswerCapacity - text.size(), '\0');
}

// A frame a VMS client sends: header, 17-byte body with the camera at offset 13, end marker.
std::string ClientFrame(uint8_t type, int32_t camera)
{
    // The last two header bytes, 0x00 and 0x11, equal 17, the size of the body built next, so the
    // two must change together. Building from a list of characters keeps the zero byte, where a
    // string literal would end at it.
    std::string frame = {'\x7E', '\xF4', '\xF2', static_cast<char>(type), '\x00', '\x11'};
    std::string body(17, '\0');
    // Going through an unsigned value keeps the shifts well defined for negative cameras. The
    // bytes go out highest first: camera 7 becomes 00 00 00 07 and camera -5 becomes FF FF FF FB.
    const uint32_t value = static_cast<uint32_t>(camera);
    for (int i = 0; i < 4; ++i)
        body[kNewSolCameraOffset + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return frame + body + '\x7E';
}

// Two steps reach the fake VMS and two go to a closed port, and each pair has one step that passes
// and one that fails. A refused connection is therefore a failure by default, yet a pass when the
// step expects ok: false.
TEST(ScenarioRunner, SendStepsPassAndFailOnWhatTheExchangeShowed)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{FullAnswer("CALL OK"), FullAnswer("STOP OK")}, false}));
    CClosedPort closed;
    // The third and fourth steps give their own port, which overrides the one in defaults. The
    // host still comes from defaults for all four.
    const Scenario scenario = Parse(R"(
defaults: { host: 127.0.0.1, port: "${VMS}" }
steps:
  - { name: answered, send: idm, camera: 1, expect: { answer_contains: "CALL OK" } }
  - { name: wrong answer, send: idm, camera: 2, expect: { answer_contains: "NOPE" } }
  - { name: refused, send: idm, port: "${CLOSED}", camera: 3 }
  - { name: refused as expected, send: itg, port: "${CLOSED}", camera: 4, expect: { ok: false } }
)", {{"VMS", std::to_string(vms.Port())}, {"CLOSED", std::to_string(closed.Port())}});

    CRecordingLog sink;
    ScenarioRunOptions options;
    options.pLogSink = &sink;
    std::vector<std::string> reported;
    // The callback fills reported while Run is working, so comparing it with the result later
    // proves that steps are announced in order, failed ones included.
    options.fnOnStepDone = [&](const StepResult& step) { reported.push_back(step.strName); };
    CScenarioRunner runner(options);
    const ScenarioResult result = runner.Run(scenario);

    EXPECT_EQ(Outcomes(result), (std::vector<std::string>{"answered=passed", "wrong answer=failed",
                                                           "refused=failed", "refused as expected=passed"}));
    EXPECT_EQ(reported, (std::vector<std::string>{"answered", "wrong answer", "refused", "refused as expected"}));
    // The failure type tells two cases apart: "expectation" means the exchange worked but its
    // answer was not the wanted one, while "exchange" below means the exchange itself did not
    // succeed.
    EXPECT_EQ(result.vecSteps[1].strFailureType, "expectation");
    EXPECT_NE(ExpectedText(result.vecSteps[1]).find("\"NOPE\""), std::string::npos);
    EXPECT_NE(SeenText(result.vecSteps[1]).find("CALL OK"), std::string::npos) << SeenText(result.vecSteps[1]);
    EXPECT_EQ(result.vecSteps[2].strFailureType, "exchange");
    EXPECT_NE(SeenText(result.vecSteps[2]).find("connect refused"), std::string::npos) << SeenText(result.vecSteps[2]);
    // Each step keeps the exchange's own log lines; the sink saw them all.
    ASSERT_FALSE(result.vecSteps[0].vecLogLines.empty());
    EXPECT_NE(result.vecSteps[0].vecLogLines.front().find("CCTV_CALL 1|"), std::string::npos);
    EXPECT_EQ(result.vecSteps[2].vecLogLines.size(), 1u);
    // The lines kept by the four steps must add up to what the sink received, so a line that is
    // lost on the way to its step or kept by two steps changes the sum.
    size_t kept = 0;
    for (const StepResult& step : result.vecSteps)
        kept += step.vecLogLines.size();
    EXPECT_EQ(kept, sink.Count());
    // Only the first two steps address the VMS, so a third connection would mean that a step's own
    // port was ignored.
    EXPECT_EQ(vms.ConnectionCount(), 2);
}

// The fake VMS sends short answers, so a bell that waits for a full buffer sits out its answer
// time-out. Both steps carry the same one-second latency bound, which the first can meet only if
// latency is measured up to the answer and not to the end of the exchange.
TEST(ScenarioRunner, MaxLatencyBoundsTheVmsAnswerNotTheBellsWait)
{
    // Brief answers at once: the bell waits 2 s for each, the VMS took almost nothing.
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{"CALL OK", "STOP OK"}, false}));
    const Scenario scenario = Parse(R"(
defaults: { host: 127.0.0.1, port: "${VMS}" }
steps:
  - { name: full wait, send: idm, camera: 1, expect: { max_latency: 1s } }
  - { name: first bytes, send: idm, camera: 2, answer_wait: first, expect: { max_latency: 1s } }
)", {{"VMS", std::to_string(vms.Port())}});
    CScenarioRunner runner{ScenarioRunOptions()};
    const ScenarioResult result = runner.Run(scenario);
    EXPECT_EQ(Outcomes(result), (std::vector<std::string>{"full wait=passed", "first bytes=passed"}));
    ASSERT_EQ(result.vecSteps.size(), 2u);
    // The call and the stop each wait 2 s for their answer, so the whole step takes at least 2 + 2
    // = 4 s and still passes its 1 s latency bound. With answer_wait: first, the second step ends
    // as soon as bytes arrive and stays below one second.
    EXPECT_GE(result.vecSteps[0].durStep, std::chrono::milliseconds(4000));
    EXPECT_LT(result.vecSteps[1].durStep, std::chrono::milliseconds(1000));
    // What was seen names both times, so the wait is never mistaken for the VMS.
    EXPECT_NE(SeenText(result.vecSteps[0]).find(", latency "), std::string::npos) << SeenText(result.vecSteps[0]);
    // The trailing dot ties the text to an exchange of four seconds and a fraction, so a run that
    // needs five seconds or more fails here.
    EXPECT_NE(SeenText(result.vecSteps[0]).find(", exchange 4."), std::string::npos) << SeenText(result.vecSteps[0]);
}

TEST(ScenarioRunner, HttpSendChecksTheFinalStatus)
{
    CFakeHttpVms vms;
    // The two replies are used in order, one per step: the 200 goes to "accepted" and the 500 to
    // "server error". Adding or moving a step means changing this list as well.
    ASSERT_TRUE(vms.Start({FakeHttpAnswer::Reply(200, "OK", "<Result>OK</Result>"),
                           FakeHttpAnswer::Reply(500, "Internal Server Error", "")}));
    ::setenv("KESTRUNE_TEST_VMS_PASSWORD", "pw", 1);
    // The scenario names the environment variable and not the password itself. The variable stays
    // set over both the parsing and the run, and is removed only after Run has returned.
    const Scenario scenario = Parse(R"(
defaults: { host: 127.0.0.1, port: "${VMS}", password_env: KESTRUNE_TEST_VMS_PASSWORD }
steps:
  - { name: accepted, send: http, event_type: 1, expect: { status: 200, answer_contains: "<Result>OK" } }
  - { name: server error, send: http, expect: { status: 200 } }
)", {{"VMS", std::to_string(vms.Port())}});
    CScenarioRunner runner({});
    const ScenarioResult result = runner.Run(scenario);
    ::unsetenv("KESTRUNE_TEST_VMS_PASSWORD");
    // Both steps expect status 200, so the second fails on its status although the server did
    // answer it.
    EXPECT_EQ(Outcomes(result), (std::vector<std::string>{"accepted=passed", "server error=failed"}));
    EXPECT_NE(SeenText(result.vecSteps[1]).find("HTTP status 500"), std::string::npos) << SeenText(result.vecSteps[1]);
    // The password never reaches a report.
    for (const StepResult& step : result.vecSteps)
        for (const std::string& line : step.vecLogLines)
            EXPECT_EQ(line.find("pw\""), std::string::npos) << line;
}

// A VMS client of the NewSol bell: connects once the server listens, answers every event frame
// with a talk-connect frame for the same camera, and stays connected until the test ends.
class CNewSolVmsClient {
public:
    // Raises the stop flag before joining, because Serve leaves its loop only when it sees the
    // flag. The joinable check covers a client that was never started, as when the servers do not
    // come up. Without the join, destroying a running std::thread would end the whole test
    // program.
    ~CNewSolVmsClient()
    {
        m_bStop.store(true);
        if (m_hThread.joinable())
            m_hThread.join();
    }
    // May be called once per object: assigning over a thread that is still joinable terminates the
    // program. The thread uses this object through the captured pointer, which the join in the
    // destructor makes valid.
    void Start(uint16_t port)
    {
        m_hThread = std::thread([this, port] { Serve(port); });
    }

private:
    // Runs on the client's own thread. If the connection fails it returns without reporting
    // anything, and the test notices through its expect_clients step, which then sees too few
    // clients.
    void Serve(uint16_t port)
    {
        CSocketHandle client(TcpConnect("127.0.0.1", port));
        if (!client.IsValid())
            return;
        while (!m_bStop.load()) {
            std::array<uint8_t, kNewSolEventFrameBytes> frame{};
            // A receive that does not give a whole event frame leads back to the loop condition.
            // The short wait thus bounds how long the destructor's join can take when no events
            // arrive.
            if (TcpRecv(client.Get(), frame.data(), frame.size(), 50) != static_cast<int>(frame.size()))
                continue;
            // The camera is read highest byte first from frame bytes 19 to 22, which is offset 13
            // after a six-byte header, as in ClientFrame. Each byte is widened to uint32_t before
            // shifting, since a top byte of 0xFF, as in camera -5, would not fit a signed int once
            // shifted by 24.
            const int32_t camera = static_cast<int32_t>((uint32_t(frame[19]) << 24) | (uint32_t(frame[20]) << 16) |
                                                        (uint32_t(frame[21]) << 8) | uint32_t(frame[22]));
            const std::string answer = ClientFrame(kNewSolTypeTalkConnect, camera);
            TcpSendAll(client.Get(), answer.data(), answer.size(), kClientWaitMs);
        }
    }

    // Written by the destroying thread and read by the serving one, so it has to be atomic.
    std::atomic<bool> m_bStop{false};
    std::thread m_hThread;
};

// Follows which echo meets which expectation. The client answers each push with one talk_connect
// frame: the echo of camera 7 is used up by "talk 7", so "talk 7 again" finds nothing new. "any
// frame" names neither type nor camera and takes the echo of camera -5, the one frame still
// unused.
TEST(ScenarioRunner, NewSolExpectationsSeeRealClientsAndEachFrameMeetsOneExpectation)
{
    // The 300 ms pause lets the echo arrive before a step looks for it, which shows that a frame
    // received earlier still counts. The two unnamed pushes get names made from their camera and
    // server, and the outcomes below rely on those names.
    const Scenario scenario = Parse(R"(
servers: [ { name: bell, newsol: { port: 0 } } ]
steps:
  - { name: client, expect_clients: { server: bell, count: 1, within: 10s } }
  - { name: two clients, expect_clients: { server: bell, count: 2, within: 100ms } }
  - push: { server: bell, camera: 7 }
  - { name: slow to look, wait: 300ms }
  - { name: talk 7, expect_frame: { server: bell, type: talk_connect, camera: 7, within: 10s } }
  - { name: talk 7 again, expect_frame: { server: bell, type: talk_connect, camera: 7, within: 100ms } }
  - { name: broadcast end, expect_frame: { server: bell, type: broadcast_end, within: 100ms } }
  - push: { server: bell, camera: -5 }
  - { name: any frame, expect_frame: { server: bell, within: 10s } }
)");
    // Declared before the runner and so destroyed after it, which keeps the client connected for
    // the whole run.
    CNewSolVmsClient client;
    ScenarioRunOptions options;
    std::vector<uint16_t> ports;
    // Port 0 leaves the choice to the system, so the client can learn the real port only from this
    // callback. It gets one entry here, for the one server.
    options.fnOnServersListening = [&](const std::vector<uint16_t>& listening) {
        ports = listening;
        client.Start(listening.at(0));
    };
    CScenarioRunner runner(options);
    const ScenarioResult result = runner.Run(scenario);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_NE(ports[0], 0);
    EXPECT_EQ(Outcomes(result),
              (std::vector<std::string>{"client=passed", "two clients=failed", "push camera 7 on bell=passed",
                                        "slow to look=passed", "talk 7=passed", "talk 7 again=failed",
                                        "broadcast end=failed", "push camera -5 on bell=passed",
                                        "any frame=passed"}));
    EXPECT_EQ(SeenText(result.vecSteps[1]), "1 VMS client(s) connected");
    EXPECT_NE(SeenText(result.vecSteps[4]).find("talk_connect (0xE9) camera 7 from 127.0.0.1:"), std::string::npos)
        << SeenText(result.vecSteps[4]);
    EXPECT_NE(SeenText(result.vecSteps[5]).find("already met earlier expectations"), std::string::npos)
        << SeenText(result.vecSteps[5]);
    EXPECT_NE(SeenText(result.vecSteps[8]).find("camera -5"), std::string::npos) << SeenText(result.vecSteps[8]);
}

// A request counts for expect_request only if it came after the latest send or push. The test
// makes the same request twice, once before the first send and once after the second, and only the
// later one may be seen.
TEST(ScenarioRunner, RequestExpectationsLookOnlyAfterTheLastSend)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{FullAnswer("OK"), FullAnswer("OK")}, false}));
    const Scenario scenario = Parse(R"(
defaults: { host: 127.0.0.1, port: "${VMS}", camera: 1 }
servers: [ { name: clips, audioclips: { port: 0, clips: "1=Fire|3=Warning" } } ]
steps:
  - { name: before, wait: 0 }
  - { name: trigger, send: idm }
  - { name: early request, expect_request: { server: clips, path: /audioclip/play.cgi, within: 100ms } }
  - { name: trigger again, send: idm }
  - { name: play 3, expect_request: { server: clips, method: post, path: /audioclip/play.cgi, body_contains: "3", query_contains: "x=1", within: 10s } }
  - { name: stop, expect_request: { server: clips, path: /audioclip/stop.cgi, within: 100ms } }
)", {{"VMS", std::to_string(vms.Port())}});
    // The server picks its own port, so this stays 0 until the callback sets it. The play lambda
    // captures it by reference and therefore uses the real port when it is called later.
    uint16_t port = 0;
    ScenarioRunOptions options;
    options.fnOnServersListening = [&](const std::vector<uint16_t>& ports) { port = ports.at(0); };
    const auto play = [&] {
        const std::string body = "<AudioClip><ClipNo>3</ClipNo></AudioClip>";
        RawHttpExchange(port, "POST /audioclip/play.cgi?x=1 HTTP/1.1\r\nHost: bell\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    };
    // The request before the first send is not seen after it; the one after the second send is.
    options.fnOnStepDone = [&](const StepResult& step) {
        // The callback places each request between two steps: the one after "before" is made ahead
        // of the first send, and the one after "trigger again" follows the second send and
        // precedes "play 3".
        if (step.strName == "before" || step.strName == "trigger again")
            play();
    };
    CScenarioRunner runner(options);
    const ScenarioResult result = runner.Run(scenario);
    EXPECT_EQ(Outcomes(result),
              (std::vector<std::string>{"before=passed", "trigger=passed", "early request=failed",
                                        "trigger again=passed", "play 3=passed", "stop=failed"}));
    EXPECT_NE(SeenText(result.vecSteps[2]).find("no request since the last send or push"), std::string::npos)
        << SeenText(result.vecSteps[2]);
    EXPECT_NE(SeenText(result.vecSteps[4]).find("POST /audioclip/play.cgi?x=1"), std::string::npos)
        << SeenText(result.vecSteps[4]);
    // Two requests were made in all, but just the one after the last send is counted. It is still
    // listed although "play 3" already used it, so the failure shows what did arrive.
    EXPECT_NE(SeenText(result.vecSteps[5]).find("1 request since the last send or push: POST /audioclip/play.cgi"),
              std::string::npos) << SeenText(result.vecSteps[5]);
}

TEST(ScenarioRunner, ServerThatCannotListenEndsTheRunBeforeAnythingIsSent)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{FullAnswer("OK"), FullAnswer("OK")}, false}));
    // This listener holds the port until the test ends, so the bell cannot listen on it while the
    // scenario runs.
    CSocketHandle taken(TcpListen(0, true));
    ASSERT_TRUE(taken.IsValid());
    const Scenario scenario = Parse(R"(
servers: [ { name: bell, newsol: { port: "${TAKEN}" } } ]
steps:
  - { send: idm, host: 127.0.0.1, port: "${VMS}", camera: 1 }
)", {{"TAKEN", std::to_string(LocalPortOf(taken.Get()))}, {"VMS", std::to_string(vms.Port())}});
    CScenarioRunner runner({});
    const ScenarioResult result = runner.Run(scenario);
    ASSERT_EQ(result.vecSteps.size(), 1u);
    EXPECT_EQ(result.vecSteps[0].eOutcome, EStepOutcome::Error);
    EXPECT_NE(SeenText(result.vecSteps[0]).find("server bell could not listen on port"), std::string::npos);
    EXPECT_FALSE(ScenarioPassed(result));
    // No connection at the VMS proves that the send step never ran. The single result is the error
    // about the server, not an outcome of the send.
    EXPECT_EQ(vms.ConnectionCount(), 0);
}

// Pushes ten cameras with no wait between them and checks that they stay ten separate events. The
// step results show how many clients each push was queued for, and the log shows what was sent and
// in which order.
TEST(ScenarioRunner, BackToBackPushStepsEachReachTheClientAndSayForHowManyClients)
{
    std::string text = R"(
servers: [ { name: bell, newsol: { port: 0 } } ]
steps:
  - { name: client, expect_clients: { server: bell, count: 1, within: 10s } }
)";
    constexpr int kPushes = 10;
    for (int camera = 1; camera <= kPushes; ++camera)
        text += "  - push: { server: bell, camera: " + std::to_string(camera) + " }\n";
    // Waiting for the echo of camera 10 holds the run open until the last push has gone to the
    // client and back. Its camera number has to match kPushes.
    text += "  - { name: last echo, expect_frame: { server: bell, camera: 10, within: 10s } }\n";
    CNewSolVmsClient client;
    ScenarioRunOptions options;
    options.fnOnServersListening = [&](const std::vector<uint16_t>& listening) { client.Start(listening.at(0)); };
    CScenarioRunner runner(options);
    const ScenarioResult result = runner.Run(Parse(text));
    // The count is the client step, ten pushes and the last echo, 12 in all.
    ASSERT_EQ(result.vecSteps.size(), static_cast<size_t>(kPushes + 2));
    EXPECT_TRUE(ScenarioPassed(result));
    std::string lines;
    for (const StepResult& step : result.vecSteps) {
        // Log lines are collected from every step before the others are passed over, so a push
        // counts as sent whichever step kept its line.
        for (const std::string& line : step.vecLogLines)
            lines += line + "\n";
        if (step.strKind != "push")
            continue;
        EXPECT_EQ(SeenText(step), "queued for 1 client") << step.strName;
        ASSERT_EQ(step.vecFigures.size(), 2u) << step.strName;
        EXPECT_EQ(step.vecFigures[0].strName, "queued_clients");
        EXPECT_EQ(step.vecFigures[0].nCount, 1u);
        EXPECT_EQ(step.vecFigures[1].strName, "too_slow_clients");
        EXPECT_EQ(step.vecFigures[1].nCount, 0u);
    }
    // Not one push merged into another: every camera went out once, in the order pushed.
    size_t at = 0;
    // Each search starts at the previous camera's hit, so a camera sent too early is not found.
    // The closing bracket in the text keeps camera 1 from matching camera 10, and the second
    // search, one character further on, finds a repeat.
    for (int camera = 1; camera <= kPushes; ++camera) {
        const std::string sent = "  - Event Trigger Camera[" + std::to_string(camera) + "]\n";
        at = lines.find(sent, at);
        ASSERT_NE(at, std::string::npos) << camera << "\n" << lines;
        EXPECT_EQ(lines.find(sent, at + 1), std::string::npos) << camera;
    }
}

// One server entry with a port range runs three bells. Steps without a port look at all of them
// together, and steps with a port look at one. Clients connect to the first two ports, which
// leaves the third as the bell with nobody on it.
TEST(ScenarioRunner, NewSolRangeServesOneBellPerPortAndStepsNarrowToOnePort)
{
    const uint16_t first = FindFreePorts(3);
    ASSERT_NE(first, 0);
    const std::string p0 = std::to_string(first);
    const std::string p1 = std::to_string(first + 1);
    const std::string p2 = std::to_string(first + 2);
    // Push 5 goes to the second bell alone, so the first sees no echo of it. Push 6 goes to all
    // and brings two echoes: "talk 6 on the first" takes the one on P0, "talk 6 on any" the one on
    // P1, and "talk 6 once more" finds none left.
    const Scenario scenario = Parse(R"(
servers: [ { name: bells, newsol: { port: "${P0}-${P2}" } } ]
steps:
  - { name: two clients, expect_clients: { server: bells, count: 2, within: 10s } }
  - { name: one on the second, expect_clients: { server: bells, port: "${P1}", count: 1, within: 10s } }
  - { name: none on the third, expect_clients: { server: bells, port: "${P2}", count: 1, within: 100ms } }
  - { name: push 5 to the second, push: { server: bells, port: "${P1}", camera: 5 } }
  - { name: talk 5 on the second, expect_frame: { server: bells, port: "${P1}", type: talk_connect, camera: 5, within: 10s } }
  - { name: talk 5 on the first, expect_frame: { server: bells, port: "${P0}", camera: 5, within: 300ms } }
  - { name: push 6 to all, push: { server: bells, camera: 6 } }
  - { name: talk 6 on the first, expect_frame: { server: bells, port: "${P0}", camera: 6, within: 10s } }
  - { name: talk 6 on any, expect_frame: { server: bells, camera: 6, within: 10s } }
  - { name: talk 6 once more, expect_frame: { server: bells, camera: 6, within: 300ms } }
)", {{"P0", p0}, {"P1", p1}, {"P2", p2}});
    ASSERT_EQ(scenario.vecServers.size(), 1u);
    CNewSolVmsClient client0;
    CNewSolVmsClient client1;
    CRecordingLog sink;
    ScenarioRunOptions options;
    options.pLogSink = &sink;
    options.fnOnServersListening = [&](const std::vector<uint16_t>& listening) {
        // A range is reported by its first port alone, one entry per server, so the clients work
        // out the other ports by counting up from it.
        EXPECT_EQ(listening, std::vector<uint16_t>{first});
        client0.Start(first);
        client1.Start(static_cast<uint16_t>(first + 1));
    };
    CScenarioRunner runner(options);
    const ScenarioResult result = runner.Run(scenario);
    EXPECT_EQ(Outcomes(result),
              (std::vector<std::string>{"two clients=passed", "one on the second=passed",
                                        "none on the third=failed", "push 5 to the second=passed",
                                        "talk 5 on the second=passed", "talk 5 on the first=failed",
                                        "push 6 to all=passed", "talk 6 on the first=passed",
                                        "talk 6 on any=passed", "talk 6 once more=failed"}));
    ASSERT_EQ(result.vecSteps.size(), 10u);
    EXPECT_EQ(SeenText(result.vecSteps[2]), "0 VMS client(s) connected");
    EXPECT_NE(ExpectedText(result.vecSteps[2]).find("bells port " + p2), std::string::npos) << ExpectedText(result.vecSteps[2]);
    // A frame names the port of the bell that received it.
    EXPECT_NE(SeenText(result.vecSteps[4]).find("camera 5 from 127.0.0.1:"), std::string::npos) << SeenText(result.vecSteps[4]);
    EXPECT_NE(SeenText(result.vecSteps[4]).find(" on port " + p1), std::string::npos) << SeenText(result.vecSteps[4]);
    EXPECT_NE(SeenText(result.vecSteps[7]).find(" on port " + p0), std::string::npos) << SeenText(result.vecSteps[7]);
    // The step named no port, but the echo on the first port was already used by the step before,
    // so the frame has to come from the second.
    EXPECT_NE(SeenText(result.vecSteps[8]).find(" on port " + p1), std::string::npos) << SeenText(result.vecSteps[8]);
    // Every bell logs under its own port; the bell without a client says so for push 6.
    std::string lines;
    for (const StepResult& step : result.vecSteps)
        for (const std::string& line : step.vecLogLines)
            lines += line + "\n";
    for (const std::string& port : {p0, p1, p2})
        EXPECT_NE(lines.find("[" + port + "] "), std::string::npos) << port << "\n" << lines;
    EXPECT_NE(lines.find("[" + p2 + "] "), std::string::npos);
    // The brackets are escaped because they are literal in the log, and [^\n]* keeps the match
    // within one line. The message must therefore stand on the third bell's own line and not on a
    // neighbour's.
    EXPECT_TRUE(std::regex_search(lines, std::regex("\\[" + p2 + "\\] [^\n]*No clients are connected\\."))) << lines;
}

TEST(ScenarioRunner, AudioClipRangeRequestsAreNarrowedByPort)
{
    const uint16_t first = FindFreePorts(2);
    ASSERT_NE(first, 0);
    const uint16_t second = static_cast<uint16_t>(first + 1);
    const Scenario scenario = Parse(R"(
servers: [ { name: clips, audioclips: { port: "${FIRST}-${LAST}" } } ]
steps:
  - { name: on the second, expect_request: { server: clips, port: "${LAST}", path: /audioclip/play.cgi, within: 10s } }
  - { name: on the first, expect_request: { server: clips, port: "${FIRST}", path: /audioclip/play.cgi, within: 300ms } }
)", {{"FIRST", std::to_string(first)}, {"LAST", std::to_string(second)}});
    ScenarioRunOptions options;
    // The request is made once the servers listen and before a step runs, so both expectations
    // look back at something that already happened. The scenario has no send or push, which makes
    // the start of the servers the beginning of their window.
    options.fnOnServersListening = [&](const std::vector<uint16_t>&) {
        const std::string body = "<AudioClip><ClipNo>1</ClipNo></AudioClip>";
        RawHttpExchange(second, "POST /audioclip/play.cgi HTTP/1.1\r\nHost: bell\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    };
    CScenarioRunner runner(options);
    const ScenarioResult result = runner.Run(scenario);
    EXPECT_EQ(Outcomes(result), (std::vector<std::string>{"on the second=passed", "on the first=failed"}));
    ASSERT_EQ(result.vecSteps.size(), 2u);
    EXPECT_NE(SeenText(result.vecSteps[0]).find(" on port " + std::to_string(second)), std::string::npos)
        << SeenText(result.vecSteps[0]);
    // The one request there was is listed with its port, so the report shows where it went.
    EXPECT_NE(SeenText(result.vecSteps[1]).find("1 request since the servers started: POST /audioclip/play.cgi from 127.0.0.1:"),
              std::string::npos) << SeenText(result.vecSteps[1]);
}

// Takes the middle one of three ports, so the first could still be opened. The run must end all
// the same, with a message naming first + 1 and not the start of the range.
TEST(ScenarioRunner, PortOfARangeThatIsTakenEndsTheRunNamingIt)
{
    const uint16_t first = FindFreePorts(3);
    ASSERT_NE(first, 0);
    CSocketHandle taken(TcpListen(static_cast<uint16_t>(first + 1), true));
    ASSERT_TRUE(taken.IsValid());
    const Scenario scenario = Parse(R"(
servers: [ { name: bells, newsol: { port: "${FIRST}-${LAST}" } } ]
steps:
  - { wait: 0 }
)", {{"FIRST", std::to_string(first)}, {"LAST", std::to_string(first + 2)}});
    CScenarioRunner runner({});
    const ScenarioResult result = runner.Run(scenario);
    ASSERT_EQ(result.vecSteps.size(), 1u);
    EXPECT_EQ(result.vecSteps[0].eOutcome, EStepOutcome::Error);
    EXPECT_EQ(SeenText(result.vecSteps[0]),
              "server bells could not listen on port " + std::to_string(first + 1));
}

TEST(ScenarioRunner, OnlySkipsOthersAndCancelEndsAWaitAtOnce)
{
    const Scenario scenario = Parse(R"(
steps:
  - { name: Quick one, wait: 0 }
  - { name: long pause, wait: 10m }
  - { name: after, wait: 0 }
  - { name: QUICK two, wait: 1ms }
)");
    ScenarioRunOptions only;
    // The filter is found anywhere in a name and ignores case, so "quick" selects both "Quick one"
    // and "QUICK two". The ten-minute pause is skipped without being waited for.
    only.strOnly = "quick";
    CScenarioRunner selective(only);
    EXPECT_EQ(Outcomes(selective.Run(scenario)),
              (std::vector<std::string>{"Quick one=passed", "long pause=skipped", "after=skipped",
                                        "QUICK two=passed"}));

    ScenarioRunOptions options;
    // The callback has to be in the options before the runner exists, so it reaches the runner
    // through this pointer. It is captured by reference and must be set before Run is called.
    CScenarioRunner* cancelling = nullptr;
    options.fnOnStepDone = [&](const StepResult& step) {
        if (step.strName == "Quick one")
            cancelling->Cancel();
    };
    CScenarioRunner runner(options);
    cancelling = &runner;
    const ScenarioResult result = runner.Run(scenario);
    // The cancel comes between two steps, so the step that finished keeps its outcome and the
    // three after it are reported as skipped.
    EXPECT_EQ(Outcomes(result), (std::vector<std::string>{"Quick one=passed", "long pause=skipped",
                                                           "after=skipped", "QUICK two=skipped"}));

    // A cancel from another thread ends a long wait at once. (Should it land before the wait
    // began, the step is skipped instead; either way the run ends now, not in ten minutes.)
    CScenarioRunner waiting({});
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        waiting.Cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    const ScenarioResult cancelled = waiting.Run(Parse("steps: [ { name: long, wait: 10m } ]"));
    // The join comes before the checks because a failed ASSERT returns at once, and leaving with
    // the thread still joinable would end the program.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
    ASSERT_EQ(cancelled.vecSteps.size(), 1u);
    EXPECT_NE(cancelled.vecSteps[0].eOutcome, EStepOutcome::Passed);
    // A run may count as passed here only if its single step was skipped. A wait that was cut
    // short must make the scenario not passed.
    EXPECT_FALSE(ScenarioPassed(cancelled) && cancelled.vecSteps[0].eOutcome != EStepOutcome::Skipped);
}

} // namespace

namespace {

// A port nobody listens on right now (the system's choice for port 0, released again).
uint16_t FreePort()
{
    // The port is read while the probe still holds it and released when the function returns. A
    // result of 0 means that no port could be opened, so callers have to check for it.
    CSocketHandle probe(TcpListen(0, true));
    return probe.IsValid() ? LocalPortOf(probe.Get()) : 0;
}

} // namespace

TEST(ScenarioRunnerTls, HttpsEventToAnHttpsAudioClipServerAndAKeyThatDoesNotFit)
{
    CTestCertificates certificates;
    if (!certificates.Ok())
        GTEST_SKIP() << "no test certificates: " << certificates.Error();
    // The number must be known before parsing, because the same text uses it for the server and
    // for the step that sends to it. With port 0 the send step would have no real port to name.
    const uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    const ScenarioVariables variables = {
        {"PORT", std::to_string(port)},
        {"CERT", certificates.Trusted().strCertFile},
        {"KEY", certificates.Trusted().strKeyFile},
        {"CA", certificates.CaFile()}};
    // The HTTP bell posts its event over HTTPS to the audio-clip server, which answers every
    // other path with its result document: both TLS directions in one exchange.
    const char* const text = R"(
servers: [ { name: clips, audioclips: { port: "${PORT}", tls_cert: "${CERT}", tls_key: "${KEY}" } } ]
steps:
  - { name: event over https, send: http, host: 127.0.0.1, port: "${PORT}", tls: true, cacert: "${CA}", expect: { status: 200 } }
  - { name: seen by the server, expect_request: { server: clips, method: POST, path: /event/emergencybell.cgi, within: 5s } }
)";
    CScenarioRunner runner({});
    const ScenarioResult passed = runner.Run(Parse(text, variables));
    EXPECT_EQ(Outcomes(passed), (std::vector<std::string>{"event over https=passed",
                                                           "seen by the server=passed"}))
        << (passed.vecSteps.empty() ? std::string() : SeenText(passed.vecSteps[0]));

    ScenarioVariables mismatched = variables;
    // Pairs the trusted certificate with the key of the self-signed one. Both files exist, so what
    // fails is their match and not the reading of them.
    mismatched["KEY"] = certificates.SelfSigned().strKeyFile;
    CScenarioRunner second({});
    const ScenarioResult failed = second.Run(Parse(text, mismatched));
    // The scenario has two steps but the result has one entry, since a server that cannot be set
    // up ends the run before the steps begin.
    ASSERT_EQ(failed.vecSteps.size(), 1u);
    EXPECT_EQ(failed.vecSteps[0].eOutcome, EStepOutcome::Error);
    EXPECT_NE(SeenText(failed.vecSteps[0]).find("server clips: TLS setup failed"), std::string::npos)
        << SeenText(failed.vecSteps[0]);
}
