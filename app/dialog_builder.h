#pragma once
// Creates the controls of a dialog template as child widgets of a dialog.

#include <map>

#include "app/control_table.h"

class CDialogUnits;
class QWidget;

// Creates every control of the template on parent, in template order (which is the tab
// order), placed and sized in pixels, and records each one that has an id other than -1 in
// controls. Kinds: button -> QPushButton (never auto-default), edit -> QLineEdit (digits ->
// digits-only validator, password -> masked) or QPlainTextEdit (multiline), static -> QLabel,
// group -> QGroupBox kept beneath its siblings, combo -> QComboBox, listbox -> QListView,
// icon -> QLabel showing the icon. GUI thread.
void BuildControls(QWidget* parent, const DialogTemplate& dialogTemplate, const CDialogUnits& units,
                   std::map<int, QWidget*>& controls);

// The program's icon (icon resource 128).
class QIcon;
QIcon LoadAppIcon();
