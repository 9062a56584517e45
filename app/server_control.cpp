// The long-lived servers the window runs, and stopping them before the window goes.
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>

#include "app/log_panel.h"
#include "app/main_dialog.h"
#include "emulators/newsol_control.h"
#include "emulators/newsol_server.h"
#include "http/http_server.h"

bool CKestruneDlg::IsNewSolServerRunning() const
{
    return m_pNewSolServer != nullptr;
}

void CKestruneDlg::OnBnClickedStart()
{
    QLineEdit* portField = Edit(IDC_EDIT_PORT);
    const std::string port = portField == nullptr ? std::string() : portField->text().toStdString();
    // The low 16 bits of the number, as the port field has always been read.
    StartNewSolServer(m_pNewSolServer, static_cast<uint16_t>(std::atoi(port.c_str())), m_pLogPanel);
    if (QPushButton* start = Button(IDC_BTN_START); start != nullptr)
        start->setEnabled(false);
}

void CKestruneDlg::OnBnClickedStop()
{
    StopNewSolServer(m_pNewSolServer);
    if (QPushButton* start = Button(IDC_BTN_START); start != nullptr)
        start->setEnabled(true);
}

void CKestruneDlg::StopServers()
{
    // The audio-clip server first, as closing has always done; its last line is posted to a
    // window about to go and is freed unshown. Then the NewSol server, whose threads log into
    // the window's list: both are joined here, while the window still exists.
    OnBnClickedHttpStop();
    OnBnClickedStop();
}
