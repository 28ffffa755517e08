#include "qnorvik/desktop_startup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include <QFileInfo>
#include <QSettings>
#include <QUuid>
#include <json/value.h>

#include "qnorvik/legacy_settings.h"
#include "qnorvik/settings_io.h"
#include "utils/file.h"
#include "utils/file_ops.h"
#include "utils/logging.h"
#include "utils/string_utils.h"
#include "utils/system.h"
#include "velmora/paths.h"

namespace {

std::string ConfigHome() {
    std::string base;
    if (utils::GetEnv("XDG_CONFIG_HOME", &base) && !base.empty() && base[0] == '/') return base;
    std::string home;
    if (!utils::GetEnv("HOME", &home) || home.empty()) home = utils::GetHomeDirectory();
    return home + "/.config";
}

// Exec= quoting of the desktop entry format: the path in double quotes, with
// the characters that are special inside them escaped.
std::string QuoteExec(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (c == '\n' || c == '\r') continue;
        out += c;
    }
    return out + "\"";
}

std::string Utf8Path(const QString& path) { return path.toUtf8().toStdString(); }

}  // namespace

QString GetWorkDirectory() { return QString::fromStdString(velmora::GetWorkDirectory()); }
QString GetFileInWorkDirectory(const QString& name) { return GetWorkDirectory() + QLatin1Char('/') + name; }
QString GetResourceDirectory() { return QStringLiteral(":/qnorvik/app_resources"); }
QString GetUniqId() { return QUuid::createUuid().toString(); }
QString GetMainSettingsFile() { return QString::fromStdString(velmora::GetMainSettingsFile()); }
QString GetAutostartFile() { return QString::fromStdString(ConfigHome() + "/autostart/koravel-server.desktop"); }

QString BackupFileUnique(const QString& path, bool rename) {
    return QString::fromStdString(velmora::BackupFileUnique(path.toStdString(), rename));
}

bool StartApplicationWithUserSession(bool enable) {
    const std::string file = GetAutostartFile().toStdString();
    if (!enable) return ::unlink(file.c_str()) == 0 || errno == ENOENT;
    const std::string home = ConfigHome();
    for (const std::string& dir : {home, home + "/autostart"})
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    const std::string text = "[Desktop Entry]\nType=Application\nName=Koravel Server\nExec=" +
                             QuoteExec(utils::GetProgramExeFullPath()) +
                             " --hide-main-window\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    std::string error;
    if (!utils::file_ops::WriteFileDurably(file, text, std::string(), &error)) {
        UTILS_LOG_ERROR("orv_settings") << "StartApplicationWithUserSession: " << error;
        return false;
    }
    return true;
}

bool ImportUniqIdFromTxtFile(ApplicationSettings* settings) {
    std::string text;
    if (!utils::ReadFile(Utf8Path(GetFileInWorkDirectory(QStringLiteral("uniq.txt"))), &text)) return false;
    const QString id = QString::fromUtf8(utils::TrimString(text).c_str());
    if (id.isEmpty()) return false;
    settings->profile.uid = id;
    return true;
}

void ProcessLegacyConfiguration() {
    const QString ini = GetMainSettingsFile();
    if (!QFileInfo::exists(ini)) return;
    const QString config = GetFileInWorkDirectory(QStringLiteral("camcored.config"));
    // The configuration the user has now wins: the old file is moved aside.
    if (QFileInfo::exists(config)) {
        UTILS_LOG_INFO("orv_legacy_settings") << "`" << config.toStdString() << "' exists: `" << ini.toStdString()
                                              << "' is moved aside without being imported";
        BackupFileUnique(ini, true);
        return;
    }
    QSettings settings(ini, QSettings::IniFormat);
    settings.allKeys();
    if (!QFileInfo(ini).isReadable() || settings.status() != QSettings::NoError) {
        UTILS_LOG_ERROR("orv_legacy_settings") << "ProcessLegacyConfiguration: `" << ini.toStdString()
                                               << "' is no settings file QSettings can read; nothing imported";
        return;
    }
    ApplicationSettings model;
    orv_legacy_settings::LoadApplicationSettings(&settings, &model);
    // Follow-up: the imported archive becomes the default one, which the
    // cameras record into, and the installation gets its own id.
    auto imported = model.archives.find(utils::EntityId());
    if (imported != model.archives.end()) {
        ApplicationSettings::Archive a = imported->second;
        model.archives.erase(imported);
        a.id = ApplicationSettings::kDefaultArchiveId;
        a.isDefault = true;
        a.isLocal = ApplicationSettings::Archive::IsLocalArchive(a.path);
        if (a.name.isEmpty()) a.name = ApplicationSettings::Archive::DefaultArchiveSettings().name;
        model.archives[a.id] = a;
    }
    for (ApplicationSettings::IpCamera& c : model.ipCameras)
        if (!c.archiveId.IsValid()) c.archiveId = c.localArchiveId = ApplicationSettings::kDefaultArchiveId;
    for (ApplicationSettings::WebCamera& w : model.webCameras)
        if (!w.archiveId.IsValid()) w.archiveId = ApplicationSettings::kDefaultArchiveId;
    const bool uniqId = ImportUniqIdFromTxtFile(&model);
    if (model.profile.uid.isEmpty()) model.profile.uid = GetUniqId();
    Json::Value root(Json::objectValue);
    orv_settings::SaveSettings(model, &root);
    if (!orv_settings::SaveSettingsToFile(config, root)) {
        UTILS_LOG_ERROR("orv_legacy_settings") << "ProcessLegacyConfiguration: `" << config.toStdString()
                                               << "' could not be written; `" << ini.toStdString() << "' is kept";
        return;
    }
    BackupFileUnique(ini, true);
    if (uniqId) utils::Remove(Utf8Path(GetFileInWorkDirectory(QStringLiteral("uniq.txt"))));
}
