// The settings file on its own: completing older documents, opening the file, keeping bad files.
#include "config/settings_file.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config/default_settings.h"
#include "config/xml_cfg.h"
#include "support/temp_dir.h"

namespace {

// Two addresses, so a test can tell a value the document already had from one that a new file or
// an added section brought.
const char* const kAddress = "10.20.30.40";
const char* const kNewFileAddress = "10.9.8.7";

std::string Xml(CXmlCfg& store)
{
    std::string text;
    store.GetXml(text);
    return text;
}

// A fatal ASSERT cannot be used in a function that returns a value, so a failed read is recorded
// with its path and the test goes on.
std::string FileText(const std::string& path)
{
    std::string bytes;
    EXPECT_TRUE(ReadTestFile(path, bytes)) << path;
    return bytes;
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a dangling link counts as existing too.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The default HttpServer section without its LoginID and Password lines.
std::string HttpSectionWithoutLogin()
{
    std::string section = DefaultHttpServerSection(kAddress);
    // Erases from the LoginID indentation through the line end after Password. The two lines must
    // be neighbours in this order, or whatever stands between them would go as well.
    const size_t start = section.find("\t\t<LoginID>");
    const std::string passwordEnd = "</Password>\r\n";
    section.erase(start, section.find(passwordEnd) + passwordEnd.size() - start);
    return section;
}

// Puts the section right before the root's end tag, where an upgrade adds it too, so the results
// can be compared byte for byte.
std::string WithSection(const std::string& section)
{
    std::string text = DefaultSettingsText(kAddress);
    text.insert(text.find("</Setting>"), section);
    return text;
}

} // namespace

TEST(SettingsFile, UpgradeSettingsCompletesOlderDocuments)
{
    struct Case {
        const char* pName;
        std::string strBefore;
        std::string strAfter;
    };
    // The added section carries the address handed to UpgradeSettings, while the existing sections
    // keep theirs.
    std::string withHttp = DefaultSettingsText(kAddress);
    withHttp.insert(withHttp.find("</Setting>"), DefaultHttpServerSection(kNewFileAddress));

    const std::string withoutLogin = WithSection(HttpSectionWithoutLogin());
    // The login goes last in the section. The insertion point lies behind the tab that indents the
    // end tag, so the inserted text has to build on that tab and leave a new one for the end tag.
    std::string loginAdded = withoutLogin;
    loginAdded.insert(loginAdded.find("</HttpServer>"), LoginInsertText());

    // LoginID alone decides whether the login is added, so a document that lacks only Password
    // must come back unchanged.
    std::string noPassword = DefaultHttpServerSection(kAddress);
    const std::string passwordLine = "\t\t<Password>qovex</Password>\r\n";
    noPassword.erase(noPassword.find(passwordLine), passwordLine.size());

    // A LoginID in another section does not count for HttpServer.
    std::string elsewhere = withoutLogin;
    elsewhere.insert(elsewhere.find("\t</IDM>"), "\t\t<LoginID>x</LoginID>\r\n");
    std::string elsewhereAdded = elsewhere;
    elsewhereAdded.insert(elsewhereAdded.find("</HttpServer>"), LoginInsertText());

    const Case cases[] = {
        {"no HttpServer section", DefaultSettingsText(kAddress), withHttp},
        {"HttpServer without LoginID", withoutLogin, loginAdded},
        {"LoginID without Password is left alone", WithSection(noPassword), WithSection(noPassword)},
        {"complete file is left alone", WithSection(DefaultHttpServerSection(kAddress)),
         WithSection(DefaultHttpServerSection(kAddress))},
        {"LoginID only in another section", elsewhere, elsewhereAdded},
        {"another root element", "<Other>\r\n\t<A>1</A>\r\n</Other>\r\n", "<Other>\r\n\t<A>1</A>\r\n</Other>\r\n"},
    };
    for (const Case& c : cases) {
        CXmlCfg store;
        ASSERT_TRUE(store.LoadXml(c.strBefore)) << c.pName;
        EXPECT_EQ(Xml(store), c.strBefore) << c.pName; // the layout round-trips unchanged
        UpgradeSettings(store, kNewFileAddress);
        EXPECT_EQ(Xml(store), c.strAfter) << c.pName;
    }
}

TEST(SettingsFile, SetOrAddSettingsValueAddsAMissingElementLast)
{
    const std::string older = "<Setting>\r\n\t<IDM>\r\n\t\t<IP>1.2.3.4</IP>\r\n\t</IDM>\r\n"
                              "\t<HttpServer>\r\n\t\t<Port>80</Port>\r\n\t</HttpServer>\r\n</Setting>\r\n";
    CXmlCfg store;
    ASSERT_TRUE(store.LoadXml(older));
    // An existing element keeps its place; a missing one goes last in its own section, escaped.
    EXPECT_TRUE(SetOrAddSettingsValue(store, "HttpServer", "Port", "8443"));
    EXPECT_TRUE(SetOrAddSettingsValue(store, "HttpServer", "HttpsCertFile", "/a&b/<c>.pem"));
    EXPECT_TRUE(SetOrAddSettingsValue(store, "IDM", "Https", "1"));
    EXPECT_EQ(Xml(store), "<Setting>\r\n\t<IDM>\r\n\t\t<IP>1.2.3.4</IP>\r\n\t\t<Https>1</Https>\r\n\t</IDM>\r\n"
                          "\t<HttpServer>\r\n\t\t<Port>8443</Port>\r\n"
                          "\t\t<HttpsCertFile>/a&amp;b/&lt;c&gt;.pem</HttpsCertFile>\r\n\t</HttpServer>\r\n"
                          "</Setting>\r\n");
    // Escaping belongs to the written XML; the store holds and returns the raw text.
    EXPECT_EQ(store.m_TokenList.GetValue(SettingsKey("HttpServer", "HttpsCertFile")), "/a&b/<c>.pem");
    // No such section: nothing changes.
    EXPECT_FALSE(SetOrAddSettingsValue(store, "Hitek", "Https", "1"));
    EXPECT_EQ(store.m_TokenList.GetValue(SettingsKey("Hitek", "Https")), "");
}

TEST(SettingsFile, OpeningAMissingFileWritesTheDefaults)
{
    CTempDir folder;
    const std::string path = folder.File("Setting.xml");
    CXmlCfg store;
    // The old text shows that the call clears the name when no bad file was moved aside.
    std::string kept = "stale";
    EXPECT_EQ(OpenSettingsStore(store, path, kNewFileAddress, &kept), ESettingsOpen::Created);
    EXPECT_EQ(kept, "");
    // The file gets the plain defaults, which have no HttpServer section, while the store already
    // has one: the section is completed in memory and not yet written. A maintainer who compares
    // the two must expect this difference.
    EXPECT_EQ(FileText(path), DefaultSettingsText(kNewFileAddress));
    EXPECT_EQ(store.m_TokenList.GetValue(SettingsKey("HttpServer", "ListenPort")), "8080");
    EXPECT_EQ(store.m_TokenList.GetValue(SettingsKey("HttpServer", "IP")), kNewFileAddress);
    EXPECT_EQ(store.m_TokenList.GetValue(SettingsKey("Hitek", "CameraID")), "010101");
    EXPECT_TRUE(SettingsOpenMessage(ESettingsOpen::Created, "Setting.xml", kept).empty());

    // Opened again, the defaults just written count as an ordinary file. The argument for the kept
    // name may be left out.
    CXmlCfg again;
    EXPECT_EQ(OpenSettingsStore(again, path, kNewFileAddress), ESettingsOpen::Loaded);
}

TEST(SettingsFile, SectionNamesFollowTheDeviceTypes)
{
    // Types count from 1, so type 1 is expected[0]; 0 and 8 lie just outside the range and give
    // null.
    const char* expected[] = {"IDM", "ITG", "NewSol", "TwowinsCom", "Newkorea", "Hitek", "HttpServer"};
    for (int type = 1; type <= 7; ++type)
        EXPECT_STREQ(SettingsSectionName(type), expected[type - 1]);
    EXPECT_EQ(SettingsSectionName(0), nullptr);
    EXPECT_EQ(SettingsSectionName(8), nullptr);
    // Each part of the path has its own pair of dollar signs, which is why two of them meet
    // between parts.
    EXPECT_EQ(SettingsKey("IDM", "IP"), "$Setting$$IDM$$IP$");
}

TEST(SettingsFile, EveryBadFileIsKeptUnderTheNextFreeName)
{
    CTempDir folder;
    const std::string path = folder.File("Setting.xml");
    const std::string full = DefaultSettingsText(kAddress);
    // The second and third texts parse as far as they go, so the test also covers that an
    // incomplete document counts as bad and is not taken for a short one.
    const std::vector<std::string> badFiles = {
        "this is not a settings file\r\n\x01\x02",
        full.substr(0, full.find("<Port>9300")), // cut short, as an interrupted in-place write leaves it
        "<Setting>\r\n\t<IDM>\r\n\t\t<IP>1.2.3.4</IP>\r\n",
    };
    // A name already taken by something else is skipped, never overwritten.
    ASSERT_TRUE(WriteTestFile(path + ".bad.2", "someone else's"));
    // Each round takes the first free name: the plain suffix, then 1, then 3 because 2 is
    // occupied.
    const std::vector<std::string> keptNames = {path + ".bad", path + ".bad.1", path + ".bad.3"};

    for (size_t i = 0; i < badFiles.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(WriteTestFile(path, badFiles[i]));
        CXmlCfg store;
        std::string kept;
        EXPECT_EQ(OpenSettingsStore(store, path, kNewFileAddress, &kept), ESettingsOpen::BadKept);
        EXPECT_EQ(kept, keptNames[i]);
        EXPECT_EQ(FileText(path), DefaultSettingsText(kNewFileAddress));
        // The third bad file has no Port at all, so in that round 9200 can only come from the
        // defaults.
        EXPECT_EQ(store.m_TokenList.GetValue(SettingsKey("IDM", "Port")), "9200");
        // Looks at the copies of all rounds so far, since a later round must not overwrite an
        // earlier copy.
        for (size_t earlier = 0; earlier <= i; ++earlier)
            EXPECT_EQ(FileText(keptNames[earlier]), badFiles[earlier]) << keptNames[earlier];
    }
    EXPECT_EQ(FileText(path + ".bad.2"), "someone else's");
    EXPECT_FALSE(Exists(path + ".bad.4"));
}

// The two full stops at the end belong to the expected text. A file that loaded normally gives no
// message.
TEST(SettingsFile, OpenMessagesNameTheKeptFile)
{
    // The first copy's line is the one the program has always written.
    EXPECT_EQ(SettingsOpenMessage(ESettingsOpen::BadKept, "Setting.xml", "Setting.xml.bad"),
              "Setting.xml could not be read; kept as Setting.xml.bad..");
    EXPECT_EQ(SettingsOpenMessage(ESettingsOpen::BadKept, "Setting.xml", "Setting.xml.bad.2"),
              "Setting.xml could not be read; kept as Setting.xml.bad.2..");
    EXPECT_EQ(SettingsOpenMessage(ESettingsOpen::BadNotKept, "Setting.xml", ""),
              "Setting.xml could not be read nor moved aside; it is left unchanged and not saved..");
    EXPECT_EQ(SettingsOpenMessage(ESettingsOpen::Loaded, "Setting.xml", ""), "");
}

TEST(SettingsFile, BadFileThatCannotBeMovedIsLeftAlone)
{
    // Every name a bad file may be kept under is taken.
    CTempDir folder;
    const std::string path = folder.File("Setting.xml");
    // n = 0 is the plain suffix and the rest are numbered, so kMaxBadSettingsCopies + 1 files take
    // up all the names.
    for (int n = 0; n <= kMaxBadSettingsCopies; ++n)
        ASSERT_TRUE(WriteTestFile(path + kBadSettingsSuffix + (n == 0 ? std::string() : "." + std::to_string(n)), "x"));
    ASSERT_TRUE(WriteTestFile(path, "not XML"));
    CXmlCfg store;
    std::string kept;
    // The file keeps its bytes, but the store is still usable: it holds the defaults with the new
    // address.
    EXPECT_EQ(OpenSettingsStore(store, path, kNewFileAddress, &kept), ESettingsOpen::BadNotKept);
    EXPECT_EQ(kept, "");
    EXPECT_EQ(FileText(path), "not XML");
    EXPECT_EQ(FileText(path + ".bad.7"), "x");
    EXPECT_EQ(store.m_TokenList.GetValue(SettingsKey("IDM", "IP")), kNewFileAddress);
}

TEST(SettingsFile, RemoveSettingsLeftoversLooksBesideTheFile)
{
    CTempDir folder;
    const std::string leftover = folder.File(".kestrune-save.Qx81zP");
    ASSERT_TRUE(WriteTestFile(leftover, "<Setting>"));
    // UTIME_OMIT leaves the access time alone; the modification time moves back to twice the age
    // at which a leftover counts as stale.
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 2 * CXmlCfg::kStaleSaveFileSeconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, leftover.c_str(), times, 0), 0);
    EXPECT_EQ(RemoveSettingsLeftovers(folder.File("Setting.xml")), 1);
    EXPECT_FALSE(Exists(leftover));
}

TEST(SettingsFile, WindowOptionsAddTheirSectionOnlyWhenFirstSet)
{
    const std::string withHttp = WithSection(DefaultHttpServerSection(kAddress));
    CXmlCfg store;
    ASSERT_TRUE(store.LoadXml(withHttp));
    // An older file has no Window section; reading the option gives an empty text, and the
    // document stays as it was until an option is set.
    EXPECT_EQ(store.m_TokenList.GetValue(SettingsKey(kWindowSectionName, "AutoSave")), "");
    EXPECT_EQ(Xml(store), withHttp);

    ASSERT_TRUE(SetWindowOption(store, "AutoSave", "1"));
    // The new section becomes the last one in the root, after HttpServer.
    const std::string section = "\t<Window>\r\n\t\t<AutoSave>1</AutoSave>\r\n\t</Window>\r\n";
    EXPECT_EQ(Xml(store), WithSection(DefaultHttpServerSection(kAddress) + section));

    // Set again: changed in place. A second option joins the same section, its text escaped.
    ASSERT_TRUE(SetWindowOption(store, "AutoSave", "0"));
    ASSERT_TRUE(SetWindowOption(store, "Other", "a<b"));
    EXPECT_EQ(Xml(store), WithSection(DefaultHttpServerSection(kAddress) +
                                      "\t<Window>\r\n\t\t<AutoSave>0</AutoSave>\r\n\t\t<Other>a&lt;b</Other>\r\n\t</Window>\r\n"));
    EXPECT_EQ(store.m_TokenList.GetValue(SettingsKey(kWindowSectionName, "Other")), "a<b");

    // A document without </Setting> is left alone.
    CXmlCfg other;
    // SetWindowOption needs the Setting root to place its section in, and reports false without
    // it.
    ASSERT_TRUE(other.LoadXml("<Other>\r\n</Other>\r\n"));
    EXPECT_FALSE(SetWindowOption(other, "AutoSave", "1"));
}
