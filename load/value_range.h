#pragma once
// Ranges that give each alarm of a repeated send its own value in turn: cameras ("1-100", a
// padded "010101-010150" keeping its width) and local source addresses ("127.0.0.2-127.0.0.101");
// and the ports of servers that play many bells at once ("33000-33099"). Pure functions; any
// thread.

#include <cstdint>
#include <string>

#include "load/load_limits.h"

// A camera range: a single text as typed, or the numbers nFirst .. nFirst + nCount - 1.
struct CameraRange {
    std::string strSingle;  // the one camera as typed, when bRange is false
    bool bRange = false;
    uint64_t nFirst = 0;
    uint64_t nCount = 1;
    size_t nWidth = 0;      // zero-padded to this many digits; 0: plain numbers
};

// Whether text is written as a camera range: "FIRST-LAST" of decimal digits (so "A-01" stays one
// text camera).
bool IsCameraRangeText(const std::string& text);

// Reads "FIRST-LAST" (decimal digits on both sides, FIRST <= LAST, at most kMaxRangeValues
// values) as a range; a first number written with a leading zero pads every value to its width.
// Any other text is one camera taken as typed (so "A-01" stays a text camera). False with error
// set for a reversed range, one wider than kMaxRangeValues, or numbers over 18 digits.
bool ParseCameraRange(const std::string& text, CameraRange& range, std::string& error);

// The camera of alarm number index (0-based), going round the range.
std::string CameraRangeValue(const CameraRange& range, uint64_t index);

// The largest number the range gives (the single text read like the window reads a number field
// is not checked here: that is the caller's rule for number kinds).
uint64_t CameraRangeLast(const CameraRange& range);

// A range of IPv4 addresses, host byte order.
struct AddressRange {
    uint32_t nFirst = 0;
    uint64_t nCount = 0;    // 0: no range (bind nothing)
};

// Reads "A.B.C.D" or "A.B.C.D-E.F.G.H" (dotted addresses, first <= last, at most
// kMaxRangeValues addresses). False with error set otherwise.
bool ParseAddressRange(const std::string& text, AddressRange& range, std::string& error);

// The dotted address of alarm number index, going round the range; empty for an empty range.
std::string AddressRangeValue(const AddressRange& range, uint64_t index);

// The ports servers listen on: one port, or nFirst .. nFirst + nCount - 1.
struct PortRange {
    uint16_t nFirst = 0;
    uint32_t nCount = 1;
};

// Reads "P" (0..65535, 0: any free port) or "FIRST-LAST" (1 <= FIRST <= LAST <= 65535). False
// with error set otherwise: "takes a whole number from 0 to 65535, not '...'", "range '...' is
// reversed", "range '...' is wider than 65536 values", "range '...' must lie within 1-65535",
// "takes a port (0 to 65535) or a range FIRST-LAST, not '...'"; the caller puts the name of its
// option or key in front.
bool ParsePortRange(const std::string& text, PortRange& range, std::string& error);

// Whether text is written as a range of ports ("FIRST-LAST", a dash after the first character),
// so a reader can keep its own message for a single port.
bool IsPortRangeText(const std::string& text);
