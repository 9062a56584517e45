// What the window runs, guarded: ports read from the form are refused outside 1..65535 instead of
// wrapping, and quitting asks first while VMS clients, a repeat or a scenario would be cut off.
// The status line that tells what runs is CRunStateLine's.
#include <QMessageBox>

#include "app/main_dialog.h"
#include "app/repeat_controller.h"
#include "app/run_state_line.h"
#include "app/scenario_controller.h"
#include "app/text_convert.h"
#include "config/number_text.h"
#include "emulators/newsol_server.h"

namespace {

// The highest port number. An empty field (0) stays what it was: the servers listen on a port
// the system picks, a client's connect fails and says so.
constexpr int kMaxPort = 65535;

} // namespace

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
    if (!m_bDestroyed && m_pRunState != nullptr)
        m_pRunState->Update();
}

QLabel* CKestruneDlg::RunStatusLabel() const
{
    return m_pRunState ? m_pRunState->StatusLabel() : nullptr;
}

QLabel* CKestruneDlg::PortBusyHint() const
{
    return m_pRunState ? m_pRunState->PortBusyHint() : nullptr;
}
