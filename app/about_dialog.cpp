#include "app/about_dialog.h"

#include <QPushButton>
#include <map>

#include "app/control_table.h"
#include "app/dialog_builder.h"
#include "app/dialog_units.h"

namespace {
constexpr int kIdOk = 1;
}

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
    auto it = controls.find(kIdOk);
    if (it != controls.end()) {
        auto* ok = static_cast<QPushButton*>(it->second);
        ok->setDefault(true);
        ok->setAutoDefault(true);
        ok->setFocus();
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
}
