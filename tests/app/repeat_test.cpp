// "반복 이벤트...": the form's alarm repeated off the window's thread against a loopback VMS, the
// camera range, Stop, and the summary line.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <string>
#include <vector>

#include "app/repeat_dialog.h"
#include "app/repeat_run.h"
#include "tests/app/dialog_test_support.h"
#include "tests/support/fake_vms.h"

namespace {

// Drives the repeat dialog of a real window against a loopback fake VMS and judges a run by what
// the window logs and what the fake received. The run tests aim the window at the fake's port,
// open the dialog, fill its boxes and click Start. The run then goes on while the test turns the
// event loop, so its end is awaited by polling IsRepeatRunning. The summary is taken as the last
// log line once the run is over. The camera-range rows call the range functions directly, with no
// window.
int CountMessagesStarting(CKestruneDlg& dialog, const std::string& start)
{
    int count = 0;
    // rfind with position 0 compares at the start of the message alone, so "SENT: " further inside
    // a line is not counted.
    for (const std::string& message : LogMessages(dialog))
        count += message.rfind(start, 0) == 0 ? 1 : 0;
    return count;
}

// The window with the given client type aimed at vms, its log cleared.
std::unique_ptr<CKestruneDlg> OpenDialogAimedAt(const CFakeVms& vms, int deviceType)
{
    auto dialog = OpenDialog();
    SelectDeviceType(*dialog, deviceType);
    dialog->Edit(IDC_EDIT_ADDRESS)->setText(QStringLiteral("127.0.0.1"));
    dialog->Edit(IDC_EDIT_PORT)->setText(QString::number(vms.Port()));
    // Cleared last, so that lines logged while the window opened or changed type do not enter a
    // test's counts.
    dialog->OnBnClickedClear();
    return dialog;
}

} // namespace

class CRepeatTest : public CDialogTestCase {
    Q_OBJECT

private slots:
    void CameraRangesAreReadForEachKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("cameras"); // the first four alarms' cameras, or the error
        // Kinds travel through the table as int and are cast back in the test, so the enum needs
        // no Qt metatype.
        const int idm = static_cast<int>(EAlarmKind::Idm);
        const int newkorea = static_cast<int>(EAlarmKind::Newkorea);
        // The range 3..5 holds three cameras, so index 3 is back at the first one.
        QTest::newRow("numbers go round") << idm << "3" << "5" << true << QStringList{"3", "4", "5", "3"};
        QTest::newRow("one camera") << idm << "7" << "7" << true << QStringList{"7", "7", "7", "7"};
        // The leading zero is part of the value: printed as a plain number, 010101 would become
        // 10101.
        QTest::newRow("padded text keeps its width")
            << newkorea << "010101" << "010102" << true << QStringList{"010101", "010102", "010101", "010102"};
        QTest::newRow("reversed") << idm << "5" << "3" << false << QStringList{"camera range '5-3' is reversed"};
        // 65535 itself is allowed, and one more is refused. The next row gives the same pair to a
        // text kind, which takes it.
        QTest::newRow("number kind past 65535")
            << idm << "65535" << "65536" << false << QStringList{"camera range '65535-65536' goes beyond 65535"};
        QTest::newRow("text kind past 65535")
            << newkorea << "65535" << "65536" << true << QStringList{"65535", "65536", "65535", "65536"};
        QTest::newRow("last missing")
            << idm << "3" << "" << false << QStringList{"camera range '3-' needs a first and a last number"};
    }

    void CameraRangesAreReadForEachKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(bool, ok);
        QFETCH(QStringList, cameras);
        CameraRange range;
        std::string error;
        QCOMPARE(ReadRepeatCameraRange(static_cast<EAlarmKind>(kind), first.toStdString(), last.toStdString(),
                                       range, error),
                 ok);
        QStringList seen;
        if (ok) {
            // Four values are one more than the longest range in the table, so the step back to
            // the first camera is seen.
            for (uint64_t index = 0; index < 4; ++index)
                seen << QString::fromStdString(CameraRangeValue(range, index));
        } else {
            // A refused range is judged by its error text; the range object is not read.
            seen << QString::fromStdString(error);
        }
        QCOMPARE(seen, cameras);
    }

    void RepeatOfNLogsNExchangesAndTheSummary()
    {
        CFakeVms vms;
        QVERIFY(vms.Start({}));
        auto dialog = OpenDialogAimedAt(vms, eDeviceItg);

        dialog->MenuAction(eMenuRepeat)->trigger();
        CRepeatDlg* repeat = dialog->Repeat().RepeatDialog();
        QVERIFY(repeat != nullptr);
        QTRY_VERIFY(repeat->isVisible());
        QVERIFY(repeat->RangeCheck()->isVisible());
        repeat->CountBox()->setValue(5);
        repeat->IntervalBox()->setValue(0);
        repeat->RangeCheck()->setChecked(true);
        repeat->FirstCameraEdit()->setText(QStringLiteral("3"));
        repeat->LastCameraEdit()->setText(QStringLiteral("5"));
        QTest::mouseClick(repeat->StartButton(), Qt::LeftButton);
        // Checked before the event loop turns again: the click itself must lock Start, or a second
        // click could come in during the run.
        QVERIFY(!repeat->StartButton()->isEnabled());

        // The polling also handles the window's queued events, without which the run's log lines
        // and its end would not reach the window.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Repeat().IsRepeatRunning(), 20000);
        QVERIFY(repeat->StartButton()->isEnabled());
        QCOMPARE(CountMessagesStarting(*dialog, "SENT: "), 5);
        const std::string summary = LogMessages(*dialog).back();
        // The comparison stops after "p50 " because the times that follow differ from run to run.
        QVERIFY2(summary.rfind("Repeat finished: 5 sent, 5 succeeded, 0 failed; p50 ", 0) == 0, summary.c_str());
        // Waits until the five connections are closed, so that each alarm has arrived whole before
        // it is read.
        QVERIFY(vms.WaitForClosed(5));
        std::vector<std::string> received;
        for (const FakeVmsConnection& connection : vms.Connections())
            received.push_back(connection.Received());
        // Indexes 0 to 4 over the range 3..5 give 3, 4, 5 and then 3, 4 again.
        QCOMPARE(received, (std::vector<std::string>{"3", "4", "5", "3", "4"}));
        QCOMPARE(repeat->ProgressText(), U("5 / 5, 실패 0"));
    }

    void StopEndsTheRunAndTheWindowAnswersMeanwhile()
    {
        CFakeVms vms;
        QVERIFY(vms.Start({}));
        auto dialog = OpenDialogAimedAt(vms, eDeviceItg);
        dialog->Repeat().OnRepeatEvent();
        CRepeatDlg* repeat = dialog->Repeat().RepeatDialog();
        // With 1000 exchanges a minute apart the run cannot end by itself during the test.
        repeat->CountBox()->setValue(1000);
        repeat->IntervalBox()->setValue(60000); // the second exchange would come a minute later
        QTest::mouseClick(repeat->StartButton(), Qt::LeftButton);
        // Stop must come after the first alarm, or the summary could not count one sent.
        QTRY_COMPARE(CountMessagesStarting(*dialog, "SENT: "), 1);

        // The window goes on answering while the run waits.
        dialog->LogMessage("still answering");
        QVERIFY(HasMessageEnding(*dialog, "still answering"));
        QTest::mouseClick(repeat->StopButton(), Qt::LeftButton);
        // Five seconds is far below the 60-second interval, so the run passes only if Stop breaks
        // off the pause.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Repeat().IsRepeatRunning(), 5000);
        const std::string summary = LogMessages(*dialog).back();
        QVERIFY2(summary.rfind("Repeat stopped: 1 sent, 1 succeeded, 0 failed; p50 ", 0) == 0, summary.c_str());
    }

    void IdmSummaryGivesTheVmsLatencyAndTheExchangeApart_data()
    {
        QTest::addColumn<int>("answerWait"); // the choice's item data
        QTest::addColumn<double>("minExchangeMs");
        QTest::addColumn<double>("maxExchangeMs");
        // The two exchange ranges do not overlap, so a run that used the other wait would fail its
        // row.
        QTest::newRow("full wait (default)") << 0 << 4000.0 << 4700.0;
        QTest::newRow("first bytes") << 1 << 0.0 << 700.0;
    }

    void IdmSummaryGivesTheVmsLatencyAndTheExchangeApart()
    {
        QFETCH(int, answerWait);
        QFETCH(double, minExchangeMs);
        QFETCH(double, maxExchangeMs);
        CFakeVms vms;
        QVERIFY(vms.Start({{"CALL OK", "STOP OK"}, false})); // brief answers, at once
        auto dialog = OpenDialogAimedAt(vms, eDeviceIdm);
        dialog->Repeat().OnRepeatEvent();
        CRepeatDlg* repeat = dialog->Repeat().RepeatDialog();
        // isVisibleTo asks whether the box would show together with its dialog, so the dialog need
        // not be on screen yet.
        QVERIFY(repeat->AnswerWaitBox()->isVisibleTo(repeat));
        // Looked up by item data, so the order of the choices in the list does not matter.
        repeat->AnswerWaitBox()->setCurrentIndex(repeat->AnswerWaitBox()->findData(answerWait));
        // With a single exchange, each p50 is that exchange's own time.
        repeat->CountBox()->setValue(1);
        repeat->IntervalBox()->setValue(0);
        QTest::mouseClick(repeat->StartButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Repeat().IsRepeatRunning(), 10000);

        const std::string summary = LogMessages(*dialog).back();
        const std::string head = "Repeat finished: 1 sent, 1 succeeded, 0 failed; latency p50 ";
        // Must hold before the substr and stod below, which throw on a shorter line or on text
        // that is no number.
        QVERIFY2(summary.rfind(head, 0) == 0, summary.c_str());
        const double latency = std::stod(summary.substr(head.size()));
        const size_t exchangeAt = summary.find("; exchange p50 ");
        QVERIFY2(exchangeAt != std::string::npos, summary.c_str());
        // 15 is the length of "; exchange p50 ", so stod starts at the number and stops at
        // whatever follows it.
        const double exchange = std::stod(summary.substr(exchangeAt + 15));
        // The same limit holds for both rows: with the full wait the exchange takes 4000 ms or
        // more while the latency stays under 100 ms.
        QVERIFY2(latency < 100.0, summary.c_str());
        QVERIFY2(exchange >= minExchangeMs && exchange < maxExchangeMs, summary.c_str());
    }

    void ABadCameraRangeStartsNothing()
    {
        CFakeVms vms;
        QVERIFY(vms.Start({}));
        auto dialog = OpenDialogAimedAt(vms, eDeviceIdm);
        dialog->Repeat().OnRepeatEvent();
        CRepeatDlg* repeat = dialog->Repeat().RepeatDialog();
        repeat->RangeCheck()->setChecked(true);
        repeat->FirstCameraEdit()->setText(QStringLiteral("5"));
        repeat->LastCameraEdit()->setText(QStringLiteral("3"));
        QTest::mouseClick(repeat->StartButton(), Qt::LeftButton);
        // No polling here: the range is refused within the click, before a run begins.
        QVERIFY(!dialog->Repeat().IsRepeatRunning());
        QVERIFY(repeat->StartButton()->isEnabled());
        QCOMPARE(LogMessages(*dialog).back(), std::string("Repeat not started: camera range '5-3' is reversed."));
        QCOMPARE(vms.ConnectionCount(), 0);
    }

    void NewSolHasNoRepeat()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, eDeviceNewSol);
        // For this type the handler returns without creating the dialog, so the pointer stays
        // null.
        dialog->Repeat().OnRepeatEvent();
        QVERIFY(dialog->Repeat().RepeatDialog() == nullptr);
    }
};

QTEST_MAIN(CRepeatTest)
#include "repeat_test.moc"
