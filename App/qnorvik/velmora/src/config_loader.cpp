#include "velmora/config_loader.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include <json/reader.h>
#include <json/writer.h>
#include <orvlog/logger.h>

#include "CamCore/main_app.h"
#include "json_reader.h"
#include "utils/file.h"
#include "utils/file_ops.h"
#include "utils/json_utils.h"
#include "utils/logging.h"
#include "utils/openssl_utils.h"
#include "utils/sockaddr.h"
#include "utils/string_utils.h"
#include "utils/system.h"
#include "velmora/active_config.h"
#include "velmora/config_keys.h"
#include "velmora/kdsp_settings_loader.h"
#include "velmora/logging_config.h"
#include "velmora/log.h"
#include "velmora/paths.h"

#include "kv_build_version.h"

namespace velmora {

using detail::Refuse;
using detail::RequireObject;
using detail::Section;

const char* const kAlternateProxyHost = "relay-alt.koravel.net";

namespace {

// The value of a top-level section; a present section must be an object.
const Json::Value& SectionOf(const Json::Value& root, const char* name) {
    static const Json::Value kNull;
    if (!root.isObject() || !root.isMember(name)) return kNull;
    RequireObject(root[name], name);
    return root[name];
}

void ExportEnv(const Section& s, const char* key, const char* variable) {
    if (!s.Has(key) || s.Get(key).isNull()) return;
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    utils::InitEnvIfNotSetOrEmpty(variable, Json::writeString(b, s.Get(key)) + "\n");
}

std::string EnvOrEmpty(const char* name) {
    std::string v;
    utils::GetEnv(name, &v);
    return v;
}

}  // namespace

std::string MakePath(const std::string& path) { return utils::NormalizePath(path); }

std::string ResolveModulesPath(const std::string& path, const std::string& installedFolder) {
    static const std::string kResource = ":/";
    if (path.compare(0, kResource.size(), kResource) != 0) return path.empty() ? path : MakePath(path);
    const std::string name = path.substr(kResource.size());
    const std::string exeDir = utils::GetProgramExeDir();
    const std::string beside = utils::JoinPath(exeDir, name);
    // <prefix>/bin/ -> <prefix>
    std::string prefix = exeDir.substr(0, exeDir.find_last_not_of('/') + 1);
    prefix = prefix.substr(0, prefix.rfind('/'));
    const std::string installed = utils::JoinPath(prefix, installedFolder + "/" + name);
    utils::Status st {};
    if (!utils::GetStatus(beside, &st) && utils::GetStatus(installed, &st) && st.type == utils::Status::kDirectory)
        return MakePath(installed);
    return MakePath(beside);
}

// On this platform the configuration lives in the per-user work directory.
std::string DefaultPathToConfig() { return GetConfigFile(); }

void LoadSettingsFromFile(const std::string& path, Json::Value* root) {
    std::ifstream in(path);
    if (!in.is_open()) throw CamCoreError("cannot open configuration file: `" + path + "'");
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    Json::Value parsed;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &parsed, &errors)) {
        // One line: "* Line 6, Column 22\n  Syntax error: ...\n" becomes
        // "Line 6, Column 22: Syntax error: ...".
        std::string line;
        for (size_t i = 0; i < errors.size(); ++i) {
            const char c = errors[i];
            if (c == '*' && (i == 0 || errors[i - 1] == '\n')) {
                if (!line.empty()) line += "; ";
                if (i + 1 < errors.size() && errors[i + 1] == ' ') ++i;
            } else if (c == '\n') {
                size_t next = i + 1;
                while (next < errors.size() && errors[next] == ' ') ++next;
                if (next < errors.size() && errors[next] != '*' && errors[next] != '\n') line += ": ";
                i = next - 1;
            } else {
                line += c;
            }
        }
        throw CamCoreError("configuration file syntax error in `" + path + "': " + line);
    }
    root->swap(parsed);
}

void ExtractPluginsSettings(const Json::Value& section, Settings::Plugins* out) {
    RequireObject(section, "plugins");
    Section s(section, config_keys::Plugins());
    Settings::Plugins p;
    s.Read("pkstUrl", &p.pkstUrl);
    s.ReadPath("json", &p.json);
    s.ReadPath("luaHandler", &p.luaHandler);
    *out = p;
}

void ExtractAccountSettings(const Json::Value& section, Settings::Account* out) {
    RequireObject(section, "account");
    Section s(section, config_keys::Account());
    s.Read("uin", &out->uin);
    s.Read("password", &out->password);
    s.Read("email", &out->email);
    s.Read("serverName", &out->serverName);
}

void ExtractLocalViewSettings(const Json::Value& section, Settings::LocalView* out) {
    RequireObject(section, "localView");
    Section s(section, config_keys::LocalView());
    Settings::LocalView v;
    v.useLocalView = !section.isNull();
    if (!section.isNull()) s.Read("useLocalView", &v.useLocalView);
    s.Read("streamerPort", &v.streamerPort);
    s.Read("limit", &v.limit);
    s.Read("liveLimit", &v.liveLimit);
    s.Read("password", &v.password);
    s.Read("passwordHash", &v.passwordHash);
    s.Read("sslCertFile", &v.sslCertFile);
    s.Read("sslKeyFile", &v.sslKeyFile);
    s.Read("checkInterval", &v.checkInterval);
    s.Read("address", &v.address);
    s.Read("stallTimeout", &v.stallTimeout);
    const Json::Value& origins = s.Get("allowedOrigins");
    if (!origins.isNull()) {
        if (!origins.isArray()) Refuse("localView", "allowedOrigins", "expected an array of origins");
        for (const Json::Value& o : origins) {
            if (!o.isString() || o.asString().empty())
                Refuse("localView", "allowedOrigins", "every origin must be a non-empty string");
            v.allowedOrigins.push_back(o.asString());
        }
    }
    if (v.streamerPort < 0 || v.streamerPort > 65535) Refuse("localView", "streamerPort", "not a port number");
    *out = v;
}

void ExtractArchiveSettings(const Json::Value& section, Settings::Archive* out) {
    const std::string name = "archive";
    RequireObject(section, name);
    Section s(section, config_keys::Archive());
    Settings::Archive a;
    if (s.Has("id")) a.id = utils::EntityId(s.Get("id"));
    s.Read("path", &a.path);
    s.Read("dbPath", &a.dbPath);
    s.Read("dbBackupPath", &a.dbBackupPath);
    s.Read("name", &a.name);
    s.Read("sizeLimit", &a.sizeLimit);
    s.Read("sizeToCleanup", &a.sizeToCleanup);
    s.Read("timeLimitHours", &a.timeLimitHours);
    s.Read("maxFragmentDuration", &a.maxFragmentDuration);
    s.Read("maxFragmentSize", &a.maxFragmentSize);
    bool useEventLog = false;
    s.Read("useEventLog", &useEventLog);
    if (useEventLog) s.Read("maxEventLogSize", &a.maxEventLogSize);
    s.Read("useEntireDisk", &a.useEntireDisk);
    s.Read("criticalAvailDiskSpace", &a.criticalAvailDiskSpace);
    s.Read("consistencyCheckShift", &a.consistencyCheckShift);
    s.Read("useArchive", &a.useArchive);
    if (section.isNull() || a.path.empty()) {
        a.useArchive = false;
    } else if (a.useArchive && a.useEntireDisk) {
        int64_t total = 0;
        if (!utils::GetDiskSpaceInfo(a.path, &total, nullptr, nullptr)) {
            std::cerr << "Faield to get disk space info!" << std::endl;
            a.useArchive = false;
        } else if (total <= 104857599) {
            std::cerr << "Disk is too small: " << total << std::endl;
            std::cerr << "archive \"" << a.name << "\" (" << a.path << ") is off: its disk holds " << total / 1048576
                      << " MiB, and useEntireDisk needs at least 100 MiB; set archive.sizeLimit (MiB) in place of "
                         "useEntireDisk, or put the archive on a larger disk"
                      << std::endl;
            a.useArchive = false;
        } else if (total <= 1073741823) {
            a.sizeLimit = static_cast<int32_t>(static_cast<double>(total) * 0.9 / 1048576.0);
            a.sizeToCleanup = a.sizeLimit / 4;
        } else {
            const int64_t mib = total / 1048576 - 100;
            a.sizeLimit = static_cast<int32_t>(std::min<int64_t>(mib, INT32_MAX));
            a.sizeToCleanup = 512;
        }
    }
    s.Read("preRecordTime", &a.preRecordTime);
    s.Read("postRecordTime", &a.postRecordTime);
    s.Read("webcamBuffering", &a.webcamBuffering);
    s.Read("webcamVideoFormat", &a.webcamVideoFormat);
    s.Read("webcamBitRate", &a.webcamBitRate);
    s.Read("webcamFrameRate", &a.webcamFrameRate);
    s.Read("recordEventDuration", &a.recordEventDuration);
    *out = a;
}

void ExtractArchiveListSettings(const Json::Value& array, std::map<utils::EntityId, Settings::Archive>* out) {
    if (array.isNull()) return;
    if (!array.isArray()) Refuse("archives", "", "expected an array");
    for (const Json::Value& element : array) {
        Settings::Archive a;
        ExtractArchiveSettings(element, &a);
        (*out)[a.id] = a;
    }
}

void ExtractNetworkSettings(const Json::Value& section, Settings::Network* out) {
    RequireObject(section, "network");
    Section s(section, config_keys::Network());
    s.Read("httpProxyUrl", &out->httpProxyUrl);
    // A proxy URL alone carries the cloud link; "useHttpProxy": false turns
    // it off without forgetting the URL.
    if (!s.Read("useHttpProxy", &out->useHttpProxy)) out->useHttpProxy = !out->httpProxyUrl.empty();
    if (out->httpProxyUrl.empty()) out->useHttpProxy = false;
    s.Read("useCloudTimeSync", &out->useCloudTimeSync);
    s.Read("koravelProxyHost", &out->koravelProxyHost);
    s.Read("koravelProxyPort", &out->koravelProxyPort);
    s.Read("koravelApiUrl", &out->koravelApiUrl);
    s.Read("authCheckerUrl", &out->authCheckerUrl);
    s.Read("authCheckerBypassToken", &out->authCheckerBypassToken);
    s.Read("sslCipherList", &out->sslCipherList);
    int32_t level = 2;
    s.Read("encryptionLevel", &level);
    if (level == 0) {
        out->encryptionLevel = 0;
        if (out->koravelProxyPort < 0) out->koravelProxyPort = 80;
    } else if (level == 1) {
        out->encryptionLevel = 1;
        if (out->koravelProxyHost.empty()) out->koravelProxyHost = kAlternateProxyHost;
        if (out->sslCipherList.empty()) out->sslCipherList = "RC4";
    } else {
        out->encryptionLevel = 2;
    }
    ExportEnv(s, "koravelProxyReconnectTimeout", "KORAVEL_PROXY_RECONNECT_TIMEOUT");
    ExportEnv(s, "koravelProxyDataKeepAliveTimeout", "KORAVEL_PROXY_DATA_KEEPALIVE_TIMEOUT");
    ExportEnv(s, "koravelProxyTimerPeriod", "KORAVEL_PROXY_TIMER_PERIOD");
    ExportEnv(s, "koravelProxyPingAnswerTimeout", "KORAVEL_PROXY_PING_ANSWER_TIMEOUT");
    ExportEnv(s, "tcpKeepAlive", "KORAVEL_CAMCORE_TCP_KEEPALIVE");
    s.Read("koravelProxyMaxConnections", &out->koravelProxyMaxConnections);
    std::string mode;
    s.Read("connectionMode", &mode);
    out->connectionMode = static_cast<uint32_t>(utils::GetConnectionMode(mode, utils::ConnectionMode(0)));
}

void ExtractRemoteServiceSettings(const Json::Value& section, Settings::RemoteService* out) {
    RequireObject(section, "remote-service");
    Section s(section, config_keys::RemoteService());
    Settings::RemoteService r;
    s.Read("enable", &r.enable);
    s.Read("host", &r.host);
    s.Read("port", &r.port);
    *out = r;
}

void ExtractLocalEventsSettings(const Json::Value& section, Settings::LocalEvents* out) {
    RequireObject(section, "localEvents");
    Section s(section, config_keys::LocalEvents());
    Settings::LocalEvents e;
    s.Read("useLocalStorage", &e.useLocalStorage);
    s.ReadPath("dbPath", &e.dbPath);
    s.Read("timeLimit", &e.timeLimit);
    *out = e;
}

void ExtractExternalModulesSettings(const Json::Value& section, Settings::ExternalModules* out) {
    RequireObject(section, "externalModules");
    Section s(section, config_keys::ExternalModules());
    Settings::ExternalModules m;
    s.ReadPath("path", &m.path);
    s.Read("enabled", &m.enabled);
    m.path = ResolveModulesPath(m.path, "lib/koravel-server");
    *out = m;
}

void ExtractCustomDevInfoSettings(const Json::Value& section, Settings::CustomDevInfo* out) {
    RequireObject(section, "customDevInfo");
    Section s(section, config_keys::CustomDevInfo());
    Settings::CustomDevInfo c;
    s.Read("useModules", &c.useModules);
    s.Read("modulesPath", &c.modulesPath);
    c.modulesPath = ResolveModulesPath(c.modulesPath);
    const Json::Value& hosts = s.Get("anprListHosts");
    if (!hosts.isNull()) {
        if (!hosts.isArray()) Refuse("customDevInfo", "anprListHosts", "expected an array of host names");
        for (const Json::Value& h : hosts) {
            if (!h.isString() || h.asString().empty())
                Refuse("customDevInfo", "anprListHosts", "every host must be a non-empty string");
            c.anprListHosts.push_back(h.asString());
        }
    }
    s.Read("anprListMaxBytes", &c.anprListMaxBytes);
    if (c.anprListMaxBytes < 0) Refuse("customDevInfo", "anprListMaxBytes", "must not be negative");
    *out = c;
}

void ExtractHwAccelSettings(const Json::Value& section, Settings::HwAccel* out) {
    RequireObject(section, "hwaccel");
    Section s(section, config_keys::HwAccel());
    bool use = false;
    s.Read("useHwAccel", &use);
    if (!use) return;
    try {
        CamCore::HwAccelLimits limits;
        if (CamCore::ExtractHwAccelLimits(s.Get("capabilities"), limits)) out->limits = limits;
    } catch (const std::exception&) {
        // Rejected capabilities leave the previous limits.
    }
}

void ExtractExtendedStreamsCtrl(const Json::Value& section, Settings::ExtendedStreamsCtrl* out,
                                std::list<Settings::Camera>* cameras) {
    RequireObject(section, "extendedStreamsCtrl");
    Section s(section, config_keys::ExtendedStreamsCtrl());
    s.Read("disableStreamForceRestart", &out->disableStreamForceRestart);
    s.Read("runForcedStreamsOnDetection", &out->runForcedStreamsOnDetection);
    bool all = false;
    if (s.Read("forceAllStreamsAsActive", &all) && all)
        for (Settings::Camera& c : *cameras) c.forceStreamAsActive = true;
}

void LoadDeviceSpecificSettings(const Json::Value& system, Settings* settings) {
    Section s(system, config_keys::System());
    std::string vendor = EnvOrEmpty("KORAVEL_VENDOR");
    if (vendor.empty()) s.Read("vendor", &vendor);
    std::string model;
    if (!utils::GetEnv("KORAVEL_DEVICE_MODEL", &model)) utils::GetEnv("KORAVEL_CAMERA_TAG", &model);
    if (model.empty()) s.Read("deviceModel", &model);
    std::string serial = EnvOrEmpty("KORAVEL_DEVICE_SERIAL_NUMBER");
    if (serial.empty()) s.Read("deviceSerialNumber", &serial);
    std::string format = EnvOrEmpty("KORAVEL_DEVICE_SERIAL_NUMBER_FORMAT");
    if (format.empty()) s.Read("deviceSerialNumberFormat", &format);
    std::string firmware;
    if (!utils::GetEnv("KORAVEL_FIRMWARE_VERSION", &firmware)) s.Read("firmwareVersion", &firmware);
    settings->system.vendor = utils::TrimString(vendor);
    settings->system.deviceModel = utils::TrimString(model);
    settings->system.deviceSerialNumber = utils::TrimString(serial);
    settings->system.deviceSerialNumberFormat = utils::TrimString(format);
    settings->system.firmwareVersion = utils::TrimString(firmware);
}

void LoadAccountSettings(const Json::Value& root, Settings* settings) {
    ExtractAccountSettings(SectionOf(root, "account"), &settings->account);
}

void ExtractFullRemoteServiceSettings(const Json::Value& root, Settings* settings) {
    ExtractAccountSettings(SectionOf(root, "account"), &settings->account);
    ExtractRemoteServiceSettings(SectionOf(root, "remote-service"), &settings->remoteService);
    ExtractNetworkSettings(SectionOf(root, "network"), &settings->network);
    LoadCertVerificationSettings(root, settings);
}

void LoadSystemInfoSettings(const Json::Value& system, Settings* settings) {
    Section s(system, config_keys::System());
    std::string vendor, model, vendorFile;
    s.Read("vendor", &vendor);
    s.Read("deviceModel", &model);
    s.ReadPath("externalVendorFile", &vendorFile);
    std::string text;
    if (!vendorFile.empty() && utils::ReadFile(vendorFile, &text)) vendor = utils::TrimString(text);
    settings->system.vendor = vendor;
    settings->system.deviceModel = model;
}

void ConfigureLogging(const Json::Value& root, Settings* settings) {
    const Json::Value& logs = root.isObject() ? root["logs"] : Json::Value::nullSingleton();
    // The logging language's own errors name no file or section: say both.
    if (!logs.isNull()) {
        try {
            utils::OrvLogReconfigure2(logs, true);
        } catch (const CamCoreError&) {
            throw;
        } catch (const std::exception& e) {
            Refuse("logs", "", e.what());
        }
        return;
    }
    const Json::Value& orvlog = root.isObject() ? root["orvlog"] : Json::Value::nullSingleton();
    if (!orvlog.isNull()) {
        try {
            ConfigureOrvLog(orvlog);
        } catch (const CamCoreError&) {
            throw;
        } catch (const std::exception& e) {
            Refuse("orvlog", "", e.what());
        }
        return;
    }
    const Json::Value& section = SectionOf(root, "logging");
    if (section.isNull()) {
        // No logging section at all: the log still goes where the guide says.
        utils::OrvLogReconfigure2(DefaultLogsSection(), true);
        return;
    }
    Section s(section, config_keys::Logging());
    Settings::Logging l;
    s.Read("path", "filename", &l.path);
    l.path = MakePath(l.path);
    s.ReadPath("rtspPath", &l.rtspPath);
    if (l.rtspPath.empty() && !l.path.empty()) l.rtspPath = "RTSPFeedDll.log";
    s.Read("isTruncate", &l.isTruncate);
    s.Read("sizeKb", &l.sizeKb);
    s.Read("remoteUrl", &l.remoteUrl);
    SetupLogWriter(l);
    settings->logging = l;
}

void KdspLoadSettings(Settings& settings, const Json::Value& root) {
    const Json::Value& processor =
        root.isObject() && root["personalization"].isObject() && root["personalization"]["processor"].isObject()
            ? root["personalization"]["processor"]
            : Json::Value::nullSingleton();
    std::string type, p, k;
    Section(processor, config_keys::PersonalizationProcessor()).Read("type", &type);
    if (type == "kdsp") Section(processor, config_keys::PersonalizationProcessor()).Read("url", &p);
    Section(SectionOf(root, "kdsp"), config_keys::Kdsp()).Read("url", &k);
    if (k.empty() && p.empty()) return;
    try {
        KdspSettingsLoader loader(utils::Url(k.empty() ? p : k, true), !k.empty());
        loader.Run(settings);
    } catch (const std::exception& e) {
        UTILS_LOG_INFO("KdspLoadSettings") << "Caught exception: " << e.what();
    }
}

void ProcessSettings(Settings*) {}
void PostInstallAction() {}

std::string GetAppVersion() { return "3.10.0.7663"; }
std::string GetBuildVersion() { return KV_BUILD_VERSION; }
std::string GetAppBuildType() { return "linux_server"; }
std::string GetAppWhitelabelType() { return "Koravel Server"; }

std::string GetVersionExt() {
    // __DATE__ is "Mmm dd yyyy" with the day padded by a blank.
    return GetBuildVersion() + " " + KV_SOURCE_REVISION + "\n" + "Build at: " + __DATE__ + " " + __TIME__ + "\n" +
           "Build type: " + GetAppBuildType();
}

std::string GetExtraPersonalizationData(const std::string& vendor, const std::string& serialNumber,
                                        const std::string& serialNumberFormat) {
    Json::Value v(Json::objectValue);
    v["app_version"] = GetAppVersion();
    v["build_type"] = GetAppBuildType();
    if (!serialNumber.empty()) v["device_serial_number"] = serialNumber;
    if (!serialNumber.empty() && !serialNumberFormat.empty()) v["device_serial_number_format"] = serialNumberFormat;
    const std::string vend = vendor.empty() ? EnvOrEmpty("KORAVEL_VENDOR") : vendor;
    if (!vend.empty()) v["vendor"] = vend;
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v) + "\n";
}

void LoadSettings(const std::string& configPath, const std::string& activeConfigPath,
                  std::shared_ptr<ActiveConfig>* activeConfig, Settings* settings) {
    if (configPath.empty() && activeConfigPath.empty()) throw CamCoreError("no configs have been passed");
    detail::ScopedConfigFile file(configPath.empty() ? activeConfigPath : configPath);
    Settings S;
    Json::Value& R = S.config;
    if (!configPath.empty()) LoadSettingsFromFile(configPath, &R);
    if (!R.isNull() && !R.isObject()) Refuse("(root)", "", "the configuration must be a JSON object");

    LoadCertVerificationSettings(R, &S);
    ConfigureCertVerification(S);
    std::shared_ptr<ActiveConfig> active = ActiveConfig::Create(activeConfigPath, &R);
    if (activeConfig) *activeConfig = active;
    if (!R.isNull() && !R.isObject()) Refuse("(root)", "", "the active configuration returned no JSON object");
    // Reported, not refused: a file of a newer program still loads. The
    // lines wait for the file's own logging, so that its log has them.
    const std::vector<std::string> findings = CheckConfigKeys(R);
    if (R.isObject()) {
        if (R.isMember("cameras") && !R["cameras"].isNull() && !R["cameras"].isArray())
            Refuse("cameras", "", "expected an array");
        if (R.isMember("dvrs") && !R["dvrs"].isNull() && !R["dvrs"].isArray()) Refuse("dvrs", "", "expected an array");
        if (R.isMember("cameras") && R["cameras"].isArray()) MergeJsonCamerasWithDvrs(R["cameras"], R["dvrs"]);
    }

    const Json::Value system = SectionOf(R, "system");
    {
        Section s(system, config_keys::System());
        s.ReadPath("cwd", &S.system.cwd);
        s.Read("timezone", &S.system.timezone);
        s.ReadPath("removeServerCmd", &S.system.removeServerCmd);
        s.ReadPath("mediaRoot", &S.system.mediaRoot);
        s.Read("cloudConfig", &S.system.cloudConfig);
    }
    {
        const Json::Value& gui = SectionOf(R, "gui");
        if (gui.isObject() && gui["desktop"].isObject()) Section(gui["desktop"], config_keys::GuiDesktop()).Read("language", &S.language);
    }
    LoadDeviceSpecificSettings(system, &S);
    if (!S.system.cwd.empty() && !utils::SetCurrentDir(S.system.cwd))
        Refuse("system", "cwd", "cannot change into `" + S.system.cwd + "'");
    ExtractPluginsSettings(SectionOf(R, "plugins"), &S.plugins);
    ConfigureLogging(R, &S);
    if (!orvlog::IsLoggingForbidden()) {
        VELMI_LOG(Info) << "Version:\n" << GetVersionExt();
        VELMI_LOG(Info) << DescribeOpenFileLimit();
    }
    for (const std::string& finding : findings) UTILS_LOG_WARNING("LoadSettings") << "`" << configPath << "': " << finding;
    ExtractAccountSettings(SectionOf(R, "account"), &S.account);
    ExtractLocalViewSettings(SectionOf(R, "localView"), &S.localView);
    {
        Settings::Archive a;
        ExtractArchiveSettings(SectionOf(R, "archive"), &a);
        S.archives[a.id] = a;
    }
    ExtractArchiveListSettings(R.isObject() ? R["archives"] : Json::Value::nullSingleton(), &S.archives);
    ExtractNetworkSettings(SectionOf(R, "network"), &S.network);
    if (!settings->network.httpProxyUrl.empty()) {
        S.network.useHttpProxy = true;
        S.network.httpProxyUrl = settings->network.httpProxyUrl;
    }
    {
        Section s(SectionOf(R, "debug"), config_keys::Debug());
        s.Read("disablePostprocessing", &S.disablePostprocessing);
        s.Read("disableBenchmark", &S.disableBenchmark);
        s.Read("ffmpegLogLevel", &S.ffmpegLogLevel);
    }
    S.sysmonitor = R.isObject() ? R["sysmonitor"] : Json::Value();
    {
        // Exceptions to the cloud commands' limits: local networks the HTTP
        // proxy may reach, plain-http URLs uploads may go to.
        const Section cloud(SectionOf(R, "cloudCommands"), config_keys::CloudCommands());
        auto list = [&](const char* key, std::vector<std::string>* out) {
            const Json::Value& v = cloud.Get(key);
            if (v.isNull()) return;
            if (!v.isArray()) detail::Refuse("cloudCommands", key, "expected an array of strings");
            for (const Json::Value& item : v) {
                if (!item.isString()) detail::Refuse("cloudCommands", key, "expected an array of strings");
                out->push_back(item.asString());
            }
        };
        list("httpProxyAllowedNetworks", &S.cloudProxyAllowedNetworks);
        list("uploadAllowedUrls", &S.uploadAllowedUrlPrefixes);
    }
    ExtractCameraListSettings(R.isObject() ? R["cameras"] : Json::Value::nullSingleton(), &S.cameras);
    KdspLoadSettings(S, R);
    {
        utils::EntityId::Generator ids;
        for (const Settings::Camera& c : S.cameras) ids.AddId(c.id);
        for (Settings::Camera& c : S.cameras)
            if (!c.id.IsValid()) c.id = ids.GenerateId();
    }
    S.analytics = R.isObject() ? R["analytics"] : Json::Value();
    ExtractDvrListSettings(R.isObject() ? R["dvrs"] : Json::Value::nullSingleton(), &S.dvrs);
    for (const Settings::Dvr& d : S.dvrs)
        for (const auto& disabled : d.disabledStreams)
            for (Settings::Camera& c : S.cameras)
                if (c.id == disabled.first) c.useCamera = false;
    S.externalScheduleFile = configPath;
    Section(R, config_keys::Root()).ReadPath("externalScheduleFile", &S.externalScheduleFile);
    if (!S.externalScheduleFile.empty()) {
        const bool own = S.externalScheduleFile == configPath;
        try {
            device_db::scheduler::LoadSchedule(S.externalScheduleFile, own ? "cameras" : "", &S.schedules);
        } catch (const std::exception& e) {
            Refuse(own ? "cameras" : S.externalScheduleFile, "schedule", e.what());
        }
    }
    LoadCertVerificationSettings(R, &S);
    try {
        device_db::sensors::LoadSettingsFromJson(R, &S.sensors);
    } catch (const std::exception& e) {
        Refuse("sensors", "", e.what());
    }
    ExtractRemoteServiceSettings(SectionOf(R, "remote-service"), &S.remoteService);
    for (Settings::Camera& c : S.cameras) SetupUserAndPassword(&c);
    ConfigureCertVerification(S);
    ExtractLocalEventsSettings(SectionOf(R, "localEvents"), &S.localEvents);
    ExtractExternalModulesSettings(SectionOf(R, "externalModules"), &S.externalModules);
    ExtractCustomDevInfoSettings(SectionOf(R, "customDevInfo"), &S.customDevInfo);
    ExtractHwAccelSettings(SectionOf(R, "hwaccel"), &S.hwAccel);
    ExtractExtendedStreamsCtrl(SectionOf(R, "extendedStreamsCtrl"), &S.extendedStreamsCtrl, &S.cameras);
    *settings = S;
}

// ---------------------------------------------------------------- certificates

void LoadCertVerificationSettings(const Json::Value& root, Settings* settings) {
    const Json::Value& system = SectionOf(root, "system");
    Section s(system, config_keys::System());
    s.ReadPath("certDirectory", &settings->system.certDirectory);
    s.Read("strictCertVerification", &settings->system.strictCertVerification);
    s.Read("suppressCertVerification", &settings->system.suppressCertVerification);
    if (s.Has("certFile")) {
        s.ReadPath("certFile", &settings->system.certFile);
    } else {
        const std::string def = GetDefaultCertFilePathIfExists();
        if (!def.empty()) settings->system.certFile = def;
    }
}

void ConfigureCertVerification(const Settings& settings) {
    // What the environment already says stays: the merge keeps its values.
    const utils::OpensslCaSettings ca = CaSettingsForRequest(settings);
    if (!ca.caFile.empty()) utils::SetEnv("KORAVEL_OPENSSL_CA_FILE", ca.caFile);
    if (!ca.caPath.empty()) utils::SetEnv("KORAVEL_OPENSSL_CA_PATH", ca.caPath);
    if (ca.strict) utils::SetEnv("KORAVEL_OPENSSL_STRICT_CA_VERIFICATION", "1");
    if (ca.suppress) utils::SetEnv("KORAVEL_OPENSSL_SUPPRESS_CA_VERIFICATION", "1");
}

utils::OpensslCaSettings CaSettingsForRequest(const Settings& settings) {
    // What the environment says wins; the configuration fills in what it
    // leaves open.
    utils::OpensslCaSettings ca;
    const std::string caFile = EnvOrEmpty("KORAVEL_OPENSSL_CA_FILE");
    const std::string caPath = EnvOrEmpty("KORAVEL_OPENSSL_CA_PATH");
    ca.caFile = caFile.empty() ? settings.system.certFile : caFile;
    ca.caPath = caPath.empty() ? settings.system.certDirectory : caPath;
    ca.strict = EnvOrEmpty("KORAVEL_OPENSSL_STRICT_CA_VERIFICATION") == "1" || settings.system.strictCertVerification;
    ca.suppress =
        EnvOrEmpty("KORAVEL_OPENSSL_SUPPRESS_CA_VERIFICATION") == "1" || settings.system.suppressCertVerification;
    return ca;
}

void ConfigureCertVerificationFromJson(const Json::Value& root) {
    Settings s;
    LoadCertVerificationSettings(root, &s);
    ConfigureCertVerification(s);
}

std::string GetDefaultCertFilePathIfExists() {
    for (const char* candidate : {":cacert.pem", ":Resources/cacert.pem"}) {
        const std::string path = MakePath(candidate);
        utils::File f;
        if (f.Open(path, utils::file_ops::File::kRead)) return path;
    }
    return std::string();
}

}  // namespace velmora
