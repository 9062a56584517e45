#include "app/kestrune_app.h"

#include "app/dialog_builder.h"
#include "app/main_dialog.h"

CKestruneApp::CKestruneApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Kestrune"));
    setWindowIcon(LoadAppIcon());
}

bool CKestruneApp::InitInstance()
{
    {
        CKestruneDlg dialog;
        dialog.exec(); // its result is not used
    } // the window is destroyed here, with anything still posted to it
    return false;
}
