// The long-lived servers the window runs, and stopping them before the window goes.
#include <QPushButton>

#include "app/log_panel.h"
#include "app/main_dialog.h"
#include "config/number_text.h"
#include "emulators/newsol_control.h"
#include "emulators/newsol_server.h"
#include "http/http_server.h"

bool CKestruneDlg::IsNewSolServerRunning() const
{
    return m_pNewSolServer != nullptr;
}

void CKestruneDlg::OnBnClickedStart()
{
    // An empty field listens on a port the system picks; a number that would wrap starts nothing.
    uint16_t port = 0;
    if (!PortFromField(IDC_EDIT_PORT, "서버포트", "nothing started", port))
        return;
    // A server already running is stopped first.
    StartNewSolServer(m_pNewSolServer, port, m_pLogPanel);
    // The port field stays locked while the server runs, as the NewSol layout shows it.
    for (int id : {IDC_BTN_START, IDC_EDIT_PORT})
        if (QWidget* control = GetDlgItem(id); control != nullptr)
            control->setEnabled(false);
    UpdateRunState();
}

void CKestruneDlg::OnBnClickedStop()
{
    StopNewSolServer(m_pNewSolServer);
    // Only the NewSol layout ever locks the port field, so freeing it suits every layout.
    for (int id : {IDC_BTN_START, IDC_EDIT_PORT})
        if (QWidget* control = GetDlgItem(id); control != nullptr)
            control->setEnabled(true);
    UpdateRunState();
}

void CKestruneDlg::StopServers()
{
    // The audio-clip server first, as closing has always done; its last line is posted to a
    // window about to go and is freed unshown. Then the NewSol server, whose threads log into
    // the window's list: both are joined here, while the window still exists.
    OnBnClickedHttpStop();
    OnBnClickedStop();
}
