/*
 * Collects one fault description and hands it back as text plus a selection; it neither checks the
 * fault nor arms it. The caller runs exec(), tells the three ways out apart by the result code,
 * then reads AimIndex(), Texts() and Selection(), which take their values straight from the
 * widgets. Changing the aim refills the name list through ShowNames.
 */
#include "app/fault_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

CFaultDlg::CFaultDlg(const std::vector<Aim>& aims, QWidget* parent) : QDialog(parent), m_vecAims(aims)
{
    setWindowTitle(QString::fromUtf8("장애 주입"));
    m_pAim = new QComboBox(this);
    for (const Aim& aim : m_vecAims)
        m_pAim->addItem(aim.strLabel);
    m_pName = new QComboBox(this);
    // Filling m_pAim already moved it to index 0 before the signal was connected, so the first
    // list of names has to be loaded by hand.
    ShowNames(0);
    connect(m_pAim, &QComboBox::currentIndexChanged, this, &CFaultDlg::ShowNames);
    m_pValues = new QLineEdit(this);
    m_pValues->setPlaceholderText(QStringLiteral("4:50ms"));
    m_pEvery = new QSpinBox(this);
    m_pEvery->setRange(1, 1000000);
    m_pProbability = new QDoubleSpinBox(this);
    m_pProbability->setRange(0.001, 1.0);
    m_pProbability->setDecimals(3);
    m_pProbability->setValue(1.0);
    m_pSeed = new QLineEdit(this);
    m_pSeed->setPlaceholderText(QString::fromUtf8("자동"));
    auto* form = new QFormLayout;
    // A lone aim is left out of the layout and must be hidden, or it would float over the form. It
    // still has index 0, so AimIndex() works either way.
    if (m_vecAims.size() > 1)
        form->addRow(QString::fromUtf8("대상"), m_pAim);
    else
        m_pAim->hide();
    form->addRow(QString::fromUtf8("장애"), m_pName);
    form->addRow(QString::fromUtf8("값"), m_pValues);
    form->addRow(QString::fromUtf8("N번째마다"), m_pEvery);
    form->addRow(QString::fromUtf8("확률"), m_pProbability);
    form->addRow(QString::fromUtf8("시드"), m_pSeed);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* apply = buttons->addButton(QString::fromUtf8("적용"), QDialogButtonBox::AcceptRole);
    QPushButton* clear = buttons->addButton(QString::fromUtf8("해제"), QDialogButtonBox::DestructiveRole);
    buttons->addButton(QString::fromUtf8("취소"), QDialogButtonBox::RejectRole);
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
    // A button with the destructive role triggers neither accepted nor rejected, so it ends the
    // dialog with its own code, distinct from Qt's 0 and 1.
    connect(clear, &QPushButton::clicked, this, [this] { done(kClear); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void CFaultDlg::ShowNames(int aim)
{
    // Cleared before the range check, so an index of -1 leaves an empty list rather than the
    // previous aim's names.
    m_pName->clear();
    if (aim < 0 || aim >= static_cast<int>(m_vecAims.size()))
        return;
    for (const QString& name :
         QString::fromStdString(m_vecAims[static_cast<size_t>(aim)].strNames).split(QStringLiteral(", ")))
        m_pName->addItem(name);
}

int CFaultDlg::AimIndex() const
{
    return m_pAim->currentIndex();
}

std::vector<std::string> CFaultDlg::Texts() const
{
    std::string text = m_pName->currentText().toStdString();
    // With no values the name stands alone, without a trailing colon.
    const std::string values = m_pValues->text().trimmed().toStdString();
    if (!values.empty())
        text += ":" + values;
    return {text};
}

FaultSelection CFaultDlg::Selection() const
{
    FaultSelection selection;
    // An interval of 1 and a probability of 1.0 restrict nothing, so those fields keep their
    // defaults.
    if (m_pEvery->value() > 1)
        selection.nEvery = static_cast<uint64_t>(m_pEvery->value());
    if (m_pProbability->value() < 1.0)
        selection.nProbability = m_pProbability->value();
    bool ok = false;
    // Empty, non-numeric or overflowing text leaves ok false and counts as no seed, whereas a
    // typed 0 is a given seed.
    const qulonglong seed = m_pSeed->text().trimmed().toULongLong(&ok);
    if (ok) {
        selection.bSeedGiven = true;
        selection.nSeed = seed;
    }
    return selection;
}
