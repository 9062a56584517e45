#pragma once
// The dialog templates and the string table, read from the control table compiled into the
// program (resources/dialogs.tbl).

#include <QString>
#include <QStringList>
#include <vector>

// Resource ids of the program's templates, strings and icon.
constexpr int kAboutTemplateId = 100;
constexpr int kMainTemplateId = 102;
constexpr int kAboutMenuStringId = 101;
constexpr int kMainIconId = 128;

// One control of a template: position and size in dialog units.
struct ControlSpec {
    int nId = -1;
    QString strKind; // button, edit, static, group, combo, listbox, icon
    int nX = 0;
    int nY = 0;
    int nWidth = 0;
    int nHeight = 0;
    QStringList vecFlags;
    QString strText;

    bool HasFlag(const char* flag) const { return vecFlags.contains(QLatin1String(flag)); }
};

// One dialog template: its size in dialog units, caption, style flags, font and controls in
// template (tab) order.
struct DialogTemplate {
    int nId = 0;
    int nWidth = 0;
    int nHeight = 0;
    QString strCaption;
    QStringList vecFlags;
    QString strFontFamily;
    int nFontPointSize = 9;
    std::vector<ControlSpec> vecControls;

    // The control with the id, or null.
    const ControlSpec* Find(int id) const;
};

// Parses the table text into the template with the id. False (out untouched) when the
// template has no "dialog" row or a row is malformed.
bool ParseDialogTemplate(const QString& tableText, int templateId, DialogTemplate& out);

// The string with the id from the table text's string table; empty when there is none.
QString ParseTableString(const QString& tableText, int stringId);

// Registers the compiled-in resources (the table, the icon) once; the loaders below call it.
// Needed because they live in a static library. Any thread.
void InitAppResources();

// The same over the compiled-in table. GUI thread or any thread; reads a resource.
bool LoadDialogTemplate(int templateId, DialogTemplate& out);
QString LoadTableString(int stringId);
