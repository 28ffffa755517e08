#include "startup/Startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/make_shared.hpp>
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <orvlog/fileappender.h>
#include <orvlog/logcore.h>

#include "qnorvik/desktop_startup.h"
#include "qnorvik/settings_io.h"
#include "startup/Log.h"
#include "velmora/paths.h"
#include "window/RosterWindow.h"
#include "wizard/SetupWizard.h"

unsigned LogFileSizeLimitKiB(unsigned limit) {
    const unsigned kib = (limit * 1024u) / 2u;
    return kib == 0 ? 1u : kib;
}

void SetQnorvikLogToFile(const std::string& path, unsigned limit) {
    auto sink = boost::make_shared<orvlog::LogSink>();
    orvlog::FilterRules rules;
    rules.insert(orvlog::FilterRule(static_cast<orvlog::Severity>(62)));
    rules.insert(orvlog::FilterRule("rtspfeed", static_cast<orvlog::Severity>(0)));
    sink->AddAppender(boost::make_shared<orvlog::RollingFileAppender>(path, LogFileSizeLimitKiB(limit), 1, 1));
    orvlog::LogCore::Get().AddSink(rules, sink);
}

namespace {

// The line of the reader's first error ("* Line 3, Column 7..."); 1 when
// it names none.
int ConfigErrorLine(const std::string& reason) {
    static const QRegularExpression re(QStringLiteral("Line (\\d+)"));
    const QRegularExpressionMatch m = re.match(QString::fromStdString(reason));
    return m.hasMatch() ? m.captured(1).toInt() : 1;
}

}  // namespace

StartupConfiguration LoadStartupConfiguration(const QString& path) {
    StartupConfiguration r;
    const std::string file = path.toLocal8Bit().toStdString();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Missing: nothing is written until there is a configuration to
        // write, so that a first run ended before it leaves none and the
        // next start (this program's or koravel-server's) is a first one.
        if (error == ENOENT) return r;
        QNORVIK_LOG(Error) << "LoadStartupConfiguration: cannot open `" << file << "': " << std::strerror(error);
        r.failure = error == EACCES || error == EPERM
                        ? QCoreApplication::translate("QnorvikApplication", "Insufficient rights to access the configuration file.")
                        : QCoreApplication::translate("QnorvikApplication", "The configuration file %1 cannot be opened: %2")
                              .arg(path.toHtmlEscaped(), QString::fromLocal8Bit(std::strerror(error)));
        return r;
    }
    // A folder opens but does not read.
    char probe;
    const ssize_t n = ::read(fd, &probe, 1);
    const int error = errno;
    ::close(fd);
    if (n < 0) {
        QNORVIK_LOG(Error) << "LoadStartupConfiguration: cannot read `" << file << "': " << std::strerror(error);
        r.failure = QCoreApplication::translate("QnorvikApplication", "The configuration file %1 cannot be read: %2")
                        .arg(path.toHtmlEscaped(), QString::fromLocal8Bit(std::strerror(error)));
        return r;
    }
    std::string reason;
    if (orv_settings::LoadSettingsFromFile(path, &r.document, &reason)) {
        r.loaded = true;
        return r;
    }
    // Not JSON: kept under a time-stamped name, so that the next save writes
    // a fresh file and nothing of the old one is lost.
    r.document = Json::Value();
    const QString copy = BackupFileUnique(path, true);
    if (QFileInfo::exists(path)) {
        QNORVIK_LOG(Error) << "LoadStartupConfiguration: `" << file
                           << "' is not valid JSON and could not be moved aside; it is left as it is";
        r.failure = QCoreApplication::translate("QnorvikApplication", "The configuration file %1 is damaged and could not be moved aside. It has been left as it "
                       "is; move or repair it, then start the program again.")
                        .arg(path.toHtmlEscaped());
        return r;
    }
    QNORVIK_LOG(Warning) << "LoadStartupConfiguration: `" << file << "' is not valid JSON (" << reason
                         << "); it was moved to `" << copy.toStdString() << "' and the program starts without it";
    r.notice = QCoreApplication::translate("QnorvikApplication",
                                           "The configuration file %1 is damaged at line %2 and cannot be used. It "
                                           "has been kept as %3. The setup wizard starts as on a first run.")
                   .arg(path.toHtmlEscaped(), QString::number(ConfigErrorLine(reason)), copy.toHtmlEscaped());
    return r;
}

bool LoadStartupSettings(const Json::Value& document, ApplicationSettings* settings, QString* failure) {
    try {
        orv_settings::LoadSettings(document, settings);
        return true;
    } catch (const std::exception& e) {
        QNORVIK_LOG(Error) << "LoadStartupSettings: " << e.what();
        *failure = QCoreApplication::translate("QnorvikApplication", "The configuration file %1 cannot be used: %2")
                       .arg(QString::fromStdString(velmora::GetConfigFile()).toHtmlEscaped(),
                            QString::fromStdString(e.what()).toHtmlEscaped());
        return false;
    }
}

void SetupTranslations(QTranslator** appTranslator, QTranslator** qtTranslator, bool configLoaded,
                       const QString& language) {
    RosterWindow::LoadAndInstallTranslators(appTranslator, qtTranslator, configLoaded ? language : QString());
}

namespace {

bool NotConfigured(const ApplicationSettings& s) { return s.profile.email.isEmpty() || s.profile.serverName.isEmpty(); }

bool NoDevices(const ApplicationSettings& s) {
    if (!s.webCameras.empty()) return false;
    for (const ApplicationSettings::IpCamera& c : s.ipCameras)
        if (!c.dvrId.IsValid()) return false;
    return true;
}

}  // namespace

bool ExitIfServerNotConfigured(const CommandLineSettings& c, bool configLoaded, const ApplicationSettings& s) {
    return c.forceStartBroadcast && c.hideMainWindow && configLoaded && !s.localView.useLocalView && NotConfigured(s);
}

bool NeedToLunchStartupSetupDialog(const CommandLineSettings& c, bool configLoaded, const ApplicationSettings& s) {
    if (!configLoaded) return true;
    if (c.hideMainWindow || c.restartedAfterFail) return false;
    return NoDevices(s) || (NotConfigured(s) && !s.localView.useLocalView);
}

bool LunchStartupSetupDialog(const ApplicationSettings& settings, Json::Value* document,
                             CommandLineSettings* commandLine, QStringList* droppedFolders) {
    SetupWizard wizard(settings, document, nullptr);
    QNORVIK_LOG(Info) << "LunchStartupSetupDialog: the setup wizard is open";
    if (wizard.exec() == QDialog::Accepted) {
        ApplicationSettings result;
        wizard.GetSettings(&result);
        orv_settings::SaveSettings(result, document);
        if (droppedFolders) *droppedFolders = wizard.DroppedArchiveFolders();
        commandLine->forceStartBroadcast = true;
        return true;
    }
    QNORVIK_LOG(Info) << "LunchStartupSetupDialog: the setup wizard was cancelled";
    commandLine->forceStartBroadcast = false;
    return false;
}

void SetupStartupSettings(const CommandLineSettings& commandLine, Json::Value* document) {
    if (!document->isObject()) *document = Json::Value(Json::objectValue);
    Json::Value& gui = (*document)["gui"];
    if (!gui.isObject()) gui = Json::Value(Json::objectValue);
    Json::Value& desktop = gui["desktop"];
    if (!desktop.isObject()) desktop = Json::Value(Json::objectValue);
    if (commandLine.forceHiddenMode) {
        QNORVIK_LOG(Info) << "enable force hidden mode!";
        desktop["isHiddenMode"] = true;
    }
    if (commandLine.hideMainWindow) {
        QNORVIK_LOG(Info) << "enable hide main window!";
        desktop["hideMainWindow"] = true;
    }
    if (!document->isMember("customDevInfo")) {
        (*document)["customDevInfo"]["modulesPath"] = ":/cdi_modules";
        (*document)["customDevInfo"]["useModules"] = true;
    }
}

void ShowApplicationMainWindow() {
    if (RosterWindow* window = RosterWindow::GetInstance()) {
        window->Show();
        return;
    }
    // Before the window exists the setup wizard is what the user sees.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal->isMinimized()) modal->showNormal();
        modal->show();
        modal->raise();
        modal->activateWindow();
    }
}
