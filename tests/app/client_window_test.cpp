// "VMS 클라이언트": the window listing the NewSol bell's clients, with real loopback clients of a
// real server the dialog runs: the rows, an event to the selected client only, closing a
// client, and following the server as it stops and starts.
#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <vector>

#include "app/client_list_model.h"
#include "app/client_window.h"
#include "emulators/newsol_frame.h"
#include "emulators/newsol_server.h"
#include "tests/app/dialog_test_support.h"

namespace {

// How long a client waits for a frame or for the server to close its connection.
constexpr int kFrameWaitMs = 5000;

// One VMS on a loopback connection to the bell.
class CVmsClient {
public:
    bool Connect(uint16_t port)
    {
        m_hSocket = CSocketHandle(TcpConnect("127.0.0.1", port));
        return m_hSocket.IsValid();
    }
    bool Send(const std::vector<uint8_t>& bytes)
    {
        return TcpSendAll(m_hSocket.Get(), bytes.data(), int(bytes.size()), kFrameWaitMs) == int(bytes.size());
    }
    // Exactly count bytes, or what came before the time-out.
    std::vector<uint8_t> Read(size_t count)
    {
        std::vector<uint8_t> bytes(count);
        const int received = TcpRecv(m_hSocket.Get(), bytes.data(), int(count), kFrameWaitMs);
        bytes.resize(received > 0 ? size_t(received) : 0);
        return bytes;
    }
    // True when the server closes the connection within the time-out, with no byte before it.
    bool SeesClose()
    {
        uint8_t byte = 0;
        return TcpRecv(m_hSocket.Get(), &byte, 1, kFrameWaitMs) < 0;
    }
    // "127.0.0.1:port" of this end, as the server names its peer.
    QString Endpoint() const
    {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(m_hSocket.Get(), reinterpret_cast<sockaddr*>(&address), &length);
        return QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port));
    }

private:
    CSocketHandle m_hSocket;
};

std::vector<uint8_t> EventFrame(int32_t camera)
{
    const auto frame = BuildNewSolEventFrame(camera);
    return std::vector<uint8_t>(frame.begin(), frame.end());
}

// A frame a VMS sends: the event frame's layout with another type byte.
std::vector<uint8_t> ClientFrame(uint8_t type, int32_t camera)
{
    std::vector<uint8_t> frame = EventFrame(camera);
    frame[3] = type;
    return frame;
}

QString Cell(CClientWindow& window, int row, int column)
{
    return window.Model()->index(row, column).data().toString();
}

// The socket number the server logged for its count-th accepted connection (1-based), -1 when
// not logged yet; the server's worker for it is named after it.
int AcceptedSocket(CKestruneDlg& dialog, int count)
{
    int seen = 0;
    for (const std::string& message : LogMessages(dialog)) {
        const size_t at = message.find(" : sock=");
        if (at == std::string::npos || message.find("] connected..") == std::string::npos)
            continue;
        if (++seen == count)
            return std::atoi(message.c_str() + at + 8);
    }
    return -1;
}

void SelectRow(CClientWindow& window, int row)
{
    window.View()->selectionModel()->select(window.Model()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace

// Lets the case's dialog (and its server) go before the case's working folder does, however the
// case ends.
class CDialogReset {
public:
    explicit CDialogReset(std::unique_ptr<CKestruneDlg>& dialog) : m_pDialog(dialog) {}
    ~CDialogReset() { m_pDialog.reset(); }
    CDialogReset(const CDialogReset&) = delete;
    CDialogReset& operator=(const CDialogReset&) = delete;

private:
    std::unique_ptr<CKestruneDlg>& m_pDialog;
};

class CClientWindowTest : public CDialogTestCase {
    Q_OBJECT

    // The dialog of the case under way; each case makes its own and lets it go at its end.
    std::unique_ptr<CKestruneDlg> m_pDialog;
    uint16_t m_nPort = 0;

    // The real dialog on NEWSOL-COM with its server started on a port the system picks, and the
    // client window opened from the context menu's entry.
    CClientWindow* StartServerAndOpenWindow()
    {
        m_pDialog = OpenDialog();
        SelectDeviceType(*m_pDialog, EDeviceType::NewSol);
        m_pDialog->Edit(IDC_EDIT_PORT)->setText(QStringLiteral("0"));
        QTest::mouseClick(m_pDialog->Button(IDC_BTN_START), Qt::LeftButton);
        if (m_pDialog->NewSolServer() == nullptr)
            return nullptr;
        if (!QTest::qWaitFor([&] { return m_pDialog->NewSolServer()->ListenPort() != 0; }, kFrameWaitMs))
            return nullptr;
        m_nPort = m_pDialog->NewSolServer()->ListenPort();
        m_pDialog->MenuAction(EMenuCommand::Clients)->trigger();
        return m_pDialog->NewSol().ClientWindow();
    }

    // Connects client and waits until the window lists it as row rows - 1.
    bool ConnectListed(CVmsClient& client, CClientWindow& window, int rows)
    {
        return client.Connect(m_nPort) &&
               QTest::qWaitFor([&] { return window.Model()->rowCount() == rows; }, kFrameWaitMs);
    }

private slots:
    void ListsBothClientsAndPushesToTheSelectedOneOnly()
    {
        CDialogReset reset(m_pDialog);
        CClientWindow* window = StartServerAndOpenWindow();
        QVERIFY(window != nullptr);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), U("VMS 클라이언트"));
        CVmsClient first, second;
        QVERIFY(ConnectListed(first, *window, 1));
        QVERIFY(ConnectListed(second, *window, 2));

        // In order of connection, each under its own address and port.
        QCOMPARE(Cell(*window, 0, ColumnIndex(EClientColumn::Peer)), first.Endpoint());
        QCOMPARE(Cell(*window, 1, ColumnIndex(EClientColumn::Peer)), second.Endpoint());
        QCOMPARE(Cell(*window, 1, ColumnIndex(EClientColumn::Sent)), U("0"));
        QVERIFY(window->StatusLabel()->text().contains(QString::number(m_nPort)));
        // Nothing to act on without a selection.
        QVERIFY(!window->EventButton()->isEnabled());
        QVERIFY(!window->DisconnectButton()->isEnabled());

        SelectRow(*window, 1);
        QVERIFY(window->EventButton()->isEnabled());
        QVERIFY(window->DisconnectButton()->isEnabled());
        TypeInto(m_pDialog->Edit(IDC_EDIT_CAMERA), U("42"));
        QTest::mouseClick(window->EventButton(), Qt::LeftButton);
        QCOMPARE(second.Read(24), EventFrame(42));
        QTRY_COMPARE_WITH_TIMEOUT(Cell(*window, 1, ColumnIndex(EClientColumn::Sent)), U("1"), kFrameWaitMs);
        QCOMPARE(Cell(*window, 0, ColumnIndex(EClientColumn::Sent)), U("0"));
        QCOMPARE(window->SelectedIds(), std::vector<int>{window->Model()->IdAt(1)}); // kept across updates

        // The event button then pushes to everyone: its frame is the first one the other client
        // ever sees, so the push above never reached it.
        TypeInto(m_pDialog->Edit(IDC_EDIT_CAMERA), U("43"));
        QTest::mouseClick(m_pDialog->Button(IDC_BTN_EVENT), Qt::LeftButton);
        QCOMPARE(first.Read(24), EventFrame(43));
        QCOMPARE(second.Read(24), EventFrame(43));
    }

    void DisconnectClosesTheSelectedClientAndLogsItAsClosed()
    {
        CDialogReset reset(m_pDialog);
        CClientWindow* window = StartServerAndOpenWindow();
        QVERIFY(window != nullptr);
        CVmsClient dropped, kept;
        QVERIFY(ConnectListed(dropped, *window, 1));
        QVERIFY(ConnectListed(kept, *window, 2));
        QTRY_VERIFY_WITH_TIMEOUT(AcceptedSocket(*m_pDialog, 1) >= 0, kFrameWaitMs);
        const std::string worker = "newsol-worker[" + std::to_string(AcceptedSocket(*m_pDialog, 1)) + "]";

        SelectRow(*window, 0);
        QTest::mouseClick(window->DisconnectButton(), Qt::LeftButton);
        QVERIFY(dropped.SeesClose());
        QTRY_VERIFY_WITH_TIMEOUT(HasMessageEnding(*m_pDialog, "Delete worker " + worker), kFrameWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(window->Model()->rowCount(), 1, kFrameWaitMs);
        QCOMPARE(Cell(*window, 0, ColumnIndex(EClientColumn::Peer)), kept.Endpoint());
        // The selected row went with its client; nothing else became selected.
        QVERIFY(window->SelectedIds().empty());
        QVERIFY(!window->DisconnectButton()->isEnabled());
        // The other client is still served.
        QTest::mouseClick(m_pDialog->Button(IDC_BTN_EVENT), Qt::LeftButton);
        QCOMPARE(kept.Read(24).size(), size_t(24));
    }

    void SelectionStaysOnItsClientWhenAnEarlierOneLeaves()
    {
        CDialogReset reset(m_pDialog);
        CClientWindow* window = StartServerAndOpenWindow();
        QVERIFY(window != nullptr);
        CVmsClient leaving, staying;
        QVERIFY(ConnectListed(leaving, *window, 1));
        QVERIFY(ConnectListed(staying, *window, 2));
        const int stayingId = window->Model()->IdAt(1);
        SelectRow(*window, 1);

        leaving = CVmsClient(); // closes its end
        QTRY_COMPARE_WITH_TIMEOUT(window->Model()->rowCount(), 1, kFrameWaitMs);
        QCOMPARE(window->SelectedIds(), std::vector<int>{stayingId});
        TypeInto(m_pDialog->Edit(IDC_EDIT_CAMERA), U("7"));
        QTest::mouseClick(window->EventButton(), Qt::LeftButton);
        QCOMPARE(staying.Read(24), EventFrame(7));
    }

    void FramesFromAClientShowInItsRow_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("camera");
        QTest::addColumn<QString>("typeText");
        QTest::addColumn<QString>("cameraText");
        QTest::newRow("talk connect") << 0xE9 << 12 << U("0xE9") << U("12");
        QTest::newRow("unknown type, negative camera") << 0x41 << -5 << U("0x41") << U("-5");
    }

    void FramesFromAClientShowInItsRow()
    {
        CDialogReset reset(m_pDialog);
        QFETCH(int, type);
        QFETCH(int, camera);
        QFETCH(QString, typeText);
        QFETCH(QString, cameraText);
        CClientWindow* window = StartServerAndOpenWindow();
        QVERIFY(window != nullptr);
        CVmsClient quiet, talking;
        QVERIFY(ConnectListed(quiet, *window, 1));
        QVERIFY(ConnectListed(talking, *window, 2));
        QCOMPARE(Cell(*window, 1, ColumnIndex(EClientColumn::LastFrame)), U("-"));

        QVERIFY(talking.Send(ClientFrame(uint8_t(type), camera)));
        QVERIFY(talking.Send(ClientFrame(uint8_t(type), camera)));
        QTRY_COMPARE_WITH_TIMEOUT(Cell(*window, 1, ColumnIndex(EClientColumn::Received)), U("2"), kFrameWaitMs);
        QCOMPARE(Cell(*window, 1, ColumnIndex(EClientColumn::LastFrame)), typeText);
        QCOMPARE(Cell(*window, 1, ColumnIndex(EClientColumn::LastCamera)), cameraText);
        QCOMPARE(Cell(*window, 0, ColumnIndex(EClientColumn::Received)), U("0"));
        QCOMPARE(Cell(*window, 0, ColumnIndex(EClientColumn::LastFrame)), U("-"));
        QCOMPARE(Cell(*window, 0, ColumnIndex(EClientColumn::LastCamera)), U("-"));
    }

    void FollowsTheServerAsItStopsAndStartsAndClosesWithTheDialog()
    {
        CDialogReset reset(m_pDialog);
        CClientWindow* window = StartServerAndOpenWindow();
        QVERIFY(window != nullptr);
        CVmsClient client;
        QVERIFY(ConnectListed(client, *window, 1));
        SelectRow(*window, 0);

        QTest::mouseClick(m_pDialog->Button(IDC_BTN_STOP), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window->Model()->rowCount(), 0, kFrameWaitMs);
        QVERIFY(window->StatusLabel()->text().contains(U("실행 중이 아닙니다")));
        QVERIFY(!window->EventButton()->isEnabled());

        // A new server (a new port from the system) is picked up without reopening the window.
        QTest::mouseClick(m_pDialog->Button(IDC_BTN_START), Qt::LeftButton);
        QVERIFY(m_pDialog->NewSolServer() != nullptr);
        QVERIFY(QTest::qWaitFor([&] { return m_pDialog->NewSolServer()->ListenPort() != 0; }, kFrameWaitMs));
        m_nPort = m_pDialog->NewSolServer()->ListenPort();
        CVmsClient next;
        QVERIFY(ConnectListed(next, *window, 1));
        QCOMPARE(Cell(*window, 0, ColumnIndex(EClientColumn::Peer)), next.Endpoint());

        m_pDialog->RunState().SetQuitQuestion([](const QString&) { return true; }); // a client is connected
        m_pDialog->reject();
        QVERIFY(!window->isVisible());
    }

    void DoubleClickInTheLogOpensTheWindowForNewSolOnly_data()
    {
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<bool>("opens");
        QTest::newRow("NEWSOL-COM") << int(EDeviceType::NewSol) << true;
        QTest::newRow("IDM") << int(EDeviceType::Idm) << false;
        QTest::newRow("HTTP Server") << int(EDeviceType::Http) << false;
    }

    void DoubleClickInTheLogOpensTheWindowForNewSolOnly()
    {
        QFETCH(int, deviceType);
        QFETCH(bool, opens);
        CDialogReset reset(m_pDialog);
        m_pDialog = OpenDialog();
        SelectDeviceType(*m_pDialog, static_cast<EDeviceType>(deviceType));
        auto* log = qobject_cast<QListView*>(m_pDialog->GetDlgItem(IDC_LIST_LOG));
        QVERIFY(log != nullptr);
        QTest::mouseDClick(log->viewport(), Qt::LeftButton);
        QCOMPARE(m_pDialog->NewSol().ClientWindow() != nullptr && m_pDialog->NewSol().ClientWindow()->isVisible(), opens);
        if (opens) {
            // No server runs: an empty list that says so.
            QCOMPARE(m_pDialog->NewSol().ClientWindow()->Model()->rowCount(), 0);
            QVERIFY(m_pDialog->NewSol().ClientWindow()->StatusLabel()->text().contains(U("실행 중이 아닙니다")));
        }
    }
};

QTEST_MAIN(CClientWindowTest)
#include "client_window_test.moc"
