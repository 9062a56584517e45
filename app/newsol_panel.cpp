#include "app/newsol_panel.h"

#include "app/client_window.h"
#include "app/control_ids.h"
#include "app/dialog_host.h"
#include "app/log_panel.h"
#include "config/number_text.h"
#include "emulators/newsol_control.h"
#include "emulators/newsol_server.h"

CNewSolPanel::CNewSolPanel(CDialogHost& host, QObject* parent) : QObject(parent), m_host(host)
{
}

CNewSolPanel::~CNewSolPanel()
{
    // The client window asks this panel for the server: it goes first.
    CloseClientWindow();
    delete m_pClientWnd.data();
    StopNewSolServer(m_pServer);
}

void CNewSolPanel::OnBnClickedStart()
{
    // An empty field listens on a port the system picks; a number that would wrap starts nothing.
    uint16_t port = 0;
    if (!m_host.PortFromField(IDC_EDIT_PORT, "서버포트", "nothing started", port))
        return;
    // A server already running is stopped first.
    StartNewSolServer(m_pServer, port, m_host.LogPanel());
    // The port field stays locked while the server runs, as the NewSol layout shows it.
    m_host.EnableControls({IDC_BTN_START, IDC_EDIT_PORT}, false);
    m_host.UpdateRunState();
}

void CNewSolPanel::OnBnClickedStop()
{
    StopNewSolServer(m_pServer);
    // Only the NewSol layout ever locks the port field, so freeing it suits every layout.
    m_host.EnableControls({IDC_BTN_START, IDC_EDIT_PORT}, true);
    m_host.UpdateRunState();
}

void CNewSolPanel::RaiseEvent()
{
    RaiseNewSolEvent(m_pServer.get(), CameraFromForm());
}

int32_t CNewSolPanel::CameraFromForm() const
{
    // The full signed number, not cut to 16 bits.
    return LeadingInt(m_host.EditText(IDC_EDIT_CAMERA));
}

void CNewSolPanel::OnClientWindow()
{
    if (m_pClientWnd == nullptr) {
        // Asked for the server at every refresh, so a Stop and a new Start are followed; the
        // camera is read from 1030 when the event is pushed, as the event button reads it.
        m_pClientWnd = new CClientWindow([this] { return Server(); }, [this] { return CameraFromForm(); },
                                         m_host.HostWindow());
    }
    m_pClientWnd->show();
    m_pClientWnd->raise();
    m_pClientWnd->activateWindow();
}

CClientWindow* CNewSolPanel::ClientWindow() const
{
    return m_pClientWnd;
}

void CNewSolPanel::CloseClientWindow()
{
    if (m_pClientWnd != nullptr)
        m_pClientWnd->close();
}
