// The main window as built: first start, the control table, the lists, the About box.
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>
#include <sys/stat.h>
#include "app/about_dialog.h"
#include "app/control_table.h"
#include "app/dialog_units.h"
#include "app/text_convert.h"

#include "tests/app/dialog_test_support.h"

// Opens the real main dialog in each test slot through CDialogTestCase and compares what it shows
// and writes with fixed texts or with the dialog template. Checks on plain state run straight
// after OpenDialog; what depends on layout is polled with QTRY_VERIFY while events are processed.
// The About box and the context menu run event loops of their own, so a timer is armed first, acts
// inside that loop and stores what it saw in locals. The comparisons follow once the blocking call
// has returned.
class CWindowTest : public CDialogTestCase {
    Q_OBJECT

private slots:
    void FirstRunCreatesDefaultFileAndShowsIdm()
    {
        auto dialog = OpenDialog();
        SaveScreenshot(*dialog, "idm.png");
        // Read before anything is clicked, so this text comes from opening the dialog alone. The
        // comparison at the end of the test then shows what closing it adds.
        QCOMPARE(ReadFile("Setting.xml"), DefaultSettingsText(m_strAddress));
        struct stat info {};
        QCOMPARE(::stat("Setting.xml", &info), 0);
        // The mask drops the file type bits that stat puts in st_mode. The 0600 that must remain
        // lets the owner read and write and gives group and others nothing.
        QCOMPARE(info.st_mode & 0777, 0600u);

        QCOMPARE(dialog->windowTitle(), U("Kestrune"));
        QCOMPARE(dialog->DeviceType(), EDeviceType::Idm);
        QCOMPARE(dialog->Edit(IDC_EDIT_ADDRESS)->text(), FromAnsi(m_strAddress));
        QCOMPARE(dialog->Edit(IDC_EDIT_PORT)->text(), U("9200"));
        QCOMPARE(dialog->Edit(IDC_EDIT_CAMERA)->text(), U("1"));
        QVERIFY(dialog->Edit(IDC_EDIT_CAMERA)->isVisible());
        QVERIFY(!dialog->Edit(IDC_EDIT_BELL_NUMBER)->isVisible());
        // The bell number takes the very place of the camera field. That works only while one of
        // the two is hidden, which the two visibility checks before this one establish for IDM.
        QCOMPARE(dialog->Edit(IDC_EDIT_BELL_NUMBER)->geometry(), dialog->Edit(IDC_EDIT_CAMERA)->geometry());
        QVERIFY(!dialog->Button(IDC_BTN_START)->isVisible());
        QVERIFY(dialog->GetDlgItem(IDC_GROUP_EXTRA)->isVisible());
        for (int id : kHttpGroup)
            QVERIFY2(!dialog->GetDlgItem(id)->isVisible(), qPrintable(QString::number(id)));
        QCOMPARE(dialog->Label(IDC_STATIC_CAMERA)->text(), U("카메라 아이디 : "));

        // Closing adds the HttpServer section with its defaults.
        QTest::mouseClick(dialog->Button(IDCANCEL_EXIT), Qt::LeftButton);
        // The enum value is cast because QCOMPARE wants both sides of one type and result()
        // returns an int.
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(ReadFile("Setting.xml"), DefaultFileWithHttp(m_strAddress));
    }

    void ListsCarryTheirItemValues()
    {
        auto dialog = OpenDialog();
        struct SCase {
            int nId;
            std::vector<std::pair<const char*, int>> vecEntries;
        };
        // The entries are in display order, and the numbers are the item data, not the positions:
        // "HTTP Server" is at index 6 but carries 7, and "404 Not Found" is at index 1 but carries
        // 404.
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
            // A failed QCOMPARE leaves the test slot, so the loop below, which runs to the combo's
            // count, never indexes past the end of vecEntries.
            QCOMPARE(combo->count(), int(testCase.vecEntries.size()));
            QCOMPARE(combo->currentIndex(), 0);
            for (int i = 0; i < combo->count(); ++i) {
                QCOMPARE(combo->itemText(i), U(testCase.vecEntries[size_t(i)].first));
                QCOMPARE(combo->itemData(i).toInt(), testCase.vecEntries[size_t(i)].second);
            }
        }
    }

    void ControlsFollowTheTemplate()
    {
        auto dialog = OpenDialog();
        DialogTemplate main;
        QVERIFY(LoadDialogTemplate(kMainTemplateId, main));
        QCOMPARE(main.nWidth, 575);
        QCOMPARE(main.nHeight, 370);
        QCOMPARE(int(main.vecControls.size()), 44); // with the two HTTPS checkboxes
        // Template positions are in dialog units, whose pixel size depends on the font. Converting
        // with the dialog's own font keeps the comparison valid on machines where that font comes
        // out larger or smaller.
        const CDialogUnits units(dialog->font());
        QCOMPARE(dialog->size(), QSize(units.X(575), units.Y(370)));
        // Equal minimum and maximum sizes mean that the window cannot be resized.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        // The task bar lists it: a window of its own, not a dialog transient for another one.
        QCOMPARE(dialog->windowType(), Qt::Window);
        QVERIFY(dialog->windowHandle()->transientParent() == nullptr);
        QVERIFY(!(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        for (const ControlSpec& control : main.vecControls) {
            QWidget* widget = dialog->GetDlgItem(control.nId);
            QVERIFY2(widget != nullptr, qPrintable(QString::number(control.nId)));
            if (control.nId == IDC_EDIT_BELL_NUMBER || control.strKind == QLatin1String("combo")
                || control.nId == IDC_LIST_LOG)
                continue; // moved at start-up, or sized by their closed field
            QCOMPARE(widget->geometry(), units.Rect(control.nX, control.nY, control.nWidth, control.nHeight));
        }
        // The loop skipped the log list, so its place is checked here against fixed units instead
        // of the template's entry.
        QCOMPARE(dialog->GetDlgItem(IDC_LIST_LOG)->geometry(), units.Rect(7, 116, 561, 229));
        QCOMPARE(dialog->Edit(IDC_EDIT_PASSWORD)->echoMode(), QLineEdit::Password);
        // Each field is cleared first, since a default such as the port's 9200 would otherwise
        // stay in the text. Typed key by key, "1a2-3" loses the "a" and the "-" and leaves "123";
        // setText would not show this, as it bypasses a validator.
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

    void ScrollBarsFollowTheControlStyles()
    {
        auto dialog = OpenDialog();
        // The log list shows its bar only once there are more lines than fit.
        QListView* view = dialog->LogPanel()->View();
        dialog->OnBnClickedClear();
        // Polled, because a view updates its scroll bars when it lays out its items, which can
        // happen after the call that changed them.
        QTRY_VERIFY(!view->verticalScrollBar()->isVisible());
        for (int i = 0; i < 200; ++i)
            dialog->LogMessage("line " + std::to_string(i));
        QTRY_VERIFY(view->verticalScrollBar()->isVisible());
        QVERIFY(!view->horizontalScrollBar()->isVisible());

        // The clip list does not scroll sideways: a long line wraps at its edge, and its text
        // keeps the line as typed.
        SelectDeviceType(*dialog, EDeviceType::Http);
        // The HTTP type is selected first because isVisible() on a scroll bar is true only when
        // the widgets around it are on show as well.
        QPlainTextEdit* clips = dialog->MultiLineEdit(IDC_EDIT_AUDIO_CLIPS);
        // Each run of five x's becomes four and a space, so the 200 characters keep their number
        // and become 40 words. With "9=" in front the line has 202 characters and has places to
        // wrap.
        const QString longLine = QStringLiteral("9=") + QString(200, QLatin1Char('x')).replace(QStringLiteral("xxxxx"), QStringLiteral("xxxx "));
        clips->setPlainText(longLine);
        // The text holds no newline, so it is one block, and more than one layout line in that
        // block can only come from wrapping.
        QTRY_VERIFY(clips->document()->firstBlock().layout()->lineCount() > 1);
        QVERIFY(!clips->horizontalScrollBar()->isVisible());
        QVERIFY(clips->verticalScrollBar()->isVisible());
        QCOMPARE(clips->toPlainText(), longLine);
    }

    void AboutBoxShowsVersionAndCloses()
    {
        auto dialog = OpenDialog();
        QString caption;
        QStringList texts;
        QStringList tips;
        // The timer fires inside the modal loop that OnSysCommand starts below. The lambda fills
        // locals by reference, which is sound because they outlive that call, and the click on
        // "확인" is what lets the call return.
        QTimer::singleShot(0, [&] {
            auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            if (about == nullptr)
                return;
            caption = about->windowTitle();
            for (QLabel* label : about->findChildren<QLabel*>()) {
                texts << label->text();
                tips << label->toolTip();
            }
            for (QPushButton* button : about->findChildren<QPushButton*>())
                if (button->text() == U("확인"))
                    QTest::mouseClick(button, Qt::LeftButton);
        });
        dialog->OnSysCommand(IDM_ABOUTBOX);
        QCOMPARE(caption, U("Kestrune 정보"));
        QVERIFY(texts.contains(U("Kestrune, 버전 1.0")));
        // The folder that holds Setting.xml: this case's fresh working folder.
        QVERIFY(texts.contains(U("작업 폴더 :")));
        const QString folder = QDir::toNativeSeparators(QDir::currentPath());
        QVERIFY2(tips.contains(folder), qPrintable(tips.join(QLatin1Char('|'))));
        // A long folder may be shortened on its label with "…", so either form is accepted here.
        // The full path is required of a tool tip just above.
        QVERIFY(texts.contains(folder) || !texts.filter(QRegularExpression(QStringLiteral("…"))).isEmpty());
    }

    void ContextMenuOffersTheAboutBox()
    {
        auto dialog = OpenDialog();
        QStringList menuTexts;
        QString aboutCaption;
        QTimer poll;
        poll.setInterval(10);
        // One timer serves two windows in turn: a tick that finds the menu notes its entries and
        // presses the key, and a later tick finds the About box and closes it. The return after
        // the key keeps the two steps in separate ticks.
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
        QContextMenuEvent event(QContextMenuEvent::Mouse, inside, dialog->mapToGlobal(inside));
        // sendEvent delivers at once and comes back only when the handler is done, menu and box
        // included. The polling must therefore be running already and can stop right after.
        QApplication::sendEvent(dialog.get(), &event);
        poll.stop();
        // The log's commands first, then (after a separator) About, which keeps its mnemonic.
        const QStringList expected{U("복사"), U("모두 선택"), U("찾기..."), U("로그 저장..."), U("자동 저장"), QString(),
                                   U("VMS 클라이언트..."), U("반복 이벤트..."), U("시나리오 실행..."), QString(),
                                   U("캡처 시작..."), U("장애 주입..."), QString(), U("Kestrune 정보(&A)...")};
        // A separator has an empty text, which the QString() entries stand for. The comparison
        // also fails if the menu was still open on a second tick, as its entries would then be
        // listed twice.
        QCOMPARE(menuTexts, expected);
        QCOMPARE(aboutCaption, U("Kestrune 정보"));
        QVERIFY(dialog->isVisible());
    }
};

// Supplies main() with a QApplication. The moc file must be included after it because a class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(CWindowTest)
#include "window_test.moc"
