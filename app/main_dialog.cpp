#include "app/main_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/about_dialog.h"
#include "app/control_table.h"
#include "app/dialog_builder.h"
#include "app/dialog_units.h"
#include "app/log_panel.h"
#include "app/window_handle.h"
#include "app/repeat_run.h"
#include "app/scenario_run.h"
#include "capture/capture_session.h"
#include "emulators/log_file_writer.h"
#include "emulators/log_target.h"
#include "emulators/newsol_server.h"
#include "http/http_server.h"

namespace {

// Entries of the three drop-down lists: shown text (UTF-8) and item value.
struct ListEntry {
    const char* pszText;
    int nValue;
};

const ListEntry kDeviceTypes[] = {
    {"IDM", eDeviceIdm},           {"ITG", eDeviceItg},         {"NEWSOL-COM", eDeviceNewSol},
    {"TWO-WINS COM", eDeviceTwowins}, {"NEWKOREA", eDeviceNewkorea}, {"HITEK VISION", eDeviceHitek},
    {"HTTP Server", eDeviceHttp},
};
const ListEntry kEventTypes[] = {{"1 비상벨", 1}, {"2 이상음원", 2}};
const ListEntry kResponseCodes[] = {{"200 OK", 200}, {"404 Not Found", 404}, {"500 Internal Server Error", 500}};

template <size_t N>
void FillList(QComboBox* combo, const ListEntry (&entries)[N])
{
    if (combo == nullptr)
        return;
    for (const ListEntry& entry : entries)
        combo->addItem(QString::fromUtf8(entry.pszText), entry.nValue);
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
        StopScenario();
        StopRepeat();
        StopServers();
        StopCapture();
        StopAutoSave();
    }
    // Nothing posted after this point reaches the window; lines still queued for it are freed
    // with their events.
    m_pWindowHandle->Detach();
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

    ConnectHandlers();
    CreateMenuActions();

    if (QComboBox* combo = Combo(IDC_COMBO_DEVICE_TYPE); combo != nullptr) {
        combo->setCurrentIndex(0);
        OnCbnSelchangeDeviceType();
    }
    if (LoadAutoSaveSetting()) {
        m_bLoadingAutoSave = true;
        SetAutoSave(true);
        m_bLoadingAutoSave = false;
    }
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
        dialogTemplate.flags.contains(QLatin1String("appwindow")) ? Qt::Window : Qt::Dialog;
    setWindowFlags(windowType | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFont(MakeDialogFont(dialogTemplate.strFontFamily, dialogTemplate.nFontPointSize));
    const CDialogUnits units(font());
    BuildControls(this, dialogTemplate, units, m_controls);
    setFixedSize(units.X(dialogTemplate.nWidth), units.Y(dialogTemplate.nHeight));

    if (auto* view = qobject_cast<QListView*>(GetDlgItem(IDC_LIST_LOG)); view != nullptr) {
        m_pLogPanel = new CLogPanel(view, this);
        view->viewport()->installEventFilter(this); // the double-click that opens the client window
    }
    CreateRunStateControls();
}

void CKestruneDlg::ConnectHandlers()
{
    if (QPushButton* exitButton = Button(IDCANCEL_EXIT); exitButton != nullptr)
        connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
    if (QPushButton* start = Button(IDC_BTN_START); start != nullptr)
        connect(start, &QPushButton::clicked, this, &CKestruneDlg::OnBnClickedStart);
    if (QPushButton* stop = Button(IDC_BTN_STOP); stop != nullptr)
        connect(stop, &QPushButton::clicked, this, &CKestruneDlg::OnBnClickedStop);
    if (QPushButton* httpStart = Button(IDC_BTN_HTTP_START); httpStart != nullptr)
        connect(httpStart, &QPushButton::clicked, this, &CKestruneDlg::OnBnClickedHttpStart);
    if (QPushButton* httpStop = Button(IDC_BTN_HTTP_STOP); httpStop != nullptr)
        connect(httpStop, &QPushButton::clicked, this, &CKestruneDlg::OnBnClickedHttpStop);
    // Text set by loading blocks this signal, so only the user's edits reach the server.
    if (QPlainTextEdit* clips = MultiLineEdit(IDC_EDIT_AUDIO_CLIPS); clips != nullptr)
        connect(clips, &QPlainTextEdit::textChanged, this, &CKestruneDlg::OnEnChangeAudioClips);
    if (QComboBox* codes = Combo(IDC_COMBO_RESPONSE_CODE); codes != nullptr)
        connect(codes, &QComboBox::activated, this, &CKestruneDlg::OnCbnSelchangeResponseCode);
    if (QPushButton* fire = Button(IDC_BTN_EVENT); fire != nullptr)
        connect(fire, &QPushButton::clicked, this, &CKestruneDlg::OnBnClickedEvent);
    if (QPushButton* clear = Button(IDC_BTN_CLEAR); clear != nullptr)
        connect(clear, &QPushButton::clicked, this, &CKestruneDlg::OnBnClickedClear);
    // A selection made by the user (mouse or keyboard); programmatic changes do not count.
    if (QComboBox* deviceType = Combo(IDC_COMBO_DEVICE_TYPE); deviceType != nullptr)
        connect(deviceType, &QComboBox::activated, this, &CKestruneDlg::OnCbnSelchangeDeviceType);
}

QWidget* CKestruneDlg::GetDlgItem(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QLineEdit* CKestruneDlg::Edit(int id) const
{
    return qobject_cast<QLineEdit*>(GetDlgItem(id));
}

QComboBox* CKestruneDlg::Combo(int id) const
{
    return qobject_cast<QComboBox*>(GetDlgItem(id));
}

QLabel* CKestruneDlg::Label(int id) const
{
    return qobject_cast<QLabel*>(GetDlgItem(id));
}

QPushButton* CKestruneDlg::Button(int id) const
{
    return qobject_cast<QPushButton*>(GetDlgItem(id));
}

QPlainTextEdit* CKestruneDlg::MultiLineEdit(int id) const
{
    return qobject_cast<QPlainTextEdit*>(GetDlgItem(id));
}

QCheckBox* CKestruneDlg::CheckBox(int id) const
{
    return qobject_cast<QCheckBox*>(GetDlgItem(id));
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
    m_menuActions[eMenuRepeat]->setEnabled(m_nDeviceType != eDeviceNewSol && m_nDeviceType != 0);
    for (QAction* action : m_menuActions) {
        menu.addAction(action);
        if (action == m_menuActions[eMenuAutoSave] || action == m_menuActions[eMenuScenario] ||
            action == m_menuActions[eMenuCapture])
            menu.addSeparator();
    }
    AddAudioClipTlsEntries(menu);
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
    // without asking, anything else closes at once as it always did.
    if (!m_bDestroyed && HasWorkToConfirm() && !ConfirmQuit())
        return;
    if (!m_bDestroyed) {
        m_bDestroyed = true;
        OnDestroy();
    }
    QDialog::done(result);
}

void CKestruneDlg::OnDestroy()
{
    // The servers go first, so none of their threads reaches the window once it has gone.
    CloseClientWindow();
    StopScenario();
    StopRepeat();
    StopServers();
    // After the servers, so their connections' ends are in the file.
    StopCapture();
    StopAutoSave();
    SaveSettings(m_nDeviceType);
    m_pWindowHandle->Detach();
}
