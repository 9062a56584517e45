// Setting.xml through the window: older files, the HTTP keys, damaged files.
#include <QFile>
#include <QPlainTextEdit>
#include "config/encoding.h"

#include "tests/app/dialog_test_support.h"

// The cases put a Setting.xml in place, open the dialog on it, look at the widgets and read the
// file back. Loading an older file changes only what the dialog holds; closing it with reject() or
// choosing another device type writes the values out. An empty or unparseable file is the
// exception, since it is replaced by the defaults as soon as the dialog opens. File contents are
// compared as bytes, so line ends, tabs and the Korean encoding count too.
class CSettingsTest : public CDialogTestCase {
    Q_OBJECT

private slots:
    void OlderFileGainsTheHttpServerSection()
    {
        std::string older = DefaultSettingsText("10.1.2.3");
        WriteFile("Setting.xml", older);
        auto dialog = OpenDialog();
        QCOMPARE(dialog->Edit(IDC_EDIT_ADDRESS)->text(), U("10.1.2.3"));
        QCOMPARE(ReadFile("Setting.xml"), older); // loading writes nothing
        dialog->reject();
        // The file changes only once the dialog is closed. The new section holds m_strAddress,
        // while the sections already there keep 10.1.2.3.
        older.insert(older.find("</Setting>"), DefaultHttpServerSection(m_strAddress));
        QCOMPARE(ReadFile("Setting.xml"), older);
    }

    void HttpServerWithoutLoginGainsLoginAndPassword()
    {
        std::string http = DefaultHttpServerSection("10.0.0.9");
        // Removes both login lines including their indentation and line breaks, which leaves the
        // closing tag of HttpServer directly after the element that stood before LoginID.
        const size_t loginStart = http.find("\t\t<LoginID>");
        const size_t passwordEnd = http.find("</Password>\r\n") + std::string("</Password>\r\n").size();
        http.erase(loginStart, passwordEnd - loginStart);
        std::string text = DefaultSettingsText("10.0.0.9");
        text.insert(text.find("</Setting>"), http);
        WriteFile("Setting.xml", text);

        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Http);
        // The file has no login at this point, so the values shown come from the completion done
        // while loading.
        QCOMPARE(dialog->Edit(IDC_EDIT_LOGIN_ID)->text(), U("admin"));
        QCOMPARE(dialog->Edit(IDC_EDIT_PASSWORD)->text(), U("qovex"));
        dialog->reject();
        // The login goes directly before the section's closing tag.
        text.insert(text.find("</HttpServer>"), "\t<LoginID>admin</LoginID>\r\n\t\t<Password>qovex</Password>\r\n\t");
        // The tab that already indented the closing tag becomes the first of LoginID's two tabs,
        // and the tab at the end of the inserted text indents the closing tag again. The rest of
        // the file has to stay byte for byte the same.
        QCOMPARE(ReadFile("Setting.xml"), text);
    }

    void EmptyLoginShowsAndSavesTheDefaults()
    {
        std::string text = DefaultFileWithHttp("10.0.0.9");
        const std::string login = "<LoginID>admin</LoginID>";
        text.replace(text.find(login), login.size(), "<LoginID></LoginID>");
        const std::string password = "<Password>qovex</Password>";
        // The password holds two spaces rather than nothing: a value of blanks only has to be
        // replaced by the default just like an empty one.
        text.replace(text.find(password), password.size(), "<Password>  </Password>");
        WriteFile("Setting.xml", text);
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Http);
        QCOMPARE(dialog->Edit(IDC_EDIT_LOGIN_ID)->text(), U("admin"));
        QCOMPARE(dialog->Edit(IDC_EDIT_PASSWORD)->text(), U("qovex"));
        dialog->reject();
        const std::string saved = ReadFile("Setting.xml");
        // Closing writes the defaults that were shown, so the blank values do not stay in the
        // file.
        QCOMPARE(ElementIn(saved, "HttpServer", "LoginID"), std::string("admin"));
        QCOMPARE(ElementIn(saved, "HttpServer", "Password"), std::string("qovex"));
    }

    void ResponseCodeSelectsItsEntry_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("saved");
        QTest::newRow("200") << "200" << 0 << "200";
        QTest::newRow("404") << "404" << 1 << "404";
        QTest::newRow("500") << "500" << 2 << "500";
        // A code without an entry falls back to the first one: 302 selects index 0 and is saved as
        // 200. Text without a number does the same, while "404x" is read up to its last digit and
        // selects index 1.
        QTest::newRow("302 unknown") << "302" << 0 << "200";
        QTest::newRow("not a number") << "abc" << 0 << "200";
        QTest::newRow("leading digits") << "404x" << 1 << "404";
    }

    void ResponseCodeSelectsItsEntry()
    {
        QFETCH(QString, stored);
        QFETCH(int, index);
        QFETCH(QString, saved);
        std::string text = DefaultFileWithHttp("10.0.0.9");
        const std::string code = "<ResponseCode>200</ResponseCode>";
        // Relies on the default section holding exactly this element; if the default code changes,
        // find() returns npos and replace() throws.
        text.replace(text.find(code), code.size(), "<ResponseCode>" + stored.toStdString() + "</ResponseCode>");
        WriteFile("Setting.xml", text);
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Http);
        QCOMPARE(dialog->Combo(IDC_COMBO_RESPONSE_CODE)->currentIndex(), index);
        dialog->reject();
        // What is saved comes from the selected entry, not from the stored text, so "404x" turns
        // into "404" although nobody touched the combo box.
        QCOMPARE(ElementIn(ReadFile("Setting.xml"), "HttpServer", "ResponseCode"), saved.toStdString());
    }

    void EventTypeSelectsItsEntry()
    {
        std::string text = DefaultFileWithHttp("10.0.0.9");
        const std::string eventType = "<EventType>1</EventType>";
        text.replace(text.find(eventType), eventType.size(), "<EventType>2</EventType>");
        WriteFile("Setting.xml", text);
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Http);
        // The stored number is the entry's index plus one: 2 in the file selects index 1, and
        // index 0 is saved as 1 below.
        QCOMPARE(dialog->Combo(IDC_COMBO_EVENT_TYPE)->currentIndex(), 1);
        dialog->Combo(IDC_COMBO_EVENT_TYPE)->setCurrentIndex(0);
        // Leaving the HTTP type is what saves here; the dialog is still open when the file is
        // read.
        SelectDeviceType(*dialog, EDeviceType::Idm);
        QCOMPARE(ElementIn(ReadFile("Setting.xml"), "HttpServer", "EventType"), std::string("1"));
    }

    void AudioClipsRoundTrip()
    {
        std::string text = DefaultFileWithHttp("10.0.0.9");
        // The settings file holds Korean text in the ANSI encoding while this source is UTF-8, so
        // the search text has to be converted before it can match.
        const std::string clips = Utf8ToAnsi("<AudioClips>1=화재 대피 안내|3=경고 방송</AudioClips>");
        QVERIFY(text.find(clips) != std::string::npos);
        text.replace(text.find(clips), clips.size(), "<AudioClips>1=A|2=B</AudioClips>");
        WriteFile("Setting.xml", text);
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Http);
        // One clip per line in the editor, with "|" between clips in the file: "1=A|2=B" is shown
        // as two lines.
        QCOMPARE(dialog->MultiLineEdit(IDC_EDIT_AUDIO_CLIPS)->toPlainText(), U("1=A\n2=B"));
        dialog->reject();
        // Opening and closing without an edit gives back the same bytes, so splitting and joining
        // the clips loses nothing.
        QCOMPARE(ReadFile("Setting.xml"), text);

        // Lines typed in the editor are saved joined by "|", Korean text in CP949.
        auto again = OpenDialog();
        SelectDeviceType(*again, EDeviceType::Http);
        // The second line has no "=" and is still saved as typed.
        again->MultiLineEdit(IDC_EDIT_AUDIO_CLIPS)->setPlainText(U("5=문 열림\n7"));
        again->reject();
        QCOMPARE(ElementIn(ReadFile("Setting.xml"), "HttpServer", "AudioClips"), Utf8ToAnsi("5=문 열림|7"));
    }

    void UnparseableFileIsKeptAsBad_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("not XML") << QByteArray("this is not a settings file\r\n\x01\x02");
        const std::string full = DefaultSettingsText("10.0.0.9");
        // Cut short in the middle of the second section, as an interrupted in-place write leaves it.
        const std::string cut = full.substr(0, full.find("<Port>9300"));
        // The length is passed along, so the bytes are taken as they are up to the cut.
        QTest::newRow("cut short") << QByteArray(cut.data(), qsizetype(cut.size()));
        QTest::newRow("end tag missing") << QByteArray("<Setting>\r\n\t<IDM>\r\n\t\t<IP>1.2.3.4</IP>\r\n");
    }

    void UnparseableFileIsKeptAsBad()
    {
        QFETCH(QByteArray, contents);
        const std::string bytes(contents.constData(), size_t(contents.size()));
        WriteFile("Setting.xml", bytes);
        auto dialog = OpenDialog();
        // The damaged contents are kept byte for byte under the new name, including the control
        // characters of the first row.
        QCOMPARE(ReadFile("Setting.xml.bad"), bytes);
        // Unlike an older file that merely lacks a section, a replaced file is written at once,
        // before anything is saved from the dialog.
        QCOMPARE(ReadFile("Setting.xml"), DefaultSettingsText(m_strAddress));
        const std::vector<std::string> messages = LogMessages(*dialog);
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0], std::string("Setting.xml could not be read; kept as Setting.xml.bad.."));
        QCOMPARE(dialog->Edit(IDC_EDIT_PORT)->text(), U("9200"));
        // The new file is complete: every section saves.
        SelectDeviceType(*dialog, EDeviceType::Hitek);
        // For the Hitek type the bell number field is stored as CameraID, which is the element
        // read back below.
        TypeInto(dialog->Edit(IDC_EDIT_BELL_NUMBER), QStringLiteral("030303"));
        dialog->reject();
        QCOMPARE(ElementIn(ReadFile("Setting.xml"), "Hitek", "CameraID"), std::string("030303"));
        // Saving the new file must not touch the copy that was kept.
        QCOMPARE(ReadFile("Setting.xml.bad"), bytes);
    }

    void SecondBadFileKeepsTheFirst()
    {
        // The name Setting.xml.bad is already taken, so the next damaged file gets a number added
        // and the earlier one is not overwritten. The message in the log has to give the name
        // really used.
        WriteFile("Setting.xml.bad", "the first bad file");
        WriteFile("Setting.xml", "the second bad file");
        auto dialog = OpenDialog();
        QCOMPARE(ReadFile("Setting.xml.bad"), std::string("the first bad file"));
        QCOMPARE(ReadFile("Setting.xml.bad.1"), std::string("the second bad file"));
        QCOMPARE(ReadFile("Setting.xml"), DefaultSettingsText(m_strAddress));
        QCOMPARE(LogMessages(*dialog),
                 std::vector<std::string>{"Setting.xml could not be read; kept as Setting.xml.bad.1.."});
    }

    void EmptyFileIsReplacedWithoutNotice()
    {
        // An empty file has no contents worth keeping, so it is handled like a missing one:
        // defaults are written, no copy is made and the log stays empty.
        WriteFile("Setting.xml", "");
        auto dialog = OpenDialog();
        QCOMPARE(ReadFile("Setting.xml"), DefaultSettingsText(m_strAddress));
        QVERIFY(!QFile::exists(QStringLiteral("Setting.xml.bad")));
        QCOMPARE(dialog->LogPanel()->Count(), 0);
    }
};

QTEST_MAIN(CSettingsTest)
#include "settings_test.moc"
