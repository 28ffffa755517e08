#include "wizard/CloudConfiguration.h"

#include <json/reader.h>

#include "analytics/AnalyticsFacePaths.h"
#include "qnorvik/settings_io.h"

bool ConvertCloudConfiguration(const std::string& content, const QString& serverName, const ApplicationSettings& old,
                               ApplicationSettings* out, std::string* error,
                               ApplicationSettings::Profile* cloudAccount) {
    Json::Value document;
    Json::Reader reader;
    if (!reader.parse(content, document, true)) {
        *error = "not JSON: " + reader.getFormattedErrorMessages();
        return false;
    }
    if (!document.isObject()) {
        *error = "not a JSON object";
        return false;
    }
    ApplicationSettings cloud;
    try {
        orv_settings::LoadSettings(document, &cloud);
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
    ApplicationSettings result = old;
    result.archives = cloud.archives;
    result.webCameras = cloud.webCameras;
    result.ipCameras = cloud.ipCameras;
    result.dvrs = cloud.dvrs;
    result.general.cameraIds = cloud.general.cameraIds;
    result.general.dvrIds = cloud.general.dvrIds;
    result.general.archiveIds = cloud.general.archiveIds;
    result.analytics = cloud.analytics;
    result.hwaccel = Json::Value();
    result.profile.serverName = serverName;
    if (result.analytics.isObject()) {
        const char* key = result.analytics.isMember("faces")          ? "faces"
                          : result.analytics.isMember("plugin_faces") ? "plugin_faces"
                                                                      : "tevian_faces";
        TryRestoreTevianVolatileSettings(result.analytics[key]);
    }
    if (cloudAccount) *cloudAccount = cloud.profile;
    *out = std::move(result);
    return true;
}
