// main of the desktop program, step by step.
#include <iostream>

#include <QMessageBox>
#include <QTranslator>
#include <orvlog/logger.h>

#include "cc_cdi/discovery/engine.h"
#include "main_settings/ArchiveFolderRemoval.h"
#include "qnorvik/desktop_startup.h"
#include "qnorvik/settings_io.h"
#include "server_plugins/ext_modules.h"
#include "startup/InstanceChannel.h"
#include "startup/Log.h"
#include "startup/Platform.h"
#include "startup/QnorvikApplication.h"
#include "startup/Startup.h"
#include "update/VersionText.h"
#include "utils/openssl_utils.h"
#include "utils/signals.h"
#include "utils/thread.h"
#include "velmora/application.h"
#include "velmora/instance_ctl.h"
#include "velmora/paths.h"
#include "velmora/process_setup.h"

namespace {

// The modes that only print: true with *status when the command line asks
// for one. They run before the work directory is made or touched.
bool RunPrintingMode(const CommandLineSettings& commandLine, int argc, char** argv, int* status) {
    if (commandLine.help) {
        PrintUsage(argc > 0 ? argv[0] : nullptr, std::cout);
        *status = 0;
        return true;
    }
    if (commandLine.version) {
        *status = velmora::Application::PrintVersion();
        return true;
    }
    return false;
}

}  // namespace

int QnorvikMain(int argc, char** argv) {
    velmora::TuneMemoryAllocator();
    velmora::TrimThreadHeapTops();
    // First made, last gone: its end forbids logging and removes the sinks.
    orvlog::LogForbiddenGuard logGuard;
    {
        // Without a display too: looked for before the application object
        // exists. Qt's own options (which that object takes off the command
        // line) make this parse fail; the one below then finds them.
        CommandLineSettings early;
        std::vector<std::string> ignored;
        ParseCommandLine(argc, argv, &early, &ignored);
        int status = 0;
        if (RunPrintingMode(early, argc, argv, &status)) return status;
    }
    utils::BlockSigpipeSignal();
    velmora::ConfigureCaBundleLocation();

    // The windows draw with the raster engine and use no OpenGL: without an
    // OpenGL integration the X platform does not load the system's GL
    // driver, which with Mesa's software renderer alone adds some 50 MB to
    // the program's resident size and a moment to its start. A value in the
    // environment still rules.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
    QnorvikApplication app(argc, argv);
    QCoreApplication::addLibraryPath(QString::fromStdString(velmora::GetFileInExeDirectory("plugins")));
    CommandLineSettings commandLine;
    std::vector<std::string> notes;
    ParseCommandLine(argc, argv, &commandLine, &notes);
    for (const std::string& note : notes) std::cerr << "qnorvik: " << note << std::endl;
    int printed = 0;
    if (RunPrintingMode(commandLine, argc, argv, &printed)) return printed;
    // From here on a stop signal ends the program with status 0 whatever
    // it is doing: it waits on its socket for the next event loop (a box's,
    // the wizard's, the window's), and a stop before the window ends the
    // program where it is asked for below.
    app.InstallStopSignalHandlers();
    std::string error;
    if (!velmora::SetupWorkDirectory(&error)) {
        std::cerr << "qnorvik: " << error << std::endl;
        return 1;
    }
    ProcessLegacyConfiguration();
    if (commandLine.postInstall || commandLine.preRm) return 0;

    velmora::InstanceCtl lock("KoravelServer");
    switch (lock.Status()) {
    case velmora::InstanceCtl::kHeldByOther: {
        // The first start brings its window up; this one ends either way.
        QString why;
        if (!InstanceChannel::AskToShow(3000, &why))
            std::cerr << "qnorvik: another instance runs on the work directory `" << velmora::GetWorkDirectory()
                      << "' and did not answer at `" << InstanceChannel::SocketPath().toStdString()
                      << "': " << why.toStdString() << std::endl;
        return 0;
    }
    case velmora::InstanceCtl::kHeld:
        break;
    default:
        std::cerr << "qnorvik: cannot take the lock file `" << velmora::InstanceCtl::LockFilePath() << "'"
                  << std::endl;
        return 1;
    }

    commandLine.logFile = GetFileInWorkDirectory(QStringLiteral("camcore.log")).toLocal8Bit().toStdString();
    SetQnorvikLogToFile(commandLine.logFile, commandLine.logLimit);
    // From here on a second start is answered, during the wizard too.
    InstanceChannel channel;
    {
        QString why;
        if (!channel.Listen(ShowApplicationMainWindow, &why))
            QNORVIK_LOG(Warning) << "main: a second start cannot reach this one: cannot listen on `"
                                 << InstanceChannel::SocketPath().toStdString() << "': " << why.toStdString();
    }
    for (const std::string& note : notes) QNORVIK_LOG(Error) << note;
    QNORVIK_LOG(Info) << "Starting Koravel Server " << ProgramVersionText();
    utils::InitializeOpensslLibrary();
    if (!commandLine.disableRestart) SetupWatchDog(commandLine.restartedAfterFail);
    QNORVIK_LOG(Info) << "IS RESTARTED_AFTER_FAIL: " << (commandLine.restartedAfterFail ? 1 : 0);
    if (commandLine.startDelay != 0) utils::Sleep(commandLine.startDelay * 1000);

    const QString configPath = QString::fromStdString(velmora::GetConfigFile());
    StartupConfiguration config = LoadStartupConfiguration(configPath);
    ApplicationSettings settings;
    if (config.failure.isEmpty()) LoadStartupSettings(config.document, &settings, &config.failure);
    if (!config.failure.isEmpty()) {
        QMessageBox::warning(nullptr, QStringLiteral("Koravel Server"), config.failure, QMessageBox::Ok);
        return 1;
    }
    Json::Value& document = config.document;
    QTranslator* appTranslator = nullptr;
    QTranslator* qtTranslator = nullptr;
    SetupTranslations(&appTranslator, &qtTranslator, config.loaded, settings.general.language);
    // Before the wizard: the user learns why it opens and where the old file is.
    if (!config.notice.isEmpty())
        QMessageBox::warning(nullptr, QStringLiteral("Koravel Server"), config.notice, QMessageBox::Ok);
    if (app.StopRequested()) {
        QNORVIK_LOG(Info) << "main: a stop signal came before the setup wizard: exit";
        return 0;
    }

    if (!document.isObject() || !document.isMember("externalModules"))
        ext_modules::ExternalModulesManager::SetDefaultSettings(&document);
    {
        ext_modules::ExternalModulesManager::Lock modules(&ext_modules::GetMainAppExternalModulesManager());
        modules.Setup(document);
    }
    // The LAN search exists for the whole run, before any server core.
    cc_discovery::DiscoveryManager discovery(cc_discovery::Discovery::Instance());

    if (ExitIfServerNotConfigured(commandLine, config.loaded, settings)) {
        QNORVIK_LOG(Info) << "main: the server is not configured and the window is not to be shown: exit";
        return 0;
    }
    // A first run whose wizard is cancelled writes no configuration: the
    // next start, this program's or koravel-server's, is a first one again.
    bool writeConfiguration = config.loaded;
    QStringList droppedFolders;
    if (NeedToLunchStartupSetupDialog(commandLine, config.loaded, settings) &&
        LunchStartupSetupDialog(settings, &document, &commandLine, &droppedFolders))
        writeConfiguration = true;
    if (app.StopRequested()) {
        // As after a cancelled wizard: nothing of it is written.
        QNORVIK_LOG(Info) << "main: a stop signal ended the setup wizard: exit";
        return 0;
    }

    if (!LoadStartupSettings(document, &settings, &config.failure)) {
        QMessageBox::warning(nullptr, QStringLiteral("Koravel Server"), config.failure, QMessageBox::Ok);
        return 1;
    }
    settings.general.logFilePath = commandLine.logFile;
    settings.general.logSizeLimit = commandLine.logLimit;
    orv_settings::SaveSettings(settings, &document);
    SetupStartupSettings(commandLine, &document);
    if (writeConfiguration && !orv_settings::SaveSettingsToFile(configPath, document))
        QNORVIK_LOG(Error) << "main: `" << configPath.toStdString() << "' could not be written";
    else if (writeConfiguration)
        // As after the settings dialog: only once the settings that drop
        // them are saved.
        RemoveArchiveFoldersInBackground(droppedFolders, nullptr);

    app.CreateAndInitializeMainWindow(commandLine, appTranslator, qtTranslator);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const auto memoryRelease = velmora::StartFreeMemoryRelease();
    const int status = app.exec();
    QNORVIK_LOG(Info) << "main: the event loop ended with " << status;
    return status;
}
