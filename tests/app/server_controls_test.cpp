// The Start and Stop buttons of the two servers the window runs, how their port fields are read,
// the busy-port hint and the status line.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "app/text_convert.h"
#include "emulators/newsol_server.h"
#include "http/http_server.h"
#include "tests/app/dialog_test_support.h"
#include "tests/support/fake_vms.h"
#include "tests/support/loopback_listener.h"

namespace {

// Works the Start and Stop buttons of a real window and checks which server objects exist, which
// controls are enabled, what is logged and what a loopback client gets back. A server's pointer is
// set from Start until Stop, even when its port could not be taken, and is null otherwise.
// Listening begins some time after the click, so tests poll the listen port until it is not 0
// before they connect. The device type is chosen first, because it decides which controls the
// window offers. Port 0 is typed where any free port will do.
void Click(CKestruneDlg& dialog, int id)
{
    QTest::mouseClick(dialog.Button(id), Qt::LeftButton);
}

// The body of a reply (after the blank line), empty without one.
std::string BodyOf(const std::string& reply)
{
    // The 4 skips the two line ends that close the headers. An empty reply, as from a port nobody
    // listens on, also gives an empty body.
    const size_t blank = reply.find("\r\n\r\n");
    return blank == std::string::npos ? std::string() : reply.substr(blank + 4);
}

} // namespace

class CServerControlsTest : public CDialogTestCase {
    Q_OBJECT

private slots:
    void PortFieldsOutsideThePortRangeAreRefused_data()
    {
        QTest::addColumn<bool>("newSol"); // NewSol's 1028, else the audio-clip server's 1047
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");    // -1: refused, nothing started
        // Both fields must follow the same rules, so the seven rows are added once for each
        // server.
        for (bool newSol : {true, false}) {
            const char* server = newSol ? "NewSol " : "audio clips ";
            // Cut to 16 bits, 65537 is 1 and 99999 is 34463. Both are valid ports, so a careless
            // reading would start a server on a port nobody typed.
            QTest::addRow("%s65537 refused, not 1", server) << newSol << U("65537") << -1;
            QTest::addRow("%s99999 refused, not 34463", server) << newSol << U("99999") << -1;
            // Cut to 16 bits this would be 1 as well, so the sign has to be read.
            QTest::addRow("%s-65535 refused", server) << newSol << U("-65535") << -1;
            // 131072 is twice 65536 and would be cut to 0, the value that lets the system pick.
            // The blank and the tail must not make it pass as a text without digits either.
            QTest::addRow("%sblanks and a tail refused", server) << newSol << U(" 131072 x") << -1;
            QTest::addRow("%sempty: the system picks", server) << newSol << U("") << 0;
            QTest::addRow("%sno digits: the system picks", server) << newSol << U("port") << 0;
            QTest::addRow("%s65535 taken as typed", server) << newSol << U("65535") << 65535;
        }
    }

    void PortFieldsOutsideThePortRangeAreRefused()
    {
        QFETCH(bool, newSol);
        QFETCH(QString, text);
        QFETCH(int, port);

        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, newSol ? EDeviceType::NewSol : EDeviceType::Http);
        // Cleared before the click, so that the refusal can be checked as the one message in the
        // log.
        dialog->OnBnClickedClear();
        dialog->Edit(newSol ? IDC_EDIT_PORT : IDC_EDIT_LISTEN_PORT)->setText(text);
        Click(*dialog, newSol ? IDC_BTN_START : IDC_BTN_HTTP_START);
        // The server object is created within the click, so its pointer can be read at once,
        // without polling.
        const bool started = newSol ? dialog->NewSolServer() != nullptr : dialog->HttpServer() != nullptr;
        // 0 counts as started: it is a request for a port of the system's choice, while -1 marks a
        // refusal.
        QCOMPARE(started, port >= 0);
        if (port < 0) {
            // One line names the field and what was typed; the field keeps the text.
            const std::vector<std::string> messages = LogMessages(*dialog);
            QCOMPARE(messages.size(), size_t(1));
            const std::string field = ToAnsi(newSol ? U("서버포트") : U("수신 포트"));
            // The message repeats the text as typed, blanks and tail included, not the number read
            // from it.
            QCOMPARE(messages[0], field + " " + ToAnsi(text) + ": a port is 1..65535; nothing started.");
            QCOMPARE(dialog->Edit(newSol ? IDC_EDIT_PORT : IDC_EDIT_LISTEN_PORT)->text(), text);
            QVERIFY(dialog->Button(newSol ? IDC_BTN_START : IDC_BTN_HTTP_START)->isEnabled());
            return;
        }
        if (newSol) {
            // m_nPort is the port asked for, not the one in use: it stays 0 when the system picks,
            // and the 65535 row does not depend on that port being free.
            QCOMPARE(int(dialog->NewSolServer()->m_nPort), port);
            Click(*dialog, IDC_BTN_STOP);
            QVERIFY(dialog->NewSolServer() == nullptr);
        } else {
            QCOMPARE(int(dialog->HttpServer()->m_nPort), port);
            Click(*dialog, IDC_BTN_HTTP_STOP);
            QVERIFY(dialog->HttpServer() == nullptr);
        }
    }

    void ClientPortOutsideThePortRangeSendsNothing()
    {
        CFakeVms vms;
        QVERIFY(vms.Start(FakeVmsAnswers{}));
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Itg);
        dialog->Edit(IDC_EDIT_ADDRESS)->setText(QStringLiteral("127.0.0.1"));
        // The fake's port plus 65536 would reach it if the field were cut to 16 bits.
        dialog->Edit(IDC_EDIT_PORT)->setText(QString::number(int(vms.Port()) + 65536));
        dialog->OnBnClickedClear();
        Click(*dialog, IDC_BTN_EVENT);
        const std::vector<std::string> messages = LogMessages(*dialog);
        QCOMPARE(messages.size(), size_t(1));
        QVERIFY2(messages[0].find(": a port is 1..65535; nothing sent.") != std::string::npos, messages[0].c_str());
        // The refusal comes before any connection is made, so the fake sees none.
        QCOMPARE(vms.ConnectionCount(), 0);
    }

    void ABusyNewSolPortIsShownNextToStartUntilItIsFree()
    {
        // Held on every address, as the server itself would ask for it, so that the two clash. The
        // pointer lets the test give the port back halfway through.
        auto holder = std::make_unique<CLoopbackListener>(1, EBindAddress::Any);
        QVERIFY(holder->IsValid());
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::NewSol);
        dialog->Edit(IDC_EDIT_PORT)->setText(QString::number(holder->Port()));
        QVERIFY(!dialog->Button(IDC_BTN_STOP)->isEnabled()); // nothing runs: nothing to stop
        QCOMPARE(dialog->RunState().StatusLabel()->text(), U("실행 중인 서버 없음"));
        Click(*dialog, IDC_BTN_START);
        // Stop is offered although the port is taken: the server object exists and goes on waiting
        // for the port.
        QVERIFY(dialog->Button(IDC_BTN_STOP)->isEnabled());
        // Polled because the server finds the port busy only after the click has returned.
        QTRY_VERIFY(dialog->RunState().PortBusyHint()->isVisible());
        QVERIFY(dialog->RunState().PortBusyHint()->text().contains(QString::number(holder->Port())));
        QVERIFY(dialog->RunState().StatusLabel()->text().contains(U("NewSol")));
        // Another layout hides the hint; the status line still names the running bell.
        SelectDeviceType(*dialog, EDeviceType::Idm);
        QVERIFY(!dialog->RunState().PortBusyHint()->isVisible());
        QVERIFY(dialog->RunState().StatusLabel()->text().contains(U("NewSol")));
        SelectDeviceType(*dialog, EDeviceType::NewSol);
        // Freeing the port is enough. The running server takes it without another Start, which
        // clears the hint and gives a listen port.
        holder.reset();
        QTRY_VERIFY(!dialog->RunState().PortBusyHint()->isVisible());
        QTRY_VERIFY(dialog->NewSolServer()->ListenPort() != 0);
        Click(*dialog, IDC_BTN_STOP);
        // Brings the buttons and the status line up to date now, so the two checks below need no
        // polling.
        dialog->UpdateRunState();
        QVERIFY(!dialog->Button(IDC_BTN_STOP)->isEnabled());
        QCOMPARE(dialog->RunState().StatusLabel()->text(), U("실행 중인 서버 없음"));
    }

    void NewSolButtonsAndPortFieldFollowTheServer()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::NewSol);
        QPushButton* start = dialog->Button(IDC_BTN_START);
        QPushButton* stop = dialog->Button(IDC_BTN_STOP);
        QLineEdit* port = dialog->Edit(IDC_EDIT_PORT);
        TypeInto(port, QStringLiteral("0"));

        Click(*dialog, IDC_BTN_START);
        QVERIFY(dialog->NewSolServer() != nullptr);
        QVERIFY(!start->isEnabled());
        QVERIFY(!port->isEnabled());
        QVERIFY(stop->isEnabled());
        QVERIFY(!dialog->Edit(IDC_EDIT_ADDRESS)->isEnabled());

        // The server keeps running on another type, whose port field is free.
        SelectDeviceType(*dialog, EDeviceType::Twowins);
        QVERIFY(dialog->NewSolServer() != nullptr);
        QVERIFY(!start->isVisible());
        // The types share this one port field, so its state has to be set anew at each change of
        // type: locked for the running NewSol, free for Twowins, locked again on return.
        QVERIFY(dialog->Edit(IDC_EDIT_PORT)->isEnabled());
        SelectDeviceType(*dialog, EDeviceType::NewSol);
        QVERIFY(!start->isEnabled());
        QVERIFY(!port->isEnabled());
        QVERIFY(dialog->Button(IDC_BTN_EVENT)->isEnabled());

        Click(*dialog, IDC_BTN_STOP);
        QVERIFY(dialog->NewSolServer() == nullptr);
        QVERIFY(start->isEnabled());
        QVERIFY(port->isEnabled());
        const std::vector<std::string> messages = LogMessages(*dialog);
        // Stop logs these two lines itself, in this order, so the log holds at least two messages
        // and the index is valid.
        QCOMPARE(messages[messages.size() - 2], std::string("NEWSOL stopping all workers..."));
        QCOMPARE(messages.back(), std::string("NEWSOL server stopped!"));

        // Stop is not offered without a server; its handler only frees the controls and logs
        // nothing.
        QVERIFY(!dialog->Button(IDC_BTN_STOP)->isEnabled());
        // Disabled by hand so that the handler has something to undo; otherwise the check after it
        // would pass even if the handler did nothing.
        start->setEnabled(false);
        const int count = dialog->LogPanel()->Count();
        // Called directly, since a click on the disabled button would not reach it.
        dialog->NewSol().OnBnClickedStop();
        QVERIFY(start->isEnabled());
        // Log lines can be posted, so the queue is emptied before counting; a late line would
        // otherwise go unnoticed.
        QCoreApplication::processEvents();
        QCOMPARE(dialog->LogPanel()->Count(), count);
    }

    void NewSolStartWhileRunningStartsAnew()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::NewSol);
        TypeInto(dialog->Edit(IDC_EDIT_PORT), QStringLiteral("0"));
        dialog->NewSol().OnBnClickedStart();
        const CBrannic_NewSol* first = dialog->NewSolServer();
        QVERIFY(first != nullptr);
        dialog->NewSol().OnBnClickedStart(); // not reachable by the disabled button, but allowed
        // The stop line checked next is what shows that the first server ended. Comparing pointers
        // would not, as a new object may get the address of a freed one.
        QVERIFY(dialog->NewSolServer() != nullptr);
        QVERIFY(HasMessageEnding(*dialog, "NEWSOL server stopped!"));
        QTRY_VERIFY(dialog->NewSolServer()->ListenPort() != 0);
        Click(*dialog, IDC_BTN_STOP);
        QVERIFY(dialog->NewSolServer() == nullptr);
    }

    void AudioClipServerServesEditsLiveAndStops()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Http);
        TypeInto(dialog->Edit(IDC_EDIT_LISTEN_PORT), QStringLiteral("0")); // the system picks a port
        QPlainTextEdit* clips = dialog->MultiLineEdit(IDC_EDIT_AUDIO_CLIPS);
        // One clip a line, as number=title; the numbers may leave gaps.
        clips->setPlainText(U("1=화재 대피 안내\n3=경고 방송"));

        Click(*dialog, IDC_BTN_HTTP_START);
        QVERIFY(dialog->HttpServer() != nullptr);
        QVERIFY(!dialog->Button(IDC_BTN_HTTP_START)->isEnabled());
        QVERIFY(!dialog->Edit(IDC_EDIT_LISTEN_PORT)->isEnabled());
        QVERIFY(dialog->Button(IDC_BTN_HTTP_STOP)->isEnabled());
        QTRY_VERIFY(dialog->HttpServer()->GetListenPort() != 0);
        // Kept in a local because the last check needs the port after the server object is gone.
        const uint16_t port = dialog->HttpServer()->GetListenPort();

        std::string reply = HttpGet(port, "/audioclip/list.cgi");
        // The first 12 characters are the HTTP version and the status code. An empty reply gives
        // an empty string here, so it fails the comparison instead of throwing.
        QCOMPARE(reply.substr(0, 12), std::string("HTTP/1.1 200"));
        QVERIFY2(BodyOf(reply).find("화재 대피 안내") != std::string::npos, reply.c_str());
        QVERIFY2(BodyOf(reply).find("경고 방송") != std::string::npos, reply.c_str());

        // Typing into the clip list reaches the running server at once.
        clips->setFocus();
        clips->moveCursor(QTextCursor::End);
        // The new line comes first, or the typed text would be added to the title of clip 3.
        QTest::keyClick(clips, Qt::Key_Return);
        QTest::keyClicks(clips, QStringLiteral("5 = Door"));
        reply = HttpGet(port, "/audioclip/list.cgi");
        QVERIFY2(BodyOf(reply).find("Door") != std::string::npos, reply.c_str());
        // Clips 1, 3 and 5 make three: entries are counted, not the highest number. The line may
        // reach the log after the client has its reply, hence the polling.
        QTRY_VERIFY(HasMessageEnding(*dialog, "-> 200 (HTTP API list, 3 clips)"));

        // So does the response code chosen from the list.
        QComboBox* codes = dialog->Combo(IDC_COMBO_RESPONSE_CODE);
        codes->setCurrentIndex(codes->findData(404));
        // Qt sends activated for a user's choice, not for setCurrentIndex, so the test emits it to
        // act as the user.
        emit codes->activated(codes->currentIndex());
        QCOMPARE(HttpGet(port, "/audioclip/list.cgi").substr(0, 12), std::string("HTTP/1.1 404"));
        QTRY_VERIFY(HasMessageEnding(*dialog, "-> 404 (HTTP API list, 3 clips)"));

        Click(*dialog, IDC_BTN_HTTP_STOP);
        QVERIFY(dialog->HttpServer() == nullptr);
        QVERIFY(dialog->Button(IDC_BTN_HTTP_START)->isEnabled());
        QVERIFY(dialog->Edit(IDC_EDIT_LISTEN_PORT)->isEnabled());
        // The line is posted: it shows once the window's queue is handled.
        QTRY_COMPARE(LogMessages(*dialog).back(), std::string("HTTP Server stopped!"));
        QCOMPARE(HttpGet(port, "/audioclip/list.cgi"), std::string()); // nothing listens any more
    }

    void AudioClipEditsWhileStoppedOnlyChangeTheForm()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Http);
        QPlainTextEdit* clips = dialog->MultiLineEdit(IDC_EDIT_AUDIO_CLIPS);
        clips->setFocus();
        // No server exists yet, so the edit handlers must cope with a null server and must not
        // create one.
        QTest::keyClicks(clips, QStringLiteral("x"));
        QComboBox* codes = dialog->Combo(IDC_COMBO_RESPONSE_CODE);
        // The third entry is status 500, which the first reply after Start has to carry.
        codes->setCurrentIndex(2);
        emit codes->activated(2);
        QVERIFY(dialog->HttpServer() == nullptr);

        // The next start takes the form as it is then.
        TypeInto(dialog->Edit(IDC_EDIT_LISTEN_PORT), QStringLiteral("0"));
        Click(*dialog, IDC_BTN_HTTP_START);
        QTRY_VERIFY(dialog->HttpServer()->GetListenPort() != 0);
        QCOMPARE(HttpGet(dialog->HttpServer()->GetListenPort(), "/audioclip/list.cgi").substr(0, 12),
                 std::string("HTTP/1.1 500"));
        Click(*dialog, IDC_BTN_HTTP_STOP);
    }

    void AudioClipServerThatCannotListenStaysUntilStop()
    {
        // A port this server already holds cannot be taken by a second one.
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Http);
        TypeInto(dialog->Edit(IDC_EDIT_LISTEN_PORT), QStringLiteral("0"));
        Click(*dialog, IDC_BTN_HTTP_START);
        QTRY_VERIFY(dialog->HttpServer()->GetListenPort() != 0);
        const uint16_t taken = dialog->HttpServer()->GetListenPort();

        // A second window in the same process, with its own server and its own log, so the failure
        // is looked for in this log.
        auto other = OpenDialog();
        SelectDeviceType(*other, EDeviceType::Http);
        // Asks for the exact port in use. With 0 the system would pick a free one and nothing
        // would fail.
        other->Edit(IDC_EDIT_LISTEN_PORT)->setText(QString::number(taken));
        Click(*other, IDC_BTN_HTTP_START);
        const std::string failed = "HTTP Server listen(" + std::to_string(taken) + ") failed..";
        QTRY_VERIFY(HasMessageEnding(*other, failed));
        QVERIFY(other->HttpServer() != nullptr); // the window is not told
        QVERIFY(!other->Button(IDC_BTN_HTTP_START)->isEnabled());
        // Stop is what removes a server that failed to listen and makes Start available again.
        Click(*other, IDC_BTN_HTTP_STOP);
        QVERIFY(other->HttpServer() == nullptr);
        QVERIFY(other->Button(IDC_BTN_HTTP_START)->isEnabled());
        QTRY_COMPARE(LogMessages(*other).back(), std::string("HTTP Server stopped!"));

        Click(*dialog, IDC_BTN_HTTP_STOP);
    }
};

QTEST_MAIN(CServerControlsTest)
#include "server_controls_test.moc"
