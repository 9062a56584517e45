#include "faults/fault_bytes.h"

#include <cctype>
#include <cstdint>

#include "config/format.h"
#include "faults/fault_plan.h"

namespace {

// Where the four length digits of a Two-Wins message sit ("@size=0081").
constexpr size_t kTwowinsSizeOffset = 6;
// The NewSol body length: two bytes, big-endian, after the marker, the fixed bytes and the type.
constexpr size_t kNewSolLengthOffset = 4;

bool WriteDigits(std::string& bytes, size_t offset, int64_t value)
{
    if (bytes.size() < offset + 4)
        return false;
    bytes.replace(offset, 4, FormatString("%04lld", static_cast<long long>(value)));
    return true;
}

// Replaces the value of the Content-Length header in the header block.
bool WriteContentLength(std::string& bytes, int64_t value)
{
    const size_t end = bytes.find("\r\n\r\n");
    const std::string name = "\r\ncontent-length:";
    for (size_t at = 0; at < end && at + name.size() <= bytes.size(); ++at) {
        size_t i = 0;
        while (i < name.size() && std::tolower(static_cast<unsigned char>(bytes[at + i])) == name[i])
            ++i;
        if (i < name.size())
            continue;
        size_t valueStart = at + name.size();
        while (valueStart < bytes.size() && bytes[valueStart] == ' ')
            ++valueStart;
        const size_t valueEnd = bytes.find("\r\n", valueStart);
        if (valueEnd == std::string::npos)
            return false;
        bytes.replace(valueStart, valueEnd - valueStart,
                      std::to_string(static_cast<long long>(value)));
        return true;
    }
    return false;
}

bool WriteLengthField(std::string& bytes, EFaultFront front, int64_t value)
{
    switch (front) {
    case EFaultFront::Idm:
        return WriteDigits(bytes, 0, value);
    case EFaultFront::Twowins:
        return WriteDigits(bytes, kTwowinsSizeOffset, value);
    case EFaultFront::Http:
        return WriteContentLength(bytes, value);
    case EFaultFront::NewsolServer:
        if (bytes.size() < kNewSolLengthOffset + 2)
            return false;
        bytes[kNewSolLengthOffset] = static_cast<char>((value >> 8) & 0xFF);
        bytes[kNewSolLengthOffset + 1] = static_cast<char>(value & 0xFF);
        return true;
    default:
        return false;
    }
}

// Changes one hex digit of the digest response="..." so the hash no longer matches.
bool SpoilDigestResponse(std::string& bytes)
{
    const std::string key = "response=\"";
    const size_t at = bytes.find(key);
    if (at == std::string::npos || at + key.size() >= bytes.size())
        return false;
    char& digit = bytes[at + key.size()];
    digit = digit == '0' ? '1' : '0';
    return true;
}

} // namespace

std::string FaultDurationText(std::chrono::milliseconds duration)
{
    const long long ms = duration.count();
    if (ms < 1000 || ms % 100 != 0)
        return FormatString("%lld ms", ms);
    if (ms % 1000 == 0)
        return FormatString("%lld s", ms / 1000);
    return FormatString("%.1f s", static_cast<double>(ms) / 1000.0);
}

bool ApplyContentFault(const ParsedFault& fault, EFaultFront front, CFaultRandom& random,
                       std::string& bytes, std::string& what)
{
    switch (fault.eName) {
    case EFaultName::Length:
        if (!WriteLengthField(bytes, front, fault.nValue)) {
            what = "length: the message has no length field to change";
            return false;
        }
        what = FormatString("length: the length field says %lld", static_cast<long long>(fault.nValue));
        return true;
    case EFaultName::Corrupt: {
        const size_t offset = static_cast<size_t>(fault.nValue);
        if (offset >= bytes.size()) {
            what = FormatString("corrupt: offset %zu is past the end of the %zu-byte message",
                                offset, bytes.size());
            return false;
        }
        const unsigned char before = static_cast<unsigned char>(bytes[offset]);
        const unsigned char after = fault.nByte >= 0 ? static_cast<unsigned char>(fault.nByte)
                                                    : static_cast<unsigned char>(~before);
        bytes[offset] = static_cast<char>(after);
        what = FormatString("corrupt: byte %zu changed from 0x%02X to 0x%02X", offset,
                            static_cast<unsigned>(before), static_cast<unsigned>(after));
        return true;
    }
    case EFaultName::Garbage:
        bytes = random.Bytes(static_cast<size_t>(fault.nValue));
        what = FormatString("garbage: %lld random bytes instead of the message",
                            static_cast<long long>(fault.nValue));
        return true;
    case EFaultName::Duplicate: {
        const std::string once = bytes;
        for (int64_t i = 1; i < fault.nValue; ++i)
            bytes += once;
        what = FormatString("duplicate: the message sent %lld times",
                            static_cast<long long>(fault.nValue));
        return true;
    }
    case EFaultName::BadDigest:
        if (!SpoilDigestResponse(bytes)) {
            what = "bad-digest: the request carries no digest response";
            return false;
        }
        what = "bad-digest: a wrong digest response hash";
        return true;
    default:
        what = std::string(FaultNameText(fault.eName)) + ": not a content fault";
        return false;
    }
}
