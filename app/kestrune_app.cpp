#include "app/kestrune_app.h"

#include "app/dialog_builder.h"
#include "app/main_dialog.h"
#include "config/settings_file.h"

CKestruneApp::CKestruneApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Kestrune"));
    setWindowIcon(LoadAppIcon());
}

bool CKestruneApp::InitInstance()
{
    // A save that was killed halfway leaves its temporary file beside Setting.xml; clear such
    // leftovers (and only those) before the window opens the file.
    RemoveSettingsLeftovers(kSettingsFileName);
    {
        CKestruneDlg dialog;
        dialog.exec(); // its result is not used
    } // the window is destroyed here, with anything still posted to it
    return false;
}
