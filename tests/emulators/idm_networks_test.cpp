// The IDM Networks exchange against a loopback VMS: bytes, log texts, timing and failures.
// Each answer wait lasts 2 s by protocol unless 128 bytes arrive, so most cases answer with
// full buffers and only the cases about the wait itself pay for it.

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "emulators/idm_networks.h"
#include "support/fake_vms.h"
#include "support/recording_log.h"

namespace {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// Whole milliseconds from the first time to the second; duration_cast drops the fraction, so a
// span of 1999.9 ms reads as 1999.
long long MsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Scheduling slack on a loaded machine.
constexpr long long kSlackMs = 700;

// The four digits count themselves as well as the text after them. For camera 0 the text is 41
// bytes, so the prefix is 41 + 4 = 45.
TEST(BuildIdmEventMessage, LengthPrefixCountsTheWholeMessage)
{
    struct Case {
        uint16_t nCamera;
        const char* pExpected;
    };
    // The camera number stands in the message twice, so each further digit adds two bytes: 45 for
    // one digit, 47 for two, 53 for five.
    const Case cases[] = {
        {0, "0045CCTV_CALL 0|EMBELL|EMBELL|0|192.168.1.202"},
        {1, "0045CCTV_CALL 1|EMBELL|EMBELL|1|192.168.1.202"},
        {10, "0047CCTV_CALL 10|EMBELL|EMBELL|10|192.168.1.202"},
        {65535, "0053CCTV_CALL 65535|EMBELL|EMBELL|65535|192.168.1.202"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nCamera);
        const std::string message = BuildIdmEventMessage(c.nCamera);
        EXPECT_EQ(message, c.pExpected);
        // stoi reads base 10 by default, so the leading zeros do not make the prefix octal: "0045"
        // gives 45.
        EXPECT_EQ(std::stoi(message.substr(0, 4)), static_cast<int>(message.size()));
    }
    EXPECT_EQ(BuildIdmStopMessage(), "0018CCTV_CALL STOP");
}

TEST(CBrannic_IDMNetworks, FullAnswersLetTheExchangeRunWithoutWaiting)
{
    // Exactly one buffer of bytes: enough to end a wait early, with nothing left over to spill
    // into the next answer.
    const std::string full(kIdmAnswerCapacity, 'A');
    std::string withNul(kIdmAnswerCapacity, 'B');
    // The NUL is at index 5, so only the five bytes before it appear in the log, though all the
    // bytes sent count towards filling the buffer.
    withNul[5] = '\0';
    struct Case {
        const char* pName;
        uint16_t nCamera;
        std::string strEventAnswer;
        const char* pShownEventAnswer;
    };
    const Case cases[] = {
        {"camera 0", 0, full, nullptr},
        {"camera 10", 10, full, nullptr},
        {"camera 65535, answer shown up to its NUL", 65535, withNul, "BBBBB"},
    };
    // Each case gets its own VMS, log and emulator, so the log lines and the connection list below
    // belong to one exchange only.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        CFakeVms vms;
        ASSERT_TRUE(vms.Start({{c.strEventAnswer, full}, false}));
        CRecordingLog log;
        CBrannic_IDMNetworks emulator(&log);
        const auto start = Clock::now();
        EXPECT_TRUE(emulator.SendEvent("127.0.0.1", vms.Port(), c.nCamera));
        // The limit is one time-out for the whole exchange, so the check fails if even one of the
        // two waits runs to its end.
        EXPECT_LT(MsBetween(start, Clock::now()), kIdmAnswerTimeoutMs);

        const std::string event = BuildIdmEventMessage(c.nCamera);
        // A null pShownEventAnswer means that the answer is expected in the log unshortened.
        const std::string shown = c.pShownEventAnswer ? c.pShownEventAnswer : c.strEventAnswer;
        EXPECT_EQ(log.Messages(), (Lines{"SENT: " + event, "RECV: " + shown,
                                         "SENT: 0018CCTV_CALL STOP", "RECV: " + full}));
        EXPECT_TRUE(log.AllLinesStamped());
        // The close is waited for first, because SendEvent can return before the VMS thread has
        // noted the last bytes and the end of the connection.
        ASSERT_TRUE(vms.WaitForClosed(1));
        const std::vector<FakeVmsConnection> connections = vms.Connections();
        ASSERT_EQ(connections.size(), 1u);
        // Both messages travel over one connection. The joined bytes are compared, since TCP may
        // deliver them in other pieces than they were sent in.
        EXPECT_EQ(connections[0].Received(), event + "0018CCTV_CALL STOP");
        EXPECT_TRUE(connections[0].bClosedByClient);
    }
}

TEST(CBrannic_IDMNetworks, AnswerLongerThanTheBufferIsCutAt128Bytes)
{
    const std::string longAnswer = std::string(kIdmAnswerCapacity, 'L');
    // The event answer overflows by 72 bytes; those fill the stop answer's buffer together with
    // the start of the second reply.
    CFakeVms vms;
    // The first reply is 128 + 72 = 200 bytes, of which the first wait takes 128. The 72 left over
    // and the 56 of the second reply make 128 again, so the second wait also ends on a full buffer
    // and not on the time-out.
    ASSERT_TRUE(vms.Start({{longAnswer + std::string(72, 'x'), std::string(56, 'y')}, false}));
    CRecordingLog log;
    CBrannic_IDMNetworks emulator(&log);
    EXPECT_TRUE(emulator.SendEvent("127.0.0.1", vms.Port(), 3));
    const Lines messages = log.Messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[1], "RECV: " + longAnswer);
    // The x bytes come before the y bytes: what the first wait left unread is kept and opens the
    // stop answer, not thrown away.
    EXPECT_EQ(messages[3], "RECV: " + std::string(72, 'x') + std::string(56, 'y'));
}

TEST(CBrannic_IDMNetworks, BriefAnswersAreAwaitedForTheWholeTimeOut)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{"EVENT-OK", "STOP-OK"}, false}));
    CRecordingLog log;
    CBrannic_IDMNetworks emulator(&log);
    const auto start = Clock::now();
    EXPECT_TRUE(emulator.SendEvent("127.0.0.1", vms.Port(), 1));
    const long long elapsed = MsBetween(start, Clock::now());
    // Both answers are shorter than the buffer, so the two waits run out one after the other: at
    // least 2 x 2000 = 4000 ms, and less than 4700 with the slack.
    EXPECT_GE(elapsed, 2 * kIdmAnswerTimeoutMs);
    EXPECT_LT(elapsed, 2 * kIdmAnswerTimeoutMs + kSlackMs);

    EXPECT_EQ(log.Messages(), (Lines{"SENT: 0045CCTV_CALL 1|EMBELL|EMBELL|1|192.168.1.202",
                                     "RECV: EVENT-OK", "SENT: 0018CCTV_CALL STOP",
                                     "RECV: STOP-OK"}));
    // The VMS answered at once: its latency says so, whatever the bell's wait took.
    EXPECT_GT(emulator.GetLastAnswerLatency().count(), 0);
    // Anything near the 2 s wait would fail here, so the latency has to be taken when the bytes
    // arrive and not when the wait ends.
    EXPECT_LT(emulator.GetLastAnswerLatency(), std::chrono::milliseconds(kSlackMs));
    ASSERT_TRUE(vms.WaitForClosed(1));
    const std::vector<FakeVmsConnection> connections = vms.Connections();
    // The first wait lies between the two messages, which keeps them apart as two chunks. It is an
    // ASSERT because both elements are indexed below. The gap is measured on the VMS side, where
    // the first chunk may be noticed late, hence the 50 ms allowance.
    ASSERT_EQ(connections[0].vecChunks.size(), 2u);
    // The stop message leaves only once the first answer wait is over.
    EXPECT_GE(MsBetween(connections[0].vecChunks[0].tpWhen, connections[0].vecChunks[1].tpWhen),
              kIdmAnswerTimeoutMs - 50);
    EXPECT_EQ(connections[0].vecChunks[1].strBytes, "0018CCTV_CALL STOP");
    EXPECT_TRUE(connections[0].bClosedByClient);
}

TEST(CBrannic_IDMNetworks, AnswerWaitFirstEndsEachWaitAtTheFirstBytes)
{
    // Against a VMS that delays its second answer, the wait ends when it comes, not at 2 s.
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{"EVENT-OK", "STOP-OK"}, false}));
    CRecordingLog log;
    CBrannic_IDMNetworks emulator(&log);
    emulator.SetAnswerWait(EIdmAnswerWait::First);
    const auto start = Clock::now();
    EXPECT_TRUE(emulator.SendEvent("127.0.0.1", vms.Port(), 1));
    // The slack of 700 ms is well below one 2 s wait, so neither of the two waits can have run
    // out.
    EXPECT_LT(MsBetween(start, Clock::now()), kSlackMs);
    // The same bytes and lines as under the full wait.
    EXPECT_EQ(log.Messages(), (Lines{"SENT: 0045CCTV_CALL 1|EMBELL|EMBELL|1|192.168.1.202",
                                     "RECV: EVENT-OK", "SENT: 0018CCTV_CALL STOP",
                                     "RECV: STOP-OK"}));
    // The last answer holds both replies of the exchange, event first, joined by a newline.
    EXPECT_EQ(emulator.GetLastAnswer(), "EVENT-OK\nSTOP-OK");
    ASSERT_TRUE(vms.WaitForClosed(1));
    EXPECT_EQ(vms.Connections()[0].Received(), BuildIdmEventMessage(1) + "0018CCTV_CALL STOP");
}

TEST(CBrannic_IDMNetworks, AVmsThatAnswersThenClosesFailsForThatReason)
{
    // A full answer ends the first wait at once; the close then meets the stop's wait.
    CFakeVms vms;
    // One full answer and then the close: the event gets its reply, the stop message gets none.
    ASSERT_TRUE(vms.Start({{std::string(kIdmAnswerCapacity, 'A')}, true}));
    CRecordingLog log;
    CBrannic_IDMNetworks emulator(&log);
    EXPECT_FALSE(emulator.SendEvent("127.0.0.1", vms.Port(), 4));
    // The failure comes in the second wait, where no byte arrived, yet it counts as closed after
    // an answer because the event had been answered.
    EXPECT_EQ(emulator.GetLastFailure(), EAlarmFailure::ClosedAfterAnswer);
    const Lines messages = log.Messages();
    ASSERT_EQ(messages.size(), 4u);
    // The stop message is logged as sent before its answer is awaited, so this line is there even
    // though the exchange fails.
    EXPECT_EQ(messages[2], "SENT: 0018CCTV_CALL STOP");
    EXPECT_EQ(messages[3], "Receive a response packet failed..");
}

TEST(CBrannic_IDMNetworks, AnswerFailuresEndTheExchangeWithoutTheStopMessage)
{
    struct Case {
        const char* pName;
        FakeVmsAnswers answers;
        long long nMinMs;
        long long nMaxMs;
        EAlarmFailure eFailure;
    };
    // The three ways a wait can fail. "bye" is shorter than the buffer, so the wait goes on and
    // meets the close, which fails the exchange although bytes had come. Only the VMS that keeps
    // the connection open without answering costs the full time-out.
    const Case cases[] = {
        {"VMS answers and closes", {{"bye"}, true}, 0, kSlackMs, EAlarmFailure::ClosedAfterAnswer},
        {"VMS closes without an answer", {{""}, true}, 0, kSlackMs, EAlarmFailure::AnswerMissing},
        {"VMS never answers", {{}, false}, kIdmAnswerTimeoutMs, kIdmAnswerTimeoutMs + kSlackMs,
         EAlarmFailure::Timeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        CFakeVms vms;
        ASSERT_TRUE(vms.Start(c.answers));
        CRecordingLog log;
        CBrannic_IDMNetworks emulator(&log);
        const auto start = Clock::now();
        EXPECT_FALSE(emulator.SendEvent("127.0.0.1", vms.Port(), 2));
        const long long elapsed = MsBetween(start, Clock::now());
        // The lower bound matters for the silent VMS, which must be given the whole time-out; for
        // the two closing cases it is 0 and the upper bound does the work.
        EXPECT_GE(elapsed, c.nMinMs);
        EXPECT_LT(elapsed, c.nMaxMs);
        EXPECT_EQ(emulator.GetLastFailure(), c.eFailure);
        // Two lines in all: a failed wait logs no RECV line, not even for the "bye" that did
        // arrive, and no stop message follows.
        EXPECT_EQ(log.Messages(), (Lines{"SENT: 0045CCTV_CALL 2|EMBELL|EMBELL|2|192.168.1.202",
                                         "Receive a response packet failed.."}));
        ASSERT_TRUE(vms.WaitForClosed(1));
        // The same seen from the other end: the VMS received the event message and nothing after
        // it.
        EXPECT_EQ(vms.Connections()[0].Received(), BuildIdmEventMessage(2));
    }
}

} // namespace
