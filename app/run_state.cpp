// What the window runs, guarded: ports read from the form are refused outside 1..65535 instead of
// wrapping. The status line that tells what runs, and the question before quitting while work
// runs, are CRunStateLine's.
#include "app/main_dialog.h"
#include "app/run_state_line.h"
#include "app/text_convert.h"
#include "config/number_text.h"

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

void CKestruneDlg::UpdateRunState()
{
    if (!m_bDestroyed && m_pRunState != nullptr)
        m_pRunState->Update();
}
