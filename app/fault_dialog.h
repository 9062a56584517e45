#pragma once
// CFaultDlg: the small dialog of "장애 주입...": what the faults act on when the device type has
// more than one choice (the HTTP type: its event request or its audio-clip server's answers),
// the faults that fit it, their values, which alarms, frames or answers get them (every N, a
// probability, a seed). "적용" arms them, "해제" clears them.

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

#include "faults/fault_plan.h"

class QComboBox;
class QLineEdit;
class QSpinBox;
class QDoubleSpinBox;

class CFaultDlg : public QDialog {
    Q_OBJECT
public:
    // One thing the faults can act on: its label and the fault names that fit it,
    // comma-separated (FaultNamesFor).
    struct Aim {
        QString strLabel;
        std::string strNames;
    };
    // aims: at least one; the choice between them shows only when there are several.
    CFaultDlg(const std::vector<Aim>& aims, QWidget* parent);

    // The aim chosen, an index into aims.
    int AimIndex() const;
    // The fault text as typed: "split:4:50ms" from the name and the values field.
    std::vector<std::string> Texts() const;
    FaultSelection Selection() const;
    // What the user chose: Accepted for 적용, kClear for 해제, Rejected for 취소.
    static constexpr int kClear = 2;

private:
    void ShowNames(int aim);

    std::vector<Aim> m_vecAims;
    QComboBox* m_pAim;
    QComboBox* m_pName;
    QLineEdit* m_pValues;
    QSpinBox* m_pEvery;
    QDoubleSpinBox* m_pProbability;
    QLineEdit* m_pSeed;
};
