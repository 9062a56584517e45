/*
 * Polls the servers and controllers and shows what it finds as one status text, a busy-port hint
 * and the enabled state of two Stop buttons. A timer tick does not call Update directly but goes
 * to the host, which calls back. Update keeps no earlier state to compare with: it rebuilds the
 * status text from what runs at that moment. The question before quitting looks at the controllers
 * afresh and does not depend on the last tick.
 */
#include "app/run_state_line.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/audio_clip_panel.h"
#include "app/dialog_host.h"
#include "app/dialog_units.h"
#include "app/newsol_panel.h"
#include "app/repeat_controller.h"
#include "app/scenario_controller.h"
#include "emulators/newsol_server.h"
#include "http/http_server.h"

namespace {

// How often the status line and the busy-port hint look at the servers.
constexpr int kRunStateRefreshMs = 250;

// Where the two texts sit, in dialog units: the hint to the right of NewSol's Start and Stop,
// the status line left of Clear on the bottom row.
constexpr int kBusyHintX = 100, kBusyHintY = 91, kBusyHintWidth = 300, kBusyHintHeight = 9;
constexpr int kStatusX = 7, kStatusY = 352, kStatusWidth = 430, kStatusHeight = 9;

} // namespace

CRunStateLine::CRunStateLine(CDialogHost& host, const CNewSolPanel& newSol, const CAudioClipPanel& clips,
                             const CRepeatController& repeat, const CScenarioController& scenario, QObject* parent)
    : QObject(parent), m_pHost(&host), m_pNewSol(&newSol), m_pClips(&clips), m_pRepeat(&repeat), m_pScenario(&scenario)
{
    QWidget* window = host.HostWindow();
    // The labels are in no layout: their places are worked out once, from the font the window has
    // now.
    const CDialogUnits units(window->font());
    m_pPortBusyHint = new QLabel(window);
    m_pPortBusyHint->setGeometry(units.Rect(kBusyHintX, kBusyHintY, kBusyHintWidth, kBusyHintHeight));
    m_pPortBusyHint->hide();
    m_pStatus = new QLabel(window);
    m_pStatus->setGeometry(units.Rect(kStatusX, kStatusY, kStatusWidth, kStatusHeight));
    // A child of this object, so the ticks end when it goes.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { m_pHost->UpdateRunState(); });
    timer->start(kRunStateRefreshMs);
}

void CRunStateLine::Update()
{
    const CBrannic_NewSol* newSol = m_pNewSol->Server();
    const CBrannic_HttpServer* clipServer = m_pClips->Server();
    QStringList running;
    if (newSol != nullptr) {
        // Read once, so that the test and the text agree. Port 0 means the server is not listening
        // yet; the text then names the port it was set to, and no client count.
        const uint16_t port = newSol->ListenPort();
        running << (port != 0 ? QString::fromUtf8("NewSol 서버 (포트 %1, 클라이언트 %2)")
                                    .arg(port)
                                    .arg(newSol->ClientCount())
                              : QString::fromUtf8("NewSol 서버 (포트 %1 대기 중)").arg(newSol->m_nPort));
    }
    if (clipServer != nullptr) {
        const uint16_t port = clipServer->GetListenPort();
        running << (port != 0 ? QString::fromUtf8("음원 방송 서버 (포트 %1)").arg(port)
                              : QString::fromUtf8("음원 방송 서버 (시작 중)"));
    }
    if (m_pRepeat->IsRepeatRunning())
        running << QString::fromUtf8("반복 이벤트");
    if (m_pScenario->IsScenarioRunning())
        running << QString::fromUtf8("시나리오");
    // With NewSol on port 9000 serving 2 clients and a repeat under way this reads "실행 중: NewSol
    // 서버 (포트 9000, 클라이언트 2), 반복 이벤트".
    m_pStatus->setText(running.isEmpty() ? QString::fromUtf8("실행 중인 서버 없음")
                                         : QString::fromUtf8("실행 중: ") + running.join(QStringLiteral(", ")));

    // The bell retries a taken port quietly; the window says so where Start was pressed.
    const bool busy = newSol != nullptr && newSol->IsRetryingListen();
    // The server object exists while it retries, so the Stop this text points to stays enabled
    // below.
    if (busy)
        m_pPortBusyHint->setText(QString::fromUtf8("포트 %1 사용 중: 비면 열릴 때까지 재시도합니다 (Stop으로 중단)")
                                     .arg(newSol->m_nPort));
    // The hint sits among NewSol's own controls, so it is hidden while another device type is
    // chosen, even though the retries go on. When not busy the old text stays in the hidden label.
    m_pPortBusyHint->setVisible(busy && m_pHost->DeviceType() == EDeviceType::NewSol);

    // A Stop with nothing to stop is never offered.
    if (auto* stop = m_pHost->Control<QPushButton>(IDC_BTN_STOP); stop != nullptr)
        stop->setEnabled(newSol != nullptr);
    if (auto* stop = m_pHost->Control<QPushButton>(IDC_BTN_HTTP_STOP); stop != nullptr)
        stop->setEnabled(clipServer != nullptr);
}

// NewSol counts only with a client connected, since ending an idle server cuts nobody off. A
// repeat or a scenario counts as soon as it runs.
bool CRunStateLine::HasWorkToConfirm() const
{
    const CBrannic_NewSol* newSol = m_pNewSol->Server();
    return (newSol != nullptr && newSol->ClientCount() > 0) || m_pRepeat->IsRepeatRunning() ||
           m_pScenario->IsScenarioRunning();
}

bool CRunStateLine::MayQuit() const
{
    if (!HasWorkToConfirm())
        return true;
    const QString question = QString::fromUtf8("실행 중인 서버/반복/시나리오가 있습니다. 종료할까요?");
    // Reached only when there is work to confirm, so a replaced question is not called for an idle
    // window.
    if (m_fnAskQuit)
        return m_fnAskQuit(question);
    QWidget* window = m_pHost->HostWindow();
    // No is the default button, so a stray Enter keeps the window open; only an explicit Yes
    // quits.
    return QMessageBox::question(window, window->windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}
