// The log panel: lines from other threads (path A), posted lines (path B), Clear.
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <thread>
#include "app/log_model.h"
#include "app/log_panel.h"
#include "app/text_convert.h"
#include "app/window_handle.h"
#include "config/encoding.h"
#include "emulators/log_target.h"

#include "tests/app/dialog_test_support.h"

// Fills the log list from the window's thread, from worker threads and by posted events, and
// checks order, scrolling, selection and clearing. A line added on the window's own thread counts
// at once, while one from another thread waits until the event loop runs. The tests lean on that
// difference: a plain QCOMPARE handles no events and shows the state before a line is taken in,
// and QTRY_COMPARE lets it arrive.
class CLogPanelTest : public CDialogTestCase {
    Q_OBJECT

private slots:
    // Following depends on the scroll position and not on the selection, so row 190 is kept
    // selected throughout while the view is first at the end and then away from it.
    void AtTheBottomTheViewFollowsWhateverIsSelectedElseAHintJumpsThere()
    {
        auto dialog = OpenDialog();
        CLogPanel* panel = dialog->LogPanel();
        QListView* view = panel->View();
        QScrollBar* bar = view->verticalScrollBar();
        // Enough lines to overflow the view; without a scroll range, top and bottom would be the
        // same position.
        for (int i = 0; i < 200; ++i)
            dialog->LogMessage("line " + std::to_string(i));
        QTRY_COMPARE(panel->SelectedRow(), 199);
        // A right-click selects a line of its own; the view is still at its end.
        const QModelIndex picked = panel->Model()->index(190, 0);
        QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, view->visualRect(picked).center());
        QCOMPARE(panel->SelectedRow(), 190);
        view->scrollToBottom();
        // Precondition of the next step: at the end, yet with a row selected that is not the last.
        QCOMPARE(bar->value(), bar->maximum());

        dialog->LogMessage("Repeat finished: summary");
        QCoreApplication::processEvents();
        QTRY_COMPARE(bar->value(), bar->maximum()); // followed: the summary is in view
        const QModelIndex summary = panel->Model()->index(panel->Count() - 1, 0);
        QVERIFY(view->viewport()->rect().contains(view->visualRect(summary)));
        QCOMPARE(panel->SelectedRow(), 190); // the user's selection stays
        QVERIFY(!panel->NewLinesHint()->isVisible());

        // Scrolled away: the view stays, the hint says there is more below.
        bar->setValue(0);
        dialog->LogMessage("out of view");
        QTRY_VERIFY(panel->NewLinesHint()->isVisible());
        QCOMPARE(bar->value(), 0);
        QTest::mouseClick(panel->NewLinesHint(), Qt::LeftButton);
        // The click on the hint only scrolls; the selection checked below stays on row 190.
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(!panel->NewLinesHint()->isVisible());
        QCOMPARE(panel->SelectedRow(), 190);
    }

    // Only the order within one thread is fixed, and the two may interleave freely, so each thread
    // numbers its own lines.
    void PathALinesFromOtherThreadsArriveInOrder()
    {
        auto dialog = OpenDialog();
        CLogList* log = dialog->LogList();
        constexpr int kLinesPerThread = 2000;
        auto produce = [log](const char* name) {
            for (int i = 0; i < kLinesPerThread; ++i)
                log->AddLine(MakeLogLine(std::string(name) + " " + std::to_string(i)));
        };
        std::thread first(produce, "A");
        std::thread second(produce, "B");
        first.join();
        second.join();
        QTRY_COMPARE(dialog->LogPanel()->Count(), 2 * kLinesPerThread);
        int nextA = 0;
        int nextB = 0;
        for (const std::string& message : LogMessages(*dialog)) {
            // The first letter picks the counter, and substr(2) leaves the number. For "B 17"
            // nextB has to be 17, so a lost, doubled or swapped line fails at once.
            int& next = message[0] == 'A' ? nextA : nextB;
            QCOMPARE(message.substr(2), std::to_string(next));
            ++next;
        }
        // Checking one counter is enough: the total is 4000, so 2000 for A leaves 2000 for B.
        QCOMPARE(nextA, kLinesPerThread);
        QTRY_COMPARE(dialog->LogPanel()->SelectedRow(), 2 * kLinesPerThread - 1);
        QListView* view = dialog->LogPanel()->View();
        const QModelIndex last = dialog->LogPanel()->Model()->index(2 * kLinesPerThread - 1, 0);
        QVERIFY(view->viewport()->rect().contains(view->visualRect(last)));
        const std::string line = dialog->LogPanel()->LineAt(0);
        // Whichever thread came first, row 0 has number 0: 8 characters of time, a space and 3 of
        // message.
        QCOMPARE(line.size(), size_t(12)); // "HH:MM:SS A 0"
        QCOMPARE(line[2], ':');
        QCOMPARE(line[5], ':');
        QCOMPARE(line[8], ' ');

        QTest::mouseClick(dialog->Button(IDC_BTN_CLEAR), Qt::LeftButton);
        QCOMPARE(dialog->LogPanel()->Count(), 0);
        log->AddLine(MakeLogLine("after clear"));
        // Added on the window's own thread, so it is there without waiting for events.
        QCOMPARE(dialog->LogPanel()->Count(), 1);
        QTRY_COMPARE(dialog->LogPanel()->SelectedRow(), 0);
        QCOMPARE(FromAnsi(dialog->LogPanel()->LineAt(0)).mid(9), U("after clear"));
    }

    // Clear may drop only what the list already shows; a line still waiting for the window's
    // thread has to appear afterwards.
    void ClearKeepsLinesNotYetShown()
    {
        auto dialog = OpenDialog();
        dialog->LogMessage("shown before");
        CLogList* log = dialog->LogList();
        // Handed over by another thread, not yet taken in by the window's thread.
        std::thread worker([log] { log->AddLine(MakeLogLine("still on its way")); });
        worker.join();
        // Has to stay a plain QCOMPARE: waiting here would handle events and take in the worker's
        // line before Clear runs.
        QCOMPARE(dialog->LogPanel()->Count(), 1);

        dialog->OnBnClickedClear(); // the handler itself: no event is handled before it runs
        QCOMPARE(dialog->LogPanel()->Count(), 0);
        QTRY_COMPARE(dialog->LogPanel()->Count(), 1);
        QCOMPARE(LogMessages(*dialog), std::vector<std::string>{"still on its way"});
        QTRY_COMPARE(dialog->LogPanel()->SelectedRow(), 0);
    }

    void KoreanLogLinesShowAsUnicode()
    {
        auto dialog = OpenDialog();
        dialog->LogList()->AddLine(Utf8ToAnsi("12:00:00 음원 재생"));
        const QModelIndex index = dialog->LogPanel()->Model()->index(0, 0);
        // The list was given ANSI bytes, while the model hands the view Unicode text.
        QCOMPARE(index.data().toString(), U("12:00:00 음원 재생"));
    }

    void PostedLinesAppearAndAreDroppedOnceTheWindowIsGone()
    {
        auto dialog = OpenDialog();
        // The shared handle outlives the dialog, so it can still be asked and posted to after the
        // window is destroyed.
        std::shared_ptr<CMainWindowHandle> handle = dialog->WindowHandle();
        QVERIFY(handle->IsWindow());
        std::thread poster([handle] {
            for (int i = 0; i < 3; ++i)
                handle->PostLogLine(std::make_unique<std::string>(MakeLogLine("posted " + std::to_string(i))));
        });
        poster.join();
        QCOMPARE(dialog->LogPanel()->Count(), 0); // nothing until the window handles its queue
        QTRY_COMPARE(dialog->LogPanel()->Count(), 3);
        QCOMPARE(LogMessages(*dialog).back(), std::string("posted 2"));
        QTRY_COMPARE(dialog->LogPanel()->SelectedRow(), 2);

        // A posted message without a line is ignored.
        QCoreApplication::postEvent(dialog.get(), new CLogLineEvent(nullptr));
        // The event just posted belongs to Qt, which deletes it after delivery; that is why it was
        // made with new.
        QCoreApplication::processEvents();
        QCOMPARE(dialog->LogPanel()->Count(), 3);

        // A line posted but never handled is freed with the window (the leak checker sees it).
        QVERIFY(handle->PostLogLine(std::make_unique<std::string>(MakeLogLine("never shown"))));
        // Destroyed with the line still in its queue; Qt removes events posted to an object that
        // goes away.
        dialog.reset();
        QVERIFY(!handle->IsWindow());
        // The same call succeeded while the window existed; now it has to refuse the line.
        QVERIFY(!handle->PostLogLine(std::make_unique<std::string>(MakeLogLine("too late"))));
        // A last round of events, in which nothing may still be delivered to the destroyed dialog.
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(CLogPanelTest)
#include "log_panel_test.moc"
