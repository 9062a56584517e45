// What the window runs, told and guarded: ports read from the form are refused outside 1..65535
// instead of wrapping, a status line names the servers that run, the NewSol Start shows when its
// port is taken and being retried, each Stop is enabled only while its server runs, and quitting
// asks first while VMS clients, a repeat or a scenario would be cut off.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/dialog_units.h"
#include "app/main_dialog.h"
#include "app/repeat_controller.h"
#include "app/scenario_controller.h"
#include "app/text_convert.h"
#include "config/number_text.h"
#include "emulators/newsol_server.h"
#include "http/http_server.h"

namespace {

// How often the status line and the busy-port hint look at the servers.
constexpr int kRunStateRefreshMs = 250;
// The highest port number. An empty field (0) stays what it was: the servers listen on a port
// the system picks, a client's connect fails and says so.
constexpr int kMaxPort = 65535;

// Where the two texts sit, in dialog units: the hint to the right of NewSol's Start and Stop,
// the status line left of Clear on the bottom row.
constexpr int kBusyHintX = 100, kBusyHintY = 91, kBusyHintWidth = 300, kBusyHintHeight = 9;
constexpr int kStatusX = 7, kStatusY = 352, kStatusWidth = 430, kStatusHeight = 9;

} // namespace

void CKestruneDlg::CreateRunStateControls()
{
    const CDialogUnits units(font());
    m_pPortBusyHint = new QLabel(this);
    m_pPortBusyHint->setGeometry(units.Rect(kBusyHintX, kBusyHintY, kBusyHintWidth, kBusyHintHeight));
    m_pPortBusyHint->hide();
    m_pRunStatus = new QLabel(this);
    m_pRunStatus->setGeometry(units.Rect(kStatusX, kStatusY, kStatusWidth, kStatusHeight));
    m_pRunStateTimer = new QTimer(this);
    connect(m_pRunStateTimer, &QTimer::timeout, this, &CKestruneDlg::UpdateRunState);
    m_pRunStateTimer->start(kRunStateRefreshMs);
    UpdateRunState();
}

bool CKestruneDlg::PortFromField(int id, const char* labelUtf8, const char* refusedUtf8, uint16_t& port)
{
    const std::string text = EditText(id);
    const int value = LeadingInt(text);
    if (value < 0 || value > kMaxPort) {
        // Read as 16 bits it would silently become another port (70000 is 4464).
        LogMessage(ToAnsi(QString::fromUtf8(labelUtf8)) + " " + text + ": a port is 1..65535; " +
                   refusedUtf8 + ".");
        return false;
    }
    port = LeadingUint16(text);
    return true;
}

bool CKestruneDlg::HasWorkToConfirm() const
{
    const CBrannic_NewSol* newSol = NewSolServer();
    return (newSol != nullptr && newSol->ClientCount() > 0) || m_pRepeat->IsRepeatRunning() ||
           m_pScenario->IsScenarioRunning();
}

bool CKestruneDlg::ConfirmQuit()
{
    const QString question = QString::fromUtf8("실행 중인 서버/반복/시나리오가 있습니다. 종료할까요?");
    if (m_fnAskQuit)
        return m_fnAskQuit(question);
    return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void CKestruneDlg::UpdateRunState()
{
    if (m_bDestroyed || m_pRunStatus == nullptr)
        return;
    const CBrannic_NewSol* newSol = NewSolServer();
    const CBrannic_HttpServer* clipServer = HttpServer();
    QStringList running;
    if (newSol != nullptr) {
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
    if (m_pRepeat != nullptr && m_pRepeat->IsRepeatRunning())
        running << QString::fromUtf8("반복 이벤트");
    if (m_pScenario != nullptr && m_pScenario->IsScenarioRunning())
        running << QString::fromUtf8("시나리오");
    m_pRunStatus->setText(running.isEmpty() ? QString::fromUtf8("실행 중인 서버 없음")
                                            : QString::fromUtf8("실행 중: ") + running.join(QStringLiteral(", ")));

    // The bell retries a taken port quietly; the window says so where Start was pressed.
    const bool busy = newSol != nullptr && newSol->IsRetryingListen();
    if (busy)
        m_pPortBusyHint->setText(QString::fromUtf8("포트 %1 사용 중: 비면 열릴 때까지 재시도합니다 (Stop으로 중단)")
                                     .arg(newSol->m_nPort));
    m_pPortBusyHint->setVisible(busy && m_nDeviceType == eDeviceNewSol);

    // A Stop with nothing to stop is never offered.
    if (QPushButton* stop = Button(IDC_BTN_STOP); stop != nullptr)
        stop->setEnabled(newSol != nullptr);
    if (QPushButton* stop = Button(IDC_BTN_HTTP_STOP); stop != nullptr)
        stop->setEnabled(clipServer != nullptr);
}
