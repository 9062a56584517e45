// Faults in a scenario run: a send step's fault reaches the VMS's bytes and its result, and a
// server_fault step changes a running NewSol bell's faults between steps.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulators/idm_networks.h"
#include "emulators/newsol_frame.h"
#include "faults/fault_text.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "scenario/read/scenario_reader.h"
#include "scenario/report/step_text.h"
#include "scenario/run/scenario_runner.h"
#include "support/fake_vms.h"

namespace {

// Runs scenarios written as inline YAML against local peers, then compares the bytes that
// travelled with what the step results report. For the send steps a fake VMS starts first, since
// its port goes into the scenario text, and its connections must have closed before their bytes
// are read. The server_fault scenario runs the bell itself, so its client thread starts from the
// listening callback, where the port becomes known. That client echoes the camera it saw, and the
// scenario's steps wait for the echo, which keeps the two threads in step.
constexpr int kClientWaitMs = 10000;

// A parse problem marks the test as failed but still returns the scenario, so callers assert the
// step count before they index into the steps. Entries in variables fill placeholders such as
// ${VMS}.
Scenario Parse(const std::string& text, const ScenarioVariables& variables = {})
{
    Scenario scenario;
    std::vector<std::string> problems;
    EXPECT_TRUE(ParseScenarioText(text, "test.yaml", variables, scenario, problems))
        << (problems.empty() ? "" : problems[0]);
    return scenario;
}

// An answer that fills the IDM bell's buffer ends its wait at once.
std::string FullAnswer(const std::string& text)
{
    // The text must not be longer than kIdmAnswerCapacity: the subtraction is unsigned and would
    // wrap to a huge count.
    return text + std::string(kIdmAnswerCapacity - text.size(), '\0');
}

// Sends the fault text through the parser and the describer, so expected report texts follow their
// wording instead of repeating it.
std::string Described(const std::string& text)
{
    ParsedFault fault;
    std::string error;
    EXPECT_TRUE(ParseFault(text, fault, error)) << error;
    return DescribeFault(fault);
}

TEST(ScenarioFaults, SendStepFaultCutsTheBytesTheVmsSeesAndTheReportsListIt)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{FullAnswer("CALL OK"), FullAnswer("STOP OK")}, false}));
    const Scenario scenario = Parse(R"(
defaults: { host: 127.0.0.1, port: "${VMS}", camera: 1 }
steps:
  - { name: whole, send: idm }
  - { name: cut, send: idm, fault: "truncate:5", fault_seed: 11, expect: { ok: false } }
)", {{"VMS", std::to_string(vms.Port())}});
    CScenarioRunner runner({});
    const ScenarioResult result = runner.Run(scenario);
    ASSERT_EQ(result.vecSteps.size(), 2u);
    // Both connections must be closed before their bytes are read, or the last message could still
    // be arriving.
    ASSERT_TRUE(vms.WaitForClosed(2));
    const std::vector<FakeVmsConnection> connections = vms.Connections();
    ASSERT_EQ(connections.size(), 2u);
    const std::string whole = connections[0].Received();
    // With 5 bytes or fewer, the cut message would equal the whole one and the next comparison
    // would prove nothing.
    ASSERT_GT(whole.size(), 5u);
    EXPECT_EQ(connections[1].Received(), whole.substr(0, 5));

    EXPECT_TRUE(result.vecSteps[0].vecFaults.empty());
    ASSERT_EQ(result.vecSteps[1].vecFaults.size(), 1u);
    EXPECT_EQ(result.vecSteps[1].vecFaults[0].strFault, Described("truncate:5"));
    EXPECT_EQ(result.vecSteps[1].vecFaults[0].nMessages, 1u);
    EXPECT_EQ(result.vecSteps[1].nFaultSeed, 11u);
    // The cut send is meant to fail: the step says ok: false, so that failure counts as Passed.
    EXPECT_EQ(result.vecSteps[1].eOutcome, EStepOutcome::Passed) << SeenText(result.vecSteps[1]);
}

TEST(ScenarioFaults, RepeatedSendFaultsOnlyTheChosenAlarmsAndCountsThem)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{FullAnswer("CALL OK"), FullAnswer("STOP OK")}, false}));
    // Four alarms with fault_every 2 give two cut ones. The success rate of at least 0% keeps
    // those two from failing the step.
    const Scenario scenario = Parse(R"(
steps:
  - send: idm
    host: 127.0.0.1
    port: "${VMS}"
    camera: 1
    count: 4
    fault: "truncate:5"
    fault_every: 2
    expect: { success_rate: ">= 0%" }
)", {{"VMS", std::to_string(vms.Port())}});
    CScenarioRunner runner({});
    const ScenarioResult result = runner.Run(scenario);
    ASSERT_EQ(result.vecSteps.size(), 1u);
    ASSERT_TRUE(vms.WaitForClosed(4));
    // Counts by length rather than by position, so the test does not depend on which of the four
    // alarms were cut.
    size_t cut = 0;
    for (const FakeVmsConnection& connection : vms.Connections())
        cut += connection.Received().size() == 5 ? 1 : 0;
    EXPECT_EQ(cut, 2u);
    // Both cut alarms share one fault entry, whose message count is 2.
    ASSERT_EQ(result.vecSteps[0].vecFaults.size(), 1u);
    EXPECT_EQ(result.vecSteps[0].vecFaults[0].nMessages, 2u);
}

// A VMS client of the NewSol bell that keeps the camera of every event frame it gets and answers
// each with a talk-connect frame, so the scenario can wait for a frame to have arrived.
class CRecordingNewSolClient {
public:
    // The flag is set before the join because Serve only leaves its loop when it sees it. A client
    // that was never started has no thread to join.
    ~CRecordingNewSolClient()
    {
        m_bStop.store(true);
        if (m_hThread.joinable())
            m_hThread.join();
    }
    // Call it once per object: assigning to a thread that is still joinable ends the program. The
    // thread uses this, which the join in the destructor keeps valid.
    void Start(uint16_t port)
    {
        m_hThread = std::thread([this, port] { Serve(port); });
    }
    // Returns a copy made under the lock, since Serve may be appending at the same time.
    std::vector<int32_t> Cameras() const
    {
        std::lock_guard<std::mutex> guard(m_mtxCameras);
        return m_vecCameras;
    }

private:
    void Serve(uint16_t port)
    {
        CSocketHandle client(TcpConnect("127.0.0.1", port));
        if (!client.IsValid())
            return;
        while (!m_bStop.load()) {
            std::array<uint8_t, kNewSolEventFrameBytes> frame{};
            // Anything but a full frame leads back to the stop check, so a quiet bell cannot hold
            // up the destructor.
            if (TcpRecv(client.Get(), frame.data(), frame.size(), 50) != static_cast<int>(frame.size()))
                continue;
            // The camera is read big-endian, after the 6 bytes ahead of the body: 00 00 00 63
            // gives 99. Each byte is widened to unsigned first, so the shift by 24 cannot reach a
            // sign bit.
            const size_t at = 6 + kNewSolCameraOffset;
            const int32_t camera = static_cast<int32_t>(
                (uint32_t(frame[at]) << 24) | (uint32_t(frame[at + 1]) << 16) |
                (uint32_t(frame[at + 2]) << 8) | uint32_t(frame[at + 3]));
            {
                // The camera is stored before the answer goes out. Once a step has seen the
                // answer, Cameras() already holds the number, so the final check needs no wait.
                std::lock_guard<std::mutex> guard(m_mtxCameras);
                m_vecCameras.push_back(camera);
            }
            // Built from a list of characters because a plain string literal would end at the zero
            // byte.
            std::string answer = {'\x7E', '\xF4', '\xF2', static_cast<char>(kNewSolTypeTalkConnect),
                                  '\x00', '\x11'};
            std::string body(17, '\0');
            // Writes the camera back highest byte first, with shifts of 24, 16, 8 and 0, exactly
            // as it was received, so a corrupted number returns corrupted.
            for (int i = 0; i < 4; ++i)
                body[kNewSolCameraOffset + i] =
                    static_cast<char>((static_cast<uint32_t>(camera) >> (24 - 8 * i)) & 0xFF);
            answer += body + '\x7E';
            TcpSendAll(client.Get(), answer.data(), answer.size(), kClientWaitMs);
        }
    }

    std::atomic<bool> m_bStop{false};
    std::thread m_hThread;
    mutable std::mutex m_mtxCameras;
    std::vector<int32_t> m_vecCameras;
};

TEST(ScenarioFaults, ServerFaultStepsChangeARunningBellsFaultsBetweenSteps)
{
    // The faults rewrite the low byte of the frame's camera, so the client's answer tells which
    // faults a frame went out with, and each step waits for that answer before the faults change
    // again: a frame still queued when they change gets the new ones.
    const Scenario scenario = Parse(R"(
servers: [ { name: bell, newsol: { port: 0, faults: "corrupt:22:99" } } ]
steps:
  - { name: client, expect_clients: { server: bell, count: 1, within: 10s } }
  - push: { server: bell, camera: 7 }
  - { name: talk 99, expect_frame: { server: bell, type: talk_connect, camera: 99, within: 10s } }
  - { name: clear, server_fault: { server: bell, clear: true } }
  - push: { server: bell, camera: 8 }
  - { name: talk 8, expect_frame: { server: bell, type: talk_connect, camera: 8, within: 10s } }
  - { name: again, server_fault: { server: bell, fault: "corrupt:22:88", seed: 5 } }
  - push: { server: bell, camera: 9 }
  - { name: talk 88, expect_frame: { server: bell, type: talk_connect, camera: 88, within: 10s } }
  - server_fault: { server: bell, clear: true }
  - push: { server: bell, camera: 10 }
  - { name: talk 10, expect_frame: { server: bell, type: talk_connect, camera: 10, within: 10s } }
)");
    // Declared before the options and the runner, so it is destroyed after them and the callback's
    // reference stays valid.
    CRecordingNewSolClient client;
    ScenarioRunOptions options;
    // The scenario asks for port 0, so the real port is known only here; index 0 is the single
    // server.
    options.fnOnServersListening = [&](const std::vector<uint16_t>& listening) {
        client.Start(listening.at(0));
    };
    CScenarioRunner runner(options);
    const ScenarioResult result = runner.Run(scenario);
    ASSERT_EQ(result.vecSteps.size(), 12u);
    for (const StepResult& step : result.vecSteps)
        EXPECT_EQ(step.eOutcome, EStepOutcome::Passed) << step.strName << ": " << SeenText(step);
    // The pushes were 7, 8, 9 and 10. The first and third went out with a fault armed and arrive
    // as 99 and 88; the others arrive unchanged.
    EXPECT_EQ(client.Cameras(), (std::vector<int32_t>{99, 8, 88, 10}));
    EXPECT_EQ(result.vecSteps[3].strKind, "server_fault");
    EXPECT_EQ(SeenText(result.vecSteps[3]), "cleared");
    EXPECT_EQ(SeenText(result.vecSteps[6]), "armed: " + Described("corrupt:22:88") + ", seed 5");
    // This step has no name in the scenario, so it gets one made from its action and its server.
    EXPECT_EQ(result.vecSteps[9].strName, "clear the faults of bell");
}

} // namespace
