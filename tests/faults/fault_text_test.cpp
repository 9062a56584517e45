// The fault texts every front end reads: what parses, what each command accepts, and the words a
// refusal uses (they are the usage errors the CLI prints).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faults/fault_text.h"

namespace {

using namespace std::chrono_literals;

// Each row states the complete parse result, including what is filled in for parts the text leaves
// out. No front end is involved here, so a text can parse and still be refused for a particular
// command.
TEST(ParsedFault, ReadsNamesValuesAndTargets)
{
    struct Row {
        const char* pText;
        EFaultName eName;
        EFaultTarget eTarget;
        // Holds the pause of split as well as the waiting time of delay, hang and linger; 0ms when
        // the text gives none.
        std::chrono::milliseconds durWait;
        // The fault's number, whose meaning depends on the name: a piece size for split, an offset
        // for corrupt, a count for duplicate, a code for status. It is 0 where the fault takes
        // none.
        int64_t nValue;
        // -1 stands for no byte given. Zero could not serve, because 0x00 is a byte a user may ask
        // for.
        int nByte;
    };
    // "split:4:50ms" gives the value 4 and a wait of 50ms, and "delay:1s@first" gives 1000ms with
    // target First. Without an @ part the target is Every. A bare "duplicate" becomes 2, and the
    // corrupt byte may be written in hex (0x7F) or decimal (255).
    const Row rows[] = {
        {"delay:250ms", EFaultName::Delay, EFaultTarget::Every, 250ms, 0, -1},
        {"split:4", EFaultName::Split, EFaultTarget::Every, 0ms, 4, -1},
        {"split:4:50ms", EFaultName::Split, EFaultTarget::Every, 50ms, 4, -1},
        {"slow:10", EFaultName::Slow, EFaultTarget::Every, 0ms, 10, -1},
        {"truncate:5@stop", EFaultName::Truncate, EFaultTarget::Stop, 0ms, 5, -1},
        {"truncate:0", EFaultName::Truncate, EFaultTarget::Every, 0ms, 0, -1},
        {"corrupt:3", EFaultName::Corrupt, EFaultTarget::Every, 0ms, 3, -1},
        {"corrupt:3:0x7F", EFaultName::Corrupt, EFaultTarget::Every, 0ms, 3, 0x7F},
        {"corrupt:0:255", EFaultName::Corrupt, EFaultTarget::Every, 0ms, 0, 255},
        {"length:9999", EFaultName::Length, EFaultTarget::Every, 0ms, 9999, -1},
        {"garbage:64", EFaultName::Garbage, EFaultTarget::Every, 0ms, 64, -1},
        {"duplicate", EFaultName::Duplicate, EFaultTarget::Every, 0ms, 2, -1},
        {"duplicate:3", EFaultName::Duplicate, EFaultTarget::Every, 0ms, 3, -1},
        {"reset", EFaultName::Reset, EFaultTarget::Every, 0ms, 0, -1},
        {"hang", EFaultName::Hang, EFaultTarget::Every, 0ms, 0, -1},
        {"hang:10s", EFaultName::Hang, EFaultTarget::Every, 10000ms, 0, -1},
        {"linger:2s", EFaultName::Linger, EFaultTarget::Every, 2000ms, 0, -1},
        {"bad-digest@retry", EFaultName::BadDigest, EFaultTarget::Retry, 0ms, 0, -1},
        {"delay:1s@first", EFaultName::Delay, EFaultTarget::First, 1000ms, 0, -1},
        {"status:503", EFaultName::Status, EFaultTarget::Every, 0ms, 503, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pText);
        // Fresh for each row, so a value left over from the row before cannot satisfy a check.
        ParsedFault fault;
        std::string error;
        ASSERT_TRUE(ParseFault(row.pText, fault, error)) << error;
        EXPECT_EQ(fault.eName, row.eName);
        EXPECT_EQ(fault.eTarget, row.eTarget);
        EXPECT_EQ(fault.durValue, row.durWait);
        EXPECT_EQ(fault.nValue, row.nValue);
        EXPECT_EQ(fault.nByte, row.nByte);
        // The text is kept as written, target included. Refusals quote faults in that form, as in
        // "delay:1s and hang:2s contradict each other".
        EXPECT_EQ(fault.strText, row.pText);
    }
}

// Each refusal as the user reads it: the whole set of texts, the command, the one line.
TEST(ParsedFault, RefusesWithOneLineThatSaysWhy)
{
    // A row holds a whole set because some refusals depend on the command or on a second fault,
    // which a single text cannot show.
    struct Row {
        std::vector<std::string> vecTexts;
        EFaultFront eFront;
        const char* pError;
    };
    // Several rows sit just outside a limit: duplicate:1 below 2, status:99 below 100,
    // length:10000 above 9999. Offset 7 is refused for the 7-byte Hitek message because its last
    // byte is at 6, and 0x1FF is 511, above 255. A name no command knows is "unknown", while a
    // known one in the wrong place "does not fit": drop is refused for send itg but accepted for
    // newsol.
    const Row rows[] = {
        {{"wobble"}, EFaultFront::Idm,
         "unknown fault 'wobble'; the faults of send idm are: delay, split, slow, truncate, "
         "corrupt, length, garbage, duplicate, reset, hang, linger"},
        {{"wobble:3"}, EFaultFront::Http,
         "unknown fault 'wobble'; the faults of send http are: delay, split, slow, truncate, "
         "corrupt, length, garbage, duplicate, reset, hang, linger, bad-digest"},
        {{"drop"}, EFaultFront::Itg,
         "fault 'drop' does not fit send itg; its faults are: delay, split, slow, truncate, "
         "corrupt, length, garbage, duplicate, reset, hang, linger"},
        {{"bad-digest"}, EFaultFront::Idm,
         "fault 'bad-digest' does not fit send idm; its faults are: delay, split, slow, truncate, "
         "corrupt, length, garbage, duplicate, reset, hang, linger"},
        {{"length:3"}, EFaultFront::AudioClipServer,
         "fault 'length' does not fit audioclips; its faults are: delay, split, slow, truncate, "
         "empty, reset, garbage, status, chunked-bad"},
        {{"split:0"}, EFaultFront::Idm,
         "split: a piece must be a whole number of bytes from 1 to 1048576, not '0'"},
        {{"split:4:-1s"}, EFaultFront::Idm,
         "split: the pause must be a duration such as 250ms or 2s, not '-1s'"},
        {{"delay:0s"}, EFaultFront::Idm,
         "delay: the wait must be a duration such as 250ms or 2s above 0, not '0s'"},
        {{"delay"}, EFaultFront::Idm, "delay takes one value (delay)"},
        {{"reset:3"}, EFaultFront::Idm, "reset takes no value (reset:3)"},
        {{"split:1:2:3"}, EFaultFront::Idm, "split takes one or two values (split:1:2:3)"},
        {{"corrupt:2:0x1FF"}, EFaultFront::Idm,
         "corrupt: the byte must be 0x00 to 0xFF or 0 to 255, not '0x1FF'"},
        {{"duplicate:1"}, EFaultFront::Idm,
         "duplicate: the count must be a whole number from 2 to 1000, not '1'"},
        {{"corrupt:7"}, EFaultFront::Hitek,
         "corrupt: offset 7 is past the end of the 7-byte message of send hitek"},
        {{"length:10"}, EFaultFront::Itg,
         "length does not fit send itg: an ITG alarm is the camera number as text, with no "
         "length field"},
        {{"length:10"}, EFaultFront::Hitek,
         "length does not fit send hitek: a Hitek alarm is a fixed 7-byte packet with no length "
         "field"},
        {{"length:10000"}, EFaultFront::Idm,
         "length: send idm's length field holds at most 9999, not 10000"},
        {{"hang", "split:4"}, EFaultFront::Idm, "hang and split:4 contradict each other"},
        {{"delay:1s", "hang:2s"}, EFaultFront::Http, "delay:1s and hang:2s contradict each other"},
        {{"split:4", "slow:10"}, EFaultFront::Idm, "split:4 and slow:10 contradict each other"},
        {{"reset", "linger:1s"}, EFaultFront::Itg, "reset and linger:1s contradict each other"},
        {{"delay:1s", "delay:2s"}, EFaultFront::Itg, "delay is given twice (delay:1s, delay:2s)"},
        {{"truncate:5@stop"}, EFaultFront::Itg,
         "truncate:5@stop: send itg has no such message (@stop is for send idm, @first and "
         "@retry for send http)"},
        {{"bad-digest@first"}, EFaultFront::Http,
         "bad-digest@first: the first request carries no digest (bad-digest is for the retry)"},
        {{"reset@later"}, EFaultFront::Idm,
         "unknown message '@later' in fault 'reset@later' (@stop, @first or @retry)"},
        {{"hang"}, EFaultFront::NewsolServer, "hang on newsol takes a duration (hang:10s)"},
        {{"status:99"}, EFaultFront::AudioClipServer,
         "status: the code must be a whole number from 100 to 599, not '99'"},
        {{"empty", "status:500"}, EFaultFront::AudioClipServer,
         "empty and status:500 contradict each other"},
    };
    for (const Row& row : rows) {
        // Only the first text of the set is shown, so rows that begin alike, such as the two with
        // length:10, are told apart by the error text.
        SCOPED_TRACE(row.vecTexts.front());
        std::vector<ParsedFault> faults;
        std::string error;
        EXPECT_FALSE(ParseFaultSet(row.vecTexts, row.eFront, faults, error));
        // The whole line is compared, so any change to the wording, the order of the fault names
        // or a limit in the parser needs the same change in this table.
        EXPECT_EQ(error, row.pError);
    }
}

// The counterpart to the refusals: sets that look close to a conflict or a limit and still have to
// pass.
TEST(ParsedFault, CombinesWhatDoesNotContradict)
{
    struct Row {
        std::vector<std::string> vecTexts;
        EFaultFront eFront;
    };
    // Conflicts are judged per message. truncate may appear twice because one of the two aims at
    // @stop, whereas delay:1s with delay:2s is refused above. In the same way hang goes with
    // reset@stop. corrupt:6 is the last valid offset of Hitek's 7 bytes.
    const Row rows[] = {
        {{"split:4", "delay:1s"}, EFaultFront::Idm},
        {{"garbage:8", "corrupt:0"}, EFaultFront::Twowins},
        {{"truncate:5", "truncate:3@stop"}, EFaultFront::Idm}, // two messages of one exchange
        {{"hang", "reset@stop"}, EFaultFront::Idm},
        {{"length:0", "duplicate:3", "reset"}, EFaultFront::Http},
        {{"corrupt:6:0x00"}, EFaultFront::Hitek},
        {{"drop"}, EFaultFront::NewsolServer},
        {{"chunked-bad", "delay:1s"}, EFaultFront::AudioClipServer},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.vecTexts.front());
        std::vector<ParsedFault> faults;
        std::string error;
        EXPECT_TRUE(ParseFaultSet(row.vecTexts, row.eFront, faults, error)) << error;
        // One parsed fault per text: nothing is merged or dropped when faults are combined.
        EXPECT_EQ(faults.size(), row.vecTexts.size());
    }
}

TEST(ParsedFault, DescribesFaultsShortly)
{
    // Sizes get a B, a pause follows a slash, an offset follows @ and the replacement byte follows
    // =. A target is added after a space, as in "truncate 5B @stop", and is left out when the
    // fault applies to every message.
    const std::pair<const char*, const char*> rows[] = {
        {"split:4:50ms", "split 4B/50ms"}, {"hang:10s", "hang 10s"},
        {"corrupt:3:0x7F", "corrupt @3=0x7F"}, {"truncate:5@stop", "truncate 5B @stop"},
        {"reset", "reset"},
    };
    for (const auto& [text, described] : rows) {
        ParsedFault fault;
        std::string error;
        // Stops at a text that does not parse, since describing a half-filled fault would only add
        // a misleading second failure.
        ASSERT_TRUE(ParseFault(text, fault, error)) << error;
        EXPECT_EQ(DescribeFault(fault), described);
    }
}

} // namespace
