// Camera and source address ranges: what each alarm of a repeated send gets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load/value_range.h"

namespace {

// Parses a camera or address range once and then asks for the value at given alarm numbers, which
// is how a repeated send spreads its alarms. Each row gives a text, whether it parses, the size of
// the range and the values of the first alarms. Where more values are listed than the range holds,
// the extra ones show the wrap back to the start.
struct CameraCase {
    const char* pText;
    bool bParsed;
    uint64_t nCount;
    std::vector<std::string> vecFirstValues; // alarms 0, 1, 2, ...
};

TEST(CameraRange, Expands)
{
    // Padding follows the typed text: 08-11 gives 08 and 09, while 9-10 goes from one digit to
    // two. A text that is not digits, a dash and digits is a single camera, but a numeric range
    // that descends or passes 65535 is an error.
    const CameraCase cases[] = {
        {"1-3", true, 3, {"1", "2", "3", "1"}},
        {"7", true, 1, {"7", "7"}},
        {"010101-010103", true, 3, {"010101", "010102", "010103", "010101"}},
        {"08-11", true, 4, {"08", "09", "10", "11"}},
        {"9-10", true, 2, {"9", "10", "9"}},
        {"0-0", true, 1, {"0", "0"}},
        {"0-65535", true, 65536, {"0", "1"}},
        {"A-01", true, 1, {"A-01"}},      // a text camera with a dash stays as typed
        {"5-", true, 1, {"5-"}},
        {"", true, 1, {""}},
        {"3-1", false, 0, {}},
        {"0-65536", false, 0, {}},
        {"1-1234567890123456789", false, 0, {}},
    };
    for (const CameraCase& c : cases) {
        SCOPED_TRACE(c.pText);
        CameraRange range;
        std::string error;
        ASSERT_EQ(ParseCameraRange(c.pText, range, error), c.bParsed) << error;
        if (!c.bParsed) {
            EXPECT_NE(error.find(c.pText), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(range.nCount, c.nCount);
        for (size_t i = 0; i < c.vecFirstValues.size(); ++i)
            EXPECT_EQ(CameraRangeValue(range, i), c.vecFirstValues[i]) << i;
    }
}

TEST(CameraRange, LastValueAndWrapOfAWideRange)
{
    CameraRange range;
    std::string error;
    ASSERT_TRUE(ParseCameraRange("100-65535", range, error));
    EXPECT_EQ(CameraRangeLast(range), 65535u);
    // The range holds 65535 - 100 + 1 = 65436 values, so index 65435 is the last and 65436 wraps
    // to 100.
    EXPECT_EQ(CameraRangeValue(range, 65435), "65535");
    EXPECT_EQ(CameraRangeValue(range, 65436), "100");
}

struct AddressCase {
    const char* pText;
    bool bParsed;
    uint64_t nCount;
    std::vector<std::string> vecFirstValues;
};

TEST(AddressRange, Expands)
{
    const AddressCase cases[] = {
        {"127.0.0.2-127.0.0.4", true, 3, {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.2"}},
        {"10.0.0.255-10.0.1.1", true, 3, {"10.0.0.255", "10.0.1.0", "10.0.1.1"}},
        {"192.168.1.9", true, 1, {"192.168.1.9", "192.168.1.9"}},
        {"10.0.0.0-10.0.255.255", true, 65536, {"10.0.0.0"}},
        {"10.0.0.0-10.1.0.0", false, 0, {}},
        {"127.0.0.4-127.0.0.2", false, 0, {}},
        {"127.0.0", false, 0, {}},
        {"localhost", false, 0, {}},
        {"127.0.0.2-", false, 0, {}},
        {"", false, 0, {}},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.pText);
        AddressRange range;
        std::string error;
        ASSERT_EQ(ParseAddressRange(c.pText, range, error), c.bParsed) << error;
        if (!c.bParsed) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(range.nCount, c.nCount);
        for (size_t i = 0; i < c.vecFirstValues.size(); ++i)
            EXPECT_EQ(AddressRangeValue(range, i), c.vecFirstValues[i]) << i;
    }
    // A default range stands for no chosen source and gives an empty text.
    EXPECT_EQ(AddressRangeValue(AddressRange(), 0), "");
}

} // namespace
