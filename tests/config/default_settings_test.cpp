/*
 * Compares generated settings texts with literals, line ends and tabs included, and checks that an
 * address is escaped as XML. The HTTP server section comes in the ANSI code page, so its check
 * goes through the encoding converters, and the expected new file text is filled in with
 * FormatString. A change in either helper can therefore show up here.
 */
#include "config/default_settings.h"

#include <gtest/gtest.h>

#include "config/encoding.h"
#include "config/format.h"

// The texts as the settings file has always had them, written out whole so that any change to a
// byte shows.
TEST(DefaultSettings, NewFileText)
{
    // Six %s slots, one per block, take the same address; a further block needs a further argument
    // in the loop.
    const char* format =
        "<Setting>\r\n\t<IDM>\r\n\t\t<IP>%s</IP>\r\n\t\t<Port>9200</Port>\r\n\t\t<CameraID>1</CameraID>\r\n"
        "\t</IDM>\r\n\t<ITG>\r\n\t\t<IP>%s</IP>\r\n\t\t<Port>9300</Port>\r\n\t\t<CameraID>1</CameraID>\r\n"
        "\t</ITG>\r\n\t<NewSol>\r\n\t\t<IP>%s</IP>\r\n\t\t<Port>33000</Port>\r\n\t\t<CameraID>1</CameraID>\r\n"
        "\t</NewSol>\r\n\t<TwowinsCom>\r\n\t\t<IP>%s</IP>\r\n\t\t<Port>25003</Port>\r\n"
        "\t\t<CameraID>1</CameraID>\r\n\t</TwowinsCom>\r\n\t<Newkorea>\r\n\t\t<IP>%s</IP>\r\n"
        "\t\t<Port>23000</Port>\r\n\t\t<CameraID>1</CameraID>\r\n\t</Newkorea>\r\n\t<Hitek>\r\n"
        "\t\t<IP>%s</IP>\r\n\t\t<Port>9010</Port>\r\n\t\t<CameraID>010101</CameraID>\r\n\t</Hitek>\r\n"
        "</Setting>\r\n";
    for (const char* address : {"192.168.1.203", "10.1.2.3"}) {
        EXPECT_EQ(DefaultSettingsText(address),
                  FormatString(format, address, address, address, address, address, address))
            << address;
    }
}

TEST(DefaultSettings, HttpServerSectionText)
{
    const std::string utf8 =
        "\t<HttpServer>\r\n\t\t<IP>172.16.0.9</IP>\r\n\t\t<Port>80</Port>\r\n\t\t<CameraID>1</CameraID>\r\n"
        "\t\t<EventType>1</EventType>\r\n\t\t<TerminalKey>0012</TerminalKey>\r\n"
        "\t\t<TerminalName>테스트 비상벨</TerminalName>\r\n\t\t<Preset>0</Preset>\r\n"
        "\t\t<Description>비상버튼 눌림</Description>\r\n\t\t<LoginID>admin</LoginID>\r\n"
        "\t\t<Password>qovex</Password>\r\n\t\t<ListenPort>8080</ListenPort>\r\n"
        "\t\t<ResponseCode>200</ResponseCode>\r\n"
        "\t\t<AudioClips>1=화재 대피 안내|3=경고 방송</AudioClips>\r\n\t</HttpServer>\r\n";
    const std::string section = DefaultHttpServerSection("172.16.0.9");
    EXPECT_EQ(section, Utf8ToAnsi(utf8));
    // Converting back catches a character lost as '?', which the line above would miss because
    // both sides would carry it.
    EXPECT_EQ(AnsiToUtf8(section), utf8);
}

TEST(DefaultSettings, LoginInsertText)
{
    // One tab before the first tag, two before the second and one at the end: the text lines up
    // when inserted after a line's existing single tab.
    EXPECT_EQ(LoginInsertText(), "\t<LoginID>admin</LoginID>\r\n\t\t<Password>qovex</Password>\r\n\t");
    EXPECT_STREQ(kFallbackSettingsAddress, "192.168.1.203");
}

TEST(DefaultSettings, AddressIsXmlText)
{
    // Only a dotted address is ever passed; anything else still yields a readable document.
    EXPECT_NE(DefaultSettingsText("a<b&c").find("<IP>a&lt;b&amp;c</IP>"), std::string::npos);
    EXPECT_NE(DefaultHttpServerSection("a<b").find("<IP>a&lt;b</IP>"), std::string::npos);
}
