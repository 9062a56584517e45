// The log list's commands in the window's context menu: copy, select all, find, save, and the
// auto-save to a daily file.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <cerrno>
#include <cstring>

#include "app/find_dialog.h"
#include "app/log_panel.h"
#include "app/main_dialog.h"
#include "config/settings_file.h"
#include "app/text_convert.h"
#include "config/encoding.h"
#include "config/file_replace.h"
#include "config/xml_cfg.h"
#include "net/local_adapters.h"
#include "emulators/log_file_writer.h"

namespace {

// The Window section's element that keeps auto-save on ("1") or off ("0").
constexpr const char* kAutoSaveElement = "AutoSave";
// The folder beside Setting.xml that auto-save writes into.
constexpr const char* kAutoSaveFolderName = "logs";

// One row of the menu table. UnknownKey means the action gets no shortcut, and only a checkable
// entry can ever emit toggled.
struct MenuEntry {
    EMenuCommand eCommand;
    const char* pszText; // UTF-8
    QKeySequence::StandardKey eKey;
    bool bCheckable;
};

// The actions are added to the window in this order, but handlers are connected by command, so
// rows can move freely. A command connected in CreateMenuActions needs its row here, or its slot
// is not filled before the connect.
const MenuEntry kMenuEntries[] = {
    {eMenuCopy, "복사", QKeySequence::Copy, false},
    {eMenuSelectAll, "모두 선택", QKeySequence::SelectAll, false},
    {eMenuFind, "찾기...", QKeySequence::Find, false},
    {eMenuSaveLog, "로그 저장...", QKeySequence::Save, false},
    {eMenuAutoSave, "자동 저장", QKeySequence::UnknownKey, true},
    {eMenuClients, "VMS 클라이언트...", QKeySequence::UnknownKey, false},
    {eMenuRepeat, "반복 이벤트...", QKeySequence::UnknownKey, false},
    {eMenuScenario, "시나리오 실행...", QKeySequence::UnknownKey, false},
    {eMenuCapture, "캡처 시작...", QKeySequence::UnknownKey, false},
};

} // namespace

// Builds one action per table row, owned by the window, and then connects the handlers. The loop
// has to come first because the connects read the slots it fills. Meant to run once: a second call
// would leave the first set on the window and make the shortcuts ambiguous.
void CKestruneDlg::CreateMenuActions()
{
    for (const MenuEntry& entry : kMenuEntries) {
        auto* action = new QAction(QString::fromUtf8(entry.pszText), this);
        if (entry.eKey != QKeySequence::UnknownKey) {
            action->setShortcut(entry.eKey);
            // Anywhere in the window; a focused edit field takes its own copy and select-all
            // first, as it claims those keys before any shortcut.
            action->setShortcutContext(Qt::WindowShortcut);
        }
        action->setCheckable(entry.bCheckable);
        addAction(action); // so the shortcut works without the menu
        m_menuActions[entry.eCommand] = action;
    }
    connect(m_menuActions[eMenuCopy], &QAction::triggered, this, &CKestruneDlg::OnLogCopy);
    connect(m_menuActions[eMenuSelectAll], &QAction::triggered, this, &CKestruneDlg::OnLogSelectAll);
    connect(m_menuActions[eMenuFind], &QAction::triggered, this, &CKestruneDlg::OnLogFind);
    connect(m_menuActions[eMenuSaveLog], &QAction::triggered, this, &CKestruneDlg::OnLogSave);
    // Uses toggled rather than triggered, so a setChecked from code reaches SetAutoSave just as a
    // click does.
    connect(m_menuActions[eMenuAutoSave], &QAction::toggled, this, &CKestruneDlg::SetAutoSave);
    connect(m_menuActions[eMenuRepeat], &QAction::triggered, this, &CKestruneDlg::OnRepeatEvent);
    connect(m_menuActions[eMenuScenario], &QAction::triggered, this, &CKestruneDlg::OnScenarioCommand);
    connect(m_menuActions[eMenuClients], &QAction::triggered, this, &CKestruneDlg::OnClientWindow);
    connect(m_menuActions[eMenuCapture], &QAction::triggered, this, &CKestruneDlg::OnCaptureCommand);
}

CFindDlg* CKestruneDlg::FindDialog() const
{
    return m_pFindDlg;
}

QMessageBox* CKestruneDlg::FailureBox() const
{
    return m_pFailureBox;
}

void CKestruneDlg::OnLogCopy()
{
    if (m_pLogPanel == nullptr)
        return;
    const std::vector<int> rows = m_pLogPanel->SelectedRows();
    // With nothing selected the clipboard keeps what it held instead of being overwritten with
    // empty text.
    if (!rows.empty())
        QApplication::clipboard()->setText(m_pLogPanel->TextOfRows(rows));
}

void CKestruneDlg::OnLogSelectAll()
{
    if (m_pLogPanel != nullptr)
        m_pLogPanel->SelectAll();
}

void CKestruneDlg::OnLogFind()
{
    // Made on first use and then reused, so findRequested is connected once; a second connect
    // would run every search twice.
    if (m_pFindDlg == nullptr) {
        m_pFindDlg = new CFindDlg(this);
        connect(m_pFindDlg, &CFindDlg::findRequested, this, &CKestruneDlg::FindInLog);
    }
    m_pFindDlg->show();
    m_pFindDlg->raise();
    m_pFindDlg->activateWindow();
    m_pFindDlg->TextEdit()->setFocus();
    m_pFindDlg->TextEdit()->selectAll();
}

// The dialog's signal ignores the return value, which is for direct callers; the dialog gets its
// answer through ShowResult. A missing panel counts as not found, and 0 from Find is a hit.
bool CKestruneDlg::FindInLog(const QString& text, bool forward)
{
    const bool found = m_pLogPanel != nullptr && m_pLogPanel->Find(text, forward) >= 0;
    if (m_pFindDlg != nullptr)
        m_pFindDlg->ShowResult(found);
    return found;
}

void CKestruneDlg::OnLogSave()
{
    const QString proposed = QDir::current().filePath(
        QStringLiteral("kestrune-%1.log").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString path = QFileDialog::getSaveFileName(this, QString::fromUtf8("로그 저장"), proposed,
                                                      QString::fromUtf8("로그 파일 (*.log);;모든 파일 (*)"));
    if (!path.isEmpty())
        SaveLogTo(path);
}

bool CKestruneDlg::SaveLogTo(const QString& path)
{
    if (m_pLogPanel == nullptr)
        return false;
    // A single selected line is most often just the newest line the list selected by itself.
    std::vector<int> rows = m_pLogPanel->SelectedRows();
    // With 1 of 40 lines selected, or none, all 40 are saved; with 3 selected, just those 3.
    if (rows.size() < 2)
        rows = m_pLogPanel->AllRows();
    const std::string bytes = AnsiToUtf8(m_pLogPanel->AnsiTextOfRows(rows));
    const bool saved = ReplaceFileContents(QFile::encodeName(path).toStdString(), bytes);
    // Taken at once, because the conversions below may change errno before strerror gets to use
    // it.
    const int error = errno;
    const std::string shownPath = ToAnsi(QDir::toNativeSeparators(path));
    if (saved) {
        LogMessage("Log saved to " + shownPath + " (" + std::to_string(rows.size()) + " lines).");
        return true;
    }
    const std::string message = "Log could not be saved to " + shownPath + " (" + std::strerror(error) +
                                "); the log list is unchanged.";
    LogMessage(message);
    ShowFailureBox(FromAnsi(message));
    return false;
}

// The folder follows the settings file: with that file in /srv/run the result is /srv/run/logs. A
// relative settings name is resolved against the working folder at the time of the call.
QString CKestruneDlg::AutoSaveFolder() const
{
    return QFileInfo(QString::fromLocal8Bit(kSettingsFileName)).absoluteDir().filePath(QLatin1String(kAutoSaveFolderName));
}

// Keeps the check mark, the stored setting and the writer in step; a non-null m_pAutoSave is what
// "on" means. Called with true while the mark is off, it only sets the mark and returns; toggled
// then calls it again, and that second pass finds the mark right and does the work.
void CKestruneDlg::SetAutoSave(bool on)
{
    if (QAction* action = m_menuActions[eMenuAutoSave]; action != nullptr && action->isChecked() != on) {
        action->setChecked(on); // comes back here through toggled
        return;
    }
    // Already in the requested state, so neither the file nor the running writer is touched.
    if (on == (m_pAutoSave != nullptr))
        return;
    if (!m_bLoadingAutoSave)
        SaveAutoSaveSetting(on);
    if (!on) {
        StopAutoSave();
        return;
    }
    // The writer reports from its own thread; the report is handed to this window's thread,
    // and dropped should the window be gone by then.
    auto report = [this](bool failed, const std::string& message) {
        // The inner lambda holds its own copy of message, since it runs after the writer's call
        // has returned.
        QMetaObject::invokeMethod(
            this, [this, failed, message] { OnAutoSaveReport(failed, message); }, Qt::QueuedConnection);
    };
    m_pAutoSave = std::make_unique<CLogFileWriter>(QFile::encodeName(AutoSaveFolder()).toStdString(), report);
    m_pAutoSave->Start();
    // The panel only borrows the writer, which is already started here; StopAutoSave must take the
    // pointer back before destroying it.
    if (m_pLogPanel != nullptr)
        m_pLogPanel->SetFileWriter(m_pAutoSave.get());
}

bool CKestruneDlg::LoadAutoSaveSetting()
{
    CXmlCfg store;
    if (!store.LoadFile(kSettingsFileName))
        return false;
    return store.m_TokenList.GetValue(SettingsKey(kWindowSectionName, kAutoSaveElement)) == "1";
}

void CKestruneDlg::SaveAutoSaveSetting(bool on)
{
    CXmlCfg store;
    std::string keptPath;
    const ESettingsOpen opened = OpenSettingsStore(store, kSettingsFileName, DefaultSettingsAddress(), &keptPath);
    LogSettingsOpen(static_cast<int>(opened), keptPath);
    // A file that could not be read and not be moved aside is never overwritten.
    if (opened == ESettingsOpen::eBadNotKept)
        return;
    // Save is skipped when the option could not be set, and both failures give the same message.
    // The caller is not told, so auto-save still switches for this run.
    if (!SetWindowOption(store, kAutoSaveElement, on ? "1" : "0") || !store.Save())
        LogMessage(std::string(kSettingsFileName) + " could not be written..");
}

// The order matters: drain while the panel still has the writer, detach it, stop it, then destroy
// it. Destroying it before detaching would leave the panel with a dangling pointer. The check mark
// and the stored setting stay as they are.
void CKestruneDlg::StopAutoSave()
{
    if (!m_pAutoSave)
        return;
    if (m_pLogPanel != nullptr) {
        m_pLogPanel->DrainQueue(); // lines handed over by other threads reach the file too
        m_pLogPanel->SetFileWriter(nullptr);
    }
    m_pAutoSave->Stop();
    m_pAutoSave.reset();
}

void CKestruneDlg::OnAutoSaveReport(bool failed, const std::string& message)
{
    LogMessage(message);
    if (failed)
        ShowFailureBox(FromAnsi(message));
}

void CKestruneDlg::ShowFailureBox(const QString& text)
{
    if (m_bDestroyed)
        return;
    // A failure that arrives while the box is open replaces its text, so repeated errors do not
    // pile up windows.
    if (m_pFailureBox != nullptr) {
        m_pFailureBox->setText(text);
        return;
    }
    m_pFailureBox = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    m_pFailureBox->setAttribute(Qt::WA_DeleteOnClose);
    // open() makes the box modal to its window and returns at once, so the code that reported the
    // failure is not held up until the user answers.
    m_pFailureBox->open();
}
