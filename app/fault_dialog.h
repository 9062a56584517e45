#pragma once
// CFaultDlg: the small dialog of "장애 주입...": the faults that fit the device type, their
// values, which alarms or frames get them (every N, a probability, a seed). "적용" arms them,
// "해제" clears them.

#include <QDialog>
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
    // names: the fault names that fit, comma-separated (FaultNamesFor).
    CFaultDlg(const std::string& names, QWidget* parent);

    // The fault text as typed: "split:4:50ms" from the name and the values field.
    std::vector<std::string> Texts() const;
    FaultSelection Selection() const;
    // What the user chose: Accepted for 적용, kClear for 해제, Rejected for 취소.
    static constexpr int kClear = 2;

private:
    QComboBox* m_pName;
    QLineEdit* m_pValues;
    QSpinBox* m_pEvery;
    QDoubleSpinBox* m_pProbability;
    QLineEdit* m_pSeed;
};
