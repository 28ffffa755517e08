// The desktop program's application object: a QApplication that owns the
// one main window from CreateAndInitializeMainWindow until its own end, and
// turns SIGTERM and SIGINT into a close of that window as the system would
// ask for it (the server is stopped, the settings saved, status 0). A stop
// signal before the window exists (the setup wizard, the boxes before it)
// ends the dialogs open then, without their questions, and the program
// ends with status 0 instead of going on to the window.
#pragma once

#include <QApplication>

#include "startup/CommandLineSettings.h"

class QSocketNotifier;
class QTranslator;
class RosterWindow;

class QnorvikApplication : public QApplication {
    Q_OBJECT

public:
    QnorvikApplication(int& argc, char** argv);
    ~QnorvikApplication() override;

    void CreateAndInitializeMainWindow(const CommandLineSettings& commandLine, QTranslator* appTranslator,
                                       QTranslator* qtTranslator);
    // SIGTERM and SIGINT from now on reach OnStopSignal on this thread.
    bool InstallStopSignalHandlers();
    // A stop signal came before the main window was made.
    bool StopRequested() const { return stopRequested_; }

private slots:
    void OnStopSignal();

private:
    RosterWindow* mainWindow_ = nullptr;
    QSocketNotifier* stopNotifier_ = nullptr;
    bool stopRequested_ = false;
};
