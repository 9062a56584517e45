#pragma once
// CFaultController: "장애 주입...": faults armed for the window's own alarms (the event button
// and the repeat), for the NewSol bell's frames, or (HTTP type) for the audio-clip server's
// answers, until cleared. The main window's title says which faults are armed. Faults live only
// as long as the window: never in Setting.xml. GUI thread only.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "faults/fault_plan.h"

class CBrannic_HttpServer;
class CBrannic_NewSol;
class CDialogHost;
struct AlarmRequest;

// What armed faults act on: the device type's own messages (its alarms, or the NewSol bell's
// frames), or, for the HTTP type, the answers of the audio-clip server its panel runs.
enum class EFaultAim { Own, AudioClipAnswers };

class CFaultController : public QObject {
    Q_OBJECT
public:
    // host: the main window, which owns this controller and outlives it; newSolServer: the
    // running NewSol bell, or null; audioClipServer: the running audio-clip server, or null.
    CFaultController(CDialogHost& host, std::function<CBrannic_NewSol*()> newSolServer,
                     std::function<CBrannic_HttpServer*()> audioClipServer, QObject* parent);

    // The menu entry: a small dialog offering the faults of the current device type.
    void OnFaultCommand();
    // Checks the texts and the selection for the current device type (or, aimed at the
    // audio-clip answers, for that server) and arms them: the title shows them, a running NewSol
    // bell or audio-clip server gets them. A text that does not fit, or an aim the device type
    // does not have, is logged and changes nothing. True when armed.
    bool Arm(const std::vector<std::string>& texts, const FaultSelection& selection,
             EFaultAim aim = EFaultAim::Own);
    // Clears the armed faults, the title and the servers' hooks.
    void Clear();
    const std::shared_ptr<const CFaultPlan>& Plan() const { return m_pPlan; }

    // Gives an alarm of the form the armed faults, if they were made for its kind, numbered as
    // the window's alarms are counted since they were armed.
    void ApplyTo(AlarmRequest& request, bool countAlarm);
    // Gives the running NewSol bell and audio-clip server (if any) the armed faults meant for
    // them, or clears their hooks. Called when the faults change and when either starts.
    void ArmServers();
    // The device type changed: faults made for another type no longer fit and are cleared.
    void OnDeviceTypeChanged();

private:
    void UpdateTitle();

    CDialogHost* m_pHost;
    std::function<CBrannic_NewSol*()> m_fnNewSolServer;
    std::function<CBrannic_HttpServer*()> m_fnAudioClipServer;
    QString m_strCaption; // the window's own title, without the faults
    std::shared_ptr<const CFaultPlan> m_pPlan;
    uint64_t m_nAlarmNumber = 0;
};
