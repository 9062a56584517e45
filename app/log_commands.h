#pragma once
// CLogCommands: the log list's commands in the window's context menu: copy, select all, find,
// save, and the auto-save of every line to a daily file. GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <string>

class CDialogHost;
class CFindDlg;
class CLogFileWriter;
class QAction;

class CLogCommands : public QObject {
    Q_OBJECT
public:
    // host: the main window, which owns this controller and outlives it; autoSaveAction: the
    // checkable menu entry that shows the auto-save state (not owned; may be null).
    CLogCommands(CDialogHost& host, QAction* autoSaveAction, QObject* parent);
    ~CLogCommands() override;

    // Copy puts the selected lines on the clipboard as shown, one per line; Save asks for a file
    // (a new name in the working folder proposed) and writes the selection when more than one
    // line is selected, the whole log otherwise; Find opens the find window.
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

    // Auto-save on or off: every line shown while on is appended to the daily file in the
    // "logs" folder beside Setting.xml by a writer thread; turning it off writes what is left.
    // Each change is kept in Setting.xml's Window section.
    void SetAutoSave(bool on);
    bool IsAutoSaveOn() const { return m_pAutoSave != nullptr; }
    // Turns auto-save on when Setting.xml says so, without writing the file back.
    void RestoreAutoSave();
    // The folder auto-save writes into (absolute).
    QString AutoSaveFolder() const;
    // Stops the auto-save writer after the lines still queued for the list have been shown.
    void StopAutoSave();

private:
    // The auto-save state Setting.xml holds; off when the file or the option is missing.
    static bool LoadAutoSaveSetting();
    // Keeps the state in Setting.xml (read and written again, as the form's save does); logs a
    // failed write.
    void SaveAutoSaveSetting(bool on);
    // What the writer reports, on the GUI thread: a log line, and a message box for a failure.
    void OnAutoSaveReport(bool failed, const std::string& message);

    CDialogHost& m_host;
    QAction* m_pAutoSaveAction;
    QPointer<CFindDlg> m_pFindDlg;
    std::unique_ptr<CLogFileWriter> m_pAutoSave;
    bool m_bLoadingAutoSave = false; // the state comes from the file: nothing to write back
};
