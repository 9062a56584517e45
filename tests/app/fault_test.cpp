// "장애 주입...": faults armed through the controller reach the event button's alarm or the
// audio-clip server's answers, show in the title, and leave with 해제; faults that do not fit the
// device type arm nothing.

#include <QPushButton>
#include <string>

#include "app/fault_controller.h"
#include "http/http_server.h"
#include "tests/app/dialog_test_support.h"
#include "tests/support/fake_vms.h"

// The cases arm and clear faults directly through the dialog's fault controller, without opening
// the menu's window. They then judge the effect from outside: the bytes a peer receives, the HTTP
// status line, the window title and the log.
class CFaultTest : public CDialogTestCase {
    Q_OBJECT

private slots:
    void ArmedTruncateCutsTheEventButtonsAlarmUntilCleared()
    {
        CFakeVms vms;
        QVERIFY(vms.Start({}));
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Twowins);
        dialog->Edit(IDC_EDIT_ADDRESS)->setText(QStringLiteral("127.0.0.1"));
        dialog->Edit(IDC_EDIT_PORT)->setText(QString::number(vms.Port()));
        dialog->Edit(IDC_EDIT_CAMERA)->setText(QStringLiteral("5"));
        // The title before arming. It is the base for the armed title and must come back exactly
        // after clearing.
        const QString caption = dialog->windowTitle();
        QVERIFY(dialog->MenuAction(EMenuCommand::Fault) != nullptr);
        QCOMPARE(dialog->MenuAction(EMenuCommand::Fault)->text(), U("장애 주입..."));

        // No aim is given here, and the fault then applies to the alarm of the event button.
        QVERIFY(dialog->Faults().Arm({"truncate:5"}, FaultSelection()));
        QCOMPARE(dialog->windowTitle(), caption + U(" — 장애: ") + QString::fromStdString(dialog->Faults().Plan()->Describe()));
        QTest::mouseClick(dialog->Button(IDC_BTN_EVENT), Qt::LeftButton);
        // Waits for the first alarm to end before the fault is cleared, so the two alarms stay
        // apart as connections 0 and 1.
        QVERIFY(vms.WaitForClosed(1));

        dialog->Faults().Clear();
        QCOMPARE(dialog->windowTitle(), caption);
        QTest::mouseClick(dialog->Button(IDC_BTN_EVENT), Qt::LeftButton);
        QVERIFY(vms.WaitForClosed(2));
        // The alarm sent after clearing serves as the reference, so the case need not know the
        // message format.
        const std::string whole = vms.Connections()[1].Received();
        // With an alarm of five bytes or fewer, the cut would change nothing and the comparison
        // below would prove nothing.
        QVERIFY(whole.size() > 5);
        QCOMPARE(vms.Connections()[0].Received(), whole.substr(0, 5));
    }

    void AudioClipAnswersTakeTheirFaultsWhileRunningAndFromTheStart()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Http);
        const QString caption = dialog->windowTitle();
        TypeInto(dialog->Edit(IDC_EDIT_LISTEN_PORT), QStringLiteral("0")); // the system picks a port
        QTest::mouseClick(dialog->Button(IDC_BTN_HTTP_START), Qt::LeftButton);
        QVERIFY(dialog->HttpServer() != nullptr);
        QTRY_VERIFY(dialog->HttpServer()->GetListenPort() != 0);
        const uint16_t port = dialog->HttpServer()->GetListenPort();
        // The whole reply is kept, because the reply after clearing must equal it byte for byte.
        // That works only while the answer holds nothing that changes from one request to the
        // next.
        const std::string normal = HttpGet(port, "/audioclip/list.cgi");
        // Twelve characters cover the protocol version, a blank and the three-digit status.
        QCOMPARE(normal.substr(0, 12), std::string("HTTP/1.1 200"));

        // Armed for the answers: the running server answers 503; the event request is untouched.
        QVERIFY(dialog->Faults().Arm({"status:503"}, FaultSelection(), EFaultAim::AudioClipAnswers));
        QCOMPARE(dialog->Faults().Plan()->Front(), EFaultFront::AudioClipServer);
        QCOMPARE(dialog->windowTitle(), caption + U(" — 장애: ") + QString::fromStdString(dialog->Faults().Plan()->Describe()));
        // Same port and no restart: the running server takes up the fault with its next answer.
        QCOMPARE(HttpGet(port, "/audioclip/list.cgi").substr(0, 12), std::string("HTTP/1.1 503"));

        // Cleared: the normal answer again.
        dialog->Faults().Clear();
        QCOMPARE(dialog->windowTitle(), caption);
        QCOMPARE(HttpGet(port, "/audioclip/list.cgi"), normal);

        // Armed while stopped: a server started afterwards gets them.
        QVERIFY(dialog->Faults().Arm({"status:503"}, FaultSelection(), EFaultAim::AudioClipAnswers));
        // Stopping the server must leave the armed plan in place, since the next server is
        // expected to use it.
        QTest::mouseClick(dialog->Button(IDC_BTN_HTTP_STOP), Qt::LeftButton);
        QVERIFY(dialog->HttpServer() == nullptr);
        QTest::mouseClick(dialog->Button(IDC_BTN_HTTP_START), Qt::LeftButton);
        QVERIFY(dialog->HttpServer() != nullptr);
        // Asked again because listen port 0 can give the new server a different port from the
        // first one.
        QTRY_VERIFY(dialog->HttpServer()->GetListenPort() != 0);
        QCOMPARE(HttpGet(dialog->HttpServer()->GetListenPort(), "/audioclip/list.cgi").substr(0, 12),
                 std::string("HTTP/1.1 503"));
        QTest::mouseClick(dialog->Button(IDC_BTN_HTTP_STOP), Qt::LeftButton);

        // Another type has no audio-clip server to aim at.
        SelectDeviceType(*dialog, EDeviceType::Itg);
        // The plan was still armed when the type changed, so it is the change itself that removed
        // it.
        QVERIFY(!dialog->Faults().Plan());
        QVERIFY(!dialog->Faults().Arm({"status:503"}, FaultSelection(), EFaultAim::AudioClipAnswers));
        // The refused call must not leave a partly armed plan behind.
        QVERIFY(!dialog->Faults().Plan());
    }

    void FaultThatDoesNotFitTheTypeArmsNothing()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Itg);
        const QString caption = dialog->windowTitle();
        // ITG does not accept this fault. Arm reports that by returning false and leaves the plan
        // and the title as they were.
        QVERIFY(!dialog->Faults().Arm({"drop"}, FaultSelection()));
        QVERIFY(!dialog->Faults().Plan());
        QCOMPARE(dialog->windowTitle(), caption);
        // Position 0 means the line begins with this text. The reason that follows it is left
        // open.
        QVERIFY(LogMessages(*dialog).back().find("FAULT not armed: ") == 0);
    }

    void ChangingTheDeviceTypeClearsFaultsMadeForAnother()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Itg);
        const QString caption = dialog->windowTitle();
        // Must succeed first, otherwise the empty plan below would say nothing about the change of
        // type.
        QVERIFY(dialog->Faults().Arm({"delay:1s"}, FaultSelection()));
        SelectDeviceType(*dialog, EDeviceType::Hitek);
        QVERIFY(!dialog->Faults().Plan());
        // The title was noted under ITG and is compared under HITEK, so it must not differ between
        // these two types when no fault is armed.
        QCOMPARE(dialog->windowTitle(), caption);
    }
};

QTEST_MAIN(CFaultTest)
#include "fault_test.moc"
