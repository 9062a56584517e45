#pragma once
// CDialogHost: what the main window offers the controllers it owns (repeat, scenario, log
// commands, the two server panels). A controller reaches the form, the log and the run-state
// line only through this, so it never depends on the dialog's layout code. GUI thread only.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

class CLogPanel;
class CMainWindowHandle;
struct AlarmRequest;

class CDialogHost {
public:
    virtual ~CDialogHost() = default;

    // The window itself: the parent of the controllers' windows and dialogs.
    virtual QWidget* HostWindow() = 0;
    // The control with the template id, or null.
    virtual QWidget* GetDlgItem(int id) const = 0;
    // The device type the form holds (1 to 7), 0 before the first switch.
    virtual int DeviceType() const = 0;
    // The log list, or null before it is built.
    virtual CLogPanel* LogPanel() const = 0;
    // The window's handle for lines posted from other threads.
    virtual std::shared_ptr<CMainWindowHandle> WindowHandle() const = 0;
    // Adds a line "HH:MM:SS message" (CP949) to the log list.
    virtual void LogMessage(const std::string& message) = 0;
    // A non-blocking message box for a failure; one at a time.
    virtual void ShowFailureBox(const QString& text) = 0;
    // Tells the status line and the Stop buttons that something started or ended.
    virtual void UpdateRunState() = 0;
    // The port typed in field id; false (logged, naming the field by labelUtf8 and saying what
    // did not happen, refusedUtf8) for a number outside 0..65535.
    virtual bool PortFromField(int id, const char* labelUtf8, const char* refusedUtf8, uint16_t& port) = 0;
    // The CP949 text of a single-line field; empty when there is no such field.
    virtual std::string EditText(int id) const = 0;
    // The alarm the form holds; false for a type without one.
    virtual bool AlarmRequestFromForm(AlarmRequest& request) const = 0;
    // Logs what opening Setting.xml found (a file kept aside, a new file), if anything.
    virtual void LogSettingsOpen(int openResult, const std::string& keptPath) = 0;

    // Enables or disables the controls with these ids (those that exist).
    void EnableControls(std::initializer_list<int> ids, bool enabled) const
    {
        for (int id : ids)
            if (QWidget* control = GetDlgItem(id); control != nullptr)
                control->setEnabled(enabled);
    }

    // The control with the id as the given widget type, or null.
    template <typename T>
    T* Control(int id) const
    {
        return qobject_cast<T*>(GetDlgItem(id));
    }
};
