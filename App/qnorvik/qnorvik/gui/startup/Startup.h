// The steps of the desktop program's start-up that main runs in order on
// the start-up (later GUI) thread: the log file, the configuration file
// loaded or repaired, the translations, the first-run wizard gate and the
// start-up defaults written into the document.
#pragma once

#include <string>

#include <QString>
#include <QStringList>
#include <json/value.h>

#include "qnorvik/ApplicationSettings.h"
#include "startup/CommandLineSettings.h"

class QTranslator;

// The log file's size before it rolls: (limit x 1024) / 2 KiB, at least 1.
unsigned LogFileSizeLimitKiB(unsigned limit);
// Adds the program's log file (every logger from debug up, none of "rtspfeed";
// one backup, path + ".1") to the logging core.
void SetQnorvikLogToFile(const std::string& path, unsigned limit);

// "camcored.config" at start-up. A missing file gives the JSON null
// document and is not written; one that does not parse is moved aside to a
// time-stamped name (the program starts as on a first run, after `notice`
// has named the file, the line of the fault and the copy); one that cannot be read, or a
// broken one that cannot be moved aside, ends the program with status 1
// and `failure` for the warning box, the file untouched.
struct StartupConfiguration {
    bool loaded = false;  // the file was read and parsed
    Json::Value document;
    QString failure;      // not empty: show it and end with status 1
    QString notice;       // not empty: show it, then go on
};
StartupConfiguration LoadStartupConfiguration(const QString& path);
// The model from the document; false, with `failure` set, when a member has
// a type the model cannot take (the file is left as it is).
bool LoadStartupSettings(const Json::Value& document, ApplicationSettings* settings, QString* failure);

// The translators for the configured language (the system's when the
// configuration was not loaded), installed in the application.
void SetupTranslations(QTranslator** appTranslator, QTranslator** qtTranslator, bool configLoaded,
                       const QString& language);

// The wizard gate. Not configured: no account e-mail or no server name;
// devices: webcams and stand-alone IP cameras (a DVR/NVR does not count).
bool ExitIfServerNotConfigured(const CommandLineSettings& commandLine, bool configLoaded,
                               const ApplicationSettings& settings);
bool NeedToLunchStartupSetupDialog(const CommandLineSettings& commandLine, bool configLoaded,
                                   const ApplicationSettings& settings);
// Runs the wizard; accepted (true), its settings go into the document and
// the server starts with the window, otherwise it does not. *droppedFolders
// (when not null) gets the archive folders to delete once the document is
// saved.
bool LunchStartupSetupDialog(const ApplicationSettings& settings, Json::Value* document,
                             CommandLineSettings* commandLine, QStringList* droppedFolders = nullptr);
// "gui"."desktop" flags from the command line (set, never cleared) and the
// device modules' defaults when the document has no "customDevInfo".
void SetupStartupSettings(const CommandLineSettings& commandLine, Json::Value* document);
void ShowApplicationMainWindow();

// The whole start-up, the event loop and the way out; the process's exit
// status. Called by main only.
int QnorvikMain(int argc, char** argv);
