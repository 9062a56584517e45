// "VMS 클라이언트...": the window listing the NewSol bell's clients, opened from the context menu
// or by a double-click in the log list, and closed with the main window.
#include <QEvent>
#include <QListView>

#include "app/client_window.h"
#include "app/main_dialog.h"

void CKestruneDlg::OnClientWindow()
{
    if (m_pClientWnd == nullptr) {
        // Asked for the server at every refresh, so a Stop and a new Start are followed; the
        // camera is read from 1030 when the event is pushed, as the event button reads it.
        m_pClientWnd = new CClientWindow([this] { return NewSolServer(); },
                                         [this] { return NewSolCameraFromForm(); }, this);
    }
    m_pClientWnd->show();
    m_pClientWnd->raise();
    m_pClientWnd->activateWindow();
}

CClientWindow* CKestruneDlg::ClientWindow() const
{
    return m_pClientWnd;
}

void CKestruneDlg::CloseClientWindow()
{
    if (m_pClientWnd != nullptr)
        m_pClientWnd->close();
}

bool CKestruneDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Anywhere in the log list, on a line or below the last one; the list still sees the click.
    // Every paint and mouse move of the list passes here: the event's type is looked at first.
    if (event->type() == QEvent::MouseButtonDblClick && m_nDeviceType == eDeviceNewSol) {
        const auto* list = qobject_cast<const QListView*>(GetDlgItem(IDC_LIST_LOG));
        if (list != nullptr && watched == list->viewport())
            OnClientWindow();
    }
    return QDialog::eventFilter(watched, event);
}
