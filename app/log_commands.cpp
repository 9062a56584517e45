/*
 * Carries out the log list's copy, select-all, find, save and auto-save commands for a host
 * window. The host supplies the panel, the log and the failure box, and the panel is asked for
 * anew in each command because it may be null. Find requests travel from the dialog's signal to
 * the panel, and the result goes back to the dialog. Auto-save hangs on one writer object that the
 * panel feeds; its reports come back through the event queue. RestoreAutoSave brings back the
 * stored state, and destruction stops the writer.
 */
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

#include "app/log_commands.h"

#include "app/find_dialog.h"
#include "app/dialog_host.h"
#include "app/log_panel.h"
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

} // namespace

// Without an action auto-save still works, just with no check mark. Connecting does not apply the
// action's present state; only later changes arrive.
CLogCommands::CLogCommands(CDialogHost& host, QAction* autoSaveAction, QObject* parent)
    : QObject(parent), m_pHost(&host), m_pAutoSaveAction(autoSaveAction)
{
    if (m_pAutoSaveAction != nullptr)
        connect(m_pAutoSaveAction, &QAction::toggled, this, &CLogCommands::SetAutoSave);
}

// StopAutoSave asks the host for its panel, so the host must still be usable when this object is
// destroyed. The stored setting is not changed, so auto-save left on comes back through
// RestoreAutoSave.
CLogCommands::~CLogCommands()
{
    StopAutoSave();
}

void CLogCommands::RestoreAutoSave()
{
    if (!LoadAutoSaveSetting())
        return;
    // The flag keeps a value just read from being written back. It has to cover the whole call,
    // because SetAutoSave may re-enter itself through toggled before it returns.
    m_bLoadingAutoSave = true;
    SetAutoSave(true);
    m_bLoadingAutoSave = false;
}

CFindDlg* CLogCommands::FindDialog() const
{
    return m_pFindDlg;
}

void CLogCommands::OnLogCopy()
{
    CLogPanel* panel = m_pHost->LogPanel();
    if (panel == nullptr)
        return;
    const std::vector<int> rows = panel->SelectedRows();
    if (!rows.empty())
        QApplication::clipboard()->setText(panel->TextOfRows(rows));
}

void CLogCommands::OnLogSelectAll()
{
    if (CLogPanel* panel = m_pHost->LogPanel(); panel != nullptr)
        panel->SelectAll();
}

void CLogCommands::OnLogFind()
{
    if (m_pFindDlg == nullptr) {
        m_pFindDlg = new CFindDlg(m_pHost->HostWindow());
        connect(m_pFindDlg, &CFindDlg::findRequested, this, &CLogCommands::FindInLog);
    }
    m_pFindDlg->show();
    m_pFindDlg->raise();
    m_pFindDlg->activateWindow();
    m_pFindDlg->TextEdit()->setFocus();
    // Selecting the old text lets a new word replace it by typing, while Enter repeats the last
    // search.
    m_pFindDlg->TextEdit()->selectAll();
}

bool CLogCommands::FindInLog(const QString& text, bool forward)
{
    const bool found = m_pHost->LogPanel() != nullptr && m_pHost->LogPanel()->Find(text, forward) >= 0;
    if (m_pFindDlg != nullptr)
        m_pFindDlg->ShowResult(found);
    return found;
}

void CLogCommands::OnLogSave()
{
    // The stamp goes down to the second, so saves made in different seconds are offered different
    // names.
    const QString proposed = QDir::current().filePath(
        QStringLiteral("kestrune-%1.log").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString path = QFileDialog::getSaveFileName(m_pHost->HostWindow(), QString::fromUtf8("로그 저장"), proposed,
                                                      QString::fromUtf8("로그 파일 (*.log);;모든 파일 (*)"));
    if (!path.isEmpty())
        SaveLogTo(path);
}

bool CLogCommands::SaveLogTo(const QString& path)
{
    CLogPanel* panel = m_pHost->LogPanel();
    if (panel == nullptr)
        return false;
    // A single selected line is most often just the newest line the list selected by itself.
    std::vector<int> rows = panel->SelectedRows();
    if (rows.size() < 2)
        rows = panel->AllRows();
    // The text is collected before anything is logged, so the file does not contain the message
    // about its own saving.
    const std::string bytes = AnsiToUtf8(panel->AnsiTextOfRows(rows));
    const bool saved = ReplaceFileContents(QFile::encodeName(path).toStdString(), bytes);
    const int error = errno;
    const std::string shownPath = ToAnsi(QDir::toNativeSeparators(path));
    if (saved) {
        m_pHost->LogMessage("Log saved to " + shownPath + " (" + std::to_string(rows.size()) + " lines).");
        return true;
    }
    const std::string message = "Log could not be saved to " + shownPath + " (" + std::strerror(error) +
                                "); the log list is unchanged.";
    m_pHost->LogMessage(message);
    m_pHost->ShowFailureBox(FromAnsi(message));
    return false;
}

QString CLogCommands::AutoSaveFolder() const
{
    return QFileInfo(QString::fromLocal8Bit(kSettingsFileName)).absoluteDir().filePath(QLatin1String(kAutoSaveFolderName));
}

void CLogCommands::SetAutoSave(bool on)
{
    // When mark and request differ, setChecked re-enters this method with the two equal, and the
    // outer call must return or the work would be tried twice.
    if (m_pAutoSaveAction != nullptr && m_pAutoSaveAction->isChecked() != on) {
        m_pAutoSaveAction->setChecked(on); // comes back here through toggled
        return;
    }
    if (on == (m_pAutoSave != nullptr))
        return;
    if (!m_bLoadingAutoSave)
        SaveAutoSaveSetting(on);
    if (!on) {
        StopAutoSave();
        return;
    }
    // The writer reports from its own thread; the report is handed to the window's thread, and
    // dropped should this controller be gone by then.
    auto report = [this](bool failed, const std::string& message) {
        QMetaObject::invokeMethod(
            this, [this, failed, message] { OnAutoSaveReport(failed, message); }, Qt::QueuedConnection);
    };
    // A non-null writer is the "on" state that the check above compares with, so it is created
    // only after that check.
    m_pAutoSave = std::make_unique<CLogFileWriter>(QFile::encodeName(AutoSaveFolder()).toStdString(), report);
    m_pAutoSave->Start();
    if (CLogPanel* panel = m_pHost->LogPanel(); panel != nullptr)
        panel->SetFileWriter(m_pAutoSave.get());
}

bool CLogCommands::LoadAutoSaveSetting()
{
    CXmlCfg store;
    if (!store.LoadFile(kSettingsFileName))
        return false;
    // Only the exact text "1" means on; "true" or "01" would count as off, like a file that does
    // not load.
    return store.m_TokenList.GetValue(SettingsKey(kWindowSectionName, kAutoSaveElement)) == "1";
}

void CLogCommands::SaveAutoSaveSetting(bool on)
{
    CXmlCfg store;
    std::string keptPath;
    const ESettingsOpen opened = OpenSettingsStore(store, kSettingsFileName, DefaultSettingsAddress(), &keptPath);
    m_pHost->LogSettingsOpen(static_cast<int>(opened), keptPath);
    // A file that could not be read and not be moved aside is never overwritten.
    if (opened == ESettingsOpen::BadNotKept)
        return;
    if (!SetWindowOption(store, kAutoSaveElement, on ? "1" : "0") || !store.Save())
        m_pHost->LogMessage(std::string(kSettingsFileName) + " could not be written..");
}

void CLogCommands::StopAutoSave()
{
    if (!m_pAutoSave)
        return;
    // Detached before Stop and reset, so the panel never holds a pointer to a destroyed writer.
    // Without a panel there is nothing to drain, and the writer is simply stopped.
    if (CLogPanel* panel = m_pHost->LogPanel(); panel != nullptr) {
        panel->DrainQueue(); // lines handed over by other threads reach the file too
        panel->SetFileWriter(nullptr);
    }
    m_pAutoSave->Stop();
    m_pAutoSave.reset();
}

// Reached through the queued call, so it runs on this object's thread and may use the log and the
// box. A failure is shown but does not switch auto-save off.
void CLogCommands::OnAutoSaveReport(bool failed, const std::string& message)
{
    m_pHost->LogMessage(message);
    if (failed)
        m_pHost->ShowFailureBox(FromAnsi(message));
}
