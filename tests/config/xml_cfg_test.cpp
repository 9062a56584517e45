/*
 * Exercises the settings store from text to disk and back. XML is parsed into a flat, ordered list
 * of tokens whose keys spell out the element path; values are looked up and changed in that list,
 * and it is written back as XML in one fixed layout. The tests compare the token list or the
 * written bytes, and often load the output again to show that nothing was lost. Those working on
 * files cover the recorded path, replacing the target whole, what stays on disk when a save fails
 * or is killed, and clearing old temporary files.
 */
#include "config/xml_cfg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/default_settings.h"
#include "config/encoding.h"
#include "config/file_replace.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

// "key=value" lines of every token in order, for compact comparisons.
std::string Dump(const CXmlCfg& cfg)
{
    std::string out;
    for (const CToken& token : cfg.m_TokenList.GetTokens())
        out += token.m_strKey + "=" + token.m_strValue + "\n";
    return out;
}

std::string Written(CXmlCfg& cfg)
{
    // The preset text exposes a GetXml that reports success without touching its argument; an
    // empty store has to give an empty text.
    std::string out = "unchanged";
    EXPECT_TRUE(cfg.GetXml(out));
    return out;
}

// The default file of a new installation with the HttpServer section an upgrade adds.
std::string FullDefaultSettings()
{
    std::string text = DefaultSettingsText("10.0.0.7");
    text.insert(text.find("</Setting>"), DefaultHttpServerSection("10.0.0.7"));
    return text;
}

// Hidden names are listed too, so a temporary file left behind is seen. The order is unspecified,
// which is why a caller expecting several names sorts them.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    // A failed stat is reported and the zeroed struct then gives mode 0.
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

} // namespace

TEST(XmlCfg, DefaultSettingsComeBackByteForByte)
{
    // Equal bytes are possible only because the default texts already use the writer's own tabs
    // and CR LF. A default laid out differently would fail here even with the right values.
    const std::string cases[] = {DefaultSettingsText("192.168.1.203"), FullDefaultSettings()};
    for (const std::string& text : cases) {
        CXmlCfg cfg;
        ASSERT_TRUE(cfg.LoadXml(text));
        EXPECT_EQ(Written(cfg), text);
    }
}

TEST(XmlCfg, DefaultSettingsValuesAndKoreanBytes)
{
    CXmlCfg cfg;
    ASSERT_TRUE(cfg.LoadXml(FullDefaultSettings()));
    const CTokenList& values = cfg.m_TokenList;
    for (const char* section : {"IDM", "ITG", "NewSol", "TwowinsCom", "Newkorea", "Hitek", "HttpServer"})
        EXPECT_EQ(values.GetValue(std::string("$Setting$$") + section + "$$IP$"), "10.0.0.7") << section;
    EXPECT_EQ(values.GetValue("$Setting$$IDM$$Port$"), "9200");
    // Values are plain text, so a leading zero must survive.
    EXPECT_EQ(values.GetValue("$Setting$$Hitek$$CameraID$"), "010101");
    EXPECT_EQ(values.GetValue("$Setting$$HttpServer$$Password$"), "qovex");
    EXPECT_EQ(values.GetValue("$Setting$$HttpServer$$ResponseCode$"), "200");
    // The Korean defaults are stored as CP949, two bytes per syllable.
    const std::string name = values.GetValue("$Setting$$HttpServer$$TerminalName$");
    EXPECT_EQ(name, "\xC5\xD7\xBD\xBA\xC6\xAE \xBA\xF1\xBB\xF3\xBA\xA7");
    EXPECT_EQ(AnsiToUtf8(name), "테스트 비상벨");
    EXPECT_EQ(AnsiToUtf8(values.GetValue("$Setting$$HttpServer$$Description$")), "비상버튼 눌림");
    EXPECT_EQ(AnsiToUtf8(values.GetValue("$Setting$$HttpServer$$AudioClips$")),
              "1=화재 대피 안내|3=경고 방송");
}

TEST(XmlCfg, LoginInsertCompletesAnOldHttpServerSection)
{
    // An HttpServer section written before the login existed.
    std::string section = DefaultHttpServerSection("10.0.0.7");
    // Each line goes whole, with its indentation and line end. The literals must match the default
    // text exactly: a failed find gives npos, and erase would throw.
    for (const char* line : {"\t\t<LoginID>admin</LoginID>\r\n", "\t\t<Password>qovex</Password>\r\n"})
        section.erase(section.find(line), std::string(line).size());
    std::string text = DefaultSettingsText("10.0.0.7");
    text.insert(text.find("</Setting>"), section);
    // The login is inserted into the text before parsing, so this checks that the fragment itself
    // fits in front of the section's end tag.
    text.insert(text.find("</HttpServer>"), LoginInsertText());

    CXmlCfg cfg;
    ASSERT_TRUE(cfg.LoadXml(text));
    EXPECT_EQ(cfg.m_TokenList.GetValue("$Setting$$HttpServer$$LoginID$"), "admin");
    EXPECT_EQ(cfg.m_TokenList.GetValue("$Setting$$HttpServer$$Password$"), "qovex");
    const std::string written = Written(cfg);
    EXPECT_NE(written.find("\t\t<AudioClips>"), std::string::npos);
    EXPECT_NE(written.find("</AudioClips>\r\n\t\t<LoginID>admin</LoginID>\r\n\t\t<Password>qovex</Password>"
                           "\r\n\t</HttpServer>\r\n</Setting>\r\n"),
              std::string::npos)
        << written;
}

TEST(XmlCfg, WriterLayout)
{
    struct Case {
        const char* pName;
        std::string strInput;
        std::string strExpected;
    };
    // A leaf with text stays on one line, while an element with neither text nor children still
    // gets its end tag on a line of its own. A child is indented by one tab per level. Where an
    // element has a value and children, the first child follows the value on the same line with
    // its usual tabs: at level two, "v", two tabs, then the child.
    const Case cases[] = {
        {"one element with text", "<a>x</a>", "<a>x</a>\r\n"},
        {"empty element is never self-closing", "<a/>", "<a>\r\n</a>\r\n"},
        {"empty child keeps its indentation", "<a><b/></a>", "<a>\r\n\t<b>\r\n\t</b>\r\n</a>\r\n"},
        {"mixed content: children follow the value on its line", "<a>t<b>1</b><c>2</c></a>",
         "<a>t\t<b>1</b>\r\n\t<c>2</c>\r\n</a>\r\n"},
        {"mixed content one level down", "<a><b>v<c>1</c></b></a>",
         "<a>\r\n\t<b>v\t\t<c>1</c>\r\n\t</b>\r\n</a>\r\n"},
        {"declaration, comments, PIs and attributes are dropped",
         "<?xml version=\"1.0\"?><!-- c --><a x=\"1\"><?p d?><b y='2'>v</b><!--z--></a>",
         "<a>\r\n\t<b>v</b>\r\n</a>\r\n"},
        {"entities read and written back", "<a>&lt;&amp;&gt;&apos;&quot;</a>",
         "<a>&lt;&amp;&gt;&apos;&quot;</a>\r\n"},
        {"CDATA taken literally, then escaped", "<a><![CDATA[x<y&z]]></a>", "<a>x&lt;y&amp;z</a>\r\n"},
        {"values trimmed", "<a> \t\r\n x y \r\n\v\f</a>", "<a>x y</a>\r\n"},
        {"inner line ends kept as LF", "<a>1\r\n2\r3</a>", "<a>1\n2\n3</a>\r\n"},
        {"duplicate siblings stay siblings", "<a><b>1</b><b>2</b></a>",
         "<a>\r\n\t<b>1</b>\r\n\t<b>2</b>\r\n</a>\r\n"},
        {"duplicate empty siblings with children", "<a><b><c>1</c></b><b><c>2</c></b></a>",
         "<a>\r\n\t<b>\r\n\t\t<c>1</c>\r\n\t</b>\r\n\t<b>\r\n\t\t<c>2</c>\r\n\t</b>\r\n</a>\r\n"},
        {"names differing in case stay siblings", "<a><ip>1</ip><IP>2</IP></a>",
         "<a>\r\n\t<ip>1</ip>\r\n\t<IP>2</IP>\r\n</a>\r\n"},
        {"a name that prefixes its sibling's", "<a><IP>1</IP><IPX>2</IPX></a>",
         "<a>\r\n\t<IP>1</IP>\r\n\t<IPX>2</IPX>\r\n</a>\r\n"},
        {"CP949 names and values, declaration converts nothing",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><\xC5\xD7>\xBD\xBA \xFE\xA1</\xC5\xD7>",
         "<\xC5\xD7>\xBD\xBA \xFE\xA1</\xC5\xD7>\r\n"},
        {"close several levels at once", "<a><b><c><d>1</d></c></b><e>2</e></a>",
         "<a>\r\n\t<b>\r\n\t\t<c>\r\n\t\t\t<d>1</d>\r\n\t\t</c>\r\n\t</b>\r\n\t<e>2</e>\r\n</a>\r\n"},
    };
    for (const Case& c : cases) {
        CXmlCfg cfg;
        ASSERT_TRUE(cfg.LoadXml(c.strInput)) << c.pName;
        const std::string written = Written(cfg);
        EXPECT_EQ(written, c.strExpected) << c.pName;
        // What is written reads back as the same document.
        CXmlCfg again;
        ASSERT_TRUE(again.LoadXml(written)) << c.pName;
        // Mixed content gains white space from the layout, and trimming on load takes it away
        // again: "v" and two tabs before a child read back as "v".
        EXPECT_EQ(Dump(again), Dump(cfg)) << c.pName;
    }
}

TEST(XmlCfg, LoadXmlResults)
{
    struct Case {
        const char* pName;
        std::string strInput;
        bool bLoaded;
        std::string strTokens;
    };
    // Loading succeeds once the root's start tag is complete; a later error only ends the parse
    // and keeps what was read. So a lone root start tag loads, one without its closing bracket
    // does not, and a child with a cut-off start tag is left out. Text around children is joined
    // before trimming: " x ", " " and " y " give x and y with three blanks between them.
    const Case cases[] = {
        {"empty text", "", false, ""},
        {"only whitespace", " \r\n\t", false, ""},
        {"no element", "<?xml version=\"1.0\"?><!-- x -->", false, ""},
        {"cut-off root name", "<Setti", false, ""},
        {"root start tag never closed", "<Setting", false, ""},
        {"root attribute cut off", "<Setting a='1", false, ""},
        {"empty tag name", "<>", false, ""},
        {"root start tag alone", "<Setting>", true, "$Setting$=\n"},
        {"unclosed elements keep the content read so far", "<Setting><IDM><IP>1.2.3.4", true,
         "$Setting$=\n$Setting$$IDM$=\n$Setting$$IDM$$IP$=1.2.3.4\n"},
        {"mismatched end tag stops the parse", "<S><IDM><IP>1</IP></ITG><Port>92</Port></IDM></S>", true,
         "$S$=\n$S$$IDM$=\n$S$$IDM$$IP$=1\n"},
        {"a child's start tag cut off", "<a><b>1</b><c x='", true, "$a$=\n$a$$b$=1\n"},
        {"markup after the root is not read", "<a>1</a><b>2</b>", true, "$a$=1\n"},
        {"junk after the root", "<a>1</a>junk<", true, "$a$=1\n"},
        {"unterminated comment", "<a>x<!-- never ends", true, "$a$=x\n"},
        {"text ends at a NUL byte", std::string("<a>1\0<b>2</b></a>", 17), true, "$a$=1\n"},
        {"text runs joined around children", "<a> x <b>1</b> <c/> y </a>", true,
         "$a$=x   y\n$a$$b$=1\n$a$$c$=\n"},
        {"comments split a text run", "<a>x<!-- c -->y</a>", true, "$a$=xy\n"},
        {"character references", "<a>&#65;&#x42;&lt;</a>", true, "$a$=AB<\n"},
        {"CR LF inside CDATA", "<a><![CDATA[1\r\n2\r3]]></a>", true, "$a$=1\n2\n3\n"},
        {"unknown entity left as it is", "<a>&nbsp;</a>", true, "$a$=&nbsp;\n"},
        {"entity cut off at the end", "<a>x&lt", true, "$a$=x&lt\n"},
        {"document order, children before the next sibling", "<r><a><b>1</b></a><c>2</c></r>", true,
         "$r$=\n$r$$a$=\n$r$$a$$b$=1\n$r$$c$=2\n"},
    };
    for (const Case& c : cases) {
        CXmlCfg cfg;
        // An earlier document is loaded first, so the failing cases also show that LoadXml empties
        // the store, unlike a LoadFile that gets no bytes.
        ASSERT_TRUE(cfg.LoadXml("<old>value</old>"));
        EXPECT_EQ(cfg.LoadXml(c.strInput), c.bLoaded) << c.pName;
        EXPECT_EQ(Dump(cfg), c.strTokens) << c.pName;
        if (!c.bLoaded) {
            EXPECT_EQ(cfg.m_TokenList.GetValue("$old$"), "") << c.pName;
            // An emptied store is still written successfully, as an empty text.
            EXPECT_EQ(Written(cfg), "") << c.pName;
        }
    }
}

TEST(XmlCfg, DuplicateKeysLaterWinsAndSetValueChangesTheEarlier)
{
    CXmlCfg cfg;
    // Two elements share one key. GetValue gives the last one loaded, 2, while SetValue changes
    // the first, after which GetValue gives the new 9. The written document holds 9 and then 2, so
    // loading it gives 2 again.
    ASSERT_TRUE(cfg.LoadXml("<a><b>1</b><b>2</b></a>"));
    EXPECT_EQ(cfg.m_TokenList.GetValue("$a$$b$"), "2");
    EXPECT_TRUE(cfg.m_TokenList.SetValue("$a$$b$", "9"));
    EXPECT_EQ(cfg.m_TokenList.GetValue("$a$$b$"), "9");
    const std::string written = Written(cfg);
    EXPECT_EQ(written, "<a>\r\n\t<b>9</b>\r\n\t<b>2</b>\r\n</a>\r\n");
    // Read again, the later element's unchanged value wins once more.
    CXmlCfg again;
    ASSERT_TRUE(again.LoadXml(written));
    EXPECT_EQ(again.m_TokenList.GetValue("$a$$b$"), "2");
}

TEST(XmlCfg, LookUpAndUpdateAreExact)
{
    CXmlCfg cfg;
    ASSERT_TRUE(cfg.LoadXml("<Setting><IDM><IP>1.2.3.4</IP></IDM></Setting>"));
    const std::string before = Written(cfg);
    // Keys are compared byte for byte: a different letter case or a missing final dollar sign
    // finds nothing.
    EXPECT_EQ(cfg.m_TokenList.GetValue("$setting$$idm$$ip$"), "");
    EXPECT_EQ(cfg.m_TokenList.GetValue("$Setting$$IDM$$IP"), "");
    // SetValue changes tokens that exist and does not add one, so a false result also means an
    // unchanged document.
    EXPECT_FALSE(cfg.m_TokenList.SetValue("$Setting$$IDM$$Port$", "9200"));
    EXPECT_FALSE(cfg.m_TokenList.SetValue("$setting$$idm$$ip$", "x"));
    EXPECT_EQ(Written(cfg), before);
    EXPECT_EQ(cfg.m_TokenList.GetValue("$Setting$$IDM$$Port$"), "");
    // The empty text for a missing key is one shared object.
    EXPECT_EQ(&cfg.m_TokenList.GetValue("$x$"), &cfg.m_TokenList.GetValue("$y$"));
}

TEST(XmlCfg, SetValueRoundTrips)
{
    struct Case {
        const char* pName;
        std::string strValue;
        std::string strStored;   // what GetValue gives before writing
        std::string strReadBack; // what GetValue gives after writing and loading again
    };
    // Trimming, line-end conversion and entity decoding happen on loading, not in SetValue, so a
    // value can change once it has been written and read. A value of "&lt;" has its ampersand
    // escaped on writing and therefore comes back as the same four characters.
    const Case cases[] = {
        {"kept untrimmed until written", " \t x \r\n", " \t x \r\n", "x"},
        {"CR LF inside reads back as LF", "l1\r\nl2", "l1\r\nl2", "l1\nl2"},
        {"markup characters", "a<b>&c'd\"e", "a<b>&c'd\"e", "a<b>&c'd\"e"},
        {"an existing entity stays text", "&lt;", "&lt;", "&lt;"},
        {"Korean CP949", "\xC5\xD7\xBD\xBA\xC6\xAE", "\xC5\xD7\xBD\xBA\xC6\xAE", "\xC5\xD7\xBD\xBA\xC6\xAE"},
        {"emptied", "", "", ""},
    };
    for (const Case& c : cases) {
        CXmlCfg cfg;
        ASSERT_TRUE(cfg.LoadXml(DefaultSettingsText("1.1.1.1")));
        ASSERT_TRUE(cfg.m_TokenList.SetValue("$Setting$$ITG$$CameraID$", c.strValue)) << c.pName;
        EXPECT_EQ(cfg.m_TokenList.GetValue("$Setting$$ITG$$CameraID$"), c.strStored) << c.pName;
        CXmlCfg again;
        ASSERT_TRUE(again.LoadXml(Written(cfg))) << c.pName;
        EXPECT_EQ(again.m_TokenList.GetValue("$Setting$$ITG$$CameraID$"), c.strReadBack) << c.pName;
        // The neighbouring value and the token count show that markup characters in the new value
        // did not turn into elements.
        EXPECT_EQ(again.m_TokenList.GetValue("$Setting$$ITG$$Port$"), "9300") << c.pName;
        EXPECT_EQ(again.m_TokenList.GetTokens().size(), cfg.m_TokenList.GetTokens().size()) << c.pName;
    }
}

TEST(XmlCfg, ValueOnAnElementWithChildrenRoundTrips)
{
    CXmlCfg cfg;
    ASSERT_TRUE(cfg.LoadXml("<a><b><c>1</c></b></a>"));
    // An element that had only children may be given a value; its first child then moves up to the
    // line of that value.
    ASSERT_TRUE(cfg.m_TokenList.SetValue("$a$$b$", "v"));
    const std::string written = Written(cfg);
    EXPECT_EQ(written, "<a>\r\n\t<b>v\t\t<c>1</c>\r\n\t</b>\r\n</a>\r\n");
    CXmlCfg again;
    ASSERT_TRUE(again.LoadXml(written));
    EXPECT_EQ(Dump(again), "$a$=\n$a$$b$=v\n$a$$b$$c$=1\n");
}

TEST(XmlCfg, PercentPartOfAKeyIsNeverWritten)
{
    CXmlCfg cfg;
    // Tokens are added in document order, each parent before its children, which is the order
    // LoadXml produces as well.
    cfg.m_TokenList.Add(CToken("$List$", ""));
    cfg.m_TokenList.Add(CToken("$List$$Item%1$", "x"));
    cfg.m_TokenList.Add(CToken("$List$$Item%2$", ""));
    // A child's key repeats its parent's suffix; that is what puts Sub under the second Item and
    // not the first.
    cfg.m_TokenList.Add(CToken("$List$$Item%2$$Sub%a$", "y"));
    EXPECT_EQ(cfg.m_TokenList.GetValue("$List$$Item%1$"), "x");
    // The suffix from the percent sign on serves only to tell keys apart, so Item%1 and Item%2 are
    // both written as Item.
    EXPECT_EQ(Written(cfg), "<List>\r\n\t<Item>x</Item>\r\n\t<Item>\r\n\t\t<Sub>y</Sub>\r\n\t</Item>\r\n</List>\r\n");
}

TEST(XmlCfg, LongNamesAndDeepNestingSurvive)
{
    // A name longer than any fixed scratch buffer is written whole, so the file reads back.
    const std::string longName(5000, 'n');
    CXmlCfg cfg;
    ASSERT_TRUE(cfg.LoadXml("<r><" + longName + ">v</" + longName + "></r>"));
    EXPECT_EQ(Written(cfg), "<r>\r\n\t<" + longName + ">v</" + longName + ">\r\n</r>\r\n");

    // Hostile nesting: elements below 64 levels are left out with their subtrees, the rest stays.
    constexpr int kDepth = 20000;
    std::string deep = "<r><d>";
    // The nesting is balanced, so the parser has to pair the end tags of the elements it leaves
    // out as well, or it would not find its way back to the root for the last child.
    for (int i = 0; i < kDepth; ++i)
        deep += "<d>";
    deep += "x";
    for (int i = 0; i < kDepth; ++i)
        deep += "</d>";
    deep += "</d><after>1</after></r>";
    ASSERT_TRUE(cfg.LoadXml(deep));
    const std::vector<CToken>& tokens = cfg.m_TokenList.GetTokens();
    // The root is level 1 and the d elements fill levels 2 to 64, which makes 64 tokens; the
    // root's other child is the 65th. Each key part, such as $d$, has three characters, so the
    // deepest key has 192.
    ASSERT_EQ(tokens.size(), 65u);
    EXPECT_EQ(tokens[63].m_strKey.size(), 64u * 3u);
    EXPECT_EQ(tokens[64].m_strKey, "$r$$after$");
    EXPECT_EQ(cfg.m_TokenList.GetValue("$r$$after$"), "1");
    CXmlCfg again;
    ASSERT_TRUE(again.LoadXml(Written(cfg)));
    EXPECT_EQ(Dump(again), Dump(cfg));
}

TEST(XmlCfg, EmptyStoreWritesAnEmptyFile)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    CXmlCfg cfg;
    EXPECT_EQ(Written(cfg), "");
    const std::string path = dir.File("empty.xml");
    // Saving an empty store succeeds and creates a file of no bytes.
    EXPECT_TRUE(cfg.Save(path.c_str()));
    std::string bytes = "unread";
    ASSERT_TRUE(ReadTestFile(path, bytes));
    EXPECT_EQ(bytes, "");
}

TEST(XmlCfg, LoadFileReadsBytesUpToTheFirstNul)
{
    CTempDir dir;
    const std::string path = dir.File("Setting.xml");
    // The array holds a NUL in the middle, and its size less one covers everything but the
    // literal's own terminator. A string built from the pointer alone would stop at the first NUL
    // and test nothing.
    static const char kWithNul[] = "<a>\r\n\t<b>1</b>\r\n\0\t<c>2</c>\r\n</a>\r\n";
    ASSERT_TRUE(WriteTestFile(path, std::string(kWithNul, sizeof kWithNul - 1)));
    CXmlCfg cfg;
    // Loading succeeds although the root's end tag lies beyond the NUL, since the root's start tag
    // was read.
    EXPECT_TRUE(cfg.LoadFile(path.c_str()));
    EXPECT_EQ(Dump(cfg), "$a$=\n$a$$b$=1\n");
    EXPECT_EQ(cfg.GetPath(), path);

    // A file that starts with NUL holds no document.
    ASSERT_TRUE(WriteTestFile(path, std::string("\0<a>1</a>", 9)));
    // This file did give bytes, so its text replaces the old contents and leaves the store empty;
    // a file that gives none leaves them alone.
    EXPECT_FALSE(cfg.LoadFile(path.c_str()));
    EXPECT_EQ(Dump(cfg), "");
}

TEST(XmlCfg, FailedLoadFileKeepsContentsAndRecordsThePath)
{
    CTempDir dir;
    const std::string empty = dir.File("empty.xml");
    ASSERT_TRUE(WriteTestFile(empty, ""));
    ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0700), 0);
    // A FIFO without a writer would block an ordinary open for ever.
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    // Four paths that yield no bytes: an empty file, a missing one, a folder and a FIFO. In each
    // case the contents stay, but the path is recorded all the same.
    const std::string unreadable[] = {empty, dir.File("missing.xml"), dir.File("folder"), dir.File("fifo")};
    for (const std::string& path : unreadable) {
        CXmlCfg cfg;
        ASSERT_TRUE(cfg.LoadXml("<keep>1</keep>"));
        EXPECT_FALSE(cfg.LoadFile(path.c_str())) << path;
        EXPECT_EQ(cfg.GetPath(), path) << path;
        EXPECT_EQ(Dump(cfg), "$keep$=1\n") << path;
    }

    // The recorded path is where a later Save without a path goes.
    CXmlCfg cfg;
    EXPECT_FALSE(cfg.LoadFile(empty.c_str()));
    // LoadXml leaves the recorded path alone, so the Save below goes to the file the failed
    // LoadFile named.
    ASSERT_TRUE(cfg.LoadXml(DefaultSettingsText("1.2.3.4")));
    EXPECT_TRUE(cfg.Save());
    std::string bytes;
    ASSERT_TRUE(ReadTestFile(empty, bytes));
    EXPECT_EQ(bytes, DefaultSettingsText("1.2.3.4"));

    // Without a path, LoadFile reads the recorded one again.
    CXmlCfg reread;
    // Nothing has been recorded yet, so there is no file to read.
    EXPECT_FALSE(reread.LoadFile());
    reread.LoadFile(empty.c_str());
    // Replaces what was just loaded, so the address checked below can only come from reading the
    // file a second time.
    ASSERT_TRUE(reread.LoadXml("<x/>"));
    EXPECT_TRUE(reread.LoadFile());
    EXPECT_EQ(reread.m_TokenList.GetValue("$Setting$$IDM$$IP$"), "1.2.3.4");
}

TEST(XmlCfg, SaveReplacesTheFileWithMode0600AndLeavesNoTemporaryFile)
{
    CTempDir dir;
    const std::string path = dir.File("Setting.xml");
    // The old text is longer than the new one, so bytes left at the end would show if the file
    // were overwritten without being cut.
    ASSERT_TRUE(WriteTestFile(path, "<old>text that is longer than the new document</old>"));
    // Starting from 0644 shows that Save narrows the mode to the owner and does not carry over
    // that of the old file.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

    CXmlCfg cfg;
    ASSERT_TRUE(cfg.LoadFile(path.c_str()));
    ASSERT_TRUE(cfg.LoadXml("<n>1</n>"));
    EXPECT_TRUE(cfg.Save());
    std::string bytes;
    ASSERT_TRUE(ReadTestFile(path, bytes));
    EXPECT_EQ(bytes, "<n>1</n>\r\n");
    EXPECT_EQ(ModeOf(path), 0600u);
    // One name in the folder means the temporary file is gone.
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"Setting.xml"});

    // A path given to Save is used once and not recorded.
    const std::string other = dir.File("other.xml");
    EXPECT_TRUE(cfg.Save(other.c_str()));
    EXPECT_EQ(cfg.GetPath(), path);
    EXPECT_EQ(ModeOf(other), 0600u);
}

TEST(XmlCfg, SaveWithoutAnyPathWritesNothing)
{
    CXmlCfg cfg;
    ASSERT_TRUE(cfg.LoadXml("<a>1</a>"));
    // Without a recorded path there is nothing to fall back on, and an empty argument is no better
    // than an omitted one.
    EXPECT_FALSE(cfg.Save());
    EXPECT_FALSE(cfg.Save(""));
}

TEST(XmlCfg, SaveToARelativeNameWritesInTheWorkingFolder)
{
    CTempDir dir;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    CXmlCfg cfg;
    // The load fails because the file does not exist yet, but it records the bare name that the
    // Save below uses.
    EXPECT_FALSE(cfg.LoadFile("Setting.xml"));
    ASSERT_TRUE(cfg.LoadXml("<a>1</a>"));
    // The result is checked only after the working folder, which the whole process shares, has
    // been put back.
    const bool saved = cfg.Save();
    std::filesystem::current_path(previous);
    EXPECT_TRUE(saved);
    std::string bytes;
    ASSERT_TRUE(ReadTestFile(dir.File("Setting.xml"), bytes));
    EXPECT_EQ(bytes, "<a>1</a>\r\n");
}

TEST(XmlCfg, FailedSaveLeavesTheOldFileIntact)
{
    CTempDir dir;
    CXmlCfg cfg;
    ASSERT_TRUE(cfg.LoadXml(FullDefaultSettings()));

    // The target is a folder: the new file is written but cannot replace it.
    const std::string folder = dir.File("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_FALSE(cfg.Save(folder.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // The folder does not exist.
    EXPECT_FALSE(cfg.Save(dir.File("missing/Setting.xml").c_str()));
    // The missing folder was not created, and the first attempt left no temporary file beside its
    // target.
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"folder"});
}

TEST(XmlCfg, WriteFailureMidwayLeavesTheOldFileIntact)
{
    // A file-size limit makes the write fail part of the way through, as a full disk would.
    CTempDir dir;
    const std::string path = dir.File("Setting.xml");
    const std::string old = "<old>1</old>\r\n";
    ASSERT_TRUE(WriteTestFile(path, old));
    CXmlCfg cfg;
    ASSERT_TRUE(cfg.LoadXml(FullDefaultSettings()));

    // Starts as true, so the check after the block passes only if Save really ran and reported the
    // failure.
    bool result = true;
    {
        // The document is longer than 100 bytes, so the write starts but cannot finish. The limit
        // object lives only in this block, and the result is checked after it is gone.
        CFileSizeLimit limit(100);
        ASSERT_TRUE(limit.IsSet());
        result = cfg.Save(path.c_str());
    }

    EXPECT_FALSE(result);
    std::string bytes;
    ASSERT_TRUE(ReadTestFile(path, bytes));
    EXPECT_EQ(bytes, old);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"Setting.xml"});
}

TEST(XmlCfg, SaveInAnUnwritableFolderFailsAndKeepsTheOldFile)
{
    CTempDir dir;
    const std::string folder = dir.File("readonly");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/Setting.xml";
    const std::string old = "<old>1</old>\r\n";
    ASSERT_TRUE(WriteTestFile(path, old));
    CXmlCfg cfg;
    ASSERT_TRUE(cfg.LoadXml("<new>2</new>"));

    bool saved = true;
    if (::geteuid() != 0) {
        // Replacing a file needs a new name in its folder, so a folder without write permission
        // stops the save even though Setting.xml itself could be written.
        ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
        // The result is kept, not asserted here, so that the folder's permissions are restored
        // first.
        saved = cfg.Save(path.c_str());
        ::chmod(folder.c_str(), 0700);
    } else {
        // Folder permissions do not bind root: save as an unprivileged user in a child process,
        // with the folder readable but not writable for that user.
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        // The exit code carries the outcome to the parent: 0 if Save failed as expected, 1 if it
        // succeeded, 2 if the user could not be changed. _exit ends the child without running the
        // exit handlers it inherited from the test program.
        if (child == 0) {
            const uid_t nobody = 65534;
            // The group has to change first; once setuid has given up root, setgid would be
            // refused.
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(2);
            ::_exit(cfg.Save(path.c_str()) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2) << "could not drop privileges";
        saved = WEXITSTATUS(status) != 0;
    }
    EXPECT_FALSE(saved);
    std::string bytes;
    ASSERT_TRUE(ReadTestFile(path, bytes));
    EXPECT_EQ(bytes, old);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"Setting.xml"});
}

TEST(XmlCfg, WasReadWholeTellsACompleteDocumentFromWhatCameBeforeAnError)
{
    struct Case {
        const char* pName;
        std::string strInput;
        bool bWhole;
    };
    const std::string full = FullDefaultSettings();
    const Case cases[] = {
        {"the default file", full, true},
        {"a single empty element", "<a/>", true},
        {"declaration and comments around the root", "<?xml version=\"1.0\"?><!-- c --><a>1</a>\r\n", true},
        {"cut short inside a section", full.substr(0, full.find("<Port>9300")), false},
        {"end tag missing", "<Setting>\r\n\t<IDM>\r\n\t\t<IP>1.2.3.4</IP>\r\n", false},
        {"mismatched end tag", "<S><IDM><IP>1</IP></ITG></IDM></S>", false},
        {"not XML", "this is not a settings file", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        CXmlCfg cfg;
        // Starts from a document read whole, so a flag left over from it would be noticed.
        ASSERT_TRUE(cfg.LoadXml("<old>value</old>")) << c.pName;
        ASSERT_TRUE(cfg.WasReadWhole()) << c.pName;
        // The result is not used, because LoadXml also accepts a document that breaks off after
        // its root start tag; WasReadWhole tells the two apart.
        cfg.LoadXml(c.strInput);
        EXPECT_EQ(cfg.WasReadWhole(), c.bWhole) << c.pName;
    }
    CXmlCfg fresh;
    EXPECT_FALSE(fresh.WasReadWhole());

    // A file that cannot be read is not a whole document either, whatever was loaded before.
    CTempDir dir;
    CXmlCfg cfg;
    ASSERT_TRUE(cfg.LoadXml("<old>value</old>"));
    // The old contents stay in the store after this failure, but the flag no longer vouches for
    // them.
    EXPECT_FALSE(cfg.LoadFile(dir.File("missing.xml").c_str()));
    EXPECT_FALSE(cfg.WasReadWhole());
    ASSERT_TRUE(WriteTestFile(dir.File("Setting.xml"), full));
    EXPECT_TRUE(cfg.LoadFile(dir.File("Setting.xml").c_str()));
    EXPECT_TRUE(cfg.WasReadWhole());
}

TEST(XmlCfg, RemoveStaleSaveFilesTakesOnlyOldLeftoversOfOurOwnName)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    // Moves only the modification time, to twice the stale age before now. AT_SYMLINK_NOFOLLOW
    // ages the link itself and not the file it leads to.
    const auto makeOld = [&](const std::string& name) {
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 2 * CXmlCfg::kStaleSaveFileSeconds, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, dir.File(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
    };
    // What a killed save leaves: the store's own temporary name, long unchanged.
    for (const char* name : {".kestrune-save.a1B2c3", ".kestrune-save.ZZZZZZ"}) {
        ASSERT_TRUE(WriteTestFile(dir.File(name), "<Setting>\r\n\t<IDM>"));
        makeOld(name);
    }
    // Everything else stays: a save in progress, other names, links and folders.
    const std::vector<std::string> keptFiles = {
        "Setting.xml", "Setting.xml.bad", ".kestrune-save.", ".kestrune-save.abcde", ".kestrune-save.abcdefg",
        ".kestrune-save.ab-def", "kestrune-save.abcdef", ".kestrune-save.abcdef.xml", ".Kestrune-save.abcdef"};
    // A leftover has the exact prefix and then six letters or digits. These names have none, five
    // or seven, contain a dash, lack the leading dot, differ in case or carry an ending. They are
    // all made old, so only the name can keep them.
    for (const std::string& name : keptFiles) {
        ASSERT_TRUE(WriteTestFile(dir.File(name), "keep")) << name;
        makeOld(name);
    }
    // The next three names do fit the pattern. The first is kept for its recent time, the other
    // two because they are a folder and a link, although both are made old.
    ASSERT_TRUE(WriteTestFile(dir.File(".kestrune-save.fresh1"), "being written"));
    ASSERT_EQ(::mkdir(dir.File(".kestrune-save.folder").c_str(), 0700), 0);
    makeOld(".kestrune-save.folder");
    ASSERT_EQ(::symlink("Setting.xml", dir.File(".kestrune-save.link01").c_str()), 0);
    makeOld(".kestrune-save.link01");

    // The return value counts the files removed: the two old leftovers.
    EXPECT_EQ(CXmlCfg::RemoveStaleSaveFiles(dir.Path()), 2);

    std::vector<std::string> expected = keptFiles;
    expected.insert(expected.end(), {".kestrune-save.fresh1", ".kestrune-save.folder", ".kestrune-save.link01"});
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> left = FolderEntries(dir.Path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, expected);
    std::string bytes;
    ASSERT_TRUE(ReadTestFile(dir.File("Setting.xml"), bytes)); // the link's target is untouched
    EXPECT_EQ(bytes, "keep");

    // A second pass finds nothing and gives 0, while a folder that cannot be opened gives -1, so a
    // caller can tell the two apart.
    EXPECT_EQ(CXmlCfg::RemoveStaleSaveFiles(dir.Path()), 0);
    EXPECT_EQ(CXmlCfg::RemoveStaleSaveFiles(dir.File("missing")), -1);
}

TEST(XmlCfg, RemoveStaleSaveFilesClearsWhatAKilledSaveLeft)
{
    // A save killed after its temporary file was created and before the rename.
    CTempDir dir;
    const std::string path = dir.File("Setting.xml");
    ASSERT_TRUE(WriteTestFile(path, FullDefaultSettings()));
    // The child stops itself inside the write: a file-size limit makes it raise SIGXFSZ, whose
    // default action ends the process with the temporary file as it is.
    const auto killedWhileWriting = [&path](bool named) {
        // The lambda is true only if a signal ended the child. A child that reaches _exit(0) was
        // not stopped inside the write, and the test would then prove nothing.
        const pid_t child = ::fork();
        if (child == 0) {
            // The default action of SIGXFSZ also dumps core; a core limit of zero keeps that file
            // from being written.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            // Sixteen bytes are far fewer than the document has, so the signal arrives before the
            // write is complete.
            const rlimit limit{16, 16};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // An ignored signal stays ignored across fork, and the write would then merely fail
            // with an error, giving the code a chance to clean up.
            std::signal(SIGXFSZ, SIG_DFL);
            CXmlCfg cfg;
            cfg.LoadFile(path.c_str());
            if (named) {
                std::string text;
                cfg.GetXml(text);
                // Same contents as Save would write, but with a temporary file that has a name in
                // the folder from the start.
                ReplaceFileContents(path, text, kReplaceFileOwnerOnly, EReplaceMode::LessUmask,
                                    EReplaceTemporary::Named);
            } else {
                cfg.Save();
            }
            ::_exit(0);
        }
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
    };
    // Save's unnamed temporary file dies with the process.
    ASSERT_TRUE(killedWhileWriting(false));
    ASSERT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"Setting.xml"});
    // Where the file system has no unnamed files, the named one stays behind.
    ASSERT_TRUE(killedWhileWriting(true));
    ASSERT_EQ(FolderEntries(dir.Path()).size(), 2u); // Setting.xml and the leftover

    EXPECT_EQ(CXmlCfg::RemoveStaleSaveFiles(dir.Path()), 0); // too fresh to be taken for a leftover
    // An age limit of 0 makes the new leftover count as stale at once, with no need to change its
    // time.
    EXPECT_EQ(CXmlCfg::RemoveStaleSaveFiles(dir.Path(), 0), 1);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"Setting.xml"});
    std::string bytes;
    ASSERT_TRUE(ReadTestFile(path, bytes));
    // The settings file was not touched by either killed save or by the clearing.
    EXPECT_EQ(bytes, FullDefaultSettings());
}
