// Faults on the wire: each client kind's alarm with a fault, against a loopback VMS that records
// what arrives and when. What the VMS sees is the proof (pieces at least their pause apart, a
// reset seen as ECONNRESET, a cut message as a short read and an end of stream, a byte changed
// at its offset), then the outcome and the FAULT line.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "alarm/alarm_exchange.h"
#include "emulators/hitek.h"
#include "emulators/idm_networks.h"
#include "emulators/twowins_com.h"
#include "faults/fault_plan.h"
#include "http/digest_auth.h"
#include "http/event_document.h"
#include "http/http_server.h"
#include "support/fake_http_vms.h"
#include "support/fake_vms.h"
#include "support/recording_log.h"
#include "support/test_certificates.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Fixed so that random faults repeat from run to run, and so that the garbage case can work out
// the expected bytes for itself.
constexpr uint64_t kSeed = 2024;

// An IDM answer that fills the answer buffer, so each wait ends at once.
const std::string kIdmAnswer = "OK" + std::string(kIdmAnswerCapacity - 2, '.');

// Turns fault texts such as split:1:60ms into a plan for the front that belongs to the kind. A
// text that cannot be used gives a null plan and an error message. The check is an EXPECT because
// GoogleTest's ASSERT macros return without a value and do not compile in a function like this;
// the wire tests assert on the returned plan themselves.
std::shared_ptr<CFaultPlan> Plan(EAlarmKind kind, const std::vector<std::string>& faults)
{
    FaultSelection selection;
    selection.bSeedGiven = true;
    selection.nSeed = kSeed;
    std::string error;
    std::shared_ptr<CFaultPlan> plan = BuildFaultPlan(faults, selection, FaultFrontOf(kind), error);
    EXPECT_TRUE(plan) << error;
    return plan;
}

// What a case saw: the connection at the VMS, the alarm's result, its log and when it began.
struct Seen {
    FakeVmsConnection connection;
    AlarmResult result;
    std::vector<std::string> vecLines;
    // Read just before RunAlarmExchange, so it also covers the connect. Time limits measured from
    // it are therefore lower bounds: a slow connect makes an arrival later, not earlier.
    Clock::time_point tpStart;
    // Not owned. The test's shared_ptr is declared before its Seen and so outlives it; the garbage
    // case needs the plan to draw the same random bytes again.
    const CFaultPlan* pPlan = nullptr;

    std::string Received() const { return connection.Received(); }
    bool HasLine(const std::string& text) const
    {
        for (const std::string& line : vecLines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
};

// One row is a single alarm with its faults and the VMS's script. The test body checks the
// outcome, the log and the counters in the same way for all rows; what is special to a fault is
// left to fnCheck.
struct WireCase {
    const char* pName;
    EAlarmKind eKind;
    const char* pCamera;
    std::vector<std::string> vecFaults;
    // Sent by the fake VMS in order. An IDM row needs one for each answer the client waits for, or
    // the exchange would run into its time limit.
    std::vector<std::string> vecReplies;
    bool bOk;                   // the outcome, judged as without the fault
    const char* pFaultLine;     // the FAULT line's message after the time stamp
    // Runs last, when the connection has closed and Seen is filled, so it may rely on tpClosed and
    // bReset.
    std::function<void(const Seen&)> fnCheck;
};

// Each piece its own read, none before its pauses: piece i cannot arrive before i pauses have
// passed since the alarm began (the reader's own lateness can only make it later).
void ExpectPiecesApart(const Seen& seen, size_t pieceBytes, std::chrono::milliseconds pause,
                       const std::string& whole)
{
    const std::vector<FakeVmsChunk>& chunks = seen.connection.vecChunks;
    // Division rounded up: 3 bytes in pieces of 1 give (3 + 0) / 1 = 3 chunks, and 25 bytes in
    // pieces of 10 would give (25 + 9) / 10 = 3. The ASSERT also guards the per-piece checks from
    // running on pieces that were merged or lost.
    ASSERT_EQ(chunks.size(), (whole.size() + pieceBytes - 1) / pieceBytes);
    for (size_t i = 0; i < chunks.size(); ++i) {
        // Not an equality, because the last piece carries just the remainder.
        EXPECT_LE(chunks[i].strBytes.size(), pieceBytes);
        // With pauses of 60 ms, piece 0 may arrive at once, piece 1 after 60 ms at the earliest
        // and piece 2 after 120 ms. There is no upper limit, so a slow machine does not fail the
        // test.
        EXPECT_GE(chunks[i].tpWhen - seen.tpStart, pause * static_cast<int>(i)) << "piece " << i;
    }
    EXPECT_EQ(seen.Received(), whole);
}

// The undamaged packet, kept as the reference for the corrupt case, which copies it and changes
// one byte.
const std::string kHitekPacket = BuildHitekPacket("010203");

// The rows copy kIdmAnswer while the table is being initialised, and globals in one file are
// initialised from top to bottom, so that string has to stay above the table. Byte offsets in the
// fault texts count from 0: in the Newkorea message for AB, byte 1 is the B, 0x42, and its
// complement is 0xBD.
const WireCase kWireCases[] = {
    {"itg split in one-byte pieces 60 ms apart", EAlarmKind::Itg, "123", {"split:1:60ms"}, {},
     true, "FAULT split: 1-byte pieces, 60 ms apart (alarm 1)",
     [](const Seen& seen) { ExpectPiecesApart(seen, 1, 60ms, "123"); }},
    {"twowins split in ten-byte pieces", EAlarmKind::Twowins, "5", {"split:10:20ms"}, {}, true,
     "FAULT split: 10-byte pieces, 20 ms apart (alarm 1)",
     [](const Seen& seen) { ExpectPiecesApart(seen, 10, 20ms, BuildTwowinsMessage(5)); }},
    {"hitek byte 3 becomes 0x7F", EAlarmKind::Hitek, "010203", {"corrupt:3:0x7F"}, {}, true,
     "FAULT corrupt: byte 3 changed from 0x00 to 0x7F (alarm 1)",
     [](const Seen& seen) {
         // The whole packet is compared, not just byte 3, so the case also proves that nothing
         // else in the message was adjusted to fit the changed byte.
         std::string expected = kHitekPacket;
         expected[3] = '\x7F';
         EXPECT_EQ(seen.Received(), expected);
     }},
    {"newkorea corrupt without a byte complements it", EAlarmKind::Newkorea, "AB", {"corrupt:1"},
     {}, true, "FAULT corrupt: byte 1 changed from 0x42 to 0xBD (alarm 1)",
     [](const Seen& seen) { EXPECT_EQ(seen.Received(), std::string("A\xBD\n")); }},
    {"newkorea truncated: a short read, then end of stream", EAlarmKind::Newkorea, "ABCDE",
     {"truncate:2"}, {}, true, "FAULT truncate: 2 of 6 bytes sent, then closed (alarm 1)",
     [](const Seen& seen) {
         // Five letters and a newline make the 6 bytes named in the FAULT line; the cut after 2
         // leaves AB.
         EXPECT_EQ(seen.Received(), "AB");
         EXPECT_TRUE(seen.connection.bClosedByClient);
         // A truncated message has to end in an orderly close; a reset here would make the case
         // look the same as the reset fault.
         EXPECT_FALSE(seen.connection.bReset);
     }},
    {"itg reset after the message", EAlarmKind::Itg, "7", {"reset"}, {}, true,
     "FAULT reset: the connection reset after the message (alarm 1)",
     [](const Seen& seen) {
         // The reset must not overtake the data: the message arrives in full first. ITG waits for
         // no answer, which is why the alarm still counts as sent.
         EXPECT_EQ(seen.Received(), "7");
         EXPECT_TRUE(seen.connection.bReset);
     }},
    {"idm reset: no answer awaited, the alarm fails", EAlarmKind::Idm, "4", {"reset"}, {},
     false, "FAULT reset: the connection reset after the message (alarm 1)",
     [](const Seen& seen) {
         // The event message alone: with the connection reset there is no answer to wait for, and
         // the stop message that normally follows is not sent. For IDM that makes the alarm a
         // failure.
         EXPECT_EQ(seen.Received(), BuildIdmEventMessage(4));
         EXPECT_TRUE(seen.connection.bReset);
     }},
    {"idm stop message truncated", EAlarmKind::Idm, "4", {"truncate:5@stop"}, {kIdmAnswer}, false,
     "FAULT truncate: 5 of 18 bytes sent, then closed (alarm 1, stop message)",
     [](const Seen& seen) {
         // With @stop the event message goes out whole and the fault hits the second message. Its
         // first five bytes are the four-digit length 0018, matching the 18 bytes in the FAULT
         // line, and the letter C.
         EXPECT_EQ(seen.Received(), BuildIdmEventMessage(4) + "0018C");
         EXPECT_FALSE(seen.connection.bReset);
     }},
    {"idm length prefix says 9999", EAlarmKind::Idm, "4", {"length:9999"},
     {kIdmAnswer, kIdmAnswer}, true, "FAULT length: the length field says 9999 (alarm 1)",
     [](const Seen& seen) {
         // Just the four digits of the prefix are replaced. The body keeps its real length, and
         // the stop message behind it keeps its correct prefix.
         EXPECT_EQ(seen.Received(), "9999" + BuildIdmEventMessage(4).substr(4) + BuildIdmStopMessage());
     }},
    {"idm duplicate: one answer awaited, the stop still sent", EAlarmKind::Idm, "4",
     {"duplicate"}, {kIdmAnswer, kIdmAnswer, kIdmAnswer}, true,
     "FAULT duplicate: the message sent 2 times (alarm 1)",
     [](const Seen& seen) {
         // The fake has three answers ready, yet the client must treat both copies as one message
         // and then send a single stop. A client that handled each copy as an alarm of its own
         // would show up here as extra bytes.
         const std::string alarm = BuildIdmEventMessage(4);
         EXPECT_EQ(seen.Received(), alarm + alarm + BuildIdmStopMessage());
     }},
    {"itg garbage: the seeded bytes of alarm 1", EAlarmKind::Itg, "7", {"garbage:8"}, {}, true,
     "FAULT garbage: 8 random bytes instead of the message (alarm 1)",
     [](const Seen& seen) {
         // RandomFor(1) starts a fresh generator for alarm 1. The same seed and alarm number give
         // the same sequence, so the bytes can be compared exactly instead of by their count.
         CFaultRandom random = seen.pPlan->RandomFor(1);
         EXPECT_EQ(seen.Received(), random.Bytes(8));
     }},
    {"newkorea delay before the first byte", EAlarmKind::Newkorea, "A", {"delay:200ms"}, {}, true,
     "FAULT delay: 200 ms before the first byte (alarm 1)",
     [](const Seen& seen) {
         // Stops the case before front() is called on an empty vector, which would be undefined.
         ASSERT_FALSE(seen.connection.vecChunks.empty());
         EXPECT_GE(seen.connection.vecChunks.front().tpWhen - seen.tpStart, 200ms);
     }},
    {"itg slow: 10 bytes per second", EAlarmKind::Itg, "12345", {"slow:10"}, {}, true,
     "FAULT slow: 10 bytes per second (alarm 1)",
     [](const Seen& seen) {
         EXPECT_EQ(seen.Received(), "12345");
         // Dribbled, not sent at once (a slow reader may find two bytes waiting).
         ASSERT_GE(seen.connection.vecChunks.size(), 3u);
         // Five bytes at ten a second: the last cannot leave before 400 ms have passed.
         EXPECT_GE(seen.connection.vecChunks.back().tpWhen - seen.tpStart, 400ms);
     }},
    {"itg linger: held open after the exchange", EAlarmKind::Itg, "7", {"linger:300ms"}, {}, true,
     "FAULT linger: the connection held open 300 ms after the exchange (alarm 1)",
     [](const Seen& seen) {
         EXPECT_EQ(seen.Received(), "7");
         // The message itself is not delayed; what linger moves is the close, so the time is taken
         // from tpClosed and not from a chunk.
         EXPECT_GE(seen.connection.tpClosed - seen.tpStart, 300ms);
         EXPECT_FALSE(seen.connection.bReset);
     }},
    {"twowins hang: nothing sent, held, then closed", EAlarmKind::Twowins, "5", {"hang:300ms"},
     {}, true, "FAULT hang: nothing sent, the connection held 300 ms, then closed (alarm 1)",
     [](const Seen& seen) {
         // The connection is made, but no byte may arrive. Together with the close after 300 ms
         // this sets hang apart from delay, where the message does come in the end.
         EXPECT_EQ(seen.Received(), "");
         EXPECT_GE(seen.connection.tpClosed - seen.tpStart, 300ms);
         EXPECT_FALSE(seen.connection.bReset);
     }},
    {"itg offset past a message whose length varies fails that alarm", EAlarmKind::Itg, "7",
     {"corrupt:50"}, {}, false,
     "FAULT corrupt: offset 50 is past the end of the 1-byte message; the alarm fails (alarm 1)",
     [](const Seen& seen) { EXPECT_EQ(seen.Received(), ""); }},
};

class AlarmFaultOnTheWire : public ::testing::TestWithParam<WireCase> {};

// Runs one alarm with its plan against a fake VMS, waits for the connection to close, and collects
// what was seen on both ends before anything is judged.
TEST_P(AlarmFaultOnTheWire, ShowsOnTheWire)
{
    const WireCase& c = GetParam();
    CFakeVms vms;
    FakeVmsAnswers answers;
    answers.vecReplies = c.vecReplies;
    ASSERT_TRUE(vms.Start(answers));
    AlarmRequest request;
    request.eKind = c.eKind;
    request.strHost = "127.0.0.1";
    request.nPort = vms.Port();
    request.strCamera = c.pCamera;
    // Set for all rows, though it matters to IDM alone: the kinds that send and close have no
    // answer to wait for.
    request.eAnswerWait = EIdmAnswerWait::First;
    const std::shared_ptr<CFaultPlan> plan = Plan(c.eKind, c.vecFaults);
    ASSERT_TRUE(plan);
    request.pFaults = plan;
    CRecordingLog log;
    Seen seen;
    seen.pPlan = plan.get();
    // Has to stay directly before the exchange. Taken after it, the lower time limits in the
    // checks would no longer hold.
    seen.tpStart = Clock::now();
    seen.result = RunAlarmExchange(request, &log);
    // Needed before the connection is copied: the close time and the reset flag are not known
    // until the connection has ended.
    ASSERT_TRUE(vms.WaitForClosed(1));
    seen.connection = vms.Connections().front();
    seen.vecLines = log.Lines();

    EXPECT_EQ(seen.result.bOk, c.bOk);
    // back() on an empty vector is undefined, so a missing log has to end the test here.
    ASSERT_FALSE(seen.vecLines.empty());
    // The FAULT line comes after the alarm's own lines.
    EXPECT_EQ(seen.vecLines.back().substr(9), c.pFaultLine);
    // Counts the alarm as faulted once, also where the fault made the alarm fail, as in the
    // corrupt:50 row.
    EXPECT_EQ(plan->Applied(), 1u);
    EXPECT_EQ(seen.result.vecFaultsApplied.size(), c.vecFaults.size());
    c.fnCheck(seen);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AlarmFaultOnTheWire, ::testing::ValuesIn(kWireCases),
                         [](const ::testing::TestParamInfo<WireCase>& caseInfo) {
                             std::string name;
                             // GoogleTest accepts just letters, digits and underscores in a
                             // parameter name, so other characters become underscores. The cast
                             // matters because isalnum is undefined for a negative char.
                             for (const char* p = caseInfo.param.pName; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The HTTP event: a fault on every request by default, @first and @retry on one of them, and a
// spoiled digest that differs from the right one by its first digit.
TEST(AlarmFaultHttp, FirstRetryAndDigest)
{
    // The challenge offers no qop, so the digest answer contains no random client nonce and the
    // test can compute the very header the client should have sent.
    const std::string challenge = "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n";
    struct Row {
        const char* pName;
        std::vector<std::string> vecFaults;
        // Receives the requests in order: index 0 is the one that gets the 401, index 1 the retry
        // with credentials.
        std::function<void(const std::vector<std::string>&)> fnCheck;
    };
    const Row rows[] = {
        {"length on the first request only", {"length:3@first"},
         [](const std::vector<std::string>& requests) {
             EXPECT_NE(requests[0].find("Content-Length: 3\r\n"), std::string::npos);
             EXPECT_EQ(requests[1].find("Content-Length: 3\r\n"), std::string::npos);
         }},
        {"corrupt on every request", {"corrupt:0:0x51"},
         [](const std::vector<std::string>& requests) {
             // Byte 0 of POST is P, 0x50; the fault writes 0x51, which is Q. Without @first or
             // @retry both requests must show it.
             EXPECT_EQ(requests[0].substr(0, 4), "QOST");
             EXPECT_EQ(requests[1].substr(0, 4), "QOST");
         }},
        {"bad digest", {"bad-digest"},
         [&](const std::vector<std::string>& requests) {
             // The correct header is built from the same challenge, path and credentials, then
             // spoiled in the same way as the fault does it, so the comparison covers the whole
             // line.
             const std::string right = BuildDigestAuthorization(
                 "HTTP/1.1 401 Unauthorized\r\n" + challenge, "POST", kEmergencyBellPath, "id", "pw");
             // The search text is 10 characters long, so this lands on the first digit of the
             // digest itself.
             const size_t at = right.find("response=\"") + 10;
             std::string wrong = right;
             // The swap gives a different digit whatever the right one is: 0 becomes 1, and
             // anything else becomes 0.
             wrong[at] = wrong[at] == '0' ? '1' : '0';
             EXPECT_EQ(requests[1].find(right), std::string::npos);
             EXPECT_NE(requests[1].find("Authorization: " + wrong + "\r\n"), std::string::npos);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pName);
        CFakeHttpVms vms;
        // The 401 with its challenge is what brings about the second request; with a 200 straight
        // away there would be no retry to look at.
        ASSERT_TRUE(vms.Start({FakeHttpAnswer::Reply(401, "Unauthorized", "", challenge),
                               FakeHttpAnswer::Reply(200, "OK", "")}));
        AlarmRequest request;
        request.eKind = EAlarmKind::Http;
        request.strHost = "127.0.0.1";
        request.nPort = vms.Port();
        request.strLogin = "id";
        request.strPassword = "pw";
        request.pFaults = Plan(EAlarmKind::Http, row.vecFaults);
        CRecordingLog log;
        // The result is left aside on purpose of the rows: what counts here is the text of the two
        // requests as the VMS received them.
        RunAlarmExchange(request, &log);
        vms.Stop();
        const std::vector<std::string> requests = vms.Requests();
        // The checks use requests[0] and requests[1] without testing the size, so a missing retry
        // has to stop the test here.
        ASSERT_EQ(requests.size(), 2u);
        row.fnCheck(requests);
    }
}

// Over HTTPS the faults act on the request inside the TLS session: the loopback VMS decrypts
// each record as it arrives, so a split shows as records apart, a cut as short plaintext and an
// end of stream without a close alert, a reset as ECONNRESET under the session.
struct TlsWireCase {
    const char* pName;
    std::vector<std::string> vecFaults;
    // False for truncate, whose request has no end to wait for, and for reset, where the client is
    // gone once the request is out.
    bool bAnswer;           // the VMS answers once the request is whole
    bool bOk;
    // Compared as a prefix, so the truncate row can leave out the total length of the request.
    const char* pFaultLine;  // the start of the FAULT line's message
    std::function<void(const Seen&)> fnCheck;
};

// Closes the body, and so marks a complete request both for the fake VMS, which holds its answer
// until then, and for IsWholeRequest.
constexpr const char* kRequestEnd = "</EmergencyBellEvent>\r\n";
const std::string kOkReply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Checks the two ends of the request, not what lies between. The size test must come before the
// compare: for shorter input the subtraction would wrap to a huge offset and compare would throw.
bool IsWholeRequest(const std::string& bytes)
{
    return bytes.rfind("POST /event/emergencybell.cgi", 0) == 0 &&
           bytes.size() > std::string(kRequestEnd).size() &&
           bytes.compare(bytes.size() - std::string(kRequestEnd).size(), std::string::npos, kRequestEnd) == 0;
}

const TlsWireCase kTlsWireCases[] = {
    {"split: each piece its own record, 40 ms apart", {"split:100:40ms"}, true, true,
     "FAULT split: 100-byte pieces, 40 ms apart (alarm 1)",
     [](const Seen& seen) {
         EXPECT_TRUE(IsWholeRequest(seen.Received())) << seen.Received();
         // Makes sure the request really was long enough to be split. ExpectPiecesApart receives
         // the recorded bytes as the expected text, so the proof that nothing is missing comes
         // from the IsWholeRequest check above.
         ASSERT_GE(seen.connection.vecChunks.size(), 3u);
         ExpectPiecesApart(seen, 100, 40ms, seen.Received());
     }},
    {"truncate: short plaintext, then the end of stream without a close alert", {"truncate:20"},
     false, false, "FAULT truncate: 20 of ",
     [](const Seen& seen) {
         // Exactly 20 characters of the request line, counted in plaintext and not in encrypted
         // bytes.
         EXPECT_EQ(seen.Received(), "POST /event/emergenc");
         EXPECT_TRUE(seen.connection.bClosedByClient);
         EXPECT_FALSE(seen.connection.bReset);
         // A close alert would tell the VMS that the stream ended as intended. Its absence is what
         // marks the message as cut off.
         EXPECT_FALSE(seen.connection.bCloseNotify);
     }},
    {"length: the plaintext's Content-Length says 3", {"length:3"}, true, true,
     "FAULT length: the length field says 3 (alarm 1)",
     [](const Seen& seen) {
         EXPECT_TRUE(IsWholeRequest(seen.Received())) << seen.Received();
         // The leading CR LF ties the match to the start of a header line. The request is still
         // whole, so the header is wrong while the body keeps its true length.
         EXPECT_NE(seen.Received().find("\r\nContent-Length: 3\r\n"), std::string::npos);
     }},
    {"duplicate: the request twice in the session", {"duplicate"}, true, true,
     "FAULT duplicate: the message sent 2 times (alarm 1)",
     [](const Seen& seen) {
         const std::string all = seen.Received();
         // Two equal copies have an even total length; an odd one would make the halves below
         // meaningless.
         ASSERT_EQ(all.size() % 2, 0u);
         const std::string first = all.substr(0, all.size() / 2);
         EXPECT_TRUE(IsWholeRequest(first));
         EXPECT_EQ(all, first + first);
     }},
    {"reset: the whole request, then a reset under the session", {"reset"}, false, false,
     "FAULT reset: the connection reset after the message (alarm 1)",
     [](const Seen& seen) {
         // The VMS must have decrypted the full request before the reset arrives, or this could
         // not be told from a truncated one.
         EXPECT_TRUE(IsWholeRequest(seen.Received())) << seen.Received();
         EXPECT_TRUE(seen.connection.bReset);
         EXPECT_FALSE(seen.connection.bCloseNotify);
     }},
};

// GoogleTest finds this by its argument's type and prints the row's name in failure messages
// instead of a dump of the struct's bytes.
void PrintTo(const TlsWireCase& c, std::ostream* out)
{
    *out << c.pName;
}

class AlarmFaultOverTls : public ::testing::TestWithParam<TlsWireCase> {};

TEST_P(AlarmFaultOverTls, ShowsInsideTheSession)
{
    const TlsWireCase& c = GetParam();
    const CTestCertificates& certificates = SharedTestCertificates();
    // Where certificates cannot be made ready the test is skipped with the reason, since that says
    // nothing about the faults.
    if (!certificates.Ok())
        GTEST_SKIP() << "no test certificates: " << certificates.Error();
    CFakeVms vms;
    FakeVmsAnswers answers;
    if (c.bAnswer) {
        answers.vecReplies = {kOkReply};
        answers.bCloseAfterReplies = true;
        // The fake waits for this text before it replies. In the split row the request comes in
        // many pieces, and an answer to the first would end the exchange before the rest was sent.
        answers.strWholeMessageEnd = kRequestEnd;
    }
    ASSERT_TRUE(vms.StartTls(TestServerContext(certificates.Trusted()), answers));
    AlarmRequest request;
    request.eKind = EAlarmKind::Http;
    request.strHost = "127.0.0.1";
    request.nPort = vms.Port();
    request.bTls = true;
    // Lets the client check the fake's certificate against the test CA, so the handshake succeeds
    // and the fault is the one thing out of order.
    request.strCaCertFile = certificates.CaFile();
    const std::shared_ptr<CFaultPlan> plan = Plan(EAlarmKind::Http, c.vecFaults);
    ASSERT_TRUE(plan);
    request.pFaults = plan;
    CRecordingLog log;
    Seen seen;
    seen.pPlan = plan.get();
    seen.tpStart = Clock::now();
    seen.result = RunAlarmExchange(request, &log);
    ASSERT_TRUE(vms.WaitForClosed(1));
    seen.connection = vms.Connections().front();
    seen.vecLines = log.Lines();

    // The failure detail is printed because a failed handshake would also give false; the text
    // tells the two apart.
    EXPECT_EQ(seen.result.bOk, c.bOk) << seen.result.strFailureDetail;
    ASSERT_FALSE(seen.vecLines.empty());
    EXPECT_EQ(seen.vecLines.back().substr(9).rfind(c.pFaultLine, 0), 0u) << seen.vecLines.back();
    EXPECT_EQ(plan->Applied(), 1u);
    c.fnCheck(seen);
}

INSTANTIATE_TEST_SUITE_P(Http, AlarmFaultOverTls, ::testing::ValuesIn(kTlsWireCases),
                         [](const ::testing::TestParamInfo<TlsWireCase>& caseInfo) {
                             std::string name;
                             for (const char* p = caseInfo.param.pName; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             // The colon and blank after the first word both become underscores,
                             // so the name is cut there: split: each piece turns into split. The
                             // words before the colon must therefore differ from row to row. A
                             // name without a double underscore is kept whole, as find then
                             // returns npos.
                             return name.substr(0, name.find("__"));
                         });

// A plan that selects every other alarm leaves the others exactly as without a fault.
TEST(AlarmFaultSelection, UnselectedAlarmIsUntouched)
{
    FaultSelection selection;
    // With 2, alarm 1 is left alone and alarm 2 gets the fault; the selection goes by
    // nAlarmNumber, not by the order of calls.
    selection.nEvery = 2;
    selection.bSeedGiven = true;
    std::string error;
    const std::shared_ptr<CFaultPlan> plan =
        BuildFaultPlan({"garbage:4"}, selection, EFaultFront::Itg, error);
    ASSERT_TRUE(plan) << error;
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers()));
    for (uint64_t number = 1; number <= 2; ++number) {
        AlarmRequest request;
        request.eKind = EAlarmKind::Itg;
        request.strHost = "127.0.0.1";
        request.nPort = vms.Port();
        request.strCamera = "7";
        request.pFaults = plan;
        request.nAlarmNumber = number;
        // A new log per pass, so the line count below belongs to one alarm.
        CRecordingLog log;
        EXPECT_TRUE(RunAlarmExchange(request, &log).bOk);
        // Alarm 1 writes its own line and nothing more. Alarm 2 adds the FAULT line and has two.
        EXPECT_EQ(log.Lines().size(), number == 1 ? 1u : 2u);
    }
    // Both connections must be finished before their bytes are read; the alarms ran in turn, so
    // index 0 is alarm 1.
    ASSERT_TRUE(vms.WaitForClosed(2));
    EXPECT_EQ(vms.Connections()[0].Received(), "7");
    // The length is enough here, since the garbage case on the wire already compares the seeded
    // bytes.
    EXPECT_EQ(vms.Connections()[1].Received().size(), 4u);
    // One plan served both alarms, so a count of 1 shows that the unselected alarm was not counted
    // either.
    EXPECT_EQ(plan->Applied(), 1u);
}

} // namespace
