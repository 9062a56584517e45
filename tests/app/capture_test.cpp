// "캡처 시작..." / "캡처 중지": the window records its connections in a pcapng file; the file is
// read back with the replay's capture reader.

#include <QAction>
#include <QDir>
#include <QMessageBox>
#include <QRegularExpression>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "config/encoding.h"
#include "tests/app/dialog_test_support.h"
#include "tests/support/loopback_listener.h"

namespace {

// How long the loopback peer waits for the bytes a client sent.
constexpr int kPeerReadMs = 2000;

// Connects to the listener, sends bytes and closes, with the peer reading them first, so the
// running capture holds one whole flow.
void ExchangeWith(CLoopbackListener& listener, const std::string& bytes)
{
    CSocketHandle client(TcpConnect("127.0.0.1", listener.Port()));
    QVERIFY(client.IsValid());
    CSocketHandle accepted(::accept(listener.Get(), nullptr, nullptr));
    QVERIFY(accepted.IsValid());
    QCOMPARE(TcpSendAll(client.Get(), bytes.data(), int(bytes.size()), kClientConnectMs), int(bytes.size()));
    std::string received(bytes.size(), '\0');
    QCOMPARE(TcpRecv(accepted.Get(), received.data(), int(received.size()), kPeerReadMs), int(bytes.size()));
}

// The client bytes of every flow the capture holds to port, one entry per flow.
std::vector<std::string> FlowsTo(const QString& path, uint16_t port)
{
    std::vector<CapturedFlow> flows;
    ECaptureReadError kind = ECaptureReadError::None;
    std::string error;
    if (!ReadCaptureFile(QFile::encodeName(path).toStdString(), flows, kind, error))
        return {"unreadable: " + error};
    std::vector<std::string> result;
    for (const ClientFlow& flow : ClientFlowsToPort(flows, port)) {
        std::string bytes;
        for (const CapturedPiece& piece : flow.vecPieces)
            bytes += piece.strBytes;
        result.push_back(bytes);
    }
    return result;
}

} // namespace

class CCaptureTest : public CDialogTestCase {
    Q_OBJECT

private slots:
    void TheEntryStartsAndStopsACaptureOfTheWindowsConnections()
    {
        CLoopbackListener listener;
        QVERIFY(listener.IsValid());
        auto dialog = OpenDialog();
        QAction* entry = dialog->MenuAction(eMenuCapture);
        QCOMPARE(entry->text(), U("캡처 시작..."));
        QString proposed;
        const QString path = QDir::current().filePath(U("캡처.pcapng"));
        dialog->Capture().SetCaptureFileQuestion([&](const QString& offered) {
            proposed = offered;
            return path;
        });

        entry->trigger();
        QVERIFY(dialog->Capture().IsCaptureRunning());
        QCOMPARE(entry->text(), U("캡처 중지"));
        // The proposal: a new name in the working folder.
        QCOMPARE(QFileInfo(proposed).absolutePath(), QDir::current().absolutePath());
        QVERIFY2(QRegularExpression(QStringLiteral("^kestrune-\\d{8}-\\d{6}\\.pcapng$"))
                     .match(QFileInfo(proposed).fileName())
                     .hasMatch(),
                 qPrintable(proposed));
        QVERIFY(HasMessageEnding(*dialog, Utf8ToAnsi("Capture started: " + path.toStdString() + ".")));

        ExchangeWith(listener, "0047CCTV_CALL 12");
        entry->trigger();
        QVERIFY(!dialog->Capture().IsCaptureRunning());
        QCOMPARE(entry->text(), U("캡처 시작..."));
        QVERIFY(HasMessageEnding(*dialog, Utf8ToAnsi("Capture stopped: " + path.toStdString() + " closed.")));
        QCOMPARE(FlowsTo(path, listener.Port()), std::vector<std::string>{"0047CCTV_CALL 12"});

        // What happens after the stop is not recorded; a cancelled question starts nothing.
        ExchangeWith(listener, "later");
        dialog->Capture().SetCaptureFileQuestion([](const QString&) { return QString(); });
        entry->trigger();
        QVERIFY(!dialog->Capture().IsCaptureRunning());
        QCOMPARE(FlowsTo(path, listener.Port()), std::vector<std::string>{"0047CCTV_CALL 12"});
    }

    void AFileThatCannotBeCreatedIsToldAndNothingStarts()
    {
        auto dialog = OpenDialog();
        const QString path = QDir::current().filePath(QStringLiteral("missing/x.pcapng"));
        dialog->Capture().SetCaptureFileQuestion([&](const QString&) { return path; });
        dialog->MenuAction(eMenuCapture)->trigger();
        QVERIFY(!dialog->Capture().IsCaptureRunning());
        QCOMPARE(dialog->MenuAction(eMenuCapture)->text(), U("캡처 시작..."));
        const std::string message =
            "Capture could not be started: " + path.toStdString() + " (No such file or directory).";
        QVERIFY(HasMessageEnding(*dialog, message));
        QVERIFY(dialog->FailureBox() != nullptr);
        QCOMPARE(dialog->FailureBox()->text(), QString::fromStdString(message));
        QVERIFY(!QFile::exists(path));
        dialog->FailureBox()->close();
    }

    void ClosingTheWindowEndsARunningCaptureWithAWholeFile()
    {
        CLoopbackListener listener;
        QVERIFY(listener.IsValid());
        const QString path = QDir::current().filePath(QStringLiteral("closing.pcapng"));
        {
            auto dialog = OpenDialog();
            QVERIFY(dialog->Capture().StartCaptureTo(path));
            ExchangeWith(listener, "bytes before closing");
            dialog->close();
        }
        QCOMPARE(FlowsTo(path, listener.Port()), std::vector<std::string>{"bytes before closing"});
    }
};

QTEST_MAIN(CCaptureTest)
#include "capture_test.moc"
