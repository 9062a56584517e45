/*
 * Checks how a text is cut at a separator and read back by index. Empty pieces are dropped, Split
 * returns the number kept, and each call replaces the earlier pieces.
 */
#include "config/str_list.h"

#include <gtest/gtest.h>

#include <vector>

TEST(StrList, Split)
{
    struct Case {
        const char* pName;
        std::string strText;
        std::string strSeparator;
        std::vector<std::string> vecPieces;
    };
    // Matches run from the left without overlap: in "aaaXaaa" the first "aa" goes and leaves "aX",
    // then the next "aa" goes and leaves "a".
    const Case cases[] = {
        {"dotted address", "192.168.1.0", ".", {"192", "168", "1", "0"}},
        {"empty text", "", ".", {}},
        {"only separators", "...", ".", {}},
        {"separators at the ends and doubled", ".a..b.", ".", {"a", "b"}},
        {"no separator", "abc", ".", {"abc"}},
        {"separator of several bytes", "1=A\r\n\r\n2=B\r\n", "\r\n", {"1=A", "2=B"}},
        {"overlapping separator", "aaaXaaa", "aa", {"aX", "a"}},
        {"CP949 text", "\xC5\xD7|\xBD\xBA", "|", {"\xC5\xD7", "\xBD\xBA"}},
    };
    for (const Case& c : cases) {
        CStrList list;
        // Fills the list first, so pieces surviving from an earlier call would show in the count.
        list.Split("left.over.pieces", ".");
        EXPECT_EQ(list.Split(c.strText, c.strSeparator), static_cast<int>(c.vecPieces.size())) << c.pName;
        ASSERT_EQ(list.GetCount(), static_cast<int>(c.vecPieces.size())) << c.pName;
        for (size_t i = 0; i < c.vecPieces.size(); ++i)
            EXPECT_EQ(list.GetAt(static_cast<int>(i)), c.vecPieces[i]) << c.pName << " piece " << i;
        EXPECT_EQ(list.GetAt(list.GetCount()), "") << c.pName;
    }
}

TEST(StrList, IndexOutOfRangeGivesTheSharedEmptyText)
{
    CStrList list;
    EXPECT_EQ(list.Split("10.0.0.1", "."), 4);
    EXPECT_EQ(list.GetAt(4), "");
    EXPECT_EQ(list.GetAt(1000), "");
    EXPECT_EQ(list.GetAt(-1), "");
    // Equal addresses prove that both calls refer to one lasting object.
    EXPECT_EQ(&list.GetAt(4), &list.GetAt(99));
}
