// How the reports word what steps expected and saw, from the runner's typed observations: frame
// types, and the wordings no loopback run reaches easily (a bell too slow, a list of recorded
// requests cut short, the failed bounds of a repeated send with its failure reasons).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario/report/step_text.h"

namespace {

// Calls the wording functions directly with observations filled in by hand, so unusual outcomes
// need no server or client. Tables pair an observation with its exact text: FrameTypeName takes a
// number, SeenText a StepResult wrapped around the StepSeen, and CheckText a CheckObservation.
// Request supplies recorded events that differ only in sequence number and body. Fields left unset
// matter as well, since some of the expected texts depend on their defaults.
TEST(StepText, FrameTypesReadAsTheyAlwaysHave)
{
    struct TypeCase {
        int nType;
        const char* pText;
    };
    // Types with a name show it before the code. The others show only the code, padded to two hex
    // digits, so 0 reads as 0x00.
    const TypeCase cases[] = {{0xE9, "talk_connect (0xE9)"}, {0xE4, "broadcast_end (0xE4)"},
                              {0x0A, "0x0A"}, {0xFF, "0xFF"}, {0, "0x00"}};
    for (const TypeCase& c : cases)
        EXPECT_EQ(FrameTypeName(c.nType), c.pText) << c.nType;
}

ServerEvent Request(uint64_t seq, const std::string& body)
{
    ServerEvent event;
    event.nSeq = seq;
    event.eKind = EServerEventKind::RequestReceived;
    event.nServerPort = 33001;
    event.strPeer = "127.0.0.1:40000";
    event.strMethod = "POST";
    event.strTarget = "/audioclip/play.cgi";
    event.strBody = body;
    return event;
}

TEST(StepText, SeenWordingsOfEachKind)
{
    struct Case {
        const char* pName;
        StepSeen seen;
        const char* pText;
    };
    std::vector<Case> cases;
    StepSeen pushed;
    pushed.eWhat = EStepSeen::Pushed;
    pushed.nQueued = 2;
    pushed.nTooSlow = 1;
    cases.push_back({"push with a slow client", pushed, "queued for 2 clients, not sent to 1 too slow (closed)"});
    StepSeen noBell;
    noBell.eWhat = EStepSeen::NoBell;
    noBell.strServer = "bells";
    cases.push_back({"no bell", noBell, "no bell of bells listens there"});
    StepSeen recorded;
    recorded.eWhat = EStepSeen::Recorded;
    recorded.eEventKind = EServerEventKind::RequestReceived;
    recorded.bSinceSend = true;
    recorded.bWithPort = true;
    recorded.nConsumed = 1;
    // The expected text says 7 requests and lists five, so it holds only while kMaxListedEvents is
    // 5. A change to that limit needs the text below changed too.
    recorded.nRecorded = kMaxListedEvents + 2;
    // Only the first body has content: 130 letters and a line break, expected as 120 letters and
    // "...". The empty bodies check that the body part is left out altogether.
    for (uint64_t i = 0; i < kMaxListedEvents; ++i)
        recorded.vecEvents.push_back(Request(i + 1, i == 0 ? std::string(130, 'b') + "\r\n" : ""));
    const std::string one = "POST /audioclip/play.cgi from 127.0.0.1:40000 on port 33001";
    // The string has to outlive the loop at the end, because its case keeps only a pointer to the
    // characters.
    const std::string recordedText = "7 requests since the last send or push: " + one + " body \"" +
                                     std::string(120, 'b') + "...\"; " + one + "; " + one + "; " + one +
                                     "; " + one + "; ... (1 already met earlier expectations)";
    cases.push_back({"recorded, cut short", recorded, recordedText.c_str()});
    StepSeen none;
    none.eWhat = EStepSeen::Recorded;
    // With bSinceSend left unset, the text counts from the start of the servers, and an empty list
    // reads as "no frame" instead of a number.
    none.eEventKind = EServerEventKind::FrameReceived;
    cases.push_back({"nothing recorded", none, "no frame since the servers started"});
    StepSeen figures;
    figures.eWhat = EStepSeen::Figures;
    figures.figures.bFailed = true;
    FigureBoundObservation rate;
    rate.bound.eFigure = EBoundFigure::SuccessRate;
    rate.nSeenPercent = 97.5;
    FigureBoundObservation p99;
    p99.bound.eFigure = EBoundFigure::P99;
    // This bound holds, so its 1500 us must not appear in the text. Only the success rate is
    // named, followed by the failure reasons with their counts.
    p99.bHolds = true;
    p99.optSeen = std::chrono::microseconds(1500);
    figures.figures.vecBounds = {rate, p99};
    figures.figures.vecFailures = {{"connect", 3}, {"time-out", 2}};
    cases.push_back({"a failed bound", figures, "success_rate 97.50% (failures: connect 3 time-out 2)"});
    for (const Case& c : cases) {
        StepResult step;
        step.seen = c.seen;
        EXPECT_EQ(SeenText(step), c.pText) << c.pName;
    }
}

TEST(StepText, CheckWordingsOfEachRelation)
{
    struct Case {
        const char* pName;
        CheckObservation check;
        const char* pText;
    };
    const auto check = [](ECheckRelation relation, std::optional<std::string> seen, ECheckNote note) {
        CheckObservation observed;
        observed.strSubject = "/a";
        observed.eRelation = relation;
        // Present and Absent compare with no value, so their expected text stays empty and the
        // wording comes from the relation alone.
        observed.strExpected = relation == ECheckRelation::Present || relation == ECheckRelation::Absent ? "" : "3";
        observed.optSeen = std::move(seen);
        observed.eNote = note;
        return observed;
    };
    // An empty optSeen reads as "nothing", whatever the relation. A note is added in brackets
    // after the seen value, and for Length it also replaces the "length" before that value: "seen
    // true (no length)".
    const Case cases[] = {
        {"equal", check(ECheckRelation::Equal, "4", ECheckNote::None), "/a: expected 3, seen 4"},
        {"absent value", check(ECheckRelation::GreaterEqual, std::nullopt, ECheckNote::None),
         "/a: expected >= 3, seen nothing"},
        {"length", check(ECheckRelation::Length, "2", ECheckNote::None), "/a: expected length 3, seen length 2"},
        {"no length", check(ECheckRelation::Length, "true", ECheckNote::NoLength),
         "/a: expected length 3, seen true (no length)"},
        {"not comparable", check(ECheckRelation::Less, "\"x\"", ECheckNote::NotComparable),
         "/a: expected < 3, seen \"x\" (not comparable)"},
        {"present", check(ECheckRelation::Present, std::nullopt, ECheckNote::None), "/a: expected a value, seen nothing"},
        {"absent", check(ECheckRelation::Absent, "1", ECheckNote::None), "/a: expected nothing, seen 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckText(c.check), c.pText) << c.pName;
}

} // namespace
