#pragma once
// CAboutDlg: the About box (template 100): the icon, "Kestrune, 버전 1.0", the folder in use
// (where Setting.xml lives) and "확인".

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    // Builds the box from its template; run it with exec(). GUI thread.
    explicit CAboutDlg(QWidget* parent = nullptr);
};
