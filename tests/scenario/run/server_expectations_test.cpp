// How the server expectations name frame types in console lines and reports.

#include <gtest/gtest.h>

#include <string>

#include "scenario/run/server_expectations.h"

namespace {

TEST(ServerExpectations, FrameTypesReadAsTheyAlwaysHave)
{
    struct TypeCase {
        int nType;
        const char* text;
    };
    const TypeCase cases[] = {{0xE9, "talk_connect (0xE9)"}, {0xE4, "broadcast_end (0xE4)"},
                              {0x0A, "0x0A"}, {0xFF, "0xFF"}, {0, "0x00"}};
    for (const TypeCase& c : cases)
        EXPECT_EQ(FrameTypeName(c.nType), c.text) << c.nType;
}

} // namespace
