// The log list's commands: copy, select all, save, find and auto-save, on the real window.
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <ctime>
#include <thread>

#include "app/find_dialog.h"
#include "app/log_model.h"
#include "config/encoding.h"
#include "emulators/log_file_writer.h"
#include "emulators/log_target.h"

#include "tests/app/dialog_test_support.h"
#include "tests/support/file_size_limit.h"

namespace {

// Five lines, the third in Korean, all shown and the last selected by the list itself.
void AddFiveLines(CKestruneDlg& dialog)
{
    // Later tests rely on these positions: the text "recv" is in rows 0 and 3 in different case,
    // and the Korean line is row 2. The literals are UTF-8 while the list takes ANSI bytes, hence
    // the conversion.
    for (const char* message : {"RECV: 7E 01", "connected to 10.0.0.1", "음원 재생", "recv: 7E 02", "closed"})
        dialog.LogList()->AddLine("12:00:00 " + Utf8ToAnsi(message));
}

// Replaces the selection through the selection model, without mouse or focus. An empty vector
// leaves nothing selected.
void SelectRows(CKestruneDlg& dialog, const std::vector<int>& rows)
{
    QListView* view = dialog.LogPanel()->View();
    view->selectionModel()->clearSelection();
    // Select adds to what is already selected, so the rows pile up; that is why the old selection
    // is cleared first.
    for (int row : rows)
        view->selectionModel()->select(dialog.LogPanel()->Model()->index(row, 0), QItemSelectionModel::Select);
}

bool HasMessageStarting(CKestruneDlg& dialog, const std::string& start)
{
    const std::vector<std::string> messages = LogMessages(dialog);
    // rfind with position 0 can match only at the very start, which makes it a prefix test. With
    // no messages the result is false.
    return std::any_of(messages.begin(), messages.end(),
                       [&start](const std::string& message) { return message.rfind(start, 0) == 0; });
}

void CloseFailureBox(CKestruneDlg& dialog)
{
    // Does nothing when there is no box, so callers need not check first.
    if (QMessageBox* box = dialog.FailureBox(); box != nullptr)
        box->close();
}

} // namespace

// Each test opens its own dialog and works on the log through the menu, the keyboard or
// LogCommands() directly. Lines and message boxes may arrive only once the event loop runs, so the
// QTRY macros, which keep handling events while they wait, come before checks that depend on such
// arrivals.
class CLogCommandsTest : public CDialogTestCase {
    Q_OBJECT

private slots:
    void MenuHoldsTheCommandsWithTheirShortcuts()
    {
        auto dialog = OpenDialog();
        const struct {
            EMenuCommand eCommand;
            const char* pText;
            // An empty sequence stands for "no shortcut", as for AutoSave.
            QKeySequence keys;
        } entries[] = {
            {EMenuCommand::Copy, "복사", QKeySequence(Qt::CTRL | Qt::Key_C)},
            {EMenuCommand::SelectAll, "모두 선택", QKeySequence(Qt::CTRL | Qt::Key_A)},
            {EMenuCommand::Find, "찾기...", QKeySequence(Qt::CTRL | Qt::Key_F)},
            {EMenuCommand::SaveLog, "로그 저장...", QKeySequence(Qt::CTRL | Qt::Key_S)},
            {EMenuCommand::AutoSave, "자동 저장", QKeySequence()},
        };
        for (const auto& entry : entries) {
            QAction* action = dialog->MenuAction(entry.eCommand);
            QCOMPARE(action->text(), U(entry.pText));
            QCOMPARE(action->shortcut(), entry.keys);
        }
        // Other tests read the check mark as the auto-save state, which needs a checkable action.
        QVERIFY(dialog->MenuAction(EMenuCommand::AutoSave)->isCheckable());
    }

    void CopyPutsExactlyTheSelectedLinesOnTheClipboard()
    {
        auto dialog = OpenDialog();
        AddFiveLines(*dialog);
        // The list selects its last line by itself. Waiting for that first keeps a late automatic
        // selection from replacing the rows picked below.
        QTRY_COMPARE(dialog->LogPanel()->SelectedRow(), 4);
        QListView* view = dialog->LogPanel()->View();
        view->setFocus();

        // Two lines picked with the mouse: a click and a Ctrl+click.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(dialog->LogPanel()->Model()->index(1, 0)).center());
        // visualRect gives viewport coordinates, so the click has to go to the viewport and not to
        // the view around it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          view->visualRect(dialog->LogPanel()->Model()->index(2, 0)).center());
        QCOMPARE(dialog->LogPanel()->SelectedRows(), (std::vector<int>{1, 2}));
        // Emptied so that text left from earlier cannot pass for the result of the copy.
        QApplication::clipboard()->clear();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        // The lines keep their time and are joined by line breaks, with none after the last.
        QCOMPARE(QApplication::clipboard()->text(), U("12:00:00 connected to 10.0.0.1\n12:00:00 음원 재생"));

        // A line from another thread leaves the user's selection alone.
        std::thread worker([&dialog] { dialog->LogList()->AddLine(MakeLogLine("later")); });
        worker.join();
        QTRY_COMPARE(dialog->LogPanel()->Count(), 6);
        // One more round of events lets a selection change queued behind the new row take effect
        // before the selection is compared.
        QCoreApplication::processEvents();
        QCOMPARE(dialog->LogPanel()->SelectedRows(), (std::vector<int>{1, 2}));

        // Ctrl+A selects every line; the copy holds all of them in order.
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(int(dialog->LogPanel()->SelectedRows().size()), 6);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'));
        // Also proves there is no trailing line break: that would give a seventh, empty entry.
        QCOMPARE(copied.size(), 6);
        QCOMPARE(copied.first(), U("12:00:00 RECV: 7E 01"));
        // MakeLogLine stamps the current time, so the nine characters of "HH:MM:SS " are skipped.
        QCOMPARE(copied.last().mid(9), U("later"));

        // In an edit field the keys stay the field's own.
        QLineEdit* address = dialog->Edit(IDC_EDIT_ADDRESS);
        address->setText(QStringLiteral("10.1.2.3"));
        address->setFocus();
        QTest::keyClick(address, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(address, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("10.1.2.3"));

        // Once the last line is selected again, the list follows new lines again.
        SelectRows(*dialog, {5});
        // Row 5 was the last of six lines, so the new line becomes row 6 and the selection has to
        // move there with it.
        dialog->LogList()->AddLine(MakeLogLine("newest"));
        QTRY_COMPARE(dialog->LogPanel()->SelectedRow(), 6);
    }

    // Runs one good save of everything, one of a selection and two failing ones in a single
    // dialog, so the later steps also show that a failure leaves the window usable.
    void SaveWritesTheLinesAndSurvivesAFailingWrite()
    {
        auto dialog = OpenDialog();
        AddFiveLines(*dialog);
        QTRY_COMPARE(dialog->LogPanel()->SelectedRow(), 4);
        const QString path = QDir::current().filePath(QStringLiteral("saved.log"));

        // The list's own selection of its last line means the whole log.
        QVERIFY(dialog->LogCommands().SaveLogTo(path));
        const std::string all = "12:00:00 RECV: 7E 01\n12:00:00 connected to 10.0.0.1\n12:00:00 음원 재생\n"
                                "12:00:00 recv: 7E 02\n12:00:00 closed\n";
        // Unlike the clipboard text, the file ends every line with a line break. The Korean text
        // is compared with a UTF-8 literal although the list was given ANSI bytes, so saving has
        // to convert.
        QCOMPARE(ReadFile("saved.log"), all);
        QVERIFY(HasMessageEnding(*dialog, "saved.log (5 lines)."));
        // Counted after the save, so it includes the line with which the save reported itself.
        const int countAfterSave = dialog->LogPanel()->Count();

        // Two selected lines: only those.
        SelectRows(*dialog, {0, 2});
        QVERIFY(dialog->LogCommands().SaveLogTo(QDir::current().filePath(QStringLiteral("part.log"))));
        QCOMPARE(ReadFile("part.log"), std::string("12:00:00 RECV: 7E 01\n12:00:00 음원 재생\n"));

        // A full disk: the old file stays whole, the log and a message box say so, the list
        // keeps every line.
        SelectRows(*dialog, {});
        {
            CFileSizeLimit limit(20);
            // Without a limit in force the save below would succeed, and the test would blame the
            // save for a limit that was never set.
            QVERIFY(limit.IsSet());
            QVERIFY(!dialog->LogCommands().SaveLogTo(path));
        }
        QCOMPARE(ReadFile("saved.log"), all);
        QVERIFY(HasMessageEnding(*dialog, "(File too large); the log list is unchanged."));
        QVERIFY(dialog->FailureBox() != nullptr);
        QTRY_VERIFY(dialog->FailureBox()->isVisible());
        QVERIFY(dialog->FailureBox()->text().contains(U("Log could not be saved to")));
        QCOMPARE(dialog->LogPanel()->Count(), countAfterSave + 2); // the "part" line and the failure
        // A failed save may not leave its temporary file behind. QDir::Hidden is needed because
        // entryList otherwise leaves out hidden files, so a leftover of that kind would be missed.
        QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".kestrune-save")),
                 QStringList());
        CloseFailureBox(*dialog);

        // A folder that is not there; the window goes on.
        QVERIFY(!dialog->LogCommands().SaveLogTo(QDir::current().filePath(QStringLiteral("missing/x.log"))));
        // The folder is not created on the way; the system's reason ends up in the log line.
        QVERIFY(HasMessageEnding(*dialog, "(No such file or directory); the log list is unchanged."));
        CloseFailureBox(*dialog);
        dialog->LogMessage("still logging");
        QVERIFY(HasMessageEnding(*dialog, "still logging"));
    }

    // Follows the selection as the search position: each hit becomes the one selected row, and the
    // next search starts from there. With hits in rows 0 and 3 the path is 4, 0, 3, 0, 3.
    void FindGoesToTheNextAndPreviousHitWithoutCase()
    {
        auto dialog = OpenDialog();
        AddFiveLines(*dialog);
        QTRY_COMPARE(dialog->LogPanel()->SelectedRow(), 4);
        QTest::keyClick(dialog->LogPanel()->View(), Qt::Key_F, Qt::ControlModifier);
        CFindDlg* find = dialog->LogCommands().FindDialog();
        QVERIFY(find != nullptr);
        QTRY_VERIFY(find->isVisible());
        // Neither line is spelled this way ("RECV" and "recv"), so both hits depend on the case
        // being ignored.
        QTest::keyClicks(find->TextEdit(), QStringLiteral("Recv"));

        // From the last line, forward goes round to the first hit, then the next.
        QTest::mouseClick(find->NextButton(), Qt::LeftButton);
        QCOMPARE(dialog->LogPanel()->SelectedRows(), std::vector<int>{0});
        QTest::keyClick(find->TextEdit(), Qt::Key_Return); // Enter is "next"
        QCOMPARE(dialog->LogPanel()->SelectedRows(), std::vector<int>{3});
        QTest::mouseClick(find->PreviousButton(), Qt::LeftButton);
        QCOMPARE(dialog->LogPanel()->SelectedRows(), std::vector<int>{0});
        // Backward from the first hit goes round the top of the list to row 3.
        QTest::mouseClick(find->PreviousButton(), Qt::LeftButton);
        QCOMPARE(dialog->LogPanel()->SelectedRows(), std::vector<int>{3});
        // Going round the end still counts as a hit, so no "not found" text may be showing.
        QVERIFY(find->ResultText().isEmpty());

        // Korean text, and a text that is nowhere: the selection stays.
        QVERIFY(dialog->LogCommands().FindInLog(U("재생"), true));
        // Only row 2 holds this text, so the search from row 3 has to go round to reach it.
        QCOMPARE(dialog->LogPanel()->SelectedRows(), std::vector<int>{2});
        find->TextEdit()->setText(QStringLiteral("nowhere"));
        QTest::mouseClick(find->NextButton(), Qt::LeftButton);
        QCOMPARE(find->ResultText(), U("찾을 수 없습니다."));
        QCOMPARE(dialog->LogPanel()->SelectedRows(), std::vector<int>{2});
        const QModelIndex hit = dialog->LogPanel()->Model()->index(2, 0);
        // Intersecting is enough: the row has to be in view, though its edges may be cut off.
        QVERIFY(dialog->LogPanel()->View()->viewport()->rect().intersects(dialog->LogPanel()->View()->visualRect(hit)));
    }

    // Checks both ways a line reaches the daily file: written while the window runs, and flushed
    // when it closes. The first message is logged before auto-save is on, as a marker that must
    // stay out of the file.
    void AutoSaveAppendsFromAnotherThreadAndFlushesOnClose()
    {
        auto dialog = OpenDialog();
        dialog->LogMessage("before auto-save");
        dialog->MenuAction(EMenuCommand::AutoSave)->trigger();
        QVERIFY(dialog->LogCommands().IsAutoSaveOn());
        const std::string path = "logs/" + DailyLogFileName(std::time(nullptr));
        QCOMPARE(dialog->LogCommands().AutoSaveFolder(), QDir::current().filePath(QStringLiteral("logs")));

        // The threads use this plain pointer, so each is joined before the dialog closes.
        CLogList* log = dialog->LogList();
        std::thread worker([log] {
            for (int i = 0; i < 1000; ++i)
                log->AddLine(MakeLogLine("from a worker " + std::to_string(i)));
        });
        worker.join();
        // Written while the window runs, within the writer's flush time.
        QTRY_VERIFY_WITH_TIMEOUT(ReadFile(path).find("from a worker 999\n") != std::string::npos, 5000);
        QVERIFY(ReadFile(path).find("before auto-save") == std::string::npos);

        // Lines handed over just before closing still reach the file.
        std::thread late([log] { log->AddLine(MakeLogLine(Utf8ToAnsi("음원 재생 at the end"))); });
        late.join();
        // No events are handled between the join and this call, so closing has to write the late
        // line by itself.
        dialog->reject();
        const std::string text = ReadFile(path);
        QVERIFY(text.find("from a worker 0\n") != std::string::npos);
        // Guards the subtraction below: sizes are unsigned, so for a shorter file the start
        // position would wrap to a huge number and substr would throw.
        QVERIFY(text.size() >= std::string("음원 재생 at the end\n").size());
        QCOMPARE(text.substr(text.size() - std::string("음원 재생 at the end\n").size()),
                 std::string("음원 재생 at the end\n"));
        // 1000 worker lines and the late one: none lost, none doubled, and no extra line about
        // auto-save itself. The L suffix matters because QCOMPARE wants both sides of one type and
        // std::count returns a signed difference type.
        QCOMPARE(std::count(text.begin(), text.end(), '\n'), 1001L);
    }

    // Each block stands for one run of the program: its dialog is destroyed at the closing brace,
    // so the next one can know the state only from Setting.xml.
    void AutoSaveStateIsKeptInSettingXml()
    {
        {
            auto dialog = OpenDialog();
            QVERIFY(!dialog->LogCommands().IsAutoSaveOn());
            dialog->reject();
        }
        // Never switched on: the file has no Window section at all.
        QVERIFY(ReadFile("Setting.xml").find("<Window>") == std::string::npos);
        {
            auto dialog = OpenDialog();
            dialog->MenuAction(EMenuCommand::AutoSave)->trigger();
            // Read before the dialog closes, so the toggle itself has to store the state.
            QCOMPARE(ElementIn(ReadFile("Setting.xml"), "Window", "AutoSave"), std::string("1"));
            dialog->reject();
        }
        {
            auto dialog = OpenDialog(); // starts writing at once
            QVERIFY(dialog->LogCommands().IsAutoSaveOn());
            QVERIFY(dialog->MenuAction(EMenuCommand::AutoSave)->isChecked());
            dialog->LogMessage("second run");
            dialog->MenuAction(EMenuCommand::AutoSave)->trigger();
            QVERIFY(!dialog->LogCommands().IsAutoSaveOn());
            // Switching off stores 0 and keeps the element, unlike a file where auto-save was
            // never used.
            QCOMPARE(ElementIn(ReadFile("Setting.xml"), "Window", "AutoSave"), std::string("0"));
            dialog->reject();
        }
        // Although auto-save went off right after the message, the line must not be lost.
        QVERIFY(ReadFile("logs/" + DailyLogFileName(std::time(nullptr))).find("second run\n") != std::string::npos);
        auto dialog = OpenDialog();
        QVERIFY(!dialog->LogCommands().IsAutoSaveOn());
    }

    void AutoSaveFailureIsToldAndTheWindowGoesOn()
    {
        auto dialog = OpenDialog();
        // A plain file with the folder's name makes creating the folder fail for any user, whereas
        // permission bits would not stop root.
        WriteFile("logs", "a file where the folder should be");
        dialog->LogCommands().SetAutoSave(true);
        // The wish to save stays on even though nothing can be written, which is what allows the
        // recovery further down.
        QVERIFY(dialog->MenuAction(EMenuCommand::AutoSave)->isChecked());
        dialog->LogMessage("kept in the list");
        // The failure shows up only when a write is tried, so the box comes some time after the
        // switch.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->FailureBox() != nullptr, 5000);
        QVERIFY(dialog->FailureBox()->text().contains(U("Auto-save could not write")));
        QVERIFY(HasMessageStarting(*dialog, "Auto-save could not write"));
        CloseFailureBox(*dialog);

        // The obstacle goes; the kept lines reach the file and the log says so.
        QVERIFY(QFile::remove(QStringLiteral("logs")));
        // Nothing is clicked between the removal and this line, so the retry has to come from
        // auto-save itself.
        QTRY_VERIFY_WITH_TIMEOUT(HasMessageStarting(*dialog, "Auto-save writes to"), 5000);
        dialog->MenuAction(EMenuCommand::AutoSave)->trigger(); // off: what is left is written
        QVERIFY(!dialog->LogCommands().IsAutoSaveOn());
        const std::string text = ReadFile("logs/" + DailyLogFileName(std::time(nullptr)));
        QVERIFY(text.find("kept in the list\n") != std::string::npos);
        // The failure report is a log line too, so it was kept and written with the others.
        QVERIFY(text.find("Auto-save could not write") != std::string::npos);
    }
};

QTEST_MAIN(CLogCommandsTest)
#include "log_commands_test.moc"
