// Device-type switching: what each type saves, shows, hides and loads.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include "app/text_convert.h"

#include "tests/app/dialog_test_support.h"

class CLayoutTest : public CDialogTestCase {
    Q_OBJECT

private slots:
    void SwitchingIdmToHitekAndBackKeepsEachValue()
    {
        auto dialog = OpenDialog();
        TypeInto(dialog->Edit(IDC_EDIT_CAMERA), QStringLiteral("5555"));
        SelectDeviceType(*dialog, EDeviceType::Hitek);
        QCOMPARE(dialog->DeviceType(), EDeviceType::Hitek);
        // Read while the dialog is still open, so the switch itself must have stored the value of
        // the type being left.
        QCOMPARE(ElementIn(ReadFile("Setting.xml"), "IDM", "CameraID"), std::string("5555"));
        QCOMPARE(dialog->Label(IDC_STATIC_CAMERA)->text(), U("비상벨 번호 : "));
        QVERIFY(dialog->Edit(IDC_EDIT_BELL_NUMBER)->isVisible());
        QVERIFY(dialog->Edit(IDC_EDIT_BELL_NUMBER)->isEnabled());
        // The two types share one label, whose text changes, but use separate edit fields, so
        // exactly one of the two fields may be visible.
        QVERIFY(!dialog->Edit(IDC_EDIT_CAMERA)->isVisible());
        // Nothing was typed for Hitek yet: a switch that carried 5555 over instead of loading this
        // type's own values would fail here.
        QCOMPARE(dialog->Edit(IDC_EDIT_BELL_NUMBER)->text(), U("010101"));
        QCOMPARE(dialog->Edit(IDC_EDIT_PORT)->text(), U("9010"));

        TypeInto(dialog->Edit(IDC_EDIT_BELL_NUMBER), QStringLiteral("020202"));
        SelectDeviceType(*dialog, EDeviceType::Idm);
        QCOMPARE(dialog->Label(IDC_STATIC_CAMERA)->text(), U("카메라 아이디 : "));
        QCOMPARE(dialog->Edit(IDC_EDIT_CAMERA)->text(), U("5555"));
        QCOMPARE(dialog->Edit(IDC_EDIT_PORT)->text(), U("9200"));
        QVERIFY(dialog->Edit(IDC_EDIT_CAMERA)->isVisible());
        QVERIFY(!dialog->Edit(IDC_EDIT_BELL_NUMBER)->isVisible());
        const std::string file = ReadFile("Setting.xml");
        // The sections use the same element name, so a save into the wrong one would go unnoticed
        // without also checking that ITG still holds 1.
        QCOMPARE(ElementIn(file, "Hitek", "CameraID"), std::string("020202"));
        QCOMPARE(ElementIn(file, "ITG", "CameraID"), std::string("1"));
    }

    // The unsaved port 1234 is the probe: a reload would replace it in the field, and a save would
    // bring it into the file.
    void SelectingTheSameTypeDoesNothing()
    {
        auto dialog = OpenDialog();
        const std::string before = ReadFile("Setting.xml");
        TypeInto(dialog->Edit(IDC_EDIT_PORT), QStringLiteral("1234"));
        SelectDeviceType(*dialog, EDeviceType::Idm);
        QCOMPARE(dialog->Edit(IDC_EDIT_PORT)->text(), U("1234"));
        QCOMPARE(ReadFile("Setting.xml"), before);
    }

    void NewSolShowsItsServerButtons()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::NewSol);
        QVERIFY(dialog->Button(IDC_BTN_START)->isVisible());
        QVERIFY(dialog->Button(IDC_BTN_STOP)->isVisible());
        QVERIFY(dialog->Button(IDC_BTN_START)->isEnabled());
        QVERIFY(!dialog->Edit(IDC_EDIT_ADDRESS)->isEnabled());
        QVERIFY(dialog->Edit(IDC_EDIT_PORT)->isEnabled());
        QCOMPARE(dialog->Edit(IDC_EDIT_PORT)->text(), U("33000"));
        // The way back matters too: the address field that NewSol disabled has to be enabled again
        // for the next type.
        SelectDeviceType(*dialog, EDeviceType::Itg);
        QVERIFY(!dialog->Button(IDC_BTN_START)->isVisible());
        QVERIFY(dialog->Edit(IDC_EDIT_ADDRESS)->isEnabled());
        QCOMPARE(dialog->Edit(IDC_EDIT_PORT)->text(), U("9300"));
    }

    void SwitchingToHttpServerLaysOutItsGroup()
    {
        auto dialog = OpenDialog();
        // Taken before the switch, as the reference for both the Http layout and the return to
        // Idm.
        const QRect templateRect = dialog->TemplateLogListRect();
        SelectDeviceType(*dialog, EDeviceType::Http);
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
        // y + height is the first row below the group, one more than QRect::bottom(). A group at y
        // 100 with height 50 covers rows 100 to 149, so the list has to start at 156.
        QCOMPARE(list.top(), group.y() + group.height() + 6);
        QCOMPARE(list.left(), templateRect.left());
        QCOMPARE(list.width(), templateRect.width());
        // Top follows the group while bottom stays fixed, so the list's height takes up the
        // difference.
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
        QCOMPARE(dialog->MultiLineEdit(IDC_EDIT_AUDIO_CLIPS)->toPlainText(), U("1=화재 대피 안내\n3=경고 방송"));

        SelectDeviceType(*dialog, EDeviceType::Idm);
        // The exact starting rectangle has to come back, or repeated switching would let the list
        // drift.
        QCOMPARE(dialog->GetDlgItem(IDC_LIST_LOG)->geometry(), templateRect);
        QCOMPARE(dialog->Label(IDC_STATIC_ADDRESS)->text(), U("서버주소 : "));
        for (int id : kHttpGroup)
            QVERIFY2(!dialog->GetDlgItem(id)->isVisible(), qPrintable(QString::number(id)));
        QVERIFY(dialog->GetDlgItem(IDC_GROUP_EXTRA)->isVisible());
        // No field was edited, so the visit to Http may add its section with the defaults and
        // change nothing else in the file.
        QCOMPARE(ReadFile("Setting.xml"), DefaultFileWithHttp(m_strAddress));
    }
};

QTEST_MAIN(CLayoutTest)
#include "layout_test.moc"
