/*
 * Turns typed texts into ranges of cameras, IPv4 addresses and ports, and turns a range plus an
 * alarm's index back into one value. The range parsers cut the text at its first dash, check both
 * halves, then their order, then how many values they span, and report a refusal through their
 * return value and error. The port parser hands its range texts to the camera parser and narrows
 * the result to port numbers. No state is kept between calls.
 */
#include "load/value_range.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netinet/in.h>

#include "config/format.h"
#include "load/load_limits.h"

namespace {

bool IsDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Has no overflow check of its own, so the caller must limit the length first, as ParseCameraRange
// does with kMaxRangeDigits. Leading zeros vanish here: "0101" gives 101.
uint64_t DigitsValue(const std::string& text)
{
    uint64_t value = 0;
    for (char c : text)
        value = value * 10 + static_cast<uint64_t>(c - '0');
    return value;
}

bool ParseDottedAddress(const std::string& text, uint32_t& address)
{
    in_addr parsed{};
    if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

// A whole decimal number (a sign allowed) from 0 to 65535.
bool ParsePortNumber(const std::string& text, uint16_t& port)
{
    // strtoll would skip leading white space by itself, so " 80" has to be refused here. A
    // misplaced sign, as in "8+0", passes this test and is caught below by *end.
    if (text.empty() || text.find_first_not_of("+-0123456789") != std::string::npos)
        return false;
    // strtoll reports overflow through errno but does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

} // namespace

bool ParseCameraRange(const std::string& text, CameraRange& range, std::string& error)
{
    range = CameraRange();
    const size_t dash = text.find('-');
    // Without a dash both halves stay empty, fail IsDigits and make the text a single camera.
    // "1-2-3" ends there too, since its second half is "2-3".
    const std::string first = dash == std::string::npos ? std::string() : text.substr(0, dash);
    const std::string last = dash == std::string::npos ? std::string() : text.substr(dash + 1);
    if (!IsDigits(first) || !IsDigits(last)) {
        range.strSingle = text;
        return true;
    }
    // Must come before DigitsValue, which would wrap silently on longer numbers.
    if (first.size() > kMaxRangeDigits || last.size() > kMaxRangeDigits) {
        error = "camera range '" + text + "' has numbers that are too long";
        return false;
    }
    const uint64_t firstValue = DigitsValue(first);
    const uint64_t lastValue = DigitsValue(last);
    if (lastValue < firstValue) {
        error = "camera range '" + text + "' is reversed";
        return false;
    }
    // The difference is one less than the number of values ("1-100": 99 for 100 values), hence >=
    // and not >.
    if (lastValue - firstValue >= kMaxRangeValues) {
        error = FormatString("camera range '%s' is wider than %llu values", text.c_str(),
                             static_cast<unsigned long long>(kMaxRangeValues));
        return false;
    }
    range.bRange = true;
    range.nFirst = firstValue;
    range.nCount = lastValue - firstValue + 1;
    // "010101-010150" gives width 6. A lone "0", as in "0-9", is a plain number and asks for no
    // padding.
    range.nWidth = first.size() > 1 && first[0] == '0' ? first.size() : 0;
    return true;
}

std::string CameraRangeValue(const CameraRange& range, uint64_t index)
{
    if (!range.bRange)
        return range.strSingle;
    // The parser sets nCount to at least 1 for a range, so the modulo is defined. With "1-100",
    // index 99 gives 100 and index 100 gives 1 again.
    const unsigned long long value = range.nFirst + index % range.nCount;
    return FormatString("%0*llu", static_cast<int>(range.nWidth), value);
}

uint64_t CameraRangeLast(const CameraRange& range)
{
    return range.bRange ? range.nFirst + range.nCount - 1 : 0;
}

bool ParseAddressRange(const std::string& text, AddressRange& range, std::string& error)
{
    range = AddressRange();
    const size_t dash = text.find('-');
    // Without a dash, substr up to npos is the whole text, and a single address becomes a range
    // whose first and last are equal.
    const std::string first = text.substr(0, dash);
    const std::string last = dash == std::string::npos ? first : text.substr(dash + 1);
    uint32_t firstValue = 0;
    uint32_t lastValue = 0;
    if (!ParseDottedAddress(first, firstValue) || !ParseDottedAddress(last, lastValue)) {
        error = "source '" + text + "' is not an IPv4 address or range A.B.C.D-E.F.G.H";
        return false;
    }
    if (lastValue < firstValue) {
        error = "source range '" + text + "' is reversed";
        return false;
    }
    if (static_cast<uint64_t>(lastValue - firstValue) >= kMaxRangeValues) {
        error = FormatString("source range '%s' is wider than %llu addresses", text.c_str(),
                             static_cast<unsigned long long>(kMaxRangeValues));
        return false;
    }
    range.nFirst = firstValue;
    // Widened to 64 bits before the one is added, so the sum cannot wrap to 0, which would mean no
    // range.
    range.nCount = static_cast<uint64_t>(lastValue - firstValue) + 1;
    return true;
}

std::string AddressRangeValue(const AddressRange& range, uint64_t index)
{
    // Also keeps the modulo below from dividing by zero.
    if (range.nCount == 0)
        return std::string();
    in_addr address{};
    address.s_addr = htonl(static_cast<uint32_t>(range.nFirst + index % range.nCount));
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address, text, sizeof text) == nullptr)
        return std::string();
    return text;
}

bool IsPortRangeText(const std::string& text)
{
    const size_t dash = text.find('-');
    // A leading dash does not count, so "-5" is read as a single port and gets that message.
    return dash != std::string::npos && dash != 0;
}

bool ParsePortRange(const std::string& text, PortRange& range, std::string& error)
{
    if (!IsPortRangeText(text)) {
        uint16_t port = 0;
        if (!ParsePortNumber(text, port)) {
            error = "takes a whole number from 0 to 65535, not '" + text + "'";
            return false;
        }
        range.nFirst = port;
        range.nCount = 1;
        return true;
    }
    const size_t dash = text.find('-');
    CameraRange values;
    std::string rangeError;
    // The camera parser accepts odd texts as single cameras, so a port range's form is checked
    // first. If one of these checks fails, rangeError stays empty and the general message is used.
    // Otherwise the seven characters of "camera " are cut off: "camera range '9-3' is reversed"
    // becomes "range '9-3' is reversed".
    if (text.find_first_not_of("0123456789-") != std::string::npos || dash + 1 >= text.size() ||
        text.find('-', dash + 1) != std::string::npos ||
        !ParseCameraRange(text, values, rangeError) || !values.bRange) {
        // The camera range's words name a camera; a port range says "range '...' ..." itself.
        if (rangeError.rfind("camera ", 0) == 0)
            error = rangeError.substr(7);
        else
            error = "takes a port (0 to 65535) or a range FIRST-LAST, not '" + text + "'";
        return false;
    }
    // Port 0 is accepted only as a single port, not within a range. The upper bound must hold
    // before the casts below narrow the values to 16 and 32 bits.
    if (values.nFirst == 0 || CameraRangeLast(values) > 65535) {
        error = "range '" + text + "' must lie within 1-65535";
        return false;
    }
    range.nFirst = static_cast<uint16_t>(values.nFirst);
    range.nCount = static_cast<uint32_t>(values.nCount);
    return true;
}

bool IsCameraRangeText(const std::string& text)
{
    // Looks at the form alone: "9-3" counts as a range here, although ParseCameraRange refuses it
    // as reversed.
    const size_t dash = text.find('-');
    return dash != std::string::npos && dash > 0 && dash + 1 < text.size() &&
           text.find_first_not_of("0123456789-") == std::string::npos &&
           text.find('-', dash + 1) == std::string::npos;
}
