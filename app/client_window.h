#pragma once
// CClientWindow: the small "VMS 클라이언트" window. It lists the VMS clients connected to the
// running NewSol bell, live, and pushes an event to, or closes, the selected ones.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <vector>

class CBrannic_NewSol;
class CClientListModel;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;

// How often the list is read from the server while the window is shown (at most 10 times a
// second: a thousand rows are read in one pass under the server's lock each time).
constexpr int kClientListRefreshMs = 100;

// Modeless. GUI thread only; it never holds the server's lock itself and never waits for a
// worker: every read and command is one short call into the server.
class CClientWindow : public QDialog {
    Q_OBJECT
public:
    // server: returns the running NewSol server or null, asked again at every refresh and
    // command, so a server started or stopped meanwhile is picked up (the window keeps no
    // pointer to it). camera: the camera number an event for the selected clients carries.
    // Both are called on the GUI thread.
    CClientWindow(std::function<CBrannic_NewSol*()> server, std::function<int32_t()> camera,
                  QWidget* parent = nullptr);

    // Reads the client list now (the timer does so while the window is shown) and updates the
    // rows, the status line and the buttons.
    void Refresh();

    // The client ids of the selected rows, in list order.
    std::vector<int> SelectedIds() const;

    // "선택한 클라이언트에 이벤트": the event frame, with the camera number, to the selected
    // clients only. Nothing without a selection or a server.
    void OnRaiseEventForSelected();
    // "연결 끊기": closes the selected clients' connections; the server logs each one as a
    // client that closed. Nothing without a selection or a server.
    void OnDisconnectSelected();

    QTableView* View() const { return m_pView; }
    CClientListModel* Model() const { return m_pModel; }
    QLabel* StatusLabel() const { return m_pStatus; }
    QPushButton* EventButton() const { return m_pEvent; }
    QPushButton* DisconnectButton() const { return m_pDisconnect; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void UpdateButtons();

    std::function<CBrannic_NewSol*()> m_fnServer;
    std::function<int32_t()> m_fnCamera;
    CClientListModel* m_pModel;
    QTableView* m_pView;
    QLabel* m_pStatus;
    QPushButton* m_pEvent;
    QPushButton* m_pDisconnect;
    QTimer* m_pTimer;
    bool m_bServerRunning = false;
};
