// The desktop program's start-up helpers that the settings model uses: the
// work directory, unique ids, the login item and the one-time import of the
// settings file of older versions. Called on the start-up or interface
// thread; nothing here keeps state.
#pragma once

#include <QString>

class ApplicationSettings;

QString GetWorkDirectory();
QString GetFileInWorkDirectory(const QString& name);
QString GetResourceDirectory();
// A new random UUID in its braced text form.
QString GetUniqId();
// Writes (true) or removes (false) the login item
// $XDG_CONFIG_HOME/autostart/koravel-server.desktop, which starts this
// program with its main window hidden. False when that failed.
bool StartApplicationWithUserSession(bool enable);
// The login item's path.
QString GetAutostartFile();
// The INI settings file of older versions.
QString GetMainSettingsFile();
// Renames (or copies) the file to path + ".yyyyMMddhhmmsszzz"; the copy's
// path, or empty when none was made.
QString BackupFileUnique(const QString& path, bool rename);
// Takes an older installation's identifier from "uniq.txt" in the work
// directory (trimmed, UTF-8) as the account's uid; false, the uid
// unchanged, when the file is missing, unreadable or empty. The caller
// removes the file once the identifier is saved.
bool ImportUniqIdFromTxtFile(ApplicationSettings* settings);
// Imports GetMainSettingsFile() once into "camcored.config" and renames it;
// see legacy_settings.h. Without the file it does nothing.
void ProcessLegacyConfiguration();
