#include "app/about_dialog.h"

#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <map>

#include "app/control_table.h"
#include "app/dialog_builder.h"
#include "app/dialog_units.h"

namespace {
constexpr int kIdOk = 1;
constexpr int kIdWorkFolder = 1001;

// Shows the folder Setting.xml is read from and written to: the working folder, which the
// program's options chose at start. A long path loses its middle on screen; its tool tip and
// a selection keep it whole.
void ShowWorkFolder(QLabel* label)
{
    const QString folder = QDir::toNativeSeparators(QDir::currentPath());
    label->setText(QFontMetrics(label->font()).elidedText(folder, Qt::ElideMiddle, label->width()));
    label->setToolTip(folder);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
}
} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    DialogTemplate dialogTemplate;
    if (!LoadDialogTemplate(kAboutTemplateId, dialogTemplate))
        return;
    setFont(MakeDialogFont(dialogTemplate.strFontFamily, dialogTemplate.nFontPointSize));
    const CDialogUnits units(font());
    setWindowTitle(dialogTemplate.strCaption);
    setWindowIcon(LoadAppIcon());
    std::map<int, QWidget*> controls;
    BuildControls(this, dialogTemplate, units, controls);
    setFixedSize(units.X(dialogTemplate.nWidth), units.Y(dialogTemplate.nHeight));
    if (auto folder = controls.find(kIdWorkFolder); folder != controls.end())
        ShowWorkFolder(static_cast<QLabel*>(folder->second));
    auto it = controls.find(kIdOk);
    if (it != controls.end()) {
        auto* ok = static_cast<QPushButton*>(it->second);
        ok->setDefault(true);
        ok->setAutoDefault(true);
        ok->setFocus();
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
}
