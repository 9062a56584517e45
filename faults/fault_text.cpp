#include "faults/fault_text.h"

#include <algorithm>

#include "config/duration_text.h"
#include "config/format.h"
#include "config/number_text.h"
#include "emulators/newsol_frame.h"

namespace {

// How many values a name takes and of what sort.
enum class EValueKind { None, Duration, Bytes };

struct FaultNameEntry {
    EFaultName eName;
    const char* pText;
    EFaultStage eStage;
};

constexpr FaultNameEntry kFaultNames[] = {
    {EFaultName::Delay, "delay", EFaultStage::Delivery},
    {EFaultName::Split, "split", EFaultStage::Delivery},
    {EFaultName::Slow, "slow", EFaultStage::Delivery},
    {EFaultName::Truncate, "truncate", EFaultStage::Delivery},
    {EFaultName::Corrupt, "corrupt", EFaultStage::Content},
    {EFaultName::Length, "length", EFaultStage::Content},
    {EFaultName::Garbage, "garbage", EFaultStage::Content},
    {EFaultName::Duplicate, "duplicate", EFaultStage::Content},
    {EFaultName::Reset, "reset", EFaultStage::End},
    {EFaultName::Hang, "hang", EFaultStage::Delivery},
    {EFaultName::Linger, "linger", EFaultStage::End},
    {EFaultName::BadDigest, "bad-digest", EFaultStage::Content},
    {EFaultName::Drop, "drop", EFaultStage::Delivery},
    {EFaultName::Empty, "empty", EFaultStage::End},
    {EFaultName::Status, "status", EFaultStage::Content},
    {EFaultName::ChunkedBad, "chunked-bad", EFaultStage::Content},
};

using N = EFaultName;
// What each command takes, in the table's order.
const std::vector<EFaultName> kClientFaults = {N::Delay, N::Split, N::Slow, N::Truncate,
                                                N::Corrupt, N::Length, N::Garbage, N::Duplicate,
                                                N::Reset, N::Hang, N::Linger};
const std::vector<EFaultName> kHttpFaults = {N::Delay, N::Split, N::Slow, N::Truncate,
                                              N::Corrupt, N::Length, N::Garbage, N::Duplicate,
                                              N::Reset, N::Hang, N::Linger, N::BadDigest};
const std::vector<EFaultName> kNewsolFaults = {N::Delay, N::Split, N::Slow, N::Truncate,
                                                N::Corrupt, N::Length, N::Garbage, N::Duplicate,
                                                N::Reset, N::Drop, N::Hang};
const std::vector<EFaultName> kAudioClipFaults = {N::Delay, N::Split, N::Slow, N::Truncate,
                                                   N::Empty, N::Reset, N::Garbage, N::Status,
                                                   N::ChunkedBad};

const std::vector<EFaultName>& FaultsOf(EFaultFront front)
{
    switch (front) {
    case EFaultFront::Http:
        return kHttpFaults;
    case EFaultFront::NewsolServer:
        return kNewsolFaults;
    case EFaultFront::AudioClipServer:
        return kAudioClipFaults;
    default:
        return kClientFaults;
    }
}

const char* CommandText(EFaultFront front)
{
    switch (front) {
    case EFaultFront::Idm: return "send idm";
    case EFaultFront::Itg: return "send itg";
    case EFaultFront::Twowins: return "send twowins";
    case EFaultFront::Newkorea: return "send newkorea";
    case EFaultFront::Hitek: return "send hitek";
    case EFaultFront::Http: return "send http";
    case EFaultFront::NewsolServer: return "newsol";
    case EFaultFront::AudioClipServer: return "audioclips";
    }
    return "send";
}

bool FindName(const std::string& text, EFaultName& name)
{
    for (const FaultNameEntry& entry : kFaultNames) {
        if (text == entry.pText) {
            name = entry.eName;
            return true;
        }
    }
    return false;
}

// "0x7F" or decimal, 0..255.
bool ParseByteValue(const std::string& text, int& value)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string digits = text.substr(2);
        if (digits.empty() || digits.size() > 2 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        value = static_cast<int>(std::stoul(digits, nullptr, 16));
        return true;
    }
    long long number = 0;
    if (!ParseInteger(text, 0, 255, number))
        return false;
    value = static_cast<int>(number);
    return true;
}

bool ParseWhole(const std::string& text, int64_t min, int64_t max, int64_t& value)
{
    long long number = 0;
    if (text.empty() || text[0] == '+' || text[0] == '-' || !ParseInteger(text, min, max, number))
        return false;
    value = number;
    return true;
}

bool ParseFaultDuration(const std::string& text, std::chrono::milliseconds& duration)
{
    return ParseDurationText(text, kMaxFaultDuration, duration);
}

// Splits "a:b:c" at the colons.
std::vector<std::string> SplitValues(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? colon : colon - start));
        if (colon == std::string::npos)
            return parts;
        start = colon + 1;
    }
}

bool ParseValues(const std::vector<std::string>& values, ParsedFault& fault, std::string& error)
{
    const std::string name = FaultNameText(fault.eName);
    // The most and the fewest values each name takes.
    size_t least = 0;
    size_t most = 0;
    switch (fault.eName) {
    case N::Split: case N::Corrupt:
        least = 1; most = 2; break;
    case N::Delay: case N::Slow: case N::Truncate: case N::Length: case N::Garbage:
    case N::Linger: case N::Status:
        least = 1; most = 1; break;
    case N::Duplicate: case N::Hang:
        least = 0; most = 1; break;
    default:
        break;
    }
    if (values.size() < least || values.size() > most) {
        if (most == 0)
            error = name + " takes no value";
        else if (least == most)
            error = FormatString("%s takes %s value%s", name.c_str(), least == 1 ? "one" : "two",
                                 least == 1 ? "" : "s");
        else
            error = FormatString("%s takes %s value%s", name.c_str(),
                                 least == 0 ? "at most one" : "one or two",
                                 most == 1 ? "" : "s");
        error += " (" + fault.strText + ")";
        return false;
    }
    const auto bytes = [&](const std::string& text, int64_t min, const char* what) {
        if (ParseWhole(text, min, kMaxFaultBytes, fault.nValue))
            return true;
        error = FormatString("%s: %s must be a whole number of bytes from %lld to %lld, not '%s'",
                             name.c_str(), what, static_cast<long long>(min),
                             static_cast<long long>(kMaxFaultBytes), text.c_str());
        return false;
    };
    const auto duration = [&](const std::string& text, bool zeroAllowed, const char* what) {
        if (ParseFaultDuration(text, fault.durValue) && (zeroAllowed || fault.durValue.count() > 0))
            return true;
        error = FormatString("%s: %s must be a duration such as 250ms or 2s%s, not '%s'",
                             name.c_str(), what, zeroAllowed ? "" : " above 0", text.c_str());
        return false;
    };
    switch (fault.eName) {
    case N::Delay:
        return duration(values[0], false, "the wait");
    case N::Linger:
        return duration(values[0], false, "the time held open");
    case N::Hang:
        return values.empty() || duration(values[0], false, "the time held");
    case N::Split:
        if (!bytes(values[0], 1, "a piece"))
            return false;
        return values.size() < 2 || duration(values[1], true, "the pause");
    case N::Slow:
        if (ParseWhole(values[0], 1, kMaxFaultBytes, fault.nValue))
            return true;
        error = FormatString("slow: the rate must be a whole number of bytes per second from 1 "
                             "to %lld, not '%s'", static_cast<long long>(kMaxFaultBytes),
                             values[0].c_str());
        return false;
    case N::Truncate:
        return bytes(values[0], 0, "the length kept");
    case N::Garbage:
        return bytes(values[0], 1, "the count");
    case N::Corrupt:
        if (!bytes(values[0], 0, "the offset"))
            return false;
        if (values.size() == 2 && !ParseByteValue(values[1], fault.nByte)) {
            error = "corrupt: the byte must be 0x00 to 0xFF or 0 to 255, not '" + values[1] + "'";
            return false;
        }
        return true;
    case N::Length:
        if (ParseWhole(values[0], 0, 0xFFFFFFFFLL, fault.nValue))
            return true;
        error = "length: the value must be a whole number from 0, not '" + values[0] + "'";
        return false;
    case N::Duplicate:
        fault.nValue = 2;
        if (values.empty() || ParseWhole(values[0], 2, kMaxDuplicates, fault.nValue))
            return true;
        error = FormatString("duplicate: the count must be a whole number from 2 to %lld, not '%s'",
                             static_cast<long long>(kMaxDuplicates), values[0].c_str());
        return false;
    case N::Status:
        if (ParseWhole(values[0], 100, 599, fault.nValue))
            return true;
        error = "status: the code must be a whole number from 100 to 599, not '" + values[0] + "'";
        return false;
    default:
        return true;
    }
}

bool Fits(EFaultFront front, EFaultName name)
{
    const std::vector<EFaultName>& names = FaultsOf(front);
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Why a kind has no length field, or empty when it has one.
std::string NoLengthFieldReason(EFaultFront front)
{
    switch (front) {
    case EFaultFront::Itg:
        return "an ITG alarm is the camera number as text, with no length field";
    case EFaultFront::Newkorea:
        return "a Newkorea alarm is the camera text and a line feed, with no length field";
    case EFaultFront::Hitek:
        return "a Hitek alarm is a fixed 7-byte packet with no length field";
    default:
        return std::string();
    }
}

// The largest value the kind's length field can hold.
int64_t LengthFieldMax(EFaultFront front)
{
    switch (front) {
    case EFaultFront::Idm: case EFaultFront::Twowins:
        return 9999; // four decimal digits
    case EFaultFront::NewsolServer:
        return 0xFFFF; // two bytes
    default:
        return 0xFFFFFFFFLL;
    }
}

// Two faults on the same message that cannot both hold; empty when they can.
bool Contradict(EFaultName first, EFaultName second)
{
    const auto either = [&](EFaultName a, EFaultName b) {
        return (first == a && second == b) || (first == b && second == a);
    };
    if (first == second)
        return true;
    // Nothing goes out: no other fault has anything to act on.
    if (first == N::Hang || second == N::Hang || first == N::Drop || second == N::Drop)
        return true;
    // Two ways of pacing the same bytes.
    if (either(N::Split, N::Slow))
        return true;
    // Two ways of ending the connection, or of answering in place of the answer.
    const EFaultName enders[] = {N::Truncate, N::Reset, N::Linger, N::Empty};
    const EFaultName answers[] = {N::Empty, N::Reset, N::Status, N::ChunkedBad};
    const auto in = [](const EFaultName* begin, size_t count, EFaultName name) {
        return std::find(begin, begin + count, name) != begin + count;
    };
    if (in(enders, 4, first) && in(enders, 4, second))
        return true;
    return in(answers, 4, first) && in(answers, 4, second);
}

} // namespace

const char* FaultNameText(EFaultName name)
{
    for (const FaultNameEntry& entry : kFaultNames) {
        if (entry.eName == name)
            return entry.pText;
    }
    return "delay";
}

EFaultStage FaultStageOf(EFaultName name)
{
    for (const FaultNameEntry& entry : kFaultNames) {
        if (entry.eName == name)
            return entry.eStage;
    }
    return EFaultStage::Delivery;
}

std::string FaultNamesFor(EFaultFront front)
{
    std::string names;
    for (const EFaultName name : FaultsOf(front)) {
        if (!names.empty())
            names += ", ";
        names += FaultNameText(name);
    }
    return names;
}

size_t FixedMessageLength(EFaultFront front)
{
    switch (front) {
    case EFaultFront::Hitek:
        return 7; // the marker, the type, a zero and three bell-number bytes
    case EFaultFront::NewsolServer:
        return kNewSolEventFrameBytes;
    default:
        return 0;
    }
}

bool ParseFault(const std::string& text, ParsedFault& fault, std::string& error)
{
    fault = ParsedFault();
    fault.strText = text;
    std::string body = text;
    const size_t at = body.find('@');
    if (at != std::string::npos) {
        const std::string target = body.substr(at + 1);
        body.erase(at);
        if (target == "stop")
            fault.eTarget = EFaultTarget::Stop;
        else if (target == "first")
            fault.eTarget = EFaultTarget::First;
        else if (target == "retry")
            fault.eTarget = EFaultTarget::Retry;
        else {
            error = "unknown message '@" + target + "' in fault '" + text +
                    "' (@stop, @first or @retry)";
            return false;
        }
    }
    std::vector<std::string> values = SplitValues(body);
    const std::string name = values.front();
    values.erase(values.begin());
    if (!FindName(name, fault.eName)) {
        error = "unknown fault '" + name + "'";
        return false;
    }
    return ParseValues(values, fault, error);
}

bool CheckFaultSet(const std::vector<ParsedFault>& faults, EFaultFront front, std::string& error)
{
    const std::string command = CommandText(front);
    for (size_t i = 0; i < faults.size(); ++i) {
        const ParsedFault& fault = faults[i];
        const std::string name = FaultNameText(fault.eName);
        if (!Fits(front, fault.eName)) {
            error = FormatString("fault '%s' does not fit %s; its faults are: %s", name.c_str(),
                                 command.c_str(), FaultNamesFor(front).c_str());
            return false;
        }
        if ((fault.eTarget == EFaultTarget::Stop && front != EFaultFront::Idm) ||
            ((fault.eTarget == EFaultTarget::First || fault.eTarget == EFaultTarget::Retry) &&
             front != EFaultFront::Http)) {
            error = FormatString("%s: %s has no such message (@stop is for send idm, @first and "
                                 "@retry for send http)", fault.strText.c_str(), command.c_str());
            return false;
        }
        if (fault.eName == N::BadDigest && fault.eTarget == EFaultTarget::First) {
            error = fault.strText + ": the first request carries no digest (bad-digest is for the "
                                   "retry)";
            return false;
        }
        if (fault.eName == N::Length) {
            const std::string reason = NoLengthFieldReason(front);
            if (!reason.empty()) {
                error = "length does not fit " + command + ": " + reason;
                return false;
            }
            if (fault.nValue > LengthFieldMax(front)) {
                error = FormatString("length: %s's length field holds at most %lld, not %lld",
                                     command.c_str(), static_cast<long long>(LengthFieldMax(front)),
                                     static_cast<long long>(fault.nValue));
                return false;
            }
        }
        const size_t fixed = FixedMessageLength(front);
        if (fault.eName == N::Corrupt && fixed != 0 && static_cast<size_t>(fault.nValue) >= fixed) {
            error = FormatString("corrupt: offset %lld is past the end of the %zu-byte message of %s",
                                 static_cast<long long>(fault.nValue), fixed, command.c_str());
            return false;
        }
        if (fault.eName == N::Hang && front == EFaultFront::NewsolServer &&
            fault.durValue.count() == 0) {
            error = "hang on newsol takes a duration (hang:10s)";
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            const ParsedFault& earlier = faults[j];
            // Faults on different messages of an exchange never meet.
            const bool sameMessage = earlier.eTarget == fault.eTarget ||
                                     earlier.eTarget == EFaultTarget::Every ||
                                     fault.eTarget == EFaultTarget::Every;
            if (front == EFaultFront::Idm && earlier.eTarget != fault.eTarget)
                continue; // the alarm and the stop message
            if (sameMessage && Contradict(earlier.eName, fault.eName)) {
                error = earlier.eName == fault.eName
                            ? FormatString("%s is given twice (%s, %s)", name.c_str(),
                                           earlier.strText.c_str(), fault.strText.c_str())
                            : FormatString("%s and %s contradict each other", earlier.strText.c_str(),
                                           fault.strText.c_str());
                return false;
            }
        }
    }
    return true;
}

bool ParseFaultSet(const std::vector<std::string>& texts, EFaultFront front,
                   std::vector<ParsedFault>& faults, std::string& error)
{
    faults.clear();
    for (const std::string& text : texts) {
        ParsedFault fault;
        if (!ParseFault(text, fault, error)) {
            const std::string name = text.substr(0, text.find_first_of(":@"));
            EFaultName known = EFaultName::Delay;
            if (!FindName(name, known))
                error = FormatString("unknown fault '%s'; the faults of %s are: %s", name.c_str(),
                                     CommandText(front), FaultNamesFor(front).c_str());
            return false;
        }
        faults.push_back(fault);
    }
    return CheckFaultSet(faults, front, error);
}

std::string DescribeFault(const ParsedFault& fault)
{
    std::string text = FaultNameText(fault.eName);
    switch (fault.eName) {
    case N::Delay: case N::Linger:
        text += " " + FormatDuration(fault.durValue);
        break;
    case N::Hang:
        if (fault.durValue.count() > 0)
            text += " " + FormatDuration(fault.durValue);
        break;
    case N::Split:
        text += FormatString(" %lldB", static_cast<long long>(fault.nValue));
        if (fault.durValue.count() > 0)
            text += "/" + FormatDuration(fault.durValue);
        break;
    case N::Slow:
        text += FormatString(" %lldB/s", static_cast<long long>(fault.nValue));
        break;
    case N::Truncate: case N::Garbage:
        text += FormatString(" %lldB", static_cast<long long>(fault.nValue));
        break;
    case N::Corrupt:
        text += FormatString(" @%lld", static_cast<long long>(fault.nValue));
        if (fault.nByte >= 0)
            text += FormatString("=0x%02X", fault.nByte);
        break;
    case N::Length: case N::Duplicate: case N::Status:
        text += FormatString(" %lld", static_cast<long long>(fault.nValue));
        break;
    default:
        break;
    }
    if (fault.eTarget == EFaultTarget::Stop)
        text += " @stop";
    else if (fault.eTarget == EFaultTarget::First)
        text += " @first";
    else if (fault.eTarget == EFaultTarget::Retry)
        text += " @retry";
    return text;
}
