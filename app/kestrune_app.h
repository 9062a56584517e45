#pragma once
// CKestruneApp: starts the program and runs the main window until it closes.

#include <QApplication>

class CKestruneApp : public QApplication {
    Q_OBJECT
public:
    CKestruneApp(int& argc, char** argv);

    // Runs the main window modally and destroys it when it closes. Always false: no message
    // loop follows, the program ends. GUI thread.
    bool InitInstance();
};
