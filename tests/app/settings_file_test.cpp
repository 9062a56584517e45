// The Qt-free settings logic on its own: completing older documents and opening the file.
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <sstream>

#include "app/settings_file.h"
#include "config/default_settings.h"
#include "config/xml_cfg.h"

namespace {

// A fixed address for the documents built here, so that text taken from the document can be told
// apart from text the upgrade adds, which carries DefaultSettingsAddress() instead.
const char* const kAddress = "10.20.30.40";

std::string Xml(CXmlCfg& store)
{
    std::string text;
    store.GetXml(text);
    return text;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The default HttpServer section without its LoginID and Password lines.
std::string HttpSectionWithoutLogin()
{
    // Cuts from the two tabs before LoginID through the line break after Password, so no blank
    // line or stray indentation is left. LoginID has to stand before Password in the default
    // section for this to work.
    std::string section = DefaultHttpServerSection(kAddress);
    const size_t start = section.find("\t\t<LoginID>");
    const std::string passwordEnd = "</Password>\r\n";
    section.erase(start, section.find(passwordEnd) + passwordEnd.size() - start);
    return section;
}

std::string WithSection(const std::string& section)
{
    // The section goes in front of the root's closing tag and so becomes its last child, the same
    // place where the upgrade is expected to add one.
    std::string text = DefaultSettingsText(kAddress);
    text.insert(text.find("</Setting>"), section);
    return text;
}

} // namespace

// Each upgrade row gives a document before and after; the test loads the first into a store, runs
// UpgradeSettings and compares the store's text with the second byte for byte. The other cases
// open a file in a temporary folder and check the section names and keys.
class CSettingsFileTest : public QObject {
    Q_OBJECT

private slots:
    void UpgradeSettingsCompletesOlderDocuments_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        auto row = [](const char* name, const std::string& before, const std::string& after) {
            QTest::newRow(name) << QByteArray::fromStdString(before) << QByteArray::fromStdString(after);
        };
        const std::string address = DefaultSettingsAddress();
        std::string withHttp = DefaultSettingsText(kAddress);
        // The added section carries the address from DefaultSettingsAddress(), not the one already
        // in the document.
        withHttp.insert(withHttp.find("</Setting>"), DefaultHttpServerSection(address));
        row("no HttpServer section", DefaultSettingsText(kAddress), withHttp);

        std::string withoutLogin = WithSection(HttpSectionWithoutLogin());
        std::string loginAdded = withoutLogin;
        loginAdded.insert(loginAdded.find("</HttpServer>"), LoginInsertText());
        row("HttpServer without LoginID", withoutLogin, loginAdded);

        std::string section = DefaultHttpServerSection(kAddress);
        const std::string passwordLine = "\t\t<Password>qovex</Password>\r\n";
        section.erase(section.find(passwordLine), passwordLine.size());
        // Before and after are the same text: a LoginID that is present stops the insertion, even
        // though Password is missing.
        row("LoginID without Password is left alone", WithSection(section), WithSection(section));

        row("complete file is left alone", WithSection(DefaultHttpServerSection(kAddress)),
            WithSection(DefaultHttpServerSection(kAddress)));

        // A LoginID in another section does not count for HttpServer.
        std::string elsewhere = withoutLogin;
        // Puts a LoginID into IDM, which a search through the whole document would find. The login
        // still has to be added to HttpServer.
        elsewhere.insert(elsewhere.find("\t</IDM>"), "\t\t<LoginID>x</LoginID>\r\n");
        std::string elsewhereAdded = elsewhere;
        elsewhereAdded.insert(elsewhereAdded.find("</HttpServer>"), LoginInsertText());
        row("LoginID only in another section", elsewhere, elsewhereAdded);

        row("another root element", "<Other>\r\n\t<A>1</A>\r\n</Other>\r\n", "<Other>\r\n\t<A>1</A>\r\n</Other>\r\n");
    }

    void UpgradeSettingsCompletesOlderDocuments()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        CXmlCfg store;
        QVERIFY(store.LoadXml(before.toStdString()));
        // Checked before the upgrade, so that a difference found afterwards can only come from
        // UpgradeSettings.
        QCOMPARE(Xml(store), before.toStdString()); // the layout round-trips unchanged
        UpgradeSettings(store);
        QCOMPARE(Xml(store), after.toStdString());
    }

    void OpeningAMissingFileWritesTheDefaults()
    {
        QTemporaryDir folder;
        const std::string path = folder.filePath(QStringLiteral("Setting.xml")).toStdString();
        CXmlCfg store;
        QCOMPARE(OpenSettingsStore(store, path), ESettingsOpen::eCreated);
        // The file gets the plain defaults, which have no HttpServer section, yet ListenPort is
        // found in the store below: the section is completed in memory only.
        QCOMPARE(ReadFile(path), DefaultSettingsText(DefaultSettingsAddress()));
        QCOMPARE(store.m_TokenList.GetValue(SettingsKey("HttpServer", "ListenPort")), std::string("8080"));
        QCOMPARE(store.m_TokenList.GetValue(SettingsKey("Hitek", "CameraID")), std::string("010101"));
        QVERIFY(SettingsOpenMessage(ESettingsOpen::eCreated).empty());

        // A second store on the same path finds the file written above, so the result changes from
        // eCreated to eLoaded.
        CXmlCfg again;
        QCOMPARE(OpenSettingsStore(again, path), ESettingsOpen::eLoaded);
    }

    void SectionNamesFollowTheDeviceTypes()
    {
        const char* expected[] = {"IDM", "ITG", "NewSol", "TwowinsCom", "Newkorea", "Hitek", "HttpServer"};
        // Device types count from 1 and the array from 0, so type 7 is compared with expected[6],
        // "HttpServer". The values 0 and 8 just outside the range give a null pointer.
        for (int type = 1; type <= 7; ++type)
            QCOMPARE(SettingsSectionName(type), expected[type - 1]);
        QVERIFY(SettingsSectionName(0) == nullptr);
        QVERIFY(SettingsSectionName(8) == nullptr);
        QCOMPARE(SettingsKey("IDM", "IP"), std::string("$Setting$$IDM$$IP$"));
    }
};

QTEST_GUILESS_MAIN(CSettingsFileTest)
#include "settings_file_test.moc"
