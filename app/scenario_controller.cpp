/*
 * Runs one scenario at a time from a menu entry and collects it when it ends. m_pScenarioRun is
 * the whole running state: RunScenarioFile sets it, and it is cleared either by
 * OnScenarioFinished, which the worker queues, or by StopScenario, which waits for the worker.
 * Both put the menu text back. Cancelling alone clears nothing, so the scenario still counts as
 * running, and the entry keeps its cancel text, until its end has been collected.
 */
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "app/scenario_controller.h"

#include "app/dialog_host.h"
#include "app/log_panel.h"
#include "app/scenario_run.h"
#include "scenario/read/scenario_reader.h"
#include "scenario/read/variables.h"

namespace {

// The entry's text while a scenario runs (UTF-8); otherwise the menu table's text.
constexpr const char* kScenarioCancelText = "시나리오 중지";
constexpr const char* kScenarioRunText = "시나리오 실행...";

// One line edit per variable, "${NAME}" beside it; true with values filled when confirmed.
bool AskVariableValues(QWidget* parent, const std::vector<std::string>& names,
                       std::vector<std::string>& values)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QString::fromUtf8("시나리오 변수"));
    auto* form = new QFormLayout(&dialog);
    std::vector<QLineEdit*> edits;
    for (const std::string& name : names) {
        auto* edit = new QLineEdit(&dialog);
        form->addRow(QString::fromUtf8("${" + name + "}"), edit);
        edits.push_back(edit);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("실행"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("취소"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // A cancelled dialog leaves the caller's values untouched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Read in the order of names, which lets the caller pair them by index. A field left empty
    // gives an empty string and still counts as a value.
    values.clear();
    for (const QLineEdit* edit : edits)
        values.push_back(edit->text().toStdString());
    return true;
}

} // namespace

CScenarioController::CScenarioController(CDialogHost& host, QAction* menuAction, QObject* parent)
    : QObject(parent), m_host(host), m_pMenuAction(menuAction)
{
}

CScenarioController::~CScenarioController()
{
    // The worker's end callback holds this, so the worker must be joined before the members go.
    StopScenario();
}

void CScenarioController::OnScenarioCommand()
{
    if (m_pScenarioRun != nullptr) {
        CancelScenario();
        return;
    }
    const QString path = QFileDialog::getOpenFileName(
        m_host.HostWindow(), QString::fromUtf8("시나리오 실행"), m_strScenarioFolder,
        QString::fromUtf8("시나리오 파일 (*.yaml *.yml);;모든 파일 (*)"));
    // The path is empty when the file dialog was cancelled.
    if (!path.isEmpty())
        RunScenarioFile(path);
}

bool CScenarioController::RunScenarioFile(const QString& path)
{
    if (m_pScenarioRun != nullptr)
        return false;
    // Kept before anything can fail, so the next file dialog opens here even if this run is
    // refused.
    m_strScenarioFolder = QFileInfo(path).absolutePath();
    // The window has no --var: the values of the variables the file uses are asked for here,
    // once a session. What cannot be read is left to the reader, which reports it.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // The read is capped, so a huge file picked by mistake is not loaded whole on the window's
        // thread.
        const std::string text = file.read(kMaxScenarioFileBytes).toStdString();
        // The session's values go in too, so only new names are asked for: with HOST already
        // known, a file using ${HOST} and ${PORT} asks for PORT.
        const std::vector<std::string> names = UndefinedVariableNames(text, m_mapScenarioVariables);
        if (!names.empty()) {
            std::vector<std::string> values;
            const bool given = m_fnAskVariables ? m_fnAskVariables(names, values)
                                                : AskVariableValues(m_host.HostWindow(), names, values);
            // A wrong number of values is refused as a whole, because the loop below indexes
            // values by name position: two names with one value store nothing.
            if (!given || values.size() != names.size()) {
                m_host.LogMessage("Scenario not run: no values for its variables.");
                return false;
            }
            for (size_t i = 0; i < names.size(); ++i)
                m_mapScenarioVariables[names[i]] = values[i];
        }
    }
    // The worker only queues its end to this controller, which drops it should it be gone.
    m_pScenarioRun = std::make_unique<CScenarioRun>(QFile::encodeName(path).toStdString(),
                                                    m_mapScenarioVariables, m_host.LogPanel(), [this] {
        QMetaObject::invokeMethod(this, &CScenarioController::OnScenarioFinished, Qt::QueuedConnection);
    });
    // The worker's end is queued to this thread, so even a scenario that ends at once cannot put
    // the run text back before this line has set the cancel text.
    SetMenuText(kScenarioCancelText);
    m_pScenarioRun->Start();
    // Shows the scenario in the status line at once instead of at the next timer tick.
    m_host.UpdateRunState();
    return true;
}

void CScenarioController::CancelScenario()
{
    if (m_pScenarioRun != nullptr)
        m_pScenarioRun->Cancel();
}

void CScenarioController::OnScenarioFinished()
{
    // StopScenario may have collected the run while this call was still queued, so null is normal
    // here. If a new scenario has been started since, IsFinished keeps the late call from blocking
    // the window in Join.
    if (m_pScenarioRun == nullptr || !m_pScenarioRun->IsFinished())
        return;
    m_pScenarioRun->Join(); // its last act has been done: this returns at once
    m_pScenarioRun.reset();
    SetMenuText(kScenarioRunText);
    m_host.UpdateRunState();
}

void CScenarioController::StopScenario()
{
    if (m_pScenarioRun == nullptr)
        return;
    // Cancel comes first, or Join would hold the window until the whole scenario had played out.
    m_pScenarioRun->Cancel();
    m_pScenarioRun->Join();
    m_pScenarioRun.reset();
    SetMenuText(kScenarioRunText);
}

void CScenarioController::SetMenuText(const char* utf8Text)
{
    if (m_pMenuAction != nullptr)
        m_pMenuAction->setText(QString::fromUtf8(utf8Text));
}
