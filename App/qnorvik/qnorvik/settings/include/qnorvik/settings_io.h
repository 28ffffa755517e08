// The desktop's sections of "camcored.config": reading the file, filling the
// settings model from the document, merging the model back into the document
// it came from (so members the desktop does not own pass unchanged) and
// writing the file durably.
//
// Free functions without state; the caller owns document and model, and uses
// them from one thread. A member of a type that cannot be converted throws a
// SettingsError naming section and key out of LoadSettings, which assigns
// the model only once everything was read.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <QSize>
#include <QString>
#include <json/value.h>

#include "qnorvik/ApplicationSettings.h"

namespace orv_settings {

class SettingsError : public std::runtime_error {
public:
    explicit SettingsError(const std::string& what) : std::runtime_error(what) {}
};

// The first channel numbers of DVR models from the device model list, read
// once per list object (one load or save) and only when a DVR needs it.
class DvrModelList {
public:
    // An empty path names the model list shipped with the program.
    explicit DvrModelList(const std::string& path = std::string());
    ~DvrModelList();
    DvrModelList(const DvrModelList&) = delete;
    DvrModelList& operator=(const DvrModelList&) = delete;
    // 0 when the list does not know the DVR.
    int FirstChannel(const QString& manufacturer, const QString& model) const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

// File. A file that cannot be read or parsed prints a line to stderr and
// gives false, *root unchanged, *error (when given) the reason (a parse
// error is the reader's text, "* Line <n>, Column <m>" first). Saving writes a temporary file, flushes it
// and renames it over the old one (0600); false keeps the old file. A
// document that is not a non-empty object is refused (false, logged).
bool LoadSettingsFromFile(const QString& path, Json::Value* root, std::string* error = nullptr);
bool SaveSettingsToFile(const QString& path, const Json::Value& root);

// Model and document. `modelList` names the device model list (empty: the
// shipped one).
void LoadSettings(const Json::Value& root, ApplicationSettings* settings, const std::string& modelList = {});
void SaveSettings(const ApplicationSettings& settings, Json::Value* root, const std::string& modelList = {});

// Sections.
void LoadGeneralSettings(const Json::Value& root, ApplicationSettings::General* general);
void SaveGeneralSettings(const ApplicationSettings::General& general, Json::Value* root);
void LoadProfileSettings(const Json::Value& account, ApplicationSettings::Profile* profile);
void SaveProfileSettings(const ApplicationSettings::Profile& profile, Json::Value* root);
void LoadLocalViewSettings(const Json::Value& localView, ApplicationSettings::LocalView* view);
void SaveLocalViewSettings(const ApplicationSettings::LocalView& view, Json::Value* root);
void LoadHttpProxySettings(const Json::Value& network, ApplicationSettings::HttpProxy* proxy);
void SaveHttpProxySettings(const ApplicationSettings::HttpProxy& proxy, Json::Value* root);
void LoadOtherSettings(const Json::Value& root, ApplicationSettings* settings);
void SaveOtherSettings(const ApplicationSettings& settings, Json::Value* root);

// Archives: root "archive" (the default archive) and root "archives".
void LoadArchiveSettings(const Json::Value& archive, ApplicationSettings::Archive* out);
void LoadArchivesSettings(const Json::Value& archives, ApplicationSettings* settings);
Json::Value SaveDefaultArchiveSettings(const ApplicationSettings::Archive& archive);
Json::Value SaveArchiveSettings(const ApplicationSettings::Archive& archive);
void SaveArchiveSettings(const std::map<utils::EntityId, ApplicationSettings::Archive>& archives, Json::Value* root);
QSize GetTargetResolution(ApplicationSettings::Archive::VideoResolution resolution);

// Cameras: root "cameras" holds IP cameras and webcams (a "webcam://" URL).
void LoadCameraSettings(const Json::Value& cameras, ApplicationSettings* settings);
void SaveCameraSettings(const ApplicationSettings& settings, const std::map<utils::EntityId, Json::Value>& oldCameras,
                        Json::Value* root);
bool LoadIpCameraSettings(const Json::Value& camera, ApplicationSettings::IpCamera* out);
Json::Value SaveIpCameraSettings(const ApplicationSettings::IpCamera& camera, const Json::Value& base);
ApplicationSettings::IpCamera::Stream LoadSubStreamSettings(const Json::Value& stream);
Json::Value SubStreamSettingsToJson(const ApplicationSettings::IpCamera::Stream& stream);
void LoadIpCameraAudioSettings(const Json::Value& camera, ApplicationSettings::IpCamera* out);
void SaveIpCameraAudioSettings(const ApplicationSettings::IpCamera& camera, Json::Value* out);
void LoadIpCameraDetectorsSettings(const Json::Value& camera, ApplicationSettings::IpCamera* out);
void SaveIpCameraDetectorsSettings(const ApplicationSettings::IpCamera& camera, Json::Value* out);
void LoadIpCameraOnvifSettings(const Json::Value& camera, ApplicationSettings::IpCamera* out);
void SaveIpCameraOnvifSettings(const ApplicationSettings::IpCamera& camera, Json::Value* out);
ApplicationSettings::IpCamera ConvertWebCameraToIpCamera(const ApplicationSettings::WebCamera& webcam,
                                                         ApplicationSettings::Archive::VideoResolution resolution,
                                                         bool createDummyIfNotFound);
void FilterWebCameras(ApplicationSettings* settings);

// DVRs: root "dvrs"; channel numbers relative to the model's first channel.
void LoadDvrSettings(const Json::Value& dvrs, ApplicationSettings* settings, const DvrModelList* models = nullptr);
bool LoadDvrSettings(const Json::Value& dvr, ApplicationSettings::Dvr* out, const DvrModelList* models = nullptr);
void SaveDvrSettings(const std::vector<ApplicationSettings::Dvr>& dvrs, Json::Value* root,
                     const DvrModelList* models = nullptr);
Json::Value SaveDvrSettings(const ApplicationSettings::Dvr& dvr, const DvrModelList* models = nullptr);

}  // namespace orv_settings
