// The clip list text and the documents built from the clip table.

#include <gtest/gtest.h>

#include "config/encoding.h"
#include "http/audio_clip.h"
#include "http/audio_clip_documents.h"

namespace {

// Checks how clip-list text is turned into entries and how entries and result codes are turned
// into XML. Parse hands the text to the parser in a vector that already holds one entry, so each
// table row also shows that old content is gone. The document test calls the builders directly and
// compares whole strings, CRLF line ends included.
std::vector<AudioClipEntry> Parse(const std::string& text)
{
    std::vector<AudioClipEntry> clips{{99, "stale"}};
    ParseAudioClipList(text, clips);
    return clips;
}

TEST(ParseAudioClipList, Cases)
{
    // Expected names go through the same conversion as the input text, so both sides of the
    // comparison hold bytes of one encoding.
    const std::string fire = Utf8ToAnsi("화재 대피 안내");
    const std::string warning = Utf8ToAnsi("경고 방송");
    struct Case {
        const char* pName;
        std::string strText;
        std::vector<AudioClipEntry> vecExpected;
    } cases[] = {
        {"bar separated Korean", Utf8ToAnsi("1=화재 대피 안내|3=경고 방송"), {{1, fire}, {3, warning}}},
        {"number only names itself", "7", {{7, "7"}}},
        {"dropped lines", "=x\n0=zero\nabc=1\n-2=neg", {}},
        {"blanks around both parts", "  5 = Door  ", {{5, "Door"}}},
        {"empty name becomes the number", "4=  ", {{4, "4"}}},
        {"line ends alike, blank lines skipped", "\r\n1=a\r\n\r\n\n2=b\n|\t|3=c\r\n", {{1, "a"}, {2, "b"}, {3, "c"}}},
        {"order and repeats kept", "3=c|1=a|3=again", {{3, "c"}, {1, "a"}, {3, "again"}}},
        {"leading digits only", "12abc=x", {{12, "x"}}},
        {"name keeps later equals", "2=a=b", {{2, "a=b"}}},
        {"empty", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.strText), c.vecExpected) << c.pName;
}

TEST(AudioClipDocuments, ListAndResult)
{
    EXPECT_EQ(BuildAudioClipListXml({}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<AudioClipList>\r\n</AudioClipList>\r\n");
    // The name carries all three characters that need escaping in element text; unescaped, "<x>"
    // would read as a tag of its own.
    EXPECT_EQ(BuildAudioClipListXml({{2, "A&B <x>"}}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<AudioClipList>\r\n"
              "<AudioClip>\r\n<ClipNo>2</ClipNo>\r\n<Name>A&amp;B &lt;x&gt;</Name>\r\n</AudioClip>\r\n"
              "</AudioClipList>\r\n");
    EXPECT_EQ(BuildResultXml(404),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Result>\r\n\t<Code>404</Code>\r\n"
              "\t<Comment>Not Found</Comment>\r\n</Result>\r\n");
}

} // namespace
