// "반복 이벤트...": the form's alarm repeated off the window's thread against a loopback VMS, the
// camera range, Stop, and the summary line.
#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <string>
#include <vector>

#include "app/repeat_dialog.h"
#include "app/repeat_run.h"
#include "tests/app/dialog_test_support.h"
#include "tests/support/fake_vms.h"

namespace {

int CountMessagesStarting(CKestruneDlg& dialog, const std::string& start)
{
    int count = 0;
    for (const std::string& message : LogMessages(dialog))
        count += message.rfind(start, 0) == 0 ? 1 : 0;
    return count;
}

} // namespace

class CRepeatTest : public CDialogTestCase {
    Q_OBJECT

private slots:
    void PercentilesAndCamerasAreComputedAsDocumented()
    {
        std::vector<std::chrono::nanoseconds> durations;
        for (int ms = 100; ms >= 1; --ms)
            durations.push_back(std::chrono::milliseconds(ms));
        QCOMPARE(PercentileMs(durations, 50.0), 50.0);
        QCOMPARE(PercentileMs(durations, 99.0), 99.0);
        std::vector<std::chrono::nanoseconds> none;
        QCOMPARE(PercentileMs(none, 99.0), 0.0);

        RepeatPlan plan;
        plan.request.eKind = EAlarmKind::Idm;
        plan.request.strCamera = "7";
        QCOMPARE(RepeatCamera(plan, 3), std::string("7"));
        plan.bCameraRange = true;
        plan.nFirstCamera = 5;
        plan.nLastCamera = 3; // runs down and round
        QCOMPARE((std::vector<std::string>{RepeatCamera(plan, 0), RepeatCamera(plan, 1), RepeatCamera(plan, 2),
                                           RepeatCamera(plan, 3)}),
                 (std::vector<std::string>{"5", "4", "3", "5"}));
        plan.request.eKind = EAlarmKind::Hitek; // a bell number text, no range
        QCOMPARE(RepeatCamera(plan, 1), std::string("7"));
    }

    void RepeatOfNLogsNExchangesAndTheSummary()
    {
        CFakeVms vms;
        QVERIFY(vms.Start({}));
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, eDeviceItg);
        dialog->Edit(IDC_EDIT_ADDRESS)->setText(QStringLiteral("127.0.0.1"));
        dialog->Edit(IDC_EDIT_PORT)->setText(QString::number(vms.Port()));
        dialog->OnBnClickedClear();

        dialog->MenuAction(eMenuRepeat)->trigger();
        CRepeatDlg* repeat = dialog->RepeatDialog();
        QVERIFY(repeat != nullptr);
        QTRY_VERIFY(repeat->isVisible());
        QVERIFY(repeat->RangeCheck()->isVisible());
        repeat->CountBox()->setValue(5);
        repeat->IntervalBox()->setValue(0);
        repeat->RangeCheck()->setChecked(true);
        repeat->FirstCameraBox()->setValue(3);
        repeat->LastCameraBox()->setValue(5);
        QTest::mouseClick(repeat->StartButton(), Qt::LeftButton);
        QVERIFY(!repeat->StartButton()->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(!dialog->IsRepeatRunning(), 20000);
        QVERIFY(repeat->StartButton()->isEnabled());
        QCOMPARE(CountMessagesStarting(*dialog, "SENT: "), 5);
        const std::string summary = LogMessages(*dialog).back();
        QVERIFY2(summary.rfind("Repeat finished: 5 sent, 5 succeeded, 0 failed; p50 ", 0) == 0, summary.c_str());
        QVERIFY(vms.WaitForClosed(5));
        std::vector<std::string> received;
        for (const FakeVmsConnection& connection : vms.Connections())
            received.push_back(connection.Received());
        QCOMPARE(received, (std::vector<std::string>{"3", "4", "5", "3", "4"}));
        QCOMPARE(repeat->ProgressText(), U("5 / 5, 실패 0"));
    }

    void StopEndsTheRunAndTheWindowAnswersMeanwhile()
    {
        CFakeVms vms;
        QVERIFY(vms.Start({}));
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, eDeviceItg);
        dialog->Edit(IDC_EDIT_ADDRESS)->setText(QStringLiteral("127.0.0.1"));
        dialog->Edit(IDC_EDIT_PORT)->setText(QString::number(vms.Port()));
        dialog->OnBnClickedClear();
        dialog->OnRepeatEvent();
        CRepeatDlg* repeat = dialog->RepeatDialog();
        repeat->CountBox()->setValue(1000);
        repeat->IntervalBox()->setValue(60000); // the second exchange would come a minute later
        QTest::mouseClick(repeat->StartButton(), Qt::LeftButton);
        QTRY_COMPARE(CountMessagesStarting(*dialog, "SENT: "), 1);

        // The window goes on answering while the run waits.
        dialog->LogMessage("still answering");
        QVERIFY(HasMessageEnding(*dialog, "still answering"));
        QTest::mouseClick(repeat->StopButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->IsRepeatRunning(), 5000);
        const std::string summary = LogMessages(*dialog).back();
        QVERIFY2(summary.rfind("Repeat stopped: 1 sent, 1 succeeded, 0 failed; p50 ", 0) == 0, summary.c_str());
    }

    void NewSolHasNoRepeat()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, eDeviceNewSol);
        dialog->OnRepeatEvent();
        QVERIFY(dialog->RepeatDialog() == nullptr);
    }
};

QTEST_MAIN(CRepeatTest)
#include "repeat_test.moc"
