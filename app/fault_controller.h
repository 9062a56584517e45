#pragma once
// CFaultController: "장애 주입...": faults armed for the window's own alarms (the event button
// and the repeat), and for the NewSol bell's frames, until cleared. The main window's title says
// which faults are armed. Faults live only as long as the window: never in Setting.xml.
// GUI thread only.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "faults/fault_plan.h"

class CBrannic_NewSol;
class CDialogHost;
struct AlarmRequest;

class CFaultController : public QObject {
    Q_OBJECT
public:
    // host: the main window, which owns this controller and outlives it; newSolServer: the
    // running NewSol bell, or null.
    CFaultController(CDialogHost& host, std::function<CBrannic_NewSol*()> newSolServer,
                     QObject* parent);

    // The menu entry: a small dialog offering the faults of the current device type.
    void OnFaultCommand();
    // Checks the texts and the selection for the current device type and arms them: the title
    // shows them, a running NewSol bell gets them. A text that does not fit is logged and changes
    // nothing. True when armed.
    bool Arm(const std::vector<std::string>& texts, const FaultSelection& selection);
    // Clears the armed faults, the title and the NewSol bell's hook.
    void Clear();
    const std::shared_ptr<const CFaultPlan>& Plan() const { return m_pPlan; }

    // Gives an alarm of the form the armed faults, if they were made for its kind, numbered as
    // the window's alarms are counted since they were armed.
    void ApplyTo(AlarmRequest& request, bool countAlarm);
    // Gives the running NewSol bell (if any) the armed faults, or clears its hook. Called when
    // the faults change and when the bell starts.
    void ArmServers();
    // The device type changed: faults made for another type no longer fit and are cleared.
    void OnDeviceTypeChanged();

private:
    void UpdateTitle();

    CDialogHost* m_pHost;
    std::function<CBrannic_NewSol*()> m_fnNewSolServer;
    QString m_strCaption; // the window's own title, without the faults
    std::shared_ptr<const CFaultPlan> m_pPlan;
    uint64_t m_nAlarmNumber = 0;
};
