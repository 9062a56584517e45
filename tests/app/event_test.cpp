// The event button against loopback peers: each client type's bytes and log lines, the HTTP
// type's posted lines, and the NewSol type's hand-over to the running server.
#include <QComboBox>
#include <QPushButton>
#include <algorithm>
#include <string>
#include <vector>

#include "config/encoding.h"
#include "emulators/idm_networks.h"
#include "emulators/newsol_server.h"
#include "emulators/twowins_com.h"
#include "tests/app/dialog_test_support.h"
#include "tests/support/closed_port.h"
#include "tests/support/fake_http_vms.h"
#include "tests/support/fake_vms.h"

namespace {

// The IDM answer buffer is this long; an answer that fills it ends the wait at once.
const std::string kFullIdmAnswerA(kIdmAnswerCapacity, 'A');
// A different letter from the first answer, so the log comparison shows which answer came first.
const std::string kFullIdmAnswerB(kIdmAnswerCapacity, 'B');

// Reads exactly count bytes from the socket, waiting at most timeoutMs for each part.
std::string ReadExactly(int hSocket, size_t count, int timeoutMs)
{
    // Returns fewer bytes than asked when the peer closes, an error occurs or a wait runs out. The
    // caller's comparison with the expected text then fails, instead of the test hanging.
    std::string bytes;
    char buffer[256];
    while (bytes.size() < count && PollOne(hSocket, POLLIN, timeoutMs) > 0) {
        // Asks for no more than is still missing, so bytes after the wanted ones stay in the
        // socket. With 24 wanted and 10 already here, at most 14 are taken.
        const ssize_t received = ::recv(hSocket, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
        if (received <= 0)
            break;
        bytes.append(buffer, size_t(received));
    }
    return bytes;
}

// Builds binary text from numbers. Taking int lets callers write values such as 0xF4 without a
// narrowing error where char is signed, and appending one by one keeps zero bytes, at which a
// plain C string would end.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

// Goes through a real mouse press and release, so the button's own handler runs, and it has
// finished when this returns. Lines that the handler posts to the window still need a turn of the
// event loop.
void Click(CKestruneDlg& dialog, int id)
{
    QTest::mouseClick(dialog.Button(id), Qt::LeftButton);
}

} // namespace

// Each private slot is one test case, and a slot whose name ends in _data supplies the rows for
// the case of the same name. The inherited init and cleanup run around each row as well, so no row
// sees a Setting.xml written by another. FillForm stays outside the slots section, otherwise the
// test runner would take it for a case.
class CEventTest : public CDialogTestCase {
    Q_OBJECT

private:
    // Fills the first three fields of the form for the loopback peer.
    static void FillForm(CKestruneDlg& dialog, const QString& port, int cameraId, const QString& camera)
    {
        // setText bypasses any validator on the field, so odd texts such as "  +31x" reach the
        // event handler unchanged.
        dialog.Edit(IDC_EDIT_ADDRESS)->setText(QStringLiteral("127.0.0.1"));
        dialog.Edit(IDC_EDIT_PORT)->setText(port);
        // The id is a parameter because HITEK takes its number from the bell number field, while
        // the other types here use the camera field.
        dialog.Edit(cameraId)->setText(camera);
    }

private slots:
    void IdmExchangeIsShownInTheLog()
    {
        CFakeVms vms;
        // One answer for each of the two messages, the event and the stop. The peer must be
        // started before the form is filled, because its port is known only then.
        QVERIFY(vms.Start({{kFullIdmAnswerA, kFullIdmAnswerB}, false}));
        auto dialog = OpenDialog();
        // No type is chosen here: with no Setting.xml in the fresh folder the dialog opens as IDM,
        // and the rest of the case relies on that.
        QCOMPARE(dialog->DeviceType(), EDeviceType::Idm);
        FillForm(*dialog, QString::number(vms.Port()), IDC_EDIT_CAMERA, QStringLiteral("5"));
        // Drops the lines logged while opening, because the comparison below covers the whole
        // list.
        dialog->OnBnClickedClear();

        Click(*dialog, IDC_BTN_EVENT);
        // The whole exchange ran inside the click; its lines are in the list already.
        QCOMPARE(LogMessages(*dialog), (std::vector<std::string>{"SENT: " + BuildIdmEventMessage(5),
                                                                 "RECV: " + kFullIdmAnswerA,
                                                                 "SENT: " + BuildIdmStopMessage(),
                                                                 "RECV: " + kFullIdmAnswerB}));
        QVERIFY(vms.WaitForClosed(1));
        // Both messages must arrive in this order on the one connection. The wait for its close
        // comes first, so that the received bytes are complete.
        QCOMPARE(vms.Connections()[0].Received(), BuildIdmEventMessage(5) + BuildIdmStopMessage());
    }

    void ClientTypesSendTheirBytes_data()
    {
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<int>("fieldId");
        QTest::addColumn<QString>("fieldText");
        // Bytes rather than QString, for this column and the next: the CP949 row is not valid
        // UTF-8 and would be altered by a conversion.
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QByteArray>("logged");

        const std::string twowins42 = BuildTwowinsMessage(42);
        const std::string twowins1 = BuildTwowinsMessage(1);
        // The number is cut to 16 bits: 65537 is 65536 + 1, so 1 is left and is sent as a decimal
        // digit.
        QTest::newRow("ITG camera 65537 becomes 1")
            << int(EDeviceType::Itg) << int(IDC_EDIT_CAMERA) << U("65537") << QByteArray("1")
            << QByteArray("SENT: 1");
        // Leading blanks and the plus sign are accepted and reading stops at the x, which gives
        // 31.
        QTest::newRow("ITG camera read like atoi")
            << int(EDeviceType::Itg) << int(IDC_EDIT_CAMERA) << U("  +31x") << QByteArray("31")
            << QByteArray("SENT: 31");
        // An empty field is not refused: it reads as 0 and is still sent.
        QTest::newRow("ITG camera without digits is 0")
            << int(EDeviceType::Itg) << int(IDC_EDIT_CAMERA) << U("") << QByteArray("0")
            << QByteArray("SENT: 0");
        QTest::newRow("TWO-WINS camera with a tail")
            << int(EDeviceType::Twowins) << int(IDC_EDIT_CAMERA) << U("42 east")
            << QByteArray::fromStdString(twowins42) << QByteArray::fromStdString("SENT: " + twowins42);
        // The same cut to 16 bits as for ITG, so the expected message is the one built for camera
        // 1.
        QTest::newRow("TWO-WINS camera 65537 becomes 1")
            << int(EDeviceType::Twowins) << int(IDC_EDIT_CAMERA) << U("65537")
            << QByteArray::fromStdString(twowins1) << QByteArray::fromStdString("SENT: " + twowins1);
        // This type sends the field's text without reading it as a number. The line feed is part
        // of the message and therefore appears in the log line too.
        QTest::newRow("NEWKOREA text and a line feed")
            << int(EDeviceType::Newkorea) << int(IDC_EDIT_CAMERA) << U("12") << QByteArray("12\n")
            << QByteArray("SENT: 12\n");
        // Both blanks must survive, and 가 becomes the two bytes B0 A1. The literal is split before
        // the 1 because a hex escape would otherwise swallow that digit.
        QTest::newRow("NEWKOREA text as typed, in CP949")
            << int(EDeviceType::Newkorea) << int(IDC_EDIT_CAMERA) << U(" 가1 ")
            << QByteArray(" \xB0\xA1" "1 \n") << QByteArray("SENT:  \xB0\xA1" "1 \n");
        // The digits are taken in pairs, so "010101" ends the message as 01 01 01. Read as a
        // number it would lose its first zero. The log shows the bytes in hex, not as raw text.
        QTest::newRow("HITEK bell number keeps its leading zeros")
            << int(EDeviceType::Hitek) << int(IDC_EDIT_BELL_NUMBER) << U("010101")
            << QByteArray::fromStdString(Bytes({0x50, 0x4D, 0x03, 0x00, 0x01, 0x01, 0x01}))
            << QByteArray("SENT: 50 4D 03 00 01 01 01");
    }

    void ClientTypesSendTheirBytes()
    {
        QFETCH(int, deviceType);
        QFETCH(int, fieldId);
        QFETCH(QString, fieldText);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, logged);

        CFakeVms vms;
        // The peer has no answers to give: these types send one message and wait for no reply.
        QVERIFY(vms.Start({}));
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, static_cast<EDeviceType>(deviceType));
        FillForm(*dialog, QString::number(vms.Port()), fieldId, fieldText);
        // Opening the dialog and choosing the type may log lines of their own, so the case counts
        // from here instead of expecting an empty list.
        const int before = dialog->LogPanel()->Count();

        Click(*dialog, IDC_BTN_EVENT);
        // Sent and logged before the click returned.
        QCOMPARE(dialog->LogPanel()->Count(), before + 1);
        QCOMPARE(LogMessages(*dialog).back(), logged.toStdString());
        // The bytes are compared after the peer has seen the close. Earlier, a part of the message
        // could still be on its way.
        QVERIFY(vms.WaitForClosed(1));
        QCOMPARE(vms.ConnectionCount(), 1);
        QCOMPARE(vms.Connections()[0].Received(), expected.toStdString());
    }

    // An empty port is treated like an empty camera number: it reads as 0, the connection is
    // tried, and the failure line shows that 0.
    void EmptyPortFieldConnectsToPortZero()
    {
        auto dialog = OpenDialog();
        FillForm(*dialog, QString(), IDC_EDIT_CAMERA, QStringLiteral("1"));
        Click(*dialog, IDC_BTN_EVENT);
        QCOMPARE(LogMessages(*dialog).back(), std::string("Connecting to [127.0.0.1:0] failed.."));
    }

    void RefusedConnectionIsLogged()
    {
        CClosedPort closed;
        // Port 0 would also fail to connect and produce a matching line, so without this check the
        // case could pass without testing a refused port.
        QVERIFY(closed.Port() != 0);
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Hitek);
        FillForm(*dialog, QString::number(closed.Port()), IDC_EDIT_BELL_NUMBER, QStringLiteral("01"));
        Click(*dialog, IDC_BTN_EVENT);
        QCOMPARE(LogMessages(*dialog).back(),
                 "Connecting to [127.0.0.1:" + std::to_string(closed.Port()) + "] failed..");
    }

    void HttpLinesArriveTogetherAfterTheExchange()
    {
        // A complete header line with its own line end, handed to the first reply as extra header
        // text. It makes the dialog repeat the request with digest authentication.
        const std::string challenge = "WWW-Authenticate: Digest realm=\"vms\", nonce=\"abc\", qop=\"auth\"\r\n";
        CFakeHttpVms vms;
        // The answers are used in order: the first request gets the 401, the repeated one the 200.
        QVERIFY(vms.Start({FakeHttpAnswer::Reply(401, "Unauthorized", "denied", challenge),
                           FakeHttpAnswer::Reply(200, "OK", "<ok/>")}));
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Http);
        FillForm(*dialog, QString::number(vms.Port()), IDC_EDIT_CAMERA, QStringLiteral("17"));
        dialog->Edit(IDC_EDIT_LOGIN_ID)->setText(QStringLiteral("operator"));
        dialog->Edit(IDC_EDIT_PASSWORD)->setText(QStringLiteral("pw 1"));
        // The event type sent is the list index plus one, so index 1 must appear as EventType 2
        // below.
        dialog->Combo(IDC_COMBO_EVENT_TYPE)->setCurrentIndex(1); // "2 이상음원"
        dialog->Edit(IDC_EDIT_TERMINAL_KEY)->setText(QStringLiteral("0012"));
        dialog->Edit(IDC_EDIT_TERMINAL_NAME)->setText(U("정문 비상벨"));
        dialog->Edit(IDC_EDIT_PRESET)->setText(QStringLiteral("3"));
        dialog->Edit(IDC_EDIT_DESCRIPTION)->setText(U("시험 & 점검"));
        // Delivers lines still posted from opening and choosing the type before the list is
        // cleared. Otherwise they would turn up among the three expected lines.
        QCoreApplication::processEvents();
        dialog->OnBnClickedClear();

        Click(*dialog, IDC_BTN_EVENT);
        // Both exchanges are over, yet no line is shown: they are posted to the window.
        QCOMPARE(vms.Requests().size(), size_t(2));
        QCOMPARE(dialog->LogPanel()->Count(), 0);
        QCoreApplication::processEvents(); // one turn of the event loop shows them all
        // The 401 line leaves out the body "denied", while the 200 line ends with its body. The
        // terminal key keeps its leading zeros because it is handled as text.
        QCOMPARE(LogMessages(*dialog),
                 (std::vector<std::string>{
                     "SEND: POST /event/emergencybell.cgi EventType=2 DeviceID=17 TerminalKey=0012 Preset=3",
                     "RECV: HTTP 401, retry with digest authentication. ID=operator",
                     "RECV: HTTP 200 <ok/>"}));

        const std::vector<std::string> requests = vms.Requests();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "starts with" test. The blank in "pw 1" must arrive as a plus sign.
        QCOMPARE(requests[0].rfind("POST /event/emergencybell.cgi?id=operator&password=pw+1 HTTP/1.1\r\n", 0),
                 size_t(0));
        QVERIFY(requests[1].find("\r\nAuthorization: Digest username=\"operator\"") != std::string::npos);
        // Looks at the repeated request, which must carry the full body again. The ampersand typed
        // in the description has to be escaped as &amp; there.
        for (const char* element : {"\t<EventType>2</EventType>\r\n", "\t<DeviceID>17</DeviceID>\r\n",
                                    "\t<TerminalKey>0012</TerminalKey>\r\n",
                                    "\t<TerminalName>정문 비상벨</TerminalName>\r\n", "\t<Preset>3</Preset>\r\n",
                                    "\t<Description>시험 &amp; 점검</Description>\r\n"})
            QVERIFY2(requests[1].find(element) != std::string::npos, element);
    }

    void NewSolEventReachesEveryClient_data()
    {
        QTest::addColumn<QString>("camera");
        QTest::addColumn<int>("number");
        QTest::addColumn<QByteArray>("cameraBytes");
        QTest::newRow("7") << U("7") << 7 << QByteArray::fromStdString(Bytes({0, 0, 0, 7}));
        // Unlike ITG and TWO-WINS, this type does not cut the number to 16 bits: 70000 is
        // 0x00011170, sent high byte first.
        QTest::newRow("beyond 16 bits stays whole") << U("70000") << 70000
                                                   << QByteArray::fromStdString(Bytes({0x00, 0x01, 0x11, 0x70}));
        // The blank is skipped and reading stops after the 2. In 32-bit two's complement, -2 is FF
        // FF FF FE.
        QTest::newRow("negative, read like atoi") << U(" -2 cams") << -2
                                                 << QByteArray::fromStdString(Bytes({0xFF, 0xFF, 0xFF, 0xFE}));
    }

    void NewSolEventReachesEveryClient()
    {
        QFETCH(QString, camera);
        QFETCH(int, number);
        QFETCH(QByteArray, cameraBytes);

        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::NewSol);
        TypeInto(dialog->Edit(IDC_EDIT_PORT), QStringLiteral("0")); // the system picks a port
        Click(*dialog, IDC_BTN_START);
        QVERIFY(dialog->NewSolServer() != nullptr);
        // The port stays 0 until the server is listening, and the retry macro keeps the event loop
        // turning meanwhile.
        QTRY_VERIFY(dialog->NewSolServer()->ListenPort() != 0);
        const uint16_t port = dialog->NewSolServer()->ListenPort();

        CSocketHandle first(TcpConnect("127.0.0.1", port));
        CSocketHandle second(TcpConnect("127.0.0.1", port));
        QVERIFY(first.IsValid() && second.IsValid());
        QVERIFY(WaitConnected(first.Get(), kClientConnectMs) && WaitConnected(second.Get(), kClientConnectMs));
        // A connected client may still be waiting to be accepted by the server. Clicking before
        // both workers exist could leave one client without the event.
        QTRY_COMPARE(dialog->NewSolServer()->WorkerCount(), size_t(2));

        dialog->Edit(IDC_EDIT_CAMERA)->setText(camera);
        Click(*dialog, IDC_BTN_EVENT);
        // The frame is 24 bytes long, and the rows differ only in the four camera bytes before the
        // closing 0x7E.
        const std::string frame = Bytes({0x7E, 0xF4, 0xF2, 0xE7, 0x00, 0x11, 0x06, 'a', 'd', 'm', 'i', 'n',
                                         0, 0, 0, 0, 0, 0, 0})
                                  + cameraBytes.toStdString() + Bytes({0x7E});
        QCOMPARE(ReadExactly(first.Get(), frame.size(), kReplyTimeoutMs), frame);
        QCOMPARE(ReadExactly(second.Get(), frame.size(), kReplyTimeoutMs), frame);
        const std::string trigger = "  - Event Trigger Camera[" + std::to_string(number) + "]";
        // Reads the log afresh on each call, so the retrying comparison below sees lines that
        // arrive late.
        auto triggers = [&] {
            const std::vector<std::string> messages = LogMessages(*dialog);
            return std::count(messages.begin(), messages.end(), trigger);
        };
        // One line for each client. The L suffix matches the type that std::count returns, since
        // QCOMPARE wants both sides to have the same type.
        QTRY_COMPARE(triggers(), 2L);

        Click(*dialog, IDC_BTN_STOP);
        QVERIFY(dialog->NewSolServer() == nullptr);
        // Shows the lines still posted when the server stopped, so that the stop message is the
        // last one in the list.
        QCoreApplication::processEvents();
        QCOMPARE(LogMessages(*dialog).back(), std::string("NEWSOL server stopped!"));
        QVERIFY(dialog->Button(IDC_BTN_START)->isEnabled());
        QVERIFY(dialog->Edit(IDC_EDIT_PORT)->isEnabled());
    }

    void NewSolEventWithoutAServerDoesNothing()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::NewSol);
        QCoreApplication::processEvents();
        // Taken after the event loop has run, so a late line from opening the dialog cannot pass
        // for a result of the click.
        const std::vector<std::string> before = LogMessages(*dialog);
        Click(*dialog, IDC_BTN_EVENT);
        QCoreApplication::processEvents();
        QCOMPARE(LogMessages(*dialog), before);
        QVERIFY(dialog->NewSolServer() == nullptr);
    }

    void NewSolEventWithoutClientsSaysSo()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::NewSol);
        TypeInto(dialog->Edit(IDC_EDIT_PORT), QStringLiteral("0"));
        Click(*dialog, IDC_BTN_START);
        // Waits until the server is listening, so the message below comes from a running server
        // that has no clients.
        QTRY_VERIFY(dialog->NewSolServer()->ListenPort() != 0);

        Click(*dialog, IDC_BTN_EVENT);
        // This line is in the list as soon as the click returns, without a turn of the event loop.
        QCOMPARE(LogMessages(*dialog).back(), std::string("No clients are connected."));
        Click(*dialog, IDC_BTN_STOP);
        QVERIFY(dialog->NewSolServer() == nullptr);
    }

    void EventTypeOneWhenNoneIsSelected()
    {
        CFakeHttpVms vms;
        QVERIFY(vms.Start({FakeHttpAnswer::Reply(200, "OK", "")}));
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Http);
        FillForm(*dialog, QString::number(vms.Port()), IDC_EDIT_CAMERA, QStringLiteral("1"));
        // Index -1 means no selection. Index plus one would give 0 here, but the request must
        // carry event type 1.
        dialog->Combo(IDC_COMBO_EVENT_TYPE)->setCurrentIndex(-1);
        Click(*dialog, IDC_BTN_EVENT);
        QCOMPARE(vms.Requests().size(), size_t(1));
        QVERIFY(vms.Requests()[0].find("\t<EventType>1</EventType>\r\n") != std::string::npos);
        QCoreApplication::processEvents();
        // The blank before the body is written even when the body is empty, so the line ends with
        // a space.
        QCOMPARE(LogMessages(*dialog).back(), std::string("RECV: HTTP 200 "));
    }
};

// Supplies main with a QApplication, which the widgets need. The moc file is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(CEventTest)
#include "event_test.moc"
