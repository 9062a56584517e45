#pragma once
// CKestruneDlg: the main window. It lays out every control of the main template, switches the
// form between device types, shows the log, and wires the controllers that do the rest: the
// form's settings, log commands, repeat, scenario, capture, faults, and the NewSol and
// audio-clip panels.

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QRect>
#include <array>
#include <map>
#include <memory>

#include "app/control_ids.h"
#include "app/dialog_host.h"

class CAudioClipPanel;
class CCaptureController;
class CFaultController;
class CFormSettings;
class CBrannic_HttpServer;
class CBrannic_NewSol;
class CDialogWindowHandle;
class CLogCommands;
class CLogList;
class CNewSolPanel;
class CRepeatController;
class CRunStateLine;
class CScenarioController;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;

// Every member runs on the GUI thread. Closing in any way (Exit, Esc, the close box, Enter in a
// single-line field or a list) runs OnDestroy once: the servers are stopped, then the form saved.
class CKestruneDlg : public QDialog, public CDialogHost {
    Q_OBJECT
public:
    explicit CKestruneDlg(QWidget* parent = nullptr);
    ~CKestruneDlg() override;

    // Builds the controls, the controllers and the lists, and shows the IDM form with its values.
    bool OnInitDialog();

    // The control with the template id, or null; the typed forms also when it is of another kind.
    QWidget* GetDlgItem(int id) const override;
    QLineEdit* Edit(int id) const;
    QComboBox* Combo(int id) const;
    QLabel* Label(int id) const;
    QPushButton* Button(int id) const;
    QPlainTextEdit* MultiLineEdit(int id) const;
    QCheckBox* CheckBox(int id) const;

    // The controllers, owned by the window and alive as long as it is.
    CLogCommands& LogCommands() const { return *m_pLogCommands; }
    CRepeatController& Repeat() const { return *m_pRepeat; }
    CScenarioController& Scenario() const { return *m_pScenario; }
    CNewSolPanel& NewSol() const { return *m_pNewSol; }
    CAudioClipPanel& AudioClips() const { return *m_pAudioClips; }
    CCaptureController& Capture() const { return *m_pCapture; }
    CFaultController& Faults() const { return *m_pFaults; }
    // The running NewSol and audio-clip servers, or null.
    CBrannic_NewSol* NewSolServer() const;
    CBrannic_HttpServer* HttpServer() const;

    // The log list for lines from any thread, and the window's handle for posted lines.
    CLogList* LogList() const;
    CLogPanel* LogPanel() const override { return m_pLogPanel; }
    std::shared_ptr<CMainWindowHandle> WindowHandle() const override;
    // The status line, the busy-port hint and the question before quitting while work runs;
    // UpdateRunState refreshes the line, the hint and the Stop buttons (also every 250 ms).
    CRunStateLine& RunState() const { return *m_pRunState; }
    void UpdateRunState() override;

    EDeviceType DeviceType() const override { return m_eDeviceType; }
    // The log list's place in the template, in pixels.
    QRect TemplateLogListRect() const { return m_rcLogList; }

    void LogMessage(const std::string& message) override;
    void ShowFailureBox(const QString& text) override;
    // The message box last shown for a failure while it is open, else null.
    QMessageBox* FailureBox() const;
    bool PortFromField(int id, const char* labelUtf8, const char* refusedUtf8, uint16_t& port) override;
    std::string EditText(int id) const override;
    bool AlarmRequestFromForm(AlarmRequest& request) const override;
    void LogSettingsOpen(int openResult, const std::string& keptPath) override;
    QWidget* HostWindow() override { return this; }

    // The About entry and any other command of the window's menu.
    void OnSysCommand(int commandId);
    // The context menu's entry (with its keyboard shortcut), for the tests. Never null.
    QAction* MenuAction(EMenuCommand command) const;

    // Every way of closing ends here; the close sequence runs before the dialog ends.
    void done(int result) override;

public slots:
    // Saves the type being left, lays the form out for the selected type and loads its values.
    void OnCbnSelchangeDeviceType();
    void OnBnClickedClear();
    // The event button: the TCP and HTTP types run their whole exchange here on the GUI thread
    // (the window waits for it); NEWSOL-COM hands the camera of 1030 to the running server.
    void OnBnClickedEvent();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Watches the log list for the double-click that opens the client window.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildFromTemplate();
    void ConnectHandlers();
    // The context menu's entries, with shortcuts that work anywhere in the window.
    void CreateMenuActions();
    void OnLogLine(QEvent* event);
    // Stops every run and server, so none of their threads outlives the window.
    void StopEverything();
    // StopEverything, then the form is saved; runs once.
    void OnDestroy();
    void ResetForm();
    void LayoutForType(EDeviceType deviceType);
    void ShowHttpGroup(bool show);
    void SetControlText(int id, const char* utf8Text);

    std::map<int, QWidget*> m_mapControls;
    QIcon m_hIcon;
    EDeviceType m_eDeviceType = EDeviceType::None;
    QRect m_rcLogList;
    bool m_bDestroyed = false;
    CLogPanel* m_pLogPanel = nullptr;
    std::shared_ptr<CDialogWindowHandle> m_pWindowHandle;
    std::array<QAction*, kMenuCommandCount> m_vecMenuActions = {};
    std::unique_ptr<CLogCommands> m_pLogCommands;
    std::unique_ptr<CRepeatController> m_pRepeat;
    std::unique_ptr<CScenarioController> m_pScenario;
    std::unique_ptr<CNewSolPanel> m_pNewSol;
    std::unique_ptr<CAudioClipPanel> m_pAudioClips;
    std::unique_ptr<CCaptureController> m_pCapture;
    std::unique_ptr<CFaultController> m_pFaults;
    std::unique_ptr<CFormSettings> m_pSettings;
    QPointer<QMessageBox> m_pFailureBox;
    std::unique_ptr<CRunStateLine> m_pRunState;
};
