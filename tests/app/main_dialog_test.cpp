// Drives the real main window on the offscreen platform, each case in an empty temporary folder
// that becomes the working directory (where Setting.xml lives).
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "app/about_dialog.h"
#include "app/control_table.h"
#include "app/dialog_units.h"
#include "app/log_model.h"
#include "app/log_panel.h"
#include "app/main_dialog.h"
#include "app/settings_file.h"
#include "app/text_convert.h"
#include "app/window_handle.h"
#include "config/default_settings.h"
#include "config/encoding.h"
#include "emulators/log_target.h"
#include "emulators/newsol_server.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "http/http_server.h"
#include <poll.h>
#include <sys/socket.h>

namespace {

// How long a loopback client may take to connect.
constexpr int kClientConnectMs = 2000;
// How long the audio-clip server may take to answer.
constexpr int kReplyTimeoutMs = 3000;

// Ids of the controls that belong to the HTTP server form. The cases walk the whole list and
// expect all of them hidden for IDM and all of them shown for the HTTP server type, so a control
// added to that form needs its id here to be covered.
const int kHttpGroup[] = {1034, 1035, 1036, 1037, 1038, 1039, 1040, 1041, 1042, 1043, 1044, 1055, 1056,
                          1057, 1058, 1045, 1046, 1047, 1048, 1049, 1050, 1051, 1052, 1053, 1054};

// Reads in binary so that line ends and CP949 bytes compare exactly as stored. A file that cannot
// be opened yields an empty string, the same as an empty file, so a comparison with expected text
// fails instead of throwing.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Replaces the whole file, with no newline translation. The stream closes on return, so the bytes
// are in place before a dialog opened next reads them.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The default file with the HttpServer section inserted before its closing tag.
std::string DefaultFileWithHttp(const std::string& address)
{
    std::string text = DefaultSettingsText(address);
    // The closing tag has to be present: with no match, find gives npos and insert throws
    // out_of_range.
    text.insert(text.find("</Setting>"), DefaultHttpServerSection(address));
    return text;
}

// The value of one element in the file text, or "<missing>".
std::string ElementIn(const std::string& text, const std::string& section, const std::string& element)
{
    // The search starts at the section because element names repeat across sections; CameraID, for
    // instance, occurs in IDM, ITG and Hitek.
    const size_t sectionStart = text.find("<" + section + ">");
    if (sectionStart == std::string::npos)
        return "<missing>";
    const size_t start = text.find("<" + element + ">", sectionStart);
    const size_t end = text.find("</" + element + ">", sectionStart);
    // The section's end bounds the search. Without it, an element absent here but present in a
    // later section would return that section's value as if it were this one's.
    const size_t sectionEnd = text.find("</" + section + ">", sectionStart);
    if (start == std::string::npos || end == std::string::npos || end > sectionEnd)
        return "<missing>";
    // The 2 counts the angle brackets of the opening tag: for "Port" the value starts 4 + 2 = 6
    // characters after the tag does.
    const size_t valueStart = start + element.size() + 2;
    return text.substr(valueStart, end - valueStart);
}

// Wraps literals that hold UTF-8 text, Korean in particular, so they can be compared with the
// QString values the widgets return.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Chooses a device type as the user would (the list's selection-change notification).
void SelectDeviceType(CKestruneDlg& dialog, int deviceType)
{
    // The lookup goes by the entry's stored value, not its position, so the order of the list does
    // not matter here. A failed QVERIFY returns from this helper alone; the calling case carries
    // on with the old type still selected.
    QComboBox* combo = dialog.Combo(IDC_COMBO_DEVICE_TYPE);
    const int index = combo->findData(deviceType);
    QVERIFY(index >= 0);
    combo->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, so the signal is sent by hand. It also goes out
    // when the index is unchanged, which is what lets a case pick the current type again.
    emit combo->activated(index);
}

// Replaces a single-line field's text as typed.
void TypeInto(QLineEdit* edit, const QString& text)
{
    // Real key events pass through the field's validator, which setText would bypass. With
    // everything selected, the first key replaces the old text; an empty text would send no key
    // and leave the field as it was.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Sends one GET with "Connection: close" and returns the reply as far as it came.
std::string HttpGet(uint16_t port, const std::string& target)
{
    // The result is an empty string when the connection cannot be made or the request is not sent
    // in full. Callers compare the first 12 characters, so an empty reply shows up as a failed
    // comparison.
    int hSocket = TcpConnect("127.0.0.1", port);
    if (hSocket == -1)
        return std::string();
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string reply;
    if (TcpSendAll(hSocket, request.data(), int(request.size()), kClientConnectMs) == int(request.size())) {
        char buffer[4096];
        // The wait limit applies to each chunk, not to the whole reply. The loop normally ends
        // when the server closes the connection, which the request asks for; a timeout or an error
        // ends it with whatever has arrived so far.
        while (PollOne(hSocket, POLLIN, kReplyTimeoutMs) > 0) {
            const ssize_t received = ::recv(hSocket, buffer, sizeof buffer, 0);
            if (received <= 0)
                break;
            reply.append(buffer, size_t(received));
        }
    }
    CloseSocket(hSocket);
    return reply;
}

// Returns the panel's lines without their time stamp, which differs from run to run. The "HH:MM:SS
// " prefix is 8 characters plus a space, hence 9; a shorter line is kept whole.
std::vector<std::string> LogMessages(CKestruneDlg& dialog)
{
    std::vector<std::string> messages;
    for (int row = 0; row < dialog.LogPanel()->Count(); ++row) {
        const std::string line = dialog.LogPanel()->LineAt(row);
        messages.push_back(line.size() >= 9 ? line.substr(9) : line);
    }
    return messages;
}

// Matches the end of a message, so a case need not know the text in front of it. The length check
// comes first because the unsigned subtraction would wrap around for a message shorter than the
// ending.
bool HasMessageEnding(CKestruneDlg& dialog, const std::string& ending)
{
    for (const std::string& message : LogMessages(dialog))
        if (message.size() >= ending.size() && message.compare(message.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    return false;
}

} // namespace

// Qt Test runs the private slots as cases, calling init before and cleanup after each one, and
// again for each data row. A slot whose name ends in _data is not a case itself; it supplies the
// rows for the slot it is named after.
class CMainDialogTest : public QObject {
    Q_OBJECT

private:
    // Owns the case's working folder; destroying it deletes the folder and the settings files in
    // it.
    std::unique_ptr<QTemporaryDir> m_pFolder;
    QString m_strOldFolder;
    // The address that default settings carry in this run, fetched once per case so that the
    // expected file text is built from the same value throughout.
    std::string m_strAddress;

    // Setting.xml has to be prepared before this call, since the cases find its values in the
    // fields straight afterwards. The dialog is shown because isVisible is false for children of a
    // hidden window, and show, unlike exec, returns at once so the case can drive it.
    std::unique_ptr<CKestruneDlg> OpenDialog()
    {
        auto dialog = std::make_unique<CKestruneDlg>();
        dialog->show();
        return dialog;
    }

    void SaveScreenshot(QWidget& widget, const char* name)
    {
        // Does nothing unless the variable is set. The folder should be an absolute path: a
        // relative one resolves against the case's temporary folder and disappears with it.
        const QByteArray folder = qgetenv("KESTRUNE_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            widget.grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name));
    }

private slots:
    // When a check fails here, Qt Test skips the case, so no case runs in the wrong folder and
    // touches files there.
    void init()
    {
        m_pFolder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_pFolder->isValid());
        // Has to be read before the switch, or cleanup would return to the temporary folder.
        m_strOldFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_pFolder->path()));
        m_strAddress = DefaultSettingsAddress();
    }

    // Runs after failed cases too. The dialogs are locals of the case, so they are already gone
    // when the folder is removed.
    void cleanup()
    {
        // The process leaves the folder before it is deleted, because some platforms cannot remove
        // a current directory.
        QDir::setCurrent(m_strOldFolder);
        m_pFolder.reset();
    }

    // With no file in the folder, opening the dialog alone has to write one, and the form has to
    // show the first type's values from it.
    void FirstRunCreatesDefaultFileAndShowsIdm()
    {
        auto dialog = OpenDialog();
        SaveScreenshot(*dialog, "idm.png");
        QCOMPARE(ReadFile("Setting.xml"), DefaultSettingsText(m_strAddress));
        struct stat info {};
        QCOMPARE(::stat("Setting.xml", &info), 0);
        // The mask drops the file type bits that st_mode also carries. What remains, 0600, is read
        // and write for the owner and nothing for anyone else.
        QCOMPARE(info.st_mode & 0777, 0600u);

        QCOMPARE(dialog->windowTitle(), U("Kestrune"));
        QCOMPARE(dialog->DeviceType(), 1);
        QCOMPARE(dialog->Edit(IDC_EDIT_ADDRESS)->text(), FromAnsi(m_strAddress));
        QCOMPARE(dialog->Edit(IDC_EDIT_PORT)->text(), U("9200"));
        QCOMPARE(dialog->Edit(IDC_EDIT_CAMERA)->text(), U("1"));
        QVERIFY(dialog->Edit(IDC_EDIT_CAMERA)->isVisible());
        QVERIFY(!dialog->Edit(IDC_EDIT_BELL_NUMBER)->isVisible());
        // The two edits share one place and only one of them is visible for a given type.
        // Differing rectangles would make the field jump when the type changes.
        QCOMPARE(dialog->Edit(IDC_EDIT_BELL_NUMBER)->geometry(), dialog->Edit(IDC_EDIT_CAMERA)->geometry());
        QVERIFY(!dialog->Button(IDC_BTN_START)->isVisible());
        QVERIFY(dialog->GetDlgItem(IDC_GROUP_EXTRA)->isVisible());
        for (int id : kHttpGroup)
            QVERIFY2(!dialog->GetDlgItem(id)->isVisible(), qPrintable(QString::number(id)));
        QCOMPARE(dialog->Label(IDC_STATIC_CAMERA)->text(), U("카메라 아이디 : "));

        // Closing adds the HttpServer section with its defaults.
        QTest::mouseClick(dialog->Button(IDCANCEL_EXIT), Qt::LeftButton);
        // The Exit button reports Rejected, yet the form is still saved: here the result code does
        // not tell whether anything was written.
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(ReadFile("Setting.xml"), DefaultFileWithHttp(m_strAddress));
    }

    // The stored values matter as much as the texts: the device type is chosen through them, and
    // the response code written to the file matches them. Each list also has to start on its first
    // entry.
    void ListsCarryTheirItemValues()
    {
        auto dialog = OpenDialog();
        struct SCase {
            int nId;
            std::vector<std::pair<const char*, int>> entries;
        };
        const SCase cases[] = {
            {IDC_COMBO_DEVICE_TYPE,
             {{"IDM", 1}, {"ITG", 2}, {"NEWSOL-COM", 3}, {"TWO-WINS COM", 4}, {"NEWKOREA", 5}, {"HITEK VISION", 6},
              {"HTTP Server", 7}}},
            {IDC_COMBO_EVENT_TYPE, {{"1 비상벨", 1}, {"2 이상음원", 2}}},
            {IDC_COMBO_RESPONSE_CODE, {{"200 OK", 200}, {"404 Not Found", 404}, {"500 Internal Server Error", 500}}},
        };
        for (const SCase& testCase : cases) {
            QComboBox* combo = dialog->Combo(testCase.nId);
            QVERIFY(combo != nullptr);
            QCOMPARE(combo->count(), int(testCase.entries.size()));
            QCOMPARE(combo->currentIndex(), 0);
            for (int i = 0; i < combo->count(); ++i) {
                QCOMPARE(combo->itemText(i), U(testCase.entries[size_t(i)].first));
                QCOMPARE(combo->itemData(i).toInt(), testCase.entries[size_t(i)].second);
            }
        }
    }

    void ControlsFollowTheTemplate()
    {
        auto dialog = OpenDialog();
        SDialogTemplate main;
        QVERIFY(LoadDialogTemplate(kMainTemplateId, main));
        QCOMPARE(main.cx, 575);
        QCOMPARE(main.cy, 370);
        QCOMPARE(int(main.controls.size()), 42);
        // The template is in dialog units, which depend on the font, so the expected pixels are
        // computed from the dialog's own font instead of being fixed numbers.
        const CDialogUnits units(dialog->font());
        QCOMPARE(dialog->size(), QSize(units.X(575), units.Y(370)));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        for (const SControlSpec& spec : main.controls) {
            QWidget* widget = dialog->GetDlgItem(spec.nId);
            QVERIFY2(widget != nullptr, qPrintable(QString::number(spec.nId)));
            if (spec.nId == IDC_EDIT_BELL_NUMBER || spec.strKind == QLatin1String("combo")
                || spec.nId == IDC_LIST_LOG)
                continue; // moved at start-up, or sized by their closed field
            QCOMPARE(widget->geometry(), units.Rect(spec.x, spec.y, spec.cx, spec.cy));
        }
        // The log list is skipped in the loop above and checked here against its start-up
        // rectangle, again in dialog units.
        QCOMPARE(dialog->GetDlgItem(IDC_LIST_LOG)->geometry(), units.Rect(7, 116, 561, 229));
        QCOMPARE(dialog->Edit(IDC_EDIT_PASSWORD)->echoMode(), QLineEdit::Password);
        // These fields accept digits only. Typing "1a2-3" leaves "123", because a refused key
        // changes nothing and the keys after it still count.
        for (int id : {IDC_EDIT_PORT, IDC_EDIT_CAMERA, IDC_EDIT_PRESET, IDC_EDIT_LISTEN_PORT}) {
            QLineEdit* edit = dialog->Edit(id);
            edit->clear();
            QTest::keyClicks(edit, QStringLiteral("1a2-3"));
            QCOMPARE(edit->text(), QStringLiteral("123"));
        }
        // The bell number is free text (its leading zeros matter).
        QVERIFY(dialog->Edit(IDC_EDIT_BELL_NUMBER)->validator() == nullptr);
        QVERIFY(dialog->Edit(IDC_EDIT_ADDRESS)->validator() == nullptr);
        QCOMPARE(LoadTableString(kAboutMenuStringId), U("Kestrune 정보(&A)..."));
        QVERIFY(!dialog->windowIcon().isNull());
    }

    void AboutBoxShowsVersionAndCloses()
    {
        auto dialog = OpenDialog();
        QString caption;
        QStringList texts;
        // Has to be queued before the box is opened: OnSysCommand does not return until the box is
        // closed, and the timer fires inside the box's own event loop. The results go into locals
        // that are compared after it returns.
        QTimer::singleShot(0, [&] {
            auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            if (about == nullptr)
                return;
            caption = about->windowTitle();
            for (QLabel* label : about->findChildren<QLabel*>())
                texts << label->text();
            // Clicking the confirm button ends the modal loop, so this also shows that the button
            // closes the box.
            for (QPushButton* button : about->findChildren<QPushButton*>())
                if (button->text() == U("확인"))
                    QTest::mouseClick(button, Qt::LeftButton);
        });
        dialog->OnSysCommand(IDM_ABOUTBOX);
        QCOMPARE(caption, U("Kestrune 정보"));
        QVERIFY(texts.contains(U("Kestrune, 버전 1.0")));
    }

    void ContextMenuOffersTheAboutBox()
    {
        auto dialog = OpenDialog();
        QStringList menuTexts;
        QString aboutCaption;
        // A repeating timer is used because two windows come up one after the other, first the
        // menu and then the about box, and both block the code that opened them. One tick handles
        // the menu and a later one the box.
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); menu != nullptr) {
                for (QAction* action : menu->actions())
                    menuTexts << action->text();
                QTest::keyClick(menu, Qt::Key_A); // the entry's mnemonic
                return;
            }
            if (auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget()); about != nullptr) {
                aboutCaption = about->windowTitle();
                about->accept();
            }
        });
        poll.start();
        const QPoint inside = dialog->GetDlgItem(IDC_GROUP_BASIC)->geometry().center();
        // The event carries the same point twice, in the dialog's coordinates and on the screen,
        // as a real right click does.
        QContextMenuEvent event(QContextMenuEvent::Mouse, inside, dialog->mapToGlobal(inside));
        // sendEvent is synchronous: it comes back once the menu and the about box are both closed
        // by the timer, so the collected texts are complete and the timer can be stopped.
        QApplication::sendEvent(dialog.get(), &event);
        poll.stop();
        QCOMPARE(menuTexts, QStringList{U("Kestrune 정보(&A)...")});
        QCOMPARE(aboutCaption, U("Kestrune 정보"));
        QVERIFY(dialog->isVisible());
    }

    void SwitchingIdmToHitekAndBackKeepsEachValue()
    {
        auto dialog = OpenDialog();
        // The new value is only typed, never saved explicitly. Leaving the type is what has to
        // store it.
        TypeInto(dialog->Edit(IDC_EDIT_CAMERA), QStringLiteral("5555"));
        SelectDeviceType(*dialog, eDeviceHitek);
        QCOMPARE(dialog->DeviceType(), 6);
        // Read while the dialog is still open, so the write has to come from the switch and not
        // from closing.
        QCOMPARE(ElementIn(ReadFile("Setting.xml"), "IDM", "CameraID"), std::string("5555"));
        QCOMPARE(dialog->Label(IDC_STATIC_CAMERA)->text(), U("비상벨 번호 : "));
        QVERIFY(dialog->Edit(IDC_EDIT_BELL_NUMBER)->isVisible());
        QVERIFY(dialog->Edit(IDC_EDIT_BELL_NUMBER)->isEnabled());
        QVERIFY(!dialog->Edit(IDC_EDIT_CAMERA)->isVisible());
        QCOMPARE(dialog->Edit(IDC_EDIT_BELL_NUMBER)->text(), U("010101"));
        QCOMPARE(dialog->Edit(IDC_EDIT_PORT)->text(), U("9010"));

        TypeInto(dialog->Edit(IDC_EDIT_BELL_NUMBER), QStringLiteral("020202"));
        SelectDeviceType(*dialog, eDeviceIdm);
        QCOMPARE(dialog->Label(IDC_STATIC_CAMERA)->text(), U("카메라 아이디 : "));
        QCOMPARE(dialog->Edit(IDC_EDIT_CAMERA)->text(), U("5555"));
        QCOMPARE(dialog->Edit(IDC_EDIT_PORT)->text(), U("9200"));
        QVERIFY(dialog->Edit(IDC_EDIT_CAMERA)->isVisible());
        QVERIFY(!dialog->Edit(IDC_EDIT_BELL_NUMBER)->isVisible());
        const std::string file = ReadFile("Setting.xml");
        QCOMPARE(ElementIn(file, "Hitek", "CameraID"), std::string("020202"));
        // The ITG section still holds its default, so neither switch wrote the typed values into
        // the section of a type that was not on the form.
        QCOMPARE(ElementIn(file, "ITG", "CameraID"), std::string("1"));
    }

    void SelectingTheSameTypeDoesNothing()
    {
        auto dialog = OpenDialog();
        const std::string before = ReadFile("Setting.xml");
        // The typed port is the probe: reloading the section would bring back 9200, and saving it
        // would change the file.
        TypeInto(dialog->Edit(IDC_EDIT_PORT), QStringLiteral("1234"));
        SelectDeviceType(*dialog, eDeviceIdm);
        QCOMPARE(dialog->Edit(IDC_EDIT_PORT)->text(), U("1234"));
        QCOMPARE(ReadFile("Setting.xml"), before);
    }

    void NewSolShowsItsServerButtons()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, eDeviceNewSol);
        QVERIFY(dialog->Button(IDC_BTN_START)->isVisible());
        QVERIFY(dialog->Button(IDC_BTN_STOP)->isVisible());
        QVERIFY(dialog->Button(IDC_BTN_START)->isEnabled());
        // For this type the address field is disabled while the port stays editable. Switching to
        // ITG below has to enable the address again, so the disabled state must not carry over to
        // other types.
        QVERIFY(!dialog->Edit(IDC_EDIT_ADDRESS)->isEnabled());
        QVERIFY(dialog->Edit(IDC_EDIT_PORT)->isEnabled());
        QCOMPARE(dialog->Edit(IDC_EDIT_PORT)->text(), U("33000"));
        SelectDeviceType(*dialog, eDeviceItg);
        QVERIFY(!dialog->Button(IDC_BTN_START)->isVisible());
        QVERIFY(dialog->Edit(IDC_EDIT_ADDRESS)->isEnabled());
        QCOMPARE(dialog->Edit(IDC_EDIT_PORT)->text(), U("9300"));
    }

    void SwitchingToHttpServerLaysOutItsGroup()
    {
        auto dialog = OpenDialog();
        // Taken before the switch: the list's usual rectangle, which the HTTP layout is measured
        // against and which has to be restored afterwards.
        const QRect templateRect = dialog->TemplateLogListRect();
        SelectDeviceType(*dialog, eDeviceHttp);
        SaveScreenshot(*dialog, "http.png");
        QCOMPARE(dialog->Label(IDC_STATIC_ADDRESS)->text(), U("VMS 주소 : "));
        QCOMPARE(dialog->Label(IDC_STATIC_PORT)->text(), U("VMS 포트 : "));
        QCOMPARE(dialog->Label(IDC_STATIC_CAMERA)->text(), U("장치 ID : "));
        for (int id : kHttpGroup)
            QVERIFY2(dialog->GetDlgItem(id)->isVisible(), qPrintable(QString::number(id)));
        QVERIFY(!dialog->GetDlgItem(IDC_GROUP_EXTRA)->isVisible());
        QVERIFY(dialog->Edit(IDC_EDIT_CAMERA)->isVisible());
        QVERIFY(!dialog->Edit(IDC_EDIT_BELL_NUMBER)->isVisible());

        const QRect group = dialog->GetDlgItem(IDC_GROUP_AUDIO_SERVER)->geometry();
        const QRect list = dialog->GetDlgItem(IDC_LIST_LOG)->geometry();
        // QRect::bottom() is the last row inside the rectangle, so the row below the group is y +
        // height. A group at 100 with height 50 has bottom() 149, and the list then starts at 150
        // + 6 = 156.
        QCOMPARE(list.top(), group.y() + group.height() + 6);
        QCOMPARE(list.left(), templateRect.left());
        QCOMPARE(list.width(), templateRect.width());
        // Only the top edge moves. The list gives up height to make room for the group, while its
        // lower edge stays where it was.
        QCOMPARE(list.bottom(), templateRect.bottom());

        // The section does not exist in a first-run file; the upgrade shows its defaults.
        QCOMPARE(dialog->Edit(IDC_EDIT_PORT)->text(), U("80"));
        QCOMPARE(dialog->Edit(IDC_EDIT_CAMERA)->text(), U("1"));
        QCOMPARE(dialog->Edit(IDC_EDIT_TERMINAL_KEY)->text(), U("0012"));
        QCOMPARE(dialog->Edit(IDC_EDIT_TERMINAL_NAME)->text(), U("테스트 비상벨"));
        QCOMPARE(dialog->Edit(IDC_EDIT_DESCRIPTION)->text(), U("비상버튼 눌림"));
        QCOMPARE(dialog->Edit(IDC_EDIT_LOGIN_ID)->text(), U("admin"));
        QCOMPARE(dialog->Edit(IDC_EDIT_PASSWORD)->text(), U("qovex"));
        QCOMPARE(dialog->Edit(IDC_EDIT_LISTEN_PORT)->text(), U("8080"));
        QCOMPARE(dialog->Combo(IDC_COMBO_RESPONSE_CODE)->currentIndex(), 0);
        // The editor shows one clip per line; in the file the same clips are joined by "|".
        QCOMPARE(dialog->MultiLineEdit(IDC_EDIT_AUDIO_CLIPS)->toPlainText(), U("1=화재 대피 안내\n3=경고 방송"));

        SelectDeviceType(*dialog, eDeviceIdm);
        QCOMPARE(dialog->GetDlgItem(IDC_LIST_LOG)->geometry(), templateRect);
        QCOMPARE(dialog->Label(IDC_STATIC_ADDRESS)->text(), U("서버주소 : "));
        for (int id : kHttpGroup)
            QVERIFY2(!dialog->GetDlgItem(id)->isVisible(), qPrintable(QString::number(id)));
        QVERIFY(dialog->GetDlgItem(IDC_GROUP_EXTRA)->isVisible());
        // Leaving the type without editing writes the section, and it has to match the default
        // text byte for byte, so nothing shown on the form may change in the save.
        QCOMPARE(ReadFile("Setting.xml"), DefaultFileWithHttp(m_strAddress));
    }

    void OlderFileGainsTheHttpServerSection()
    {
        std::string older = DefaultSettingsText("10.1.2.3");
        WriteFile("Setting.xml", older);
        auto dialog = OpenDialog();
        QCOMPARE(dialog->Edit(IDC_EDIT_ADDRESS)->text(), U("10.1.2.3"));
        QCOMPARE(ReadFile("Setting.xml"), older); // loading writes nothing
        dialog->reject();
        older.insert(older.find("</Setting>"), DefaultHttpServerSection(m_strAddress));
        QCOMPARE(ReadFile("Setting.xml"), older);
    }

    void HttpServerWithoutLoginGainsLoginAndPassword()
    {
        std::string http = DefaultHttpServerSection("10.0.0.9");
        // Cuts both login lines whole, from the tabs before LoginID to the line end after
        // Password, so that no blank line stays behind and the rest of the section is untouched.
        const size_t loginStart = http.find("\t\t<LoginID>");
        const size_t passwordEnd = http.find("</Password>\r\n") + std::string("</Password>\r\n").size();
        http.erase(loginStart, passwordEnd - loginStart);
        std::string text = DefaultSettingsText("10.0.0.9");
        text.insert(text.find("</Setting>"), http);
        WriteFile("Setting.xml", text);

        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, eDeviceHttp);
        QCOMPARE(dialog->Edit(IDC_EDIT_LOGIN_ID)->text(), U("admin"));
        QCOMPARE(dialog->Edit(IDC_EDIT_PASSWORD)->text(), U("qovex"));
        dialog->reject();
        // The login goes directly before the section's closing tag.
        text.insert(text.find("</HttpServer>"), "\t<LoginID>admin</LoginID>\r\n\t\t<Password>qovex</Password>\r\n\t");
        // The inserted text counts on the tab that already stands before the closing tag: its own
        // first tab makes that two for LoginID, and its last one indents the closing tag again.
        // The comparison is exact, so the upgrade has to keep the file's indentation and CRLF line
        // ends.
        QCOMPARE(ReadFile("Setting.xml"), text);
    }

    void EmptyLoginShowsAndSavesTheDefaults()
    {
        std::string text = DefaultFileWithHttp("10.0.0.9");
        const std::string login = "<LoginID>admin</LoginID>";
        text.replace(text.find(login), login.size(), "<LoginID></LoginID>");
        const std::string password = "<Password>qovex</Password>";
        // The login is left empty and the password holds two spaces, so both an empty and a blank
        // value have to count as absent.
        text.replace(text.find(password), password.size(), "<Password>  </Password>");
        WriteFile("Setting.xml", text);
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, eDeviceHttp);
        QCOMPARE(dialog->Edit(IDC_EDIT_LOGIN_ID)->text(), U("admin"));
        QCOMPARE(dialog->Edit(IDC_EDIT_PASSWORD)->text(), U("qovex"));
        // Closing without edits is enough to replace the blank values in the file, because the
        // save takes what the form shows.
        dialog->reject();
        const std::string saved = ReadFile("Setting.xml");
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
        // A code that is not in the list selects the first entry, and the save writes that entry's
        // value, so 302 turns into 200 in the file. Text without a number ends the same way, while
        // "404x" is read up to its last leading digit and becomes 404.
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
        // The whole element is replaced, not just the number, so another 200 elsewhere in the file
        // cannot be hit by mistake.
        text.replace(text.find(code), code.size(), "<ResponseCode>" + stored.toStdString() + "</ResponseCode>");
        WriteFile("Setting.xml", text);
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, eDeviceHttp);
        QCOMPARE(dialog->Combo(IDC_COMBO_RESPONSE_CODE)->currentIndex(), index);
        dialog->reject();
        QCOMPARE(ElementIn(ReadFile("Setting.xml"), "HttpServer", "ResponseCode"), saved.toStdString());
    }

    void EventTypeSelectsItsEntry()
    {
        std::string text = DefaultFileWithHttp("10.0.0.9");
        const std::string eventType = "<EventType>1</EventType>";
        text.replace(text.find(eventType), eventType.size(), "<EventType>2</EventType>");
        WriteFile("Setting.xml", text);
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, eDeviceHttp);
        QCOMPARE(dialog->Combo(IDC_COMBO_EVENT_TYPE)->currentIndex(), 1);
        // No activated signal follows this time. The save on the type switch has to read the
        // list's current entry itself and not depend on a notification.
        dialog->Combo(IDC_COMBO_EVENT_TYPE)->setCurrentIndex(0);
        SelectDeviceType(*dialog, eDeviceIdm);
        QCOMPARE(ElementIn(ReadFile("Setting.xml"), "HttpServer", "EventType"), std::string("1"));
    }

    void AudioClipsRoundTrip()
    {
        std::string text = DefaultFileWithHttp("10.0.0.9");
        // The file text is in CP949 while this source is UTF-8, so the pattern is converted first;
        // the raw literal would not be found.
        const std::string clips = Utf8ToAnsi("<AudioClips>1=화재 대피 안내|3=경고 방송</AudioClips>");
        // Stops the case here if the default clips ever change; otherwise replace would get npos
        // and throw.
        QVERIFY(text.find(clips) != std::string::npos);
        text.replace(text.find(clips), clips.size(), "<AudioClips>1=A|2=B</AudioClips>");
        WriteFile("Setting.xml", text);
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, eDeviceHttp);
        QCOMPARE(dialog->MultiLineEdit(IDC_EDIT_AUDIO_CLIPS)->toPlainText(), U("1=A\n2=B"));
        dialog->reject();
        // Splitting the clips into lines and joining them again has to give back the same bytes.
        QCOMPARE(ReadFile("Setting.xml"), text);

        // Lines typed in the editor are saved joined by "|", Korean text in CP949.
        auto again = OpenDialog();
        SelectDeviceType(*again, eDeviceHttp);
        // The second line has no "=". The save keeps it as typed and does not drop or complete it.
        again->MultiLineEdit(IDC_EDIT_AUDIO_CLIPS)->setPlainText(U("5=문 열림\n7"));
        again->reject();
        QCOMPARE(ElementIn(ReadFile("Setting.xml"), "HttpServer", "AudioClips"), Utf8ToAnsi("5=문 열림|7"));
    }

    void EnterInAFieldClosesAndSaves_data()
    {
        QTest::addColumn<int>("focusId");
        // The rows cover two edits, a drop-down list and the log list, because each kind of widget
        // treats the Return key differently and could swallow it before the dialog sees it.
        QTest::newRow("address field") << int(IDC_EDIT_ADDRESS);
        QTest::newRow("port field") << int(IDC_EDIT_PORT);
        QTest::newRow("device-type list") << int(IDC_COMBO_DEVICE_TYPE);
        QTest::newRow("log list") << int(IDC_LIST_LOG);
    }

    void EnterInAFieldClosesAndSaves()
    {
        QFETCH(int, focusId);
        auto dialog = OpenDialog();
        TypeInto(dialog->Edit(IDC_EDIT_ADDRESS), QStringLiteral("10.9.8.7"));
        QWidget* target = dialog->GetDlgItem(focusId);
        // Typing the address moved the focus there, so the row's own control is focused
        // afterwards.
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        // Return closes with Accepted, whereas Esc, the close box and Exit give Rejected. All of
        // them save the form.
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(ElementIn(ReadFile("Setting.xml"), "IDM", "IP"), std::string("10.9.8.7"));
    }

    void EnterOnAButtonPressesIt()
    {
        auto dialog = OpenDialog();
        dialog->LogMessage("a line");
        // A focused button takes Return for itself: the log is cleared and the window stays open,
        // unlike Return in a field.
        QPushButton* clear = dialog->Button(IDC_BTN_CLEAR);
        clear->setFocus();
        QTest::keyClick(clear, Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->LogPanel()->Count(), 0);
    }

    void EscAndTheCloseBoxCloseAndSave_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("Esc") << 0;
        QTest::newRow("close box") << 1;
    }

    void EscAndTheCloseBoxCloseAndSave()
    {
        QFETCH(int, how);
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, eDeviceNewkorea);
        TypeInto(dialog->Edit(IDC_EDIT_CAMERA), QStringLiteral("42"));
        // The two rows take different routes out, a key press in a field and close() on the
        // window, and have to end with the same result and the same save.
        if (how == 0)
            QTest::keyClick(dialog->Edit(IDC_EDIT_CAMERA), Qt::Key_Escape);
        else
            dialog->close();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(ElementIn(ReadFile("Setting.xml"), "Newkorea", "CameraID"), std::string("42"));
    }

    void EnterInTheClipListStartsANewLine()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, eDeviceHttp);
        QPlainTextEdit* clips = dialog->MultiLineEdit(IDC_EDIT_AUDIO_CLIPS);
        clips->setFocus();
        // The cursor goes to the end so that the new line is the last character, whatever clips
        // are loaded.
        clips->moveCursor(QTextCursor::End);
        QTest::keyClick(clips, Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QVERIFY(clips->toPlainText().endsWith(QLatin1Char('\n')));
    }

    void UnparseableFileIsKeptAsBad_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // The two control bytes check that the backup copies raw bytes, not text. There is no zero
        // byte among them, so the length taken from the literal is complete.
        QTest::newRow("not XML") << QByteArray("this is not a settings file\r\n\x01\x02");
        const std::string full = DefaultSettingsText("10.0.0.9");
        // Cut short in the middle of the second section, as an interrupted in-place write leaves it.
        const std::string cut = full.substr(0, full.find("<Port>9300"));
        QTest::newRow("cut short") << QByteArray(cut.data(), qsizetype(cut.size()));
        // Well-formed up to the point where it stops, with neither the IDM nor the Setting element
        // closed. The values read so far must not be used: the form has to show defaults, not
        // 1.2.3.4.
        QTest::newRow("end tag missing") << QByteArray("<Setting>\r\n\t<IDM>\r\n\t\t<IP>1.2.3.4</IP>\r\n");
    }

    void UnparseableFileIsKeptAsBad()
    {
        QFETCH(QByteArray, contents);
        const std::string bytes(contents.constData(), size_t(contents.size()));
        WriteFile("Setting.xml", bytes);
        auto dialog = OpenDialog();
        QCOMPARE(ReadFile("Setting.xml.bad"), bytes);
        QCOMPARE(ReadFile("Setting.xml"), DefaultSettingsText(m_strAddress));
        const std::vector<std::string> messages = LogMessages(*dialog);
        // Exactly one line: the user is told once, and creating the new file adds no message of
        // its own.
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0], std::string("Setting.xml could not be read; kept as Setting.xml.bad.."));
        QCOMPARE(dialog->Edit(IDC_EDIT_PORT)->text(), U("9200"));
        // The new file is complete: every section saves.
        SelectDeviceType(*dialog, eDeviceHitek);
        TypeInto(dialog->Edit(IDC_EDIT_BELL_NUMBER), QStringLiteral("030303"));
        dialog->reject();
        QCOMPARE(ElementIn(ReadFile("Setting.xml"), "Hitek", "CameraID"), std::string("030303"));
        // Saving afterwards writes Setting.xml only and leaves the kept copy as it was.
        QCOMPARE(ReadFile("Setting.xml.bad"), bytes);
    }

    // An empty file holds nothing worth keeping, so it is treated like a missing one: defaults are
    // written, with no .bad copy and no log line.
    void EmptyFileIsReplacedWithoutNotice()
    {
        WriteFile("Setting.xml", "");
        auto dialog = OpenDialog();
        QCOMPARE(ReadFile("Setting.xml"), DefaultSettingsText(m_strAddress));
        QVERIFY(!QFile::exists(QStringLiteral("Setting.xml.bad")));
        QCOMPARE(dialog->LogPanel()->Count(), 0);
    }

    void ClosingStopsARunningNewSolServerFirst()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, eDeviceNewSol);
        TypeInto(dialog->Edit(IDC_EDIT_PORT), QStringLiteral("0")); // the system picks a port
        QTest::mouseClick(dialog->Button(IDC_BTN_START), Qt::LeftButton);
        QVERIFY(dialog->NewSolServer() != nullptr);
        QVERIFY(!dialog->Button(IDC_BTN_START)->isEnabled());
        // The server starts listening on a thread of its own, so the port is 0 until that has
        // happened. QTRY_VERIFY keeps the event loop running while it waits.
        QTRY_VERIFY(dialog->NewSolServer()->ListenPort() != 0);

        // The client stays connected until after the dialog is destroyed, so the stop has to end a
        // worker whose peer has not hung up.
        int client = TcpConnect("127.0.0.1", dialog->NewSolServer()->ListenPort());
        QVERIFY(client != -1);
        QVERIFY(WaitConnected(client, kClientConnectMs));
        // The connection can be complete on the client's side before the server has accepted it,
        // hence the wait for the worker to be counted.
        QTRY_COMPARE(dialog->NewSolServer()->WorkerCount(), size_t(1));

        // Switching away keeps the server; coming back shows Start disabled and the port locked.
        SelectDeviceType(*dialog, eDeviceIdm);
        SelectDeviceType(*dialog, eDeviceNewSol);
        QVERIFY(!dialog->Button(IDC_BTN_START)->isEnabled());
        QVERIFY(dialog->Button(IDC_BTN_STOP)->isEnabled());
        QVERIFY(!dialog->Edit(IDC_EDIT_PORT)->isEnabled());

        QTest::mouseClick(dialog->Button(IDCANCEL_EXIT), Qt::LeftButton);
        QVERIFY(dialog->NewSolServer() == nullptr); // stopped and joined before the window went
        // The file gets the typed 0 and not the port the system picked, so the next start asks for
        // a free port again.
        QCOMPARE(ElementIn(ReadFile("Setting.xml"), "NewSol", "Port"), std::string("0"));
        QCoreApplication::processEvents(); // lines its threads queued
        const std::vector<std::string> messages = LogMessages(*dialog);
        QVERIFY(std::find(messages.begin(), messages.end(), "NEWSOL stopping all workers...") != messages.end());
        // The order is part of the check: the stopped line has to come last, after all that the
        // workers logged.
        QCOMPARE(messages.back(), std::string("NEWSOL server stopped!"));
        dialog.reset();
        CloseSocket(client);
    }

    void ClosingStopsARunningAudioClipServer()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, eDeviceHttp);
        TypeInto(dialog->Edit(IDC_EDIT_LISTEN_PORT), QStringLiteral("0")); // the system picks a port
        QTest::mouseClick(dialog->Button(IDC_BTN_HTTP_START), Qt::LeftButton);
        QVERIFY(dialog->HttpServer() != nullptr);
        QVERIFY(!dialog->Button(IDC_BTN_HTTP_START)->isEnabled());
        QVERIFY(!dialog->Edit(IDC_EDIT_LISTEN_PORT)->isEnabled());
        QTRY_VERIFY(dialog->HttpServer()->GetListenPort() != 0);
        const uint16_t port = dialog->HttpServer()->GetListenPort();

        // HttpGet blocks the GUI thread until the reply is in, so the server has to answer without
        // help from the event loop. "HTTP/1.1 200" is 8 + 1 + 3 = 12 characters.
        QCOMPARE(HttpGet(port, "/audioclip/list.cgi").substr(0, 12), std::string("HTTP/1.1 200"));
        // The log line reaches the panel through the event queue, so it is awaited here and not
        // expected as soon as the reply arrives.
        QTRY_VERIFY(HasMessageEnding(*dialog, "-> 200 (HTTP API list, 2 clips)"));

        // The clip list and the code reach the running server at once.
        QPlainTextEdit* clips = dialog->MultiLineEdit(IDC_EDIT_AUDIO_CLIPS);
        clips->setFocus();
        clips->selectAll();
        QTest::keyClicks(clips, QStringLiteral("9=X"));
        QComboBox* codes = dialog->Combo(IDC_COMBO_RESPONSE_CODE);
        codes->setCurrentIndex(1);
        emit codes->activated(1);
        // Nothing is restarted or saved between the edit and this request, so the 404 shows that
        // the running server took the new code directly. The log line after it confirms the clip
        // list, down from 2 clips to 1.
        QCOMPARE(HttpGet(port, "/audioclip/list.cgi").substr(0, 12), std::string("HTTP/1.1 404"));
        QTRY_VERIFY(HasMessageEnding(*dialog, "-> 404 (HTTP API list, 1 clips)"));

        // Closing stops it (its last line goes to a window that is going) and saves the form.
        QTest::mouseClick(dialog->Button(IDCANCEL_EXIT), Qt::LeftButton);
        QVERIFY(dialog->HttpServer() == nullptr);
        QVERIFY(dialog->Button(IDC_BTN_HTTP_START)->isEnabled());
        QVERIFY(dialog->Edit(IDC_EDIT_LISTEN_PORT)->isEnabled());
        const std::string file = ReadFile("Setting.xml");
        QCOMPARE(ElementIn(file, "HttpServer", "ResponseCode"), std::string("404"));
        QCOMPARE(ElementIn(file, "HttpServer", "AudioClips"), std::string("9=X"));
        QCOMPARE(ElementIn(file, "HttpServer", "ListenPort"), std::string("0"));
        // No events are processed after the click, so the final line is still in the queue. A
        // processEvents call before this check would deliver it and make the check fail.
        QVERIFY(!HasMessageEnding(*dialog, "HTTP Server stopped!"));
        dialog.reset(); // the posted line is freed unshown
    }

    void HttpStopWithoutAServerOnlyEnablesStart()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, eDeviceHttp);
        // Disabled by hand to create the state without a server. Stop has to enable the button
        // again even though there is nothing to stop.
        dialog->Button(IDC_BTN_HTTP_START)->setEnabled(false);
        QTest::mouseClick(dialog->Button(IDC_BTN_HTTP_STOP), Qt::LeftButton);
        QVERIFY(dialog->Button(IDC_BTN_HTTP_START)->isEnabled());
        // Gives a line posted by mistake the chance to show up, so the zero count below means
        // something.
        QCoreApplication::processEvents();
        QCOMPARE(dialog->LogPanel()->Count(), 0);
    }

    void PathALinesFromOtherThreadsArriveInOrder()
    {
        auto dialog = OpenDialog();
        CLogList* log = dialog->LogList();
        constexpr int kLinesPerThread = 2000;
        // The lines are numbered per thread, which lets the check below tell a lost, repeated or
        // swapped line from harmless mixing between the two threads.
        auto produce = [log](const char* name) {
            for (int i = 0; i < kLinesPerThread; ++i)
                log->AddLine(MakeLogLine(std::string(name) + " " + std::to_string(i)));
        };
        std::thread first(produce, "A");
        std::thread second(produce, "B");
        // The GUI thread is blocked here while 4000 lines are added. Adding a line from another
        // thread must therefore not wait for the GUI thread, or the joins would never return.
        first.join();
        second.join();
        QTRY_COMPARE(dialog->LogPanel()->Count(), 2 * kLinesPerThread);
        int nextA = 0;
        int nextB = 0;
        for (const std::string& message : LogMessages(*dialog)) {
            // For "A 17" the first character picks the counter and substr(2) gives "17". The
            // threads may interleave in any way, but each one's numbers have to run up without a
            // gap.
            int& next = message[0] == 'A' ? nextA : nextB;
            QCOMPARE(message.substr(2), std::to_string(next));
            ++next;
        }
        QCOMPARE(nextA, kLinesPerThread);
        // The newest line stays selected: with 4000 lines that is row 3999.
        QCOMPARE(dialog->LogPanel()->SelectedRow(), 2 * kLinesPerThread - 1);
        const std::string line = dialog->LogPanel()->LineAt(0);
        // Row 0 is number 0 of whichever thread came first, and both give the same length: 8 for
        // the time, 1 for the space and 3 for the text.
        QCOMPARE(line.size(), size_t(12)); // "HH:MM:SS A 0"
        QCOMPARE(line[2], ':');
        QCOMPARE(line[5], ':');
        QCOMPARE(line[8], ' ');

        QTest::mouseClick(dialog->Button(IDC_BTN_CLEAR), Qt::LeftButton);
        QCOMPARE(dialog->LogPanel()->Count(), 0);
        log->AddLine(MakeLogLine("after clear"));
        // A line added on the GUI thread is in the panel when the call returns, with no event
        // processing, unlike the lines from the other threads above.
        QCOMPARE(dialog->LogPanel()->Count(), 1);
        QCOMPARE(dialog->LogPanel()->SelectedRow(), 0);
        QCOMPARE(FromAnsi(dialog->LogPanel()->LineAt(0)).mid(9), U("after clear"));
    }

    // Log lines are stored in the ANSI code page and become Unicode in the model. The whole line
    // is compared through the model because that is what the list view displays.
    void KoreanLogLinesShowAsUnicode()
    {
        auto dialog = OpenDialog();
        dialog->LogList()->AddLine(Utf8ToAnsi("12:00:00 음원 재생"));
        const QModelIndex index = dialog->LogPanel()->Model()->index(0, 0);
        QCOMPARE(index.data().toString(), U("12:00:00 음원 재생"));
    }

    void PostedLinesAppearAndAreDroppedOnceTheWindowIsGone()
    {
        auto dialog = OpenDialog();
        // Shared ownership lets a thread keep the handle longer than the window lives. The handle
        // then answers that the window is gone, so no pointer to the dialog itself has to be held.
        std::shared_ptr<CMainWindowHandle> handle = dialog->WindowHandle();
        QVERIFY(handle->IsWindow());
        std::thread poster([handle] {
            for (int i = 0; i < 3; ++i)
                handle->PostLogLine(std::make_unique<std::string>(MakeLogLine("posted " + std::to_string(i))));
        });
        // Joining first makes sure that all three lines are posted before the count is checked.
        poster.join();
        QCOMPARE(dialog->LogPanel()->Count(), 0); // nothing until the window handles its queue
        QTRY_COMPARE(dialog->LogPanel()->Count(), 3);
        QCOMPARE(LogMessages(*dialog).back(), std::string("posted 2"));
        QCOMPARE(dialog->LogPanel()->SelectedRow(), 2);

        // A posted message without a line is ignored.
        QCoreApplication::postEvent(dialog.get(), new CLogLineEvent(nullptr));
        QCoreApplication::processEvents();
        QCOMPARE(dialog->LogPanel()->Count(), 3);

        // A line posted but never handled is freed with the window (the leak checker sees it).
        QVERIFY(handle->PostLogLine(std::make_unique<std::string>(MakeLogLine("never shown"))));
        // Destroying the dialog removes the events still queued for it, and the line goes with its
        // event.
        dialog.reset();
        QVERIFY(!handle->IsWindow());
        // Posting after the window is gone reports false and queues nothing, so the event run that
        // follows has nothing to deliver to the destroyed dialog.
        QVERIFY(!handle->PostLogLine(std::make_unique<std::string>(MakeLogLine("too late"))));
        QCoreApplication::processEvents();
    }
};

// Creates the QApplication that the widgets need and runs the cases. The class with Q_OBJECT is
// defined in this source file and not in a header, so the generated moc code has to be included
// below it.
QTEST_MAIN(CMainDialogTest)
#include "main_dialog_test.moc"
