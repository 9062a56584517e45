// Every way of closing the window saves the form, and running servers stop first.
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include "emulators/newsol_server.h"
#include "http/http_server.h"

#include "tests/app/dialog_test_support.h"

// Opens the real dialog in each case, works it through its own widgets, and closes it by key,
// button or close(), then reads Setting.xml back to see what was saved. The server cases listen on
// port 0, so they must wait for a nonzero listen port before connecting. Closing runs on the
// test's own thread: once the call returns, the server pointers are already null. Log lines from
// the servers' threads arrive later, through the event loop. A case that closes with a VMS client
// connected installs its answer to the quit question beforehand.
class CClosingTest : public CDialogTestCase {
    Q_OBJECT

private slots:
    // Return reaches the dialog only if the focused widget lets it through, so the rows cover
    // different kinds of widget: line edits, a combo box and the log list.
    void EnterInAFieldClosesAndSaves_data()
    {
        QTest::addColumn<int>("focusId");
        QTest::newRow("address field") << int(IDC_EDIT_ADDRESS);
        QTest::newRow("port field") << int(IDC_EDIT_PORT);
        QTest::newRow("device-type list") << int(IDC_COMBO_DEVICE_TYPE);
        QTest::newRow("log list") << int(IDC_LIST_LOG);
    }

    void EnterInAFieldClosesAndSaves()
    {
        QFETCH(int, focusId);
        auto dialog = OpenDialog();
        // No device type is chosen here, so the address is expected under IDM, the type a fresh
        // form shows.
        TypeInto(dialog->Edit(IDC_EDIT_ADDRESS), QStringLiteral("10.9.8.7"));
        QWidget* target = dialog->GetDlgItem(focusId);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        // Enter ends the dialog as accepted, Esc and the close box as rejected; the form is saved
        // either way.
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(ElementIn(ReadFile("Setting.xml"), "IDM", "IP"), std::string("10.9.8.7"));
    }

    void EnterOnAButtonPressesIt()
    {
        auto dialog = OpenDialog();
        // Gives the log a line to lose, so that the count of 0 below proves the button was
        // pressed.
        dialog->LogMessage("a line");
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
        // Another type than the one the form opens with, so the save is seen to go to the section
        // of the type on show.
        SelectDeviceType(*dialog, EDeviceType::Newkorea);
        TypeInto(dialog->Edit(IDC_EDIT_CAMERA), QStringLiteral("42"));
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
        SelectDeviceType(*dialog, EDeviceType::Http);
        QPlainTextEdit* clips = dialog->MultiLineEdit(IDC_EDIT_AUDIO_CLIPS);
        clips->setFocus();
        // The check looks at the end of the text, so the cursor must be there before Return is
        // pressed.
        clips->moveCursor(QTextCursor::End);
        QTest::keyClick(clips, Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QVERIFY(clips->toPlainText().endsWith(QLatin1Char('\n')));
    }

    void ClosingStopsARunningNewSolServerFirst()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::NewSol);
        TypeInto(dialog->Edit(IDC_EDIT_PORT), QStringLiteral("0")); // the system picks a port
        QTest::mouseClick(dialog->Button(IDC_BTN_START), Qt::LeftButton);
        QVERIFY(dialog->NewSolServer() != nullptr);
        QVERIFY(!dialog->Button(IDC_BTN_START)->isEnabled());
        // The port stays 0 until the server is listening; connecting earlier would have no port to
        // go to.
        QTRY_VERIFY(dialog->NewSolServer()->ListenPort() != 0);

        int client = TcpConnect("127.0.0.1", dialog->NewSolServer()->ListenPort());
        QVERIFY(client != -1);
        QVERIFY(WaitConnected(client, kClientConnectMs));
        // A finished connect on the client's side doesn't mean the server has taken it on yet.
        // Without this wait the close could come before the server has a client, and the question
        // would not be asked.
        QTRY_COMPARE(dialog->NewSolServer()->WorkerCount(), size_t(1));

        // Switching away keeps the server; coming back shows Start disabled and the port locked.
        SelectDeviceType(*dialog, EDeviceType::Idm);
        SelectDeviceType(*dialog, EDeviceType::NewSol);
        QVERIFY(!dialog->Button(IDC_BTN_START)->isEnabled());
        QVERIFY(dialog->Button(IDC_BTN_STOP)->isEnabled());
        QVERIFY(!dialog->Edit(IDC_EDIT_PORT)->isEnabled());

        // A VMS client would be cut off: the window asks once, and goes on the yes.
        QStringList asked;
        dialog->RunState().SetQuitQuestion([&asked](const QString& question) {
            asked << question;
            return true;
        });
        QTest::mouseClick(dialog->Button(IDCANCEL_EXIT), Qt::LeftButton);
        // Comparing the whole list checks the wording and also that the question came exactly
        // once.
        QCOMPARE(asked, QStringList{U("실행 중인 서버/반복/시나리오가 있습니다. 종료할까요?")});
        QVERIFY(dialog->NewSolServer() == nullptr); // stopped and joined before the window went
        // The saved value is the 0 that was typed, not the port the system picked.
        QCOMPARE(ElementIn(ReadFile("Setting.xml"), "NewSol", "Port"), std::string("0"));
        QCoreApplication::processEvents(); // lines its threads queued
        const std::vector<std::string> messages = LogMessages(*dialog);
        QVERIFY(std::find(messages.begin(), messages.end(), "NEWSOL stopping all workers...") != messages.end());
        QCOMPARE(messages.back(), std::string("NEWSOL server stopped!"));
        // The dialog goes before the client's socket is closed, so the client is still connected
        // all through the shutdown and it is the server that ends the connection.
        dialog.reset();
        CloseSocket(client);
    }

    void ClosingStopsARunningAudioClipServer()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Http);
        TypeInto(dialog->Edit(IDC_EDIT_LISTEN_PORT), QStringLiteral("0")); // the system picks a port
        QTest::mouseClick(dialog->Button(IDC_BTN_HTTP_START), Qt::LeftButton);
        QVERIFY(dialog->HttpServer() != nullptr);
        QVERIFY(!dialog->Button(IDC_BTN_HTTP_START)->isEnabled());
        QVERIFY(!dialog->Edit(IDC_EDIT_LISTEN_PORT)->isEnabled());
        QTRY_VERIFY(dialog->HttpServer()->GetListenPort() != 0);
        // Copied because the server object is gone after the close.
        const uint16_t port = dialog->HttpServer()->GetListenPort();

        // The first 12 characters are the protocol and the status code, which leaves the rest of
        // the reply out of the comparison.
        QCOMPARE(HttpGet(port, "/audioclip/list.cgi").substr(0, 12), std::string("HTTP/1.1 200"));
        // The line is logged from the server's side and may come after the client has its answer,
        // so it is waited for. The two clips are those of a fresh form.
        QTRY_VERIFY(HasMessageEnding(*dialog, "-> 200 (HTTP API list, 2 clips)"));

        // The clip list and the code reach the running server at once.
        QPlainTextEdit* clips = dialog->MultiLineEdit(IDC_EDIT_AUDIO_CLIPS);
        clips->setFocus();
        // With the whole text selected, typing replaces it: the two clips become the single "9=X",
        // which the later log line counts as 1.
        clips->selectAll();
        QTest::keyClicks(clips, QStringLiteral("9=X"));
        QComboBox* codes = dialog->Combo(IDC_COMBO_RESPONSE_CODE);
        codes->setCurrentIndex(1);
        // Qt sends activated for a user's choice but not for setCurrentIndex, so the test sends it
        // itself.
        emit codes->activated(1);
        QCOMPARE(HttpGet(port, "/audioclip/list.cgi").substr(0, 12), std::string("HTTP/1.1 404"));
        QTRY_VERIFY(HasMessageEnding(*dialog, "-> 404 (HTTP API list, 1 clips)"));

        // Closing stops it (its last line goes to a window that is going) and saves the form.
        QTest::mouseClick(dialog->Button(IDCANCEL_EXIT), Qt::LeftButton);
        QVERIFY(dialog->HttpServer() == nullptr);
        // The dialog object outlives its closing, so its controls can still be examined: they are
        // back in the state for no running server.
        QVERIFY(dialog->Button(IDC_BTN_HTTP_START)->isEnabled());
        QVERIFY(dialog->Edit(IDC_EDIT_LISTEN_PORT)->isEnabled());
        const std::string file = ReadFile("Setting.xml");
        QCOMPARE(ElementIn(file, "HttpServer", "ResponseCode"), std::string("404"));
        QCOMPARE(ElementIn(file, "HttpServer", "AudioClips"), std::string("9=X"));
        QCOMPARE(ElementIn(file, "HttpServer", "ListenPort"), std::string("0"));
        // Nothing since the click has run the event loop, so the stop line is still waiting in the
        // queue. A processEvents() or QTRY_ check put before this line could deliver it and fail
        // the case.
        QVERIFY(!HasMessageEnding(*dialog, "HTTP Server stopped!"));
        dialog.reset(); // the posted line is freed unshown
    }

    void ClosingStopsBothServersAndSaves()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::NewSol);
        TypeInto(dialog->Edit(IDC_EDIT_PORT), QStringLiteral("0"));
        QTest::mouseClick(dialog->Button(IDC_BTN_START), Qt::LeftButton);
        QTRY_VERIFY(dialog->NewSolServer()->ListenPort() != 0);
        const uint16_t newSolPort = dialog->NewSolServer()->ListenPort();
        int client = TcpConnect("127.0.0.1", newSolPort);
        QVERIFY(client != -1);
        QVERIFY(WaitConnected(client, kClientConnectMs));
        // The client must be known to the server before the close, so that the shutdown has a live
        // connection to end.
        QTRY_COMPARE(dialog->NewSolServer()->WorkerCount(), size_t(1));

        SelectDeviceType(*dialog, EDeviceType::Http);
        TypeInto(dialog->Edit(IDC_EDIT_LISTEN_PORT), QStringLiteral("0"));
        TypeInto(dialog->Edit(IDC_EDIT_TERMINAL_NAME), QStringLiteral("gate"));
        QTest::mouseClick(dialog->Button(IDC_BTN_HTTP_START), Qt::LeftButton);
        QTRY_VERIFY(dialog->HttpServer()->GetListenPort() != 0);
        const uint16_t clipPort = dialog->HttpServer()->GetListenPort();
        QVERIFY(dialog->NewSolServer() != nullptr); // still running while another type is shown

        // The connected client brings up the quit question, so a yes has to be in place before
        // close().
        dialog->RunState().SetQuitQuestion([](const QString&) { return true; });
        dialog->close();
        QVERIFY(!dialog->isVisible());
        QVERIFY(dialog->HttpServer() == nullptr);
        QVERIFY(dialog->NewSolServer() == nullptr);
        // Neither port is listened on any more.
        QCOMPARE(TcpConnect("127.0.0.1", clipPort), -1);
        // Both ports are tried by number, which shows that the listening sockets themselves are
        // closed and not just the pointers cleared.
        QCOMPARE(TcpConnect("127.0.0.1", newSolPort), -1);
        const std::string file = ReadFile("Setting.xml");
        // The NewSol fields are saved although the HTTP form is the one on show at closing.
        QCOMPARE(ElementIn(file, "NewSol", "Port"), std::string("0"));
        QCOMPARE(ElementIn(file, "HttpServer", "ListenPort"), std::string("0"));
        QCOMPARE(ElementIn(file, "HttpServer", "TerminalName"), std::string("gate"));
        dialog.reset();
        CloseSocket(client);
    }

    void QuitAsksOnlyWhileAVmsClientWouldBeCutOff()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::NewSol);
        TypeInto(dialog->Edit(IDC_EDIT_PORT), QStringLiteral("0"));
        QTest::mouseClick(dialog->Button(IDC_BTN_START), Qt::LeftButton);
        QTRY_VERIFY(dialog->NewSolServer()->ListenPort() != 0);
        int asked = 0;
        // Stays false to the end, so the last close() can succeed only if the question is not put
        // again.
        bool answer = false;
        dialog->RunState().SetQuitQuestion([&](const QString&) {
            ++asked;
            return answer;
        });
        int client = TcpConnect("127.0.0.1", dialog->NewSolServer()->ListenPort());
        QVERIFY(client != -1);
        QVERIFY(WaitConnected(client, kClientConnectMs));
        // The question depends on a connected client, so Esc must wait until the server counts it.
        QTRY_COMPARE(dialog->NewSolServer()->ClientCount(), size_t(1));

        // Esc with a client: asked; "no" keeps the window, the bell and its client.
        QTest::keyClick(dialog->Edit(IDC_EDIT_CAMERA), Qt::Key_Escape);
        QCOMPARE(asked, 1);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->NewSolServer() != nullptr);
        QCOMPARE(dialog->NewSolServer()->ClientCount(), size_t(1));

        // Without a client a running bell quits at once, as it always did.
        CloseSocket(client);
        // The server notices the closed socket in its own time. Closing the window before the
        // count is 0 would ask again, get the "no" and leave the window open.
        QTRY_COMPARE(dialog->NewSolServer()->ClientCount(), size_t(0));
        dialog->close();
        // Still 1: the second close went through without a question.
        QCOMPARE(asked, 1);
        QVERIFY(!dialog->isVisible());
        QVERIFY(dialog->NewSolServer() == nullptr);
    }

    void HttpStopWithoutAServerOnlyEnablesStart()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, EDeviceType::Http);
        // Stop is not offered without a server; its handler still only enables Start.
        QVERIFY(!dialog->Button(IDC_BTN_HTTP_STOP)->isEnabled());
        // Disabled by hand, so that the handler's enabling it can be seen.
        dialog->Button(IDC_BTN_HTTP_START)->setEnabled(false);
        // Called directly, since a disabled Stop button takes no clicks.
        dialog->AudioClips().OnBnClickedHttpStop();
        QVERIFY(dialog->Button(IDC_BTN_HTTP_START)->isEnabled());
        // Delivers any line the handler may have posted; the empty log afterwards then shows that
        // it reported no stop.
        QCoreApplication::processEvents();
        QCOMPARE(dialog->LogPanel()->Count(), 0);
    }
};

QTEST_MAIN(CClosingTest)
#include "closing_test.moc"
