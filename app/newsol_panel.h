#pragma once
// CNewSolPanel: the NewSol bell the window runs: Start and Stop of its server, and the window
// listing its VMS clients ("VMS 클라이언트...", or a double-click in the log list), which
// follows the server started or stopped later and closes with the main window. GUI thread only.

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>

class CBrannic_NewSol;
class CClientWindow;
class CDialogHost;

class CNewSolPanel : public QObject {
    Q_OBJECT
public:
    // host: the main window, which owns this panel and outlives it.
    explicit CNewSolPanel(CDialogHost& host, QObject* parent);
    ~CNewSolPanel() override;

    // Start (re)creates the server on the port of 1028 and disables 1010; Stop runs the stop
    // sequence (its threads are joined) and enables 1010 again.
    void OnBnClickedStart();
    void OnBnClickedStop();
    // The running server, or null.
    CBrannic_NewSol* Server() const { return m_pServer.get(); }
    // The event button of the NEWSOL-COM form: hands the camera of 1030 to the running server
    // (nothing at all without one).
    void RaiseEvent();
    // The camera number an event carries: field 1030 read as the event button reads it.
    int32_t CameraFromForm() const;

    // Opens (or brings up) the client window.
    void OnClientWindow();
    // The client window while it exists, else null.
    CClientWindow* ClientWindow() const;
    // Closes the client window, which must not read a server that is about to go.
    void CloseClientWindow();

private:
    CDialogHost& m_host;
    std::unique_ptr<CBrannic_NewSol> m_pServer;
    QPointer<CClientWindow> m_pClientWnd;
};
