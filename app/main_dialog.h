#pragma once
// CKestruneDlg: the main window. It holds every control of the main template, switches the
// form between device types, keeps Setting.xml, and shows the log.

#include <QDialog>
#include <functional>
#include <QIcon>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CBrannic_HttpServer;
class CBrannic_NewSol;
class CClientWindow;
struct AudioClipEntry;
class CDialogWindowHandle;
class CFindDlg;
class CRepeatDlg;
class CRepeatRun;
class CScenarioRun;
class CCaptureSession;
struct AlarmRequest;
struct LoadFigures;
class CLogFileWriter;
class CLogList;
class CLogPanel;
class CMainWindowHandle;
class CXmlCfg;
class QCheckBox;
class QComboBox;
class QMenu;
class QLabel;
class QAction;
class QLineEdit;
class QListView;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// Control ids of the main template.
enum EMainControlId {
    IDCANCEL_EXIT = 2,
    IDC_BTN_START = 1010,
    IDC_BTN_STOP = 1011,
    IDC_LIST_LOG = 1012,
    IDC_BTN_CLEAR = 1019,
    IDC_COMBO_DEVICE_TYPE = 1022,
    IDC_STATIC_DEVICE_TYPE = 1023,
    IDC_GROUP_BASIC = 1024,
    IDC_STATIC_ADDRESS = 1025,
    IDC_EDIT_ADDRESS = 1026,
    IDC_STATIC_PORT = 1027,
    IDC_EDIT_PORT = 1028,
    IDC_STATIC_CAMERA = 1029,
    IDC_EDIT_CAMERA = 1030,
    IDC_BTN_EVENT = 1031,
    IDC_GROUP_EXTRA = 1032,
    IDC_EDIT_BELL_NUMBER = 1033,
    IDC_GROUP_HTTP_EVENT = 1034,
    IDC_COMBO_EVENT_TYPE = 1036,
    IDC_EDIT_TERMINAL_KEY = 1038,
    IDC_EDIT_TERMINAL_NAME = 1040,
    IDC_EDIT_PRESET = 1042,
    IDC_EDIT_DESCRIPTION = 1044,
    IDC_GROUP_AUDIO_SERVER = 1045,
    IDC_EDIT_LISTEN_PORT = 1047,
    IDC_BTN_HTTP_START = 1048,
    IDC_BTN_HTTP_STOP = 1049,
    IDC_COMBO_RESPONSE_CODE = 1051,
    IDC_EDIT_AUDIO_CLIPS = 1053,
    IDC_EDIT_LOGIN_ID = 1056,
    IDC_EDIT_PASSWORD = 1058,
    IDC_CHECK_HTTPS = 1059,
    IDC_CHECK_HTTPS_INSECURE = 1060,
};

// The About entry's command id.
constexpr int IDM_ABOUTBOX = 0x10;

// The entries the window's context menu holds besides About.
enum EMenuCommand {
    eMenuCopy,
    eMenuSelectAll,
    eMenuFind,
    eMenuSaveLog,
    eMenuAutoSave,
    eMenuClients,
    eMenuRepeat,
    eMenuScenario,
    eMenuCapture,
    eMenuCommandCount,
};

// The device types, the item values of list 1022.
enum EDeviceType {
    eDeviceIdm = 1,
    eDeviceItg = 2,
    eDeviceNewSol = 3,
    eDeviceTwowins = 4,
    eDeviceNewkorea = 5,
    eDeviceHitek = 6,
    eDeviceHttp = 7,
};

// The main window. Every member runs on the GUI thread except where a comment says otherwise.
// Closing in any way (Exit, Esc, the close box, Enter in a single-line field or a list) runs
// OnDestroy once: the servers are stopped, then the form is saved.
class CKestruneDlg : public QDialog {
    Q_OBJECT
public:
    explicit CKestruneDlg(QWidget* parent = nullptr);
    ~CKestruneDlg() override;

    // Builds the controls and runs the initialisation (lists, IDM layout and values). Called by
    // the constructor; the form is ready when it returns.
    bool OnInitDialog();

    // The control with the template id, or null. The typed forms return null as well when the
    // control is of another kind.
    QWidget* GetDlgItem(int id) const;
    QLineEdit* Edit(int id) const;
    QComboBox* Combo(int id) const;
    QLabel* Label(int id) const;
    QPushButton* Button(int id) const;
    QPlainTextEdit* MultiLineEdit(int id) const;
    QCheckBox* CheckBox(int id) const;

    // The log list for path A (any thread) and the window handle for path B (any thread).
    CLogList* LogList() const;
    std::shared_ptr<CMainWindowHandle> WindowHandle() const;
    CLogPanel* LogPanel() const { return m_pLogPanel; }
    // The running audio-clip server, or null.
    CBrannic_HttpServer* HttpServer() const { return m_pHttpServer.get(); }
    // The running NewSol server, or null.
    CBrannic_NewSol* NewSolServer() const { return m_pNewSolServer.get(); }
    // The status line naming what runs, and the hint next to NewSol's Start while its port is
    // taken and retried.
    QLabel* RunStatusLabel() const { return m_pRunStatus; }
    QLabel* PortBusyHint() const { return m_pPortBusyHint; }
    // Refreshes the status line, the hint and the Stop buttons (also done every quarter second).
    void UpdateRunState();
    // Replaces the question asked before quitting while work runs (tests); it gets the question
    // and answers true to quit. Empty: a message box asks.
    void SetQuitQuestion(std::function<bool(const QString&)> ask) { m_fnAskQuit = std::move(ask); }
    // Asks for the values of a scenario's undefined "${NAME}" variables: gets the names, fills
    // one value per name and answers true to run. Empty: a small dialog asks.
    using VariableQuestionFn = std::function<bool(const std::vector<std::string>& names,
                                                  std::vector<std::string>& values)>;
    // Replaces that question (tests).
    void SetVariableQuestion(VariableQuestionFn ask) { m_fnAskVariables = std::move(ask); }
    // Asks for the capture file: gets the proposed path, returns the chosen one (empty: cancel).
    using CaptureFileQuestionFn = std::function<QString(const QString& proposed)>;
    // Replaces that question (tests). Empty: a save dialog asks.
    void SetCaptureFileQuestion(CaptureFileQuestionFn ask) { m_fnAskCaptureFile = std::move(ask); }

    // The device type the form holds (1 to 7), 0 before the first switch.
    int DeviceType() const { return m_nDeviceType; }
    // The log list's place in the template, in pixels.
    QRect TemplateLogListRect() const { return m_rcLogList; }
    // The window's icon.
    QIcon OnQueryDragIcon() const { return m_hIcon; }

    // Fills the form from Setting.xml for the type selected in 1022 (creating the file when
    // it is missing). Writes nothing else.
    void LoadSettings();
    // Writes the form into the type's section and rewrites Setting.xml atomically.
    void SaveSettings(int deviceType);
    // The HttpServer keys beyond IP, Port and CameraID, to and from their controls. Loading
    // starts none of the controls' change handlers.
    void LoadHttpSettings(CXmlCfg& store);
    void SaveHttpSettings(CXmlCfg& store);

    // Adds a line "HH:MM:SS message" to the log list from the GUI thread.
    void LogMessage(const std::string& message);

    // The About entry and any other command of the window's menu.
    void OnSysCommand(int commandId);
    // The context menu's entry (with its keyboard shortcut), for the tests. Never null.
    QAction* MenuAction(EMenuCommand command) const { return m_menuActions[command]; }

    // The log list's commands. Copy puts the selected lines on the clipboard as shown, one per
    // line; Save asks for a file (a new name in the working folder proposed) and writes the
    // selection when more than one line is selected, the whole log otherwise; Find opens the
    // find window.
    void OnLogCopy();
    void OnLogSelectAll();
    void OnLogFind();
    void OnLogSave();
    // Writes the lines (as Save chooses them) to path in UTF-8, one per line, replacing the file
    // at once or not at all. A failure is told in the log and in a message box; the list keeps
    // every line either way. True when written.
    bool SaveLogTo(const QString& path);
    // Finds text in the log (see CLogPanel::Find); true when found.
    bool FindInLog(const QString& text, bool forward);
    // The find window while it exists, else null.
    CFindDlg* FindDialog() const;
    // "캡처 시작..." / "캡처 중지": asks for a file (kestrune-YYYYMMDD-HHMMSS.pcapng in the working
    // folder proposed) and starts capturing this program's connections into it, or stops and
    // closes the running capture.
    void OnCaptureCommand();
    // Starts capturing into path with the default limit and logs it; a file that cannot be
    // created is told in the log and a message box, and nothing starts. True when started.
    bool StartCaptureTo(const QString& path);
    // Stops a running capture and closes its file, with a log line; nothing when none runs.
    void StopCapture();
    bool IsCaptureRunning() const;
    // Auto-save on or off: every line shown while on is appended to the daily file in the
    // "logs" folder beside Setting.xml by a writer thread; turning it off writes what is left.
    void SetAutoSave(bool on);
    bool IsAutoSaveOn() const { return m_pAutoSave != nullptr; }
    // Keeps the auto-save state in Setting.xml's Window section (the file is read and written
    // again, as SaveSettings does); logs a failed write.
    void SaveAutoSaveSetting(bool on);
    // The auto-save state Setting.xml holds; off when the file or the option is missing.
    static bool LoadAutoSaveSetting();
    // The folder auto-save writes into (absolute).
    QString AutoSaveFolder() const;
    // "반복 이벤트...": opens the repeat window for a client type (not NEWSOL-COM). Its Start
    // raises the form's alarm as often as asked through the repeat engine on a worker thread,
    // each alarm after the pause from the previous one's end; its Stop starts no more alarms
    // after the one under way; the summary line ends the run in the log.
    void OnRepeatEvent();
    void OnRepeatStart();
    void OnRepeatStop();
    // The repeat window while it exists, else null; whether a repeat runs.
    CRepeatDlg* RepeatDialog() const;
    bool IsRepeatRunning() const { return m_pRepeatRun != nullptr; }
    // "시나리오 실행...": asks for a scenario file (starting in the folder used last) and runs it;
    // while one runs the entry reads "시나리오 중지" and cancels it instead.
    void OnScenarioCommand();
    // Runs the scenario file at path off the window's thread: its log lines, each step's PASS /
    // FAIL line and the summary go to the log; a file with errors logs them and runs nothing.
    // Values for "${NAME}" variables the file uses are asked for once and kept for the session.
    // False (and nothing started) while another scenario runs or no value was given.
    bool RunScenarioFile(const QString& path);
    // Asks the running scenario to end (its summary still ends the log); nothing when none runs.
    void CancelScenario();
    bool IsScenarioRunning() const { return m_pScenarioRun != nullptr; }
    // The alarm the form holds, as RunAlarmExchange takes it; false for a type without one.
    bool AlarmRequestFromForm(AlarmRequest& request) const;
    // "VMS 클라이언트...": opens (or brings up) the window listing the NewSol bell's clients; a
    // double-click in the log list does the same while the form is NEWSOL-COM. It follows the
    // server the window runs, started or stopped later, and closes with the window.
    void OnClientWindow();
    // The client window while it exists, else null.
    CClientWindow* ClientWindow() const;
    // The camera number an event of the NewSol bell carries: field 1030 read as the event button
    // reads it.
    int32_t NewSolCameraFromForm() const;
    // The message box last shown for a failure while it is open, else null.
    QMessageBox* FailureBox() const;

    // Every way of closing ends here; the close sequence runs before the dialog ends.
    void done(int result) override;

public slots:
    // The device-type switch: saves the type being left, lays the form out for the selected
    // type and loads its values; nothing when the type is already shown.
    void OnCbnSelchangeDeviceType();
    // Empties the log list.
    void OnBnClickedClear();
    // The event button: raises one alarm of the type the form holds. The TCP types and the HTTP
    // type run their whole exchange here on the GUI thread (the window waits for it); the NewSol
    // type hands the camera number of 1030 to the running server, or logs "No clients are
    // connected." when none is connected, or does nothing when no server runs.
    void OnBnClickedEvent();
    // NewSol server: Start (re)creates it on the port of 1028 and disables 1010; Stop runs the
    // stop sequence (its threads are joined) and enables 1010 again.
    void OnBnClickedStart();
    void OnBnClickedStop();
    // Audio-clip server: Start (re)creates it on the port of 1047 with the clip table of 1053
    // and the code of 1051, and disables 1048 and 1047; Stop waits up to 5 s for its thread,
    // posts "HTTP Server stopped!", deletes it (joining a thread still serving) and enables both.
    void OnBnClickedHttpStart();
    void OnBnClickedHttpStop();
    // The audio-clip server's HTTPS files: set both (taken at the next Start; kept in Setting.xml
    // with the form) or clear them (empty texts) to serve plain HTTP again. Paths as typed.
    void SetAudioClipTlsFiles(const QString& certFile, const QString& keyFile);
    bool HasAudioClipTls() const { return !m_strAudioTlsCertFile.empty() && !m_strAudioTlsKeyFile.empty(); }
    // Asks for the certificate, then the key, with two file dialogs; cancelling either keeps the
    // files as they were.
    void OnChooseAudioClipTlsFiles();
    // Give a running audio-clip server the edited clip table or the chosen code at once.
    void OnEnChangeAudioClips();
    void OnCbnSelchangeResponseCode();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Watches the log list for the double-click that opens the client window.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildFromTemplate();
    void FillLists();
    void ConnectHandlers();
    // The context menu's entries and their shortcuts, which work anywhere in the window (an edit
    // field keeps its own Ctrl+C and Ctrl+A).
    void CreateMenuActions();
    // What the auto-save writer reports, on the GUI thread: a log line, and a message box for a
    // failure.
    void OnAutoSaveReport(bool failed, const std::string& message);
    // A non-blocking message box, so a failure never holds up the window or the threads it
    // serves; one at a time.
    void ShowFailureBox(const QString& text);
    // The repeat's worker has ended: collect it (GUI thread, queued by the worker).
    void OnRepeatFinished();
    void ShowRepeatProgress(const LoadFigures& figures);
    // Closes the client window, which must not read a server that is about to go.
    void CloseClientWindow();
    // Stops a running repeat and waits for it (the exchange under way ends by its time-outs).
    void StopRepeat();
    // The scenario's worker has ended: collect it (GUI thread, queued by the worker).
    void OnScenarioFinished();
    // Cancels a running scenario and waits for it (bounded by the runner's own time-outs).
    void StopScenario();
    // Stops the auto-save writer after the lines still queued for the list have been shown.
    void StopAutoSave();
    // Handles a posted log line (path B); takes the line from the event.
    void OnLogLine(QEvent* event);
    // Stops the servers and saves the form; runs once.
    void OnDestroy();

    // Device-type layout.
    void ResetForm();
    void LayoutForType(int deviceType);
    void ShowHttpGroup(bool show);
    // The audio-clip server's HTTPS entries of the context menu (HTTP type only).
    void AddAudioClipTlsEntries(QMenu& menu);
    void SetControlText(int id, const char* utf8Text);

    // The port typed in field id; false (logged, naming the field by labelUtf8 and saying what
    // did not happen, refusedUtf8) for a number below 0 or above 65535, which would wrap to
    // another port.
    bool PortFromField(int id, const char* labelUtf8, const char* refusedUtf8, uint16_t& port);
    // True while quitting would cut off VMS clients of the NewSol bell, a repeat or a scenario.
    bool HasWorkToConfirm() const;
    // Asks whether to quit anyway; true to quit.
    bool ConfirmQuit();
    void CreateRunStateControls();

    // The CP949 text of a single-line field; empty when there is no such field.
    std::string EditText(int id) const;

    // Settings helpers.
    void LogSettingsOpen(int openResult, const std::string& keptPath);

    // Servers the window runs (NewSol, audio clips).
    bool IsNewSolServerRunning() const;
    // Stops every running server and waits for its threads, so none outlives the window.
    void StopServers();
    // The item value of the selected response code (200 when none).
    int SelectedResponseCode() const;
    // The clip table of the text of 1053.
    std::vector<AudioClipEntry> AudioClipsFromForm() const;

    std::map<int, QWidget*> m_controls;
    QIcon m_hIcon;
    int m_nDeviceType = 0;
    QRect m_rcLogList;
    bool m_bDestroyed = false;
    CLogPanel* m_pLogPanel = nullptr;
    std::shared_ptr<CDialogWindowHandle> m_pWindowHandle;
    std::unique_ptr<CBrannic_NewSol> m_pNewSolServer;
    std::unique_ptr<CBrannic_HttpServer> m_pHttpServer;
    std::unique_ptr<CLogFileWriter> m_pAutoSave;
    // The audio-clip server's HTTPS certificate and key files as the user chose them (CP949, as
    // kept in Setting.xml); both set: Start serves HTTPS.
    std::string m_strAudioTlsCertFile;
    std::string m_strAudioTlsKeyFile;
    bool m_bLoadingAutoSave = false; // the state comes from the file: nothing to write back
    QAction* m_menuActions[eMenuCommandCount] = {};
    QPointer<CFindDlg> m_pFindDlg;
    QPointer<CRepeatDlg> m_pRepeatDlg;
    QPointer<CClientWindow> m_pClientWnd;
    std::unique_ptr<CRepeatRun> m_pRepeatRun;
    std::unique_ptr<CScenarioRun> m_pScenarioRun;
    QString m_strScenarioFolder; // where the scenario file dialog opens; empty: working folder
    QPointer<QMessageBox> m_pFailureBox;
    QLabel* m_pRunStatus = nullptr;
    QLabel* m_pPortBusyHint = nullptr;
    QTimer* m_pRunStateTimer = nullptr;
    std::function<bool(const QString&)> m_fnAskQuit;
    std::map<std::string, std::string> m_mapScenarioVariables; // UTF-8 name -> value, this session
    VariableQuestionFn m_fnAskVariables;
    CaptureFileQuestionFn m_fnAskCaptureFile;
    std::unique_ptr<CCaptureSession> m_pCapture; // while capturing
    QString m_strCapturePath;
};
