// The long-lived servers the window runs, and stopping them when it closes.
#include "app/main_dialog.h"

bool CKestruneDlg::IsNewSolServerRunning() const
{
    return false; // the NewSol server is not part of this program yet
}

void CKestruneDlg::StopServers()
{
    // No server is started from this window yet; the audio-clip and NewSol servers stop here
    // once their controls exist.
}
