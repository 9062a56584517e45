// One alarm exchange through RunAlarmExchange: the same bytes and log lines as the emulators
// called directly, the failure kinds told apart, and the local source address bound.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/number_text.h"
#include "alarm/alarm_exchange.h"
#include "emulators/hitek.h"
#include "emulators/idm_networks.h"
#include "emulators/itg.h"
#include "emulators/newkorea.h"
#include "emulators/twowins_com.h"
#include "http/http_server.h"
#include "support/closed_port.h"
#include "support/fake_http_vms.h"
#include "support/fake_vms.h"
#include "support/recording_log.h"

namespace {

// An IDM answer that fills the emulator's answer buffer, so the wait for it ends at once.
std::string FullIdmAnswer(char fill)
{
    // The two letters of OK count towards the capacity, so the whole string is exactly
    // kIdmAnswerCapacity characters long. The fill character lets a test tell two answers apart in
    // the joined result.
    return std::string("OK") + std::string(kIdmAnswerCapacity - 2, fill);
}

// Sets just the fields that the tests here share. The caller adds what its kind needs afterwards,
// such as strSource for a bound address or strLogin and nEventType for HTTP, and the remaining
// fields keep their defaults.
AlarmRequest Request(EAlarmKind kind, uint16_t port, const std::string& camera)
{
    AlarmRequest request;
    request.eKind = kind;
    request.strHost = "127.0.0.1";
    request.nPort = port;
    request.strCamera = camera;
    return request;
}

// What the same alarm does when the emulator class is called directly, as the window does.
struct DirectCase {
    const char* pName;
    EAlarmKind eKind;
    // Held as text for numeric kinds too, as AlarmRequest::strCamera is; SendDirect does the
    // conversion on the direct side.
    std::string strCamera;
    std::vector<std::string> vecReplies; // the fake VMS's answers
    std::string strExpectedAnswer;       // AlarmResult::strAnswer
};

class AlarmExchangeSameAsEmulator : public ::testing::TestWithParam<DirectCase> {};

// The baseline for the comparison: a temporary emulator of the case's kind sends one event and
// writes its lines to the given log. IDM, ITG and Twowins take a number, so the text goes through
// LeadingUint16 first; Newkorea and Hitek take the text as it stands.
bool SendDirect(const DirectCase& c, CLogList* log, uint16_t port)
{
    const std::string host = "127.0.0.1";
    switch (c.eKind) {
    case EAlarmKind::Idm:
        return CBrannic_IDMNetworks(log).SendEvent(host, port, LeadingUint16(c.strCamera));
    case EAlarmKind::Itg:
        return CBrannic_ITG(log).SendEvent(host, port, LeadingUint16(c.strCamera));
    case EAlarmKind::Twowins:
        return CBrannic_TwowinsCom(log).SendEvent(host, port, LeadingUint16(c.strCamera));
    case EAlarmKind::Newkorea:
        return CBrannic_Newkorea(log).SendEvent(host, port, c.strCamera);
    case EAlarmKind::Hitek:
        return CBrannic_Hitek(log).SendEvent(host, port, c.strCamera);
    case EAlarmKind::Http:
        // HTTP has no direct baseline here and ends in false, so an HTTP row added to DirectCase
        // would stop at the ASSERT_TRUE around SendDirect.
        break;
    }
    return false;
}

TEST_P(AlarmExchangeSameAsEmulator, SameBytesSameLinesAndTheAnswer)
{
    const DirectCase& c = GetParam();
    // Two fakes with the same script keep the runs apart: each records one connection, so index 0
    // is the direct send in one and the exchange in the other.
    CFakeVms directVms;
    CFakeVms exchangeVms;
    ASSERT_TRUE(directVms.Start(FakeVmsAnswers{c.vecReplies, false}));
    ASSERT_TRUE(exchangeVms.Start(FakeVmsAnswers{c.vecReplies, false}));

    CRecordingLog directLog;
    ASSERT_TRUE(SendDirect(c, &directLog, directVms.Port()));
    CRecordingLog exchangeLog;
    const AlarmResult result = RunAlarmExchange(Request(c.eKind, exchangeVms.Port(), c.strCamera),
                                                &exchangeLog);
    // The fakes must have seen the connections end before their bytes are compared; read earlier,
    // a recording could still lack its last bytes.
    ASSERT_TRUE(directVms.WaitForClosed(1));
    ASSERT_TRUE(exchangeVms.WaitForClosed(1));

    EXPECT_TRUE(result.bOk);
    EXPECT_EQ(result.eFailure, EAlarmFailure::None);
    EXPECT_EQ(result.strAnswer, c.strExpectedAnswer);
    // Zero stands for no HTTP status, which holds for the five kinds run here.
    EXPECT_EQ(result.nHttpStatus, 0);
    EXPECT_GT(result.durExchange.count(), 0);
    // The expected bytes are not spelled out: whatever the emulator sends directly is the
    // reference, so a change to an emulator's message moves both sides together.
    EXPECT_EQ(exchangeVms.Connections().at(0).Received(), directVms.Connections().at(0).Received());
    // The port differs between the two fakes and so may the stamp; the messages are the same.
    EXPECT_EQ(exchangeLog.Messages(), directLog.Messages());
    EXPECT_TRUE(exchangeLog.AllLinesStamped());
}

// The IDM row scripts two answers and expects them joined in order by one newline. The ITG rows
// sit around the uint16_t limit: 65535 is the largest value that fits, while 65537 does not
// (modulo 65536 it is 1), and both paths must still send the same bytes for it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AlarmExchangeSameAsEmulator,
    ::testing::Values(
        DirectCase{"idm", EAlarmKind::Idm, "17", {FullIdmAnswer('a'), FullIdmAnswer('b')},
                   FullIdmAnswer('a') + "\n" + FullIdmAnswer('b')},
        DirectCase{"itg", EAlarmKind::Itg, "65535", {}, ""},
        DirectCase{"itg_wraps_like_the_window", EAlarmKind::Itg, "65537", {}, ""},
        DirectCase{"twowins", EAlarmKind::Twowins, "12", {}, ""},
        DirectCase{"newkorea", EAlarmKind::Newkorea, "A-01", {}, ""},
        DirectCase{"hitek", EAlarmKind::Hitek, "010203", {}, ""}),
    [](const ::testing::TestParamInfo<DirectCase>& caseInfo) { return std::string(caseInfo.param.pName); });

// Each failure the exchange tells apart, with the scripted peer that causes it.
enum class EPeer { Closed, IdmClosesAtOnce, IdmSilent, NotOnThisMachine };

struct FailureCase {
    const char* pName;
    EAlarmKind eKind;
    // Chooses the port, the fake's script and the source address in the test body; the kind of
    // alarm is chosen separately by eKind.
    EPeer ePeer;
    EAlarmFailure eExpected;
    bool bDetail; // the system's words are kept
};

class AlarmExchangeFailure : public ::testing::TestWithParam<FailureCase> {};

// Sets up one peer per case, runs one exchange and checks the reported kind. The fake VMS is
// started even for EPeer::Closed, where its port simply goes unused.
TEST_P(AlarmExchangeFailure, ReportsItsKind)
{
    const FailureCase& c = GetParam();
    CClosedPort closed;
    CFakeVms vms;
    FakeVmsAnswers answers;
    // This is what separates AnswerMissing from Timeout. Here the fake closes the connection once
    // its script is done, so the client sees the end of the stream; for IdmSilent the answers keep
    // their defaults, and the client's own wait has to run out.
    if (c.ePeer == EPeer::IdmClosesAtOnce) {
        answers.vecReplies = {""};
        answers.bCloseAfterReplies = true;
    }
    ASSERT_TRUE(vms.Start(answers));
    AlarmRequest request = Request(c.eKind, c.ePeer == EPeer::Closed ? closed.Port() : vms.Port(), "3");
    // Nothing is wrong with the target in this case: the fake is listening, and it is the local
    // address that cannot be bound. That is why the row expects ConnectFailed and not
    // ConnectRefused.
    if (c.ePeer == EPeer::NotOnThisMachine)
        request.strSource = "192.0.2.77"; // TEST-NET-1: never a local address

    CRecordingLog log;
    const AlarmResult result = RunAlarmExchange(request, &log);
    EXPECT_FALSE(result.bOk);
    EXPECT_EQ(result.eFailure, c.eExpected) << AlarmFailureName(result.eFailure);
    // Compared with bDetail in both directions, so a detail that turns up where none is expected
    // fails the case as well as one that is lost.
    EXPECT_EQ(!result.strFailureDetail.empty(), c.bDetail) << result.strFailureDetail;
    EXPECT_TRUE(result.strAnswer.empty());
    EXPECT_FALSE(log.Lines().empty()); // the emulator logged the failure as ever
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AlarmExchangeFailure,
    ::testing::Values(
        FailureCase{"idm_refused", EAlarmKind::Idm, EPeer::Closed, EAlarmFailure::ConnectRefused, false},
        FailureCase{"hitek_refused", EAlarmKind::Hitek, EPeer::Closed, EAlarmFailure::ConnectRefused, false},
        FailureCase{"idm_answer_missing", EAlarmKind::Idm, EPeer::IdmClosesAtOnce,
                    EAlarmFailure::AnswerMissing, false},
        FailureCase{"idm_time_out", EAlarmKind::Idm, EPeer::IdmSilent, EAlarmFailure::Timeout, false},
        FailureCase{"itg_source_not_here", EAlarmKind::Itg, EPeer::NotOnThisMachine,
                    EAlarmFailure::ConnectFailed, true}),
    [](const ::testing::TestParamInfo<FailureCase>& caseInfo) { return std::string(caseInfo.param.pName); });

// The exchanges run one after another against a single fake, so connection i belongs to entry i of
// the source list and the peer address the fake saw can be checked by index.
TEST(AlarmExchange, BindsEachAlarmToItsSourceAddress)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    const std::vector<std::string> sources = {"127.0.0.2", "127.0.0.3", ""};
    for (const std::string& source : sources) {
        AlarmRequest request = Request(EAlarmKind::Itg, vms.Port(), "5");
        request.strSource = source;
        EXPECT_TRUE(RunAlarmExchange(request, nullptr).bOk) << source;
    }
    ASSERT_TRUE(vms.WaitForClosed(3));
    const std::vector<FakeVmsConnection> connections = vms.Connections();
    // Must be an ASSERT: the lines below index the vector without a bounds check.
    ASSERT_EQ(connections.size(), 3u);
    EXPECT_EQ(connections[0].strPeer, "127.0.0.2");
    EXPECT_EQ(connections[1].strPeer, "127.0.0.3");
    EXPECT_EQ(connections[2].strPeer, "127.0.0.1");
    EXPECT_EQ(connections[0].Received(), "5");
}

struct HttpCase {
    const char* pName;
    std::vector<FakeHttpAnswer> vecScript;
    bool bOk;
    EAlarmFailure eFailure;
    int nStatus;
    // A prefix of the expected answer; the rest of the reply, such as further headers, is left
    // open.
    std::string strAnswerStart;
};

class AlarmExchangeHttp : public ::testing::TestWithParam<HttpCase> {};

// Plays a scripted HTTP reply and checks how it is sorted. A 500 is a complete exchange, so its
// status and text are kept although bOk is false; a connection closed without a reply has no
// status to keep and reports 0.
TEST_P(AlarmExchangeHttp, FinalReplyAndStatus)
{
    const HttpCase& c = GetParam();
    CFakeHttpVms vms;
    ASSERT_TRUE(vms.Start(c.vecScript));
    AlarmRequest request = Request(EAlarmKind::Http, vms.Port(), "");
    request.strLogin = "admin";
    request.strPassword = "pw";
    request.nEventType = 1;
    request.strDeviceId = "1";

    CRecordingLog log;
    const AlarmResult result = RunAlarmExchange(request, &log);
    EXPECT_EQ(result.bOk, c.bOk);
    EXPECT_EQ(result.eFailure, c.eFailure) << AlarmFailureName(result.eFailure);
    EXPECT_EQ(result.nHttpStatus, c.nStatus);
    // rfind with position 0 can match at offset 0 alone, which makes it a starts-with test that
    // does not scan the rest of the answer.
    EXPECT_EQ(result.strAnswer.rfind(c.strAnswerStart, 0), 0u) << result.strAnswer;
    // The HTTP bell's lines reach the log list although it posts them to a window.
    ASSERT_FALSE(log.Messages().empty());
    EXPECT_EQ(log.Messages().front().rfind("SEND: POST ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, AlarmExchangeHttp,
    ::testing::Values(
        HttpCase{"ok", {FakeHttpAnswer::Reply(200, "OK", "<done/>")}, true, EAlarmFailure::None,
                 200, "HTTP/1.1 200 OK\r\n"},
        HttpCase{"server_error", {FakeHttpAnswer::Reply(500, "Internal Server Error", "no")},
                 false, EAlarmFailure::HttpStatus, 500, "HTTP/1.1 500 "},
        HttpCase{"closed_without_reply", {FakeHttpAnswer::CloseAtOnce()}, false,
                 EAlarmFailure::AnswerMissing, 0, ""}),
    [](const ::testing::TestParamInfo<HttpCase>& caseInfo) { return std::string(caseInfo.param.pName); });

TEST(AlarmExchange, HttpBodyFollowsTheBlankLine)
{
    CFakeHttpVms vms;
    ASSERT_TRUE(vms.Start({FakeHttpAnswer::Reply(200, "OK", "<done/>")}));
    AlarmRequest request = Request(EAlarmKind::Http, vms.Port(), "");
    request.nEventType = 1;
    const AlarmResult result = RunAlarmExchange(request, nullptr);
    ASSERT_TRUE(result.bOk);
    // strAnswer holds the reply with its status line and headers, so the body has to be cut out
    // behind the first CR LF CR LF, which is four characters long.
    const size_t blank = result.strAnswer.find("\r\n\r\n");
    // Without this stop a missing blank line would go unnoticed by substr: npos + 4 wraps round to
    // 3, a valid offset in most replies.
    ASSERT_NE(blank, std::string::npos);
    EXPECT_EQ(result.strAnswer.substr(blank + 4), "<done/>");
}

TEST(AlarmExchange, HttpLatencyIsTheVmsAnswerTimeNotTheExchange)
{
    // The VMS thinks for 300 ms before its reply: that, and not the connect or the send, is the
    // latency; the exchange holds it and more.
    constexpr int kThinkMs = 300;
    FakeHttpAnswer answer = FakeHttpAnswer::Reply(200, "OK", "<done/>");
    answer.nDelayMs = kThinkMs;
    CFakeHttpVms vms;
    ASSERT_TRUE(vms.Start({answer}));
    AlarmRequest request = Request(EAlarmKind::Http, vms.Port(), "");
    request.nEventType = 1;
    const AlarmResult result = RunAlarmExchange(request, nullptr);
    ASSERT_TRUE(result.bOk);
    EXPECT_GE(result.durLatency, std::chrono::milliseconds(kThinkMs));
    // The 700 ms of slack allow for a busy machine: with a 300 ms delay the latency must lie from
    // 300 ms up to, but not including, 1000 ms.
    EXPECT_LT(result.durLatency, std::chrono::milliseconds(kThinkMs + 700));
    EXPECT_LE(result.durLatency, result.durExchange);
}

TEST(AlarmExchange, OnlyTheKindsThatWaitForAnAnswerHaveAnAnswerLatency)
{
    // A kind that sends and closes reports its whole exchange as its latency.
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{}, false}));
    const AlarmResult result = RunAlarmExchange(Request(EAlarmKind::Itg, vms.Port(), "7"), nullptr);
    ASSERT_TRUE(result.bOk);
    // Exact equality is meant. Two separate clock readings would differ slightly, so both fields
    // have to come from the same measurement.
    EXPECT_EQ(result.durLatency, result.durExchange);
    // This list and the next together cover the six kinds that SendDirect switches over; a new
    // kind belongs in one of them.
    for (EAlarmKind kind : {EAlarmKind::Idm, EAlarmKind::Http})
        EXPECT_TRUE(WaitsForAnswer(kind)) << AlarmKindName(kind);
    for (EAlarmKind kind : {EAlarmKind::Itg, EAlarmKind::Twowins, EAlarmKind::Newkorea, EAlarmKind::Hitek})
        EXPECT_FALSE(WaitsForAnswer(kind)) << AlarmKindName(kind);
}

// Accepted words must survive the round trip through AnswerWaitName. The rejected ones show that
// case matters and that a trailing blank is not trimmed.
TEST(AnswerWait, ParsesFullAndFirstOnly)
{
    for (const char* text : {"full", "first"}) {
        EIdmAnswerWait wait = EIdmAnswerWait::Full;
        EXPECT_TRUE(ParseAnswerWait(text, wait)) << text;
        EXPECT_STREQ(AnswerWaitName(wait), text);
    }
    for (const char* text : {"", "FIRST", "fast", "first "}) {
        // Starts at First, so the check below would notice a failed parse that reset the output to
        // Full.
        EIdmAnswerWait wait = EIdmAnswerWait::First;
        EXPECT_FALSE(ParseAnswerWait(text, wait)) << text;
        EXPECT_EQ(wait, EIdmAnswerWait::First) << text;
    }
}

TEST(AlarmKind, ParsesTheLowerCaseNamesOnly)
{
    struct Row {
        const char* pText;
        bool bParsed;
        // For rejected rows this is the value the variable starts with, Idm. One comparison
        // therefore covers both a correct parse and an output left untouched on failure.
        EAlarmKind eKind;
    };
    const Row rows[] = {
        {"idm", true, EAlarmKind::Idm},          {"itg", true, EAlarmKind::Itg},
        {"twowins", true, EAlarmKind::Twowins},  {"newkorea", true, EAlarmKind::Newkorea},
        {"hitek", true, EAlarmKind::Hitek},      {"http", true, EAlarmKind::Http},
        {"IDM", false, EAlarmKind::Idm},         {"", false, EAlarmKind::Idm},
        {"newsol", false, EAlarmKind::Idm},      {"idm ", false, EAlarmKind::Idm},
    };
    for (const Row& row : rows) {
        EAlarmKind kind = EAlarmKind::Idm;
        EXPECT_EQ(ParseAlarmKind(row.pText, kind), row.bParsed) << row.pText;
        EXPECT_EQ(kind, row.eKind) << row.pText;
        if (row.bParsed) {
            // The round trip applies to accepted text alone; a rejected row would compare its bad
            // text with the name of the untouched Idm.
            EXPECT_STREQ(AlarmKindName(kind), row.pText);
        }
    }
}

} // namespace
