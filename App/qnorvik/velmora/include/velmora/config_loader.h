// Loading of the runner's settings from "camcored.config", the environment,
// the active configuration script and a device that speaks the device
// protocol. Every operation runs on the caller's thread. The loader changes
// process-wide state as it goes (environment variables, the current
// directory, the logging sinks): run it before the core starts its threads.
// Bad input is refused with velmora::CamCoreError naming the file, the
// section and the key; the caller's record is assigned only at the end.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>

#include <json/value.h>

#include "velmora/error.h"
#include "velmora/settings.h"

namespace utils {
struct OpensslCaSettings;
}

namespace velmora {

class ActiveConfig;

// Runs of "/" reduced to one; a leading ":" is the program's directory.
std::string MakePath(const std::string& path);
// A modules folder: ":/name" names the folder beside the program, or, when
// only that exists, the installed one, <prefix>/<installed>/name (the Lua
// device modules' share/koravel-server, the external modules'
// lib/koravel-server).
std::string ResolveModulesPath(const std::string& path, const std::string& installed = "share/koravel-server");
std::string DefaultPathToConfig();

void LoadSettingsFromFile(const std::string& path, Json::Value* root);
void LoadSettings(const std::string& configPath, const std::string& activeConfigPath,
                  std::shared_ptr<ActiveConfig>* activeConfig, Settings* settings);

void ExtractPluginsSettings(const Json::Value& section, Settings::Plugins* out);
void ExtractAccountSettings(const Json::Value& section, Settings::Account* out);
void ExtractLocalViewSettings(const Json::Value& section, Settings::LocalView* out);
void ExtractArchiveSettings(const Json::Value& section, Settings::Archive* out);
void ExtractArchiveListSettings(const Json::Value& array, std::map<utils::EntityId, Settings::Archive>* out);
void ExtractNetworkSettings(const Json::Value& section, Settings::Network* out);
void ExtractRemoteServiceSettings(const Json::Value& section, Settings::RemoteService* out);
void ExtractLocalEventsSettings(const Json::Value& section, Settings::LocalEvents* out);
void ExtractExternalModulesSettings(const Json::Value& section, Settings::ExternalModules* out);
void ExtractCustomDevInfoSettings(const Json::Value& section, Settings::CustomDevInfo* out);
void ExtractHwAccelSettings(const Json::Value& section, Settings::HwAccel* out);
void ExtractExtendedStreamsCtrl(const Json::Value& section, Settings::ExtendedStreamsCtrl* out,
                                std::list<Settings::Camera>* cameras);
void LoadDeviceSpecificSettings(const Json::Value& system, Settings* settings);
void LoadAccountSettings(const Json::Value& root, Settings* settings);
void ExtractFullRemoteServiceSettings(const Json::Value& root, Settings* settings);
void LoadSystemInfoSettings(const Json::Value& system, Settings* settings);
void ConfigureLogging(const Json::Value& root, Settings* settings);
void KdspLoadSettings(Settings& settings, const Json::Value& root);
void ProcessSettings(Settings* settings);
void PostInstallAction();

// Cameras and DVRs.
void ExtractCameraListSettings(const Json::Value& cameras, std::list<Settings::Camera>* out);
void ExtractCameraSettings(const Json::Value& camera, Settings::Camera* out);
Settings::Camera::SubStreamSettings ExtractSubStreamSettings(const Json::Value& stream);
void ExtractOsdSettings(const Json::Value& osd, Json::Value& out);
void ExtractSniffersSettings(const Json::Value& sniffers, Settings::Camera* camera);
void ExtractDvrListSettings(const Json::Value& dvrs, std::list<Settings::Dvr>* out);
void ExtractDvrSettings(const Json::Value& dvr, Settings::Dvr* out);
void MergeJsonCamerasWithDvrs(Json::Value& cameras, const Json::Value& dvrs);
// Adds user and password to the camera's URLs that have none.
void SetupUserAndPassword(Settings::Camera* camera);
uint32_t RtspTransportFromWord(const std::string& word);
uint32_t StreamQualityFromWord(const std::string& word);

// Certificate verification.
void LoadCertVerificationSettings(const Json::Value& root, Settings* settings);
void ConfigureCertVerification(const Settings& settings);
void ConfigureCertVerificationFromJson(const Json::Value& root);
// The same options for one request, leaving the process's alone.
utils::OpensslCaSettings CaSettingsForRequest(const Settings& settings);
std::string GetDefaultCertFilePathIfExists();

// Version texts. GetAppVersion is the product's version (what the cloud and
// the update check read); GetBuildVersion is this build's: the product's
// with the source's commit ("3.10.0.7663+2400.g1a2b3c4d"), the packages'
// version, which --version prints.
std::string GetAppVersion();
std::string GetBuildVersion();
std::string GetAppBuildType();
std::string GetAppWhitelabelType();
std::string GetVersionExt();
std::string GetExtraPersonalizationData(const std::string& vendor, const std::string& serialNumber,
                                        const std::string& serialNumberFormat);

extern const char* const kAlternateProxyHost;

}  // namespace velmora

