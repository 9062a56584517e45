// How long the window's thread takes to answer a click while a repeat of 10,000 alarms runs
// against a loopback VMS, while a scenario of 2,000 alarms runs, while 1,000 VMS clients are
// connected to the NewSol bell, and while the client window lists those 1,000 clients live and
// worker threads keep logging: another thread posts a call to the window's thread every 10 ms and
// the time until it runs is the answer time a click would see.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <string>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/client_list_model.h"
#include "app/client_window.h"
#include "app/log_panel.h"
#include "app/main_dialog.h"
#include "app/newsol_panel.h"
#include "app/repeat_controller.h"
#include "app/scenario_controller.h"
#include "app/repeat_dialog.h"
#include "emulators/newsol_server.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "net/tcp_listener.h"

namespace {

constexpr int kRepeatAlarms = 10000;
constexpr int kScenarioAlarms = 2000;
constexpr int kNewSolClients = 1000;
constexpr int kProbeMs = 10; // one click every 10 ms
constexpr int kClientsHoldMs = 3000;
constexpr int kIdleProbeMs = 1000;
// The log lines worker threads add while the client window runs: this many every slice, from
// each of kFeedThreads threads (50,000 lines a second in all).
constexpr int kFeedThreads = 2;
constexpr int kFeedLinesPerSlice = 250;
constexpr int kFeedSliceMs = 10;
// Refreshes of the full client list timed one by one.
constexpr int kTimedRefreshes = 20;

// A VMS that accepts, reads what comes and closes when the bell closes.
class CSinkVms {
public:
    CSinkVms()
    {
        m_hListen = TcpListen(0, true);
        sockaddr_in address {};
        socklen_t length = sizeof address;
        ::getsockname(m_hListen, reinterpret_cast<sockaddr*>(&address), &length);
        m_nPort = ntohs(address.sin_port);
        m_hThread = std::thread([this] { Serve(); });
    }
    ~CSinkVms()
    {
        m_bStop = true;
        m_hThread.join();
        CloseSocket(m_hListen);
    }
    uint16_t Port() const { return m_nPort; }

private:
    void Serve()
    {
        while (!m_bStop) {
            if (PollOne(m_hListen, POLLIN, 50) <= 0)
                continue;
            int client = ::accept(m_hListen, nullptr, nullptr);
            if (client < 0)
                continue;
            char buffer[512];
            while (PollOne(client, POLLIN, 2000) > 0 && ::recv(client, buffer, sizeof buffer, 0) > 0) {
            }
            CloseSocket(client);
        }
    }

    int m_hListen = -1;
    uint16_t m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_hThread;
};

// Plays a click every kProbeMs: another thread posts a call to the window's thread and the call
// notes how long it waited there, the time a click would wait for its answer.
class CProbe {
public:
    void Start()
    {
        m_vecDelays.clear();
        m_bStop.store(false);
        m_hThread = std::thread([this] {
            while (!m_bStop.load()) {
                QElapsedTimer posted;
                posted.start();
                QMetaObject::invokeMethod(
                    qApp, [this, posted] { m_vecDelays.push_back(double(posted.nsecsElapsed()) / 1e6); },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(kProbeMs));
            }
        });
    }
    // Stops posting; the calls still queued are answered by the next event-loop pass.
    void Stop()
    {
        m_bStop.store(true);
        if (m_hThread.joinable())
            m_hThread.join();
        QApplication::processEvents();
    }
    void Print(const char* what)
    {
        std::sort(m_vecDelays.begin(), m_vecDelays.end());
        const double worst = m_vecDelays.empty() ? 0.0 : m_vecDelays.back();
        const double p99 = m_vecDelays.empty() ? 0.0 : m_vecDelays[size_t(double(m_vecDelays.size() - 1) * 0.99)];
        std::printf("  %s: %zu clicks, answer p99 %.1f ms, max %.1f ms (target < 100 ms)\n", what, m_vecDelays.size(),
                    p99, worst);
    }

private:
    std::vector<double> m_vecDelays; // window's thread only
    std::atomic<bool> m_bStop{false};
    std::thread m_hThread;
};

// A scenario of count ITG alarms to port, beside a NewSol bell and an audio-clip server of its
// own, written to path.
void WriteScenario(const QString& path, int count, uint16_t port)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QByteArray text = "defaults: { host: 127.0.0.1, port: " + QByteArray::number(port) + " }\n"
                      "servers:\n"
                      "  - { name: bell, newsol: { port: 0 } }\n"
                      "  - { name: clips, audioclips: { port: 0, clips: \"1=Fire\" } }\n"
                      "steps:\n";
    for (int i = 0; i < count; ++i)
        text += "  - { name: alarm " + QByteArray::number(i) + ", send: itg, camera: " +
                QByteArray::number(i % 100 + 1) + ", expect: { ok: true } }\n";
    file.write(text);
}

// Paced log lines from worker threads, as emulators add them.
class CLogFeeder {
public:
    explicit CLogFeeder(CLogList* pLog)
    {
        for (int t = 0; t < kFeedThreads; ++t)
            m_vecThreads.emplace_back([this, pLog, t] {
                const auto start = std::chrono::steady_clock::now();
                for (long slice = 0; !m_bStop.load(); ++slice) {
                    for (int i = 0; i < kFeedLinesPerSlice; ++i)
                        pLog->AddLine("12:00:00 feeder " + std::to_string(t) + " line " + std::to_string(i));
                    m_nFed += kFeedLinesPerSlice;
                    std::this_thread::sleep_until(start + std::chrono::milliseconds(kFeedSliceMs * (slice + 1)));
                }
            });
    }
    ~CLogFeeder() { Stop(); }
    // Ends the feeding and joins the threads; the lines fed so far.
    long Stop()
    {
        m_bStop = true;
        for (std::thread& thread : m_vecThreads)
            if (thread.joinable())
                thread.join();
        return m_nFed.load();
    }

private:
    std::atomic<bool> m_bStop{false};
    std::atomic<long> m_nFed{0};
    std::vector<std::thread> m_vecThreads;
};

// Connects kNewSolClients clients to port from another thread while the window's thread goes on
// serving its events for kClientsHoldMs; the sockets (-1 where a connect failed).
std::vector<int> ConnectClientsWhileServing(uint16_t port)
{
    std::vector<int> clients;
    std::thread connector([&clients, port] {
        for (int i = 0; i < kNewSolClients; ++i)
            clients.push_back(TcpConnect("127.0.0.1", port));
    });
    QElapsedTimer hold;
    hold.start();
    while (hold.elapsed() < kClientsHoldMs)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    connector.join();
    return clients;
}

void RaiseFileLimit()
{
    struct rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    RaiseFileLimit();
    QApplication app(argc, argv);
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    CKestruneDlg dialog;
    dialog.show();
    CProbe probe;

    std::printf("window responsiveness (a click waits at most the answer delay):\n");
    {
        // The same clicks with nothing running: what the machine itself adds.
        probe.Start();
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < kIdleProbeMs)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        probe.Stop();
        probe.Print("idle window");
    }
    {
        CSinkVms vms;
        dialog.Combo(IDC_COMBO_DEVICE_TYPE)->setCurrentIndex(dialog.Combo(IDC_COMBO_DEVICE_TYPE)->findData(int(EDeviceType::Itg)));
        dialog.OnCbnSelchangeDeviceType();
        dialog.Edit(IDC_EDIT_ADDRESS)->setText(QStringLiteral("127.0.0.1"));
        dialog.Edit(IDC_EDIT_PORT)->setText(QString::number(vms.Port()));
        dialog.Repeat().OnRepeatEvent();
        dialog.Repeat().RepeatDialog()->CountBox()->setValue(kRepeatAlarms);
        dialog.Repeat().RepeatDialog()->IntervalBox()->setValue(0);
        QElapsedTimer run;
        run.start();
        probe.Start();
        dialog.Repeat().OnRepeatStart();
        while (dialog.Repeat().IsRepeatRunning())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        probe.Stop();
        std::printf("  repeat of %d ITG alarms: %.0f ms, %d log lines\n", kRepeatAlarms, double(run.elapsed()),
                    dialog.LogPanel()->Count());
        probe.Print("during the repeat");
    }
    {
        CSinkVms vms;
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("bench.yaml"));
        WriteScenario(path, kScenarioAlarms, vms.Port());
        dialog.OnBnClickedClear();
        QElapsedTimer run;
        run.start();
        probe.Start();
        dialog.Scenario().RunScenarioFile(path);
        while (dialog.Scenario().IsScenarioRunning())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        probe.Stop();
        const std::string summary = dialog.LogPanel()->LineAt(dialog.LogPanel()->Count() - 1);
        std::printf("  scenario of %d ITG alarms and two servers: %.0f ms, %d log lines, last: %s\n",
                    kScenarioAlarms, double(run.elapsed()), dialog.LogPanel()->Count(), summary.c_str());
        probe.Print("during the scenario");
    }
    {
        dialog.Combo(IDC_COMBO_DEVICE_TYPE)->setCurrentIndex(dialog.Combo(IDC_COMBO_DEVICE_TYPE)->findData(int(EDeviceType::NewSol)));
        dialog.OnCbnSelchangeDeviceType();
        dialog.Edit(IDC_EDIT_PORT)->setText(QStringLiteral("0"));
        dialog.NewSol().OnBnClickedStart();
        while (dialog.NewSolServer()->ListenPort() == 0)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        const uint16_t port = dialog.NewSolServer()->ListenPort();
        probe.Start();
        std::vector<int> clients = ConnectClientsWhileServing(port);
        const long connected = std::count_if(clients.begin(), clients.end(), [](int h) { return h >= 0; });
        QElapsedTimer event;
        event.start();
        dialog.OnBnClickedEvent(); // one push to every client
        const double eventMs = double(event.nsecsElapsed()) / 1e6;
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        probe.Stop();
        std::printf("  %ld NewSol clients connected, %zu workers; event button took %.1f ms\n", connected,
                    dialog.NewSolServer()->WorkerCount(), eventMs);
        probe.Print("with the clients connecting and connected");
        for (int& client : clients)
            CloseSocket(client);
        dialog.NewSol().OnBnClickedStop();
    }
    {
        // The same thousand clients again, now with the client window open and refreshing: first
        // while they connect, then with all of them listed while worker threads log at a steady
        // rate.
        dialog.OnBnClickedClear();
        dialog.NewSol().OnBnClickedStart();
        while (dialog.NewSolServer()->ListenPort() == 0)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        const uint16_t port = dialog.NewSolServer()->ListenPort();
        dialog.NewSol().OnClientWindow();
        CClientWindow* window = dialog.NewSol().ClientWindow();
        probe.Start();
        std::vector<int> clients = ConnectClientsWhileServing(port);
        probe.Stop();
        const int rows = window->Model()->rowCount();
        probe.Print("with the client window open while the clients connect");

        const int linesBefore = dialog.LogPanel()->Count();
        probe.Start();
        QElapsedTimer run;
        run.start();
        CLogFeeder feeder(dialog.LogPanel());
        while (run.elapsed() < kClientsHoldMs)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const long fed = feeder.Stop();
        const double feedSeconds = double(run.elapsed()) / 1000.0;
        const long shownWhileFed = dialog.LogPanel()->Count() - linesBefore;
        QElapsedTimer drain;
        drain.start();
        dialog.LogPanel()->DrainQueue(); // what was still queued when the feeders stopped
        const double drainMs = double(drain.nsecsElapsed()) / 1e6;
        probe.Stop();
        std::printf("  log beside it: %ld lines fed from %d threads in %.1f s (%.0f lines/s), %ld shown meanwhile, "
                    "the %ld still queued shown in %.1f ms\n",
                    fed, kFeedThreads, feedSeconds, double(fed) / feedSeconds, shownWhileFed,
                    fed - shownWhileFed, drainMs);
        probe.Print("with the client window listing 1,000 clients and the log taking lines");

        // One refresh with every client listed and nothing changed, then one after an event
        // changed every row's sent count.
        double refreshWorst = 0.0;
        double refreshTotal = 0.0;
        for (int i = 0; i < kTimedRefreshes; ++i) {
            if (i == kTimedRefreshes / 2) {
                dialog.OnBnClickedEvent();
                QElapsedTimer sent;
                sent.start();
                while (sent.elapsed() < 500)
                    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            }
            QElapsedTimer refresh;
            refresh.start();
            window->Refresh();
            const double ms = double(refresh.nsecsElapsed()) / 1e6;
            refreshWorst = std::max(refreshWorst, ms);
            refreshTotal += ms;
        }
        std::printf("  client window open: %d of %d clients listed; one refresh %.2f ms on average, worst %.2f ms\n",
                    rows, kNewSolClients, refreshTotal / kTimedRefreshes, refreshWorst);
        window->close();
        for (int& client : clients)
            CloseSocket(client);
        dialog.NewSol().OnBnClickedStop();
    }
    dialog.reject();
    return 0;
}
