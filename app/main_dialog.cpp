#include "app/main_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/about_dialog.h"
#include "app/audio_clip_panel.h"
#include "app/capture_controller.h"
#include "app/fault_controller.h"
#include "app/form_settings.h"
#include "app/control_table.h"
#include "app/dialog_builder.h"
#include "app/dialog_units.h"
#include "app/log_commands.h"
#include "app/log_panel.h"
#include "app/newsol_panel.h"
#include "app/repeat_controller.h"
#include "app/run_state_line.h"
#include "app/scenario_controller.h"
#include "app/window_handle.h"
#include "config/settings_file.h"
#include "emulators/log_target.h"
#include "emulators/newsol_server.h"
#include "http/http_server.h"

namespace {

// Entries of the three drop-down lists: shown text (UTF-8) and item value.
struct ListEntry {
    const char* pText;
    int nValue;
};

// The device types' item values are their numbers, as Setting.xml's sections know them.
constexpr int ItemValue(EDeviceType type)
{
    return static_cast<int>(type);
}

const ListEntry kDeviceTypes[] = {
    {"IDM", ItemValue(EDeviceType::Idm)},
    {"ITG", ItemValue(EDeviceType::Itg)},
    {"NEWSOL-COM", ItemValue(EDeviceType::NewSol)},
    {"TWO-WINS COM", ItemValue(EDeviceType::Twowins)},
    {"NEWKOREA", ItemValue(EDeviceType::Newkorea)},
    {"HITEK VISION", ItemValue(EDeviceType::Hitek)},
    {"HTTP Server", ItemValue(EDeviceType::Http)},
};
const ListEntry kEventTypes[] = {{"1 비상벨", 1}, {"2 이상음원", 2}};
const ListEntry kResponseCodes[] = {{"200 OK", 200}, {"404 Not Found", 404}, {"500 Internal Server Error", 500}};

struct MenuEntry {
    EMenuCommand eCommand;
    const char* pText; // UTF-8
    QKeySequence::StandardKey eKey;
    bool bCheckable;
};

const MenuEntry kMenuEntries[] = {
    {EMenuCommand::Copy, "복사", QKeySequence::Copy, false},
    {EMenuCommand::SelectAll, "모두 선택", QKeySequence::SelectAll, false},
    {EMenuCommand::Find, "찾기...", QKeySequence::Find, false},
    {EMenuCommand::SaveLog, "로그 저장...", QKeySequence::Save, false},
    {EMenuCommand::AutoSave, "자동 저장", QKeySequence::UnknownKey, true},
    {EMenuCommand::Clients, "VMS 클라이언트...", QKeySequence::UnknownKey, false},
    {EMenuCommand::Repeat, "반복 이벤트...", QKeySequence::UnknownKey, false},
    {EMenuCommand::Scenario, "시나리오 실행...", QKeySequence::UnknownKey, false},
    {EMenuCommand::Capture, "캡처 시작...", QKeySequence::UnknownKey, false},
    {EMenuCommand::Fault, "장애 주입...", QKeySequence::UnknownKey, false},
};

template <size_t N>
void FillList(QComboBox* combo, const ListEntry (&entries)[N])
{
    if (combo == nullptr)
        return;
    for (const ListEntry& entry : entries)
        combo->addItem(QString::fromUtf8(entry.pText), entry.nValue);
}

} // namespace

CKestruneDlg::CKestruneDlg(QWidget* parent) : QDialog(parent), m_hIcon(LoadAppIcon())
{
    m_pWindowHandle = std::make_shared<CDialogWindowHandle>(this);
    OnInitDialog();
}

CKestruneDlg::~CKestruneDlg()
{
    // A window destroyed without being closed (never shown, say) still stops its servers first.
    if (!m_bDestroyed) {
        m_bDestroyed = true;
        StopEverything();
    }
    // Nothing posted after this point reaches the window; lines still queued for it are freed
    // with their events. The controllers go while the window they report to still exists.
    m_pWindowHandle->Detach();
    m_pRunState.reset();
    m_pSettings.reset();
    m_pScenario.reset();
    m_pRepeat.reset();
    m_pNewSol.reset();
    m_pAudioClips.reset();
    m_pFaults.reset();
    m_pCapture.reset();
    m_pLogCommands.reset();
}

bool CKestruneDlg::OnInitDialog()
{
    BuildFromTemplate();

    // The window's menu is its context menu here (see contextMenuEvent).
    setWindowIcon(m_hIcon);

    // Edit 1033 shares the place of 1030; the layout shows one of them.
    if (QWidget* bell = GetDlgItem(IDC_EDIT_BELL_NUMBER); bell != nullptr && GetDlgItem(IDC_EDIT_CAMERA) != nullptr) {
        bell->setGeometry(GetDlgItem(IDC_EDIT_CAMERA)->geometry());
        bell->update();
    }

    FillList(Combo(IDC_COMBO_DEVICE_TYPE), kDeviceTypes);
    if (QWidget* list = GetDlgItem(IDC_LIST_LOG); list != nullptr)
        m_rcLogList = list->geometry();
    FillList(Combo(IDC_COMBO_EVENT_TYPE), kEventTypes);
    if (QComboBox* combo = Combo(IDC_COMBO_EVENT_TYPE); combo != nullptr)
        combo->setCurrentIndex(0);
    FillList(Combo(IDC_COMBO_RESPONSE_CODE), kResponseCodes);
    if (QComboBox* combo = Combo(IDC_COMBO_RESPONSE_CODE); combo != nullptr)
        combo->setCurrentIndex(0);

    CreateMenuActions();
    m_pLogCommands = std::make_unique<CLogCommands>(*this, MenuAction(EMenuCommand::AutoSave), nullptr);
    m_pRepeat = std::make_unique<CRepeatController>(*this, nullptr);
    m_pScenario = std::make_unique<CScenarioController>(*this, MenuAction(EMenuCommand::Scenario), nullptr);
    m_pNewSol = std::make_unique<CNewSolPanel>(*this, nullptr);
    m_pAudioClips = std::make_unique<CAudioClipPanel>(*this, nullptr);
    m_pCapture = std::make_unique<CCaptureController>(*this, MenuAction(EMenuCommand::Capture), nullptr);
    m_pFaults = std::make_unique<CFaultController>(
        *this, [this] { return m_pNewSol->Server(); }, [this] { return m_pAudioClips->Server(); }, nullptr);
    m_pSettings = std::make_unique<CFormSettings>(*this, *m_pAudioClips);
    m_pRunState = std::make_unique<CRunStateLine>(*this, *m_pNewSol, *m_pAudioClips, *m_pRepeat, *m_pScenario, nullptr);
    UpdateRunState();
    ConnectHandlers();

    if (QComboBox* combo = Combo(IDC_COMBO_DEVICE_TYPE); combo != nullptr) {
        combo->setCurrentIndex(0);
        OnCbnSelchangeDeviceType();
    }
    m_pLogCommands->RestoreAutoSave();
    return true;
}

void CKestruneDlg::BuildFromTemplate()
{
    DialogTemplate dialogTemplate;
    if (!LoadDialogTemplate(kMainTemplateId, dialogTemplate))
        return;
    setWindowTitle(dialogTemplate.strCaption);
    // A fixed frame with title, close box and the window menu; no minimise or maximise box. The
    // program's own window (appwindow) is a top-level window of its own, which the task bar
    // lists, rather than a dialog that window managers treat as transient and leave out.
    const Qt::WindowType windowType =
        dialogTemplate.vecFlags.contains(QLatin1String("appwindow")) ? Qt::Window : Qt::Dialog;
    setWindowFlags(windowType | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFont(MakeDialogFont(dialogTemplate.strFontFamily, dialogTemplate.nFontPointSize));
    const CDialogUnits units(font());
    BuildControls(this, dialogTemplate, units, m_mapControls);
    setFixedSize(units.X(dialogTemplate.nWidth), units.Y(dialogTemplate.nHeight));

    if (auto* view = qobject_cast<QListView*>(GetDlgItem(IDC_LIST_LOG)); view != nullptr) {
        m_pLogPanel = new CLogPanel(view, this);
        view->viewport()->installEventFilter(this); // the double-click that opens the client window
    }
}

void CKestruneDlg::CreateMenuActions()
{
    for (const MenuEntry& entry : kMenuEntries) {
        auto* action = new QAction(QString::fromUtf8(entry.pText), this);
        if (entry.eKey != QKeySequence::UnknownKey) {
            action->setShortcut(entry.eKey);
            // Anywhere in the window; a focused edit field takes its own copy and select-all
            // first, as it claims those keys before any shortcut.
            action->setShortcutContext(Qt::WindowShortcut);
        }
        action->setCheckable(entry.bCheckable);
        addAction(action); // so the shortcut works without the menu
        m_vecMenuActions[static_cast<size_t>(entry.eCommand)] = action;
    }
}

void CKestruneDlg::ConnectHandlers()
{
    if (QPushButton* exitButton = Button(IDCANCEL_EXIT); exitButton != nullptr)
        connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
    CNewSolPanel* newSol = m_pNewSol.get();
    CAudioClipPanel* clipPanel = m_pAudioClips.get();
    if (QPushButton* start = Button(IDC_BTN_START); start != nullptr)
        connect(start, &QPushButton::clicked, newSol, &CNewSolPanel::OnBnClickedStart);
    if (QPushButton* stop = Button(IDC_BTN_STOP); stop != nullptr)
        connect(stop, &QPushButton::clicked, newSol, &CNewSolPanel::OnBnClickedStop);
    if (QPushButton* httpStart = Button(IDC_BTN_HTTP_START); httpStart != nullptr)
        connect(httpStart, &QPushButton::clicked, clipPanel, &CAudioClipPanel::OnBnClickedHttpStart);
    if (QPushButton* httpStop = Button(IDC_BTN_HTTP_STOP); httpStop != nullptr)
        connect(httpStop, &QPushButton::clicked, clipPanel, &CAudioClipPanel::OnBnClickedHttpStop);
    // Text set by loading blocks this signal, so only the user's edits reach the server.
    if (QPlainTextEdit* clips = MultiLineEdit(IDC_EDIT_AUDIO_CLIPS); clips != nullptr)
        connect(clips, &QPlainTextEdit::textChanged, clipPanel, &CAudioClipPanel::OnEnChangeAudioClips);
    if (QComboBox* codes = Combo(IDC_COMBO_RESPONSE_CODE); codes != nullptr)
        connect(codes, &QComboBox::activated, clipPanel, &CAudioClipPanel::OnCbnSelchangeResponseCode);
    if (QPushButton* fire = Button(IDC_BTN_EVENT); fire != nullptr)
        connect(fire, &QPushButton::clicked, this, &CKestruneDlg::OnBnClickedEvent);
    if (QPushButton* clear = Button(IDC_BTN_CLEAR); clear != nullptr)
        connect(clear, &QPushButton::clicked, this, &CKestruneDlg::OnBnClickedClear);
    // The context menu's commands (auto-save's toggle is the log commands' own).
    CLogCommands* log = m_pLogCommands.get();
    connect(MenuAction(EMenuCommand::Copy), &QAction::triggered, log, &CLogCommands::OnLogCopy);
    connect(MenuAction(EMenuCommand::SelectAll), &QAction::triggered, log, &CLogCommands::OnLogSelectAll);
    connect(MenuAction(EMenuCommand::Find), &QAction::triggered, log, &CLogCommands::OnLogFind);
    connect(MenuAction(EMenuCommand::SaveLog), &QAction::triggered, log, &CLogCommands::OnLogSave);
    connect(MenuAction(EMenuCommand::Repeat), &QAction::triggered, m_pRepeat.get(), &CRepeatController::OnRepeatEvent);
    connect(MenuAction(EMenuCommand::Scenario), &QAction::triggered, m_pScenario.get(),
            &CScenarioController::OnScenarioCommand);
    connect(MenuAction(EMenuCommand::Clients), &QAction::triggered, newSol, &CNewSolPanel::OnClientWindow);
    connect(MenuAction(EMenuCommand::Capture), &QAction::triggered, m_pCapture.get(),
            &CCaptureController::OnCaptureCommand);
    connect(MenuAction(EMenuCommand::Fault), &QAction::triggered, m_pFaults.get(),
            &CFaultController::OnFaultCommand);
    // After the panels' own handlers: a bell or audio-clip server that just started gets the
    // armed faults.
    if (QPushButton* start = Button(IDC_BTN_START); start != nullptr)
        connect(start, &QPushButton::clicked, m_pFaults.get(), &CFaultController::ArmServers);
    if (QPushButton* start = Button(IDC_BTN_HTTP_START); start != nullptr)
        connect(start, &QPushButton::clicked, m_pFaults.get(), &CFaultController::ArmServers);
    // A selection made by the user (mouse or keyboard); programmatic changes do not count.
    if (QComboBox* deviceType = Combo(IDC_COMBO_DEVICE_TYPE); deviceType != nullptr)
        connect(deviceType, &QComboBox::activated, this, &CKestruneDlg::OnCbnSelchangeDeviceType);
}

QWidget* CKestruneDlg::GetDlgItem(int id) const
{
    auto it = m_mapControls.find(id);
    return it == m_mapControls.end() ? nullptr : it->second;
}

QLineEdit* CKestruneDlg::Edit(int id) const
{
    return Control<QLineEdit>(id);
}

QComboBox* CKestruneDlg::Combo(int id) const
{
    return Control<QComboBox>(id);
}

QLabel* CKestruneDlg::Label(int id) const
{
    return Control<QLabel>(id);
}

QPushButton* CKestruneDlg::Button(int id) const
{
    return Control<QPushButton>(id);
}

QPlainTextEdit* CKestruneDlg::MultiLineEdit(int id) const
{
    return Control<QPlainTextEdit>(id);
}

QCheckBox* CKestruneDlg::CheckBox(int id) const
{
    return Control<QCheckBox>(id);
}

QAction* CKestruneDlg::MenuAction(EMenuCommand command) const
{
    return m_vecMenuActions[static_cast<size_t>(command)];
}

QMessageBox* CKestruneDlg::FailureBox() const
{
    return m_pFailureBox;
}

CBrannic_NewSol* CKestruneDlg::NewSolServer() const
{
    return m_pNewSol ? m_pNewSol->Server() : nullptr;
}

CBrannic_HttpServer* CKestruneDlg::HttpServer() const
{
    return m_pAudioClips ? m_pAudioClips->Server() : nullptr;
}

CLogList* CKestruneDlg::LogList() const
{
    return m_pLogPanel;
}

std::shared_ptr<CMainWindowHandle> CKestruneDlg::WindowHandle() const
{
    return m_pWindowHandle;
}

void CKestruneDlg::LogMessage(const std::string& message)
{
    if (m_pLogPanel != nullptr)
        m_pLogPanel->AppendLine(MakeLogLine(message));
}

void CKestruneDlg::LogSettingsOpen(int openResult, const std::string& keptPath)
{
    const std::string message = SettingsOpenMessage(static_cast<ESettingsOpen>(openResult), kSettingsFileName, keptPath);
    if (!message.empty())
        LogMessage(message);
}

void CKestruneDlg::OnBnClickedClear()
{
    if (m_pLogPanel != nullptr)
        m_pLogPanel->Clear();
}

bool CKestruneDlg::event(QEvent* event)
{
    if (event->type() == LogLineEventType()) {
        OnLogLine(event);
        return true;
    }
    return QDialog::event(event);
}

void CKestruneDlg::OnLogLine(QEvent* event)
{
    auto* logEvent = static_cast<CLogLineEvent*>(event);
    std::unique_ptr<std::string> line = std::move(logEvent->m_pLine);
    if (!line || m_pLogPanel == nullptr)
        return;
    m_pLogPanel->AddLine(*line); // after any queued path-A lines, then selected
}

void CKestruneDlg::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier) {
        // A focused button is pressed; Enter anywhere else (a single-line field, a list, a
        // drop-down list) is the OK command, which closes the window. The multi-line clip
        // list keeps Enter for itself.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button != nullptr) {
            button->click();
            return;
        }
        accept();
        return;
    }
    QDialog::keyPressEvent(event); // Esc: the cancel command
}

void CKestruneDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // Linux window managers give an application no window menu of its own, so the About entry
    // lives in the dialog's context menu, with the same text and mnemonic.
    const QString text = LoadTableString(kAboutMenuStringId);
    if (text.isEmpty()) {
        QDialog::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    // Repeating needs a client type; the NewSol bell is a server.
    MenuAction(EMenuCommand::Repeat)->setEnabled(m_eDeviceType != EDeviceType::NewSol &&
                                               m_eDeviceType != EDeviceType::None);
    MenuAction(EMenuCommand::Fault)->setEnabled(m_eDeviceType != EDeviceType::None);
    for (QAction* action : m_vecMenuActions) {
        menu.addAction(action);
        if (action == MenuAction(EMenuCommand::AutoSave) || action == MenuAction(EMenuCommand::Scenario) ||
            action == MenuAction(EMenuCommand::Fault))
            menu.addSeparator();
    }
    m_pAudioClips->AddTlsEntries(menu);
    QAction* about = menu.addAction(text);
    about->setData(IDM_ABOUTBOX);
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == about)
        OnSysCommand(chosen->data().toInt());
}

void CKestruneDlg::OnSysCommand(int commandId)
{
    if ((commandId & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.exec();
    }
}

void CKestruneDlg::done(int result)
{
    // Every way of closing comes here; work a VMS or a person is waiting on is not cut off
    // without asking, anything else closes at once.
    if (!m_bDestroyed && !m_pRunState->MayQuit())
        return;
    if (!m_bDestroyed) {
        m_bDestroyed = true;
        OnDestroy();
    }
    QDialog::done(result);
}

void CKestruneDlg::StopEverything()
{
    // The client window first (it reads the NewSol server), then the runs, then the servers:
    // the audio-clip server first, whose last line is posted to a window about to go and freed
    // unshown, then the NewSol server, whose threads log into the window's list; the capture then.
    // Auto-save last, so it writes every line the others logged.
    m_pNewSol->CloseClientWindow();
    m_pScenario->StopScenario();
    m_pRepeat->StopRepeat();
    m_pAudioClips->OnBnClickedHttpStop();
    m_pNewSol->OnBnClickedStop();
    // After the servers, so their connections' ends are in the file.
    m_pCapture->StopCapture();
    m_pLogCommands->StopAutoSave();
}

void CKestruneDlg::OnDestroy()
{
    // The servers go first, so none of their threads reaches the window once it has gone.
    StopEverything();
    m_pSettings->Save(m_eDeviceType);
    m_pWindowHandle->Detach();
}

void CKestruneDlg::ShowFailureBox(const QString& text)
{
    if (m_bDestroyed)
        return;
    if (m_pFailureBox != nullptr) {
        m_pFailureBox->setText(text);
        return;
    }
    m_pFailureBox = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    m_pFailureBox->setAttribute(Qt::WA_DeleteOnClose);
    m_pFailureBox->open();
}

bool CKestruneDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Anywhere in the log list, on a line or below the last one; the list still sees the click.
    // Every paint and mouse move of the list passes here: the event's type is looked at first.
    if (event->type() == QEvent::MouseButtonDblClick && m_eDeviceType == EDeviceType::NewSol) {
        const auto* list = qobject_cast<const QListView*>(GetDlgItem(IDC_LIST_LOG));
        if (list != nullptr && watched == list->viewport())
            m_pNewSol->OnClientWindow();
    }
    return QDialog::eventFilter(watched, event);
}
