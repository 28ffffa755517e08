#include "analytics/AnalyticsFacePaths.h"

#include <QDir>
#include <QFileInfo>

#include "analytics/AnalyticsJson.h"
#include "qnorvik/desktop_startup.h"

namespace {

const char kDbName[] = "automatic-face-database.db";

}  // namespace

QString GetDefaultTevianConfigName() { return QStringLiteral("facesdk.ini"); }

QString GetDefaultTevianConfigPath() { return QString(); }

QString GetDefaultTevianOutDir() { return GetWorkDirectory(); }

QString GetDefaultLocalAutoFaceDbPath() { return GetWorkDirectory() + QDir::separator() + QLatin1String(kDbName); }

QString TryRestoreTevianConfigPath(QString path) {
    if (path.isEmpty() || path == GetDefaultTevianConfigPath()) return GetDefaultTevianConfigPath();
    const QFileInfo stored(path);
    if (stored.exists()) return path;
    const QString candidate = stored.dir().filePath(GetDefaultTevianConfigName());
    return QFileInfo::exists(candidate) ? candidate : QString();
}

QString TryRestoreTevianOutDir(QString folder) {
    const QString work = GetWorkDirectory();
    if (folder.isEmpty() || folder == work || !QFileInfo(folder).isDir()) return work;
    return folder;
}

QString GetRestorableSetting(const Json::Value& object, const std::string& key, QString (*restore)(QString)) {
    return restore(QString::fromStdString(analytics_json::String(object, key.c_str(), std::string())));
}

void TryRestoreTevianVolatileSettings(Json::Value& faceObject) {
    if (faceObject.isNull()) return;
    // A value of another kind holds no paths to keep.
    if (!faceObject.isObject()) faceObject = Json::Value(Json::objectValue);
    faceObject["output_directory"] =
        GetRestorableSetting(faceObject, "output_directory", TryRestoreTevianOutDir).toStdString();
    faceObject["tevian_facesdk_config"] =
        GetRestorableSetting(faceObject, "tevian_facesdk_config", TryRestoreTevianConfigPath).toStdString();
}
