#include "velmora/config_keys.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace velmora {

const ConfigKey* ConfigSection::Find(const char* key) const {
    for (const ConfigKey& k : keys)
        if (std::strcmp(k.name, key) == 0) return &k;
    return nullptr;
}

namespace config_keys {
namespace {

const ConfigSection& Gui() {
    static const ConfigSection s{"gui", true, {{"desktop", &GuiDesktop()}}};
    return s;
}

const ConfigSection& Personalization() {
    static const ConfigSection s{"personalization", true, {{"processor", &PersonalizationProcessor()}}};
    return s;
}

const ConfigSection& ActiveConfig() {
    static const ConfigSection s{"activeConfig", false, {"path", "type"}};
    return s;
}

const ConfigSection& CameraGui() {
    static const ConfigSection s{"cameras", true, {{"desktop", &CameraGuiDesktop()}}};
    return s;
}

}  // namespace

const ConfigSection& Root() {
    static const ConfigSection s{
        "(root)",
        false,
        {
            {"cameras", &Camera()},
            {"dvrs", &Dvr()},
            {"system", &System()},
            {"gui", &Gui()},
            {"plugins", &Plugins()},
            // Read by the logging configuration, which names what it refuses.
            "logs",
            "orvlog",
            {"logging", &Logging()},
            {"account", &Account()},
            {"localView", &LocalView()},
            {"archive", &Archive()},
            {"archives", &Archive()},
            {"network", &Network()},
            {"debug", &Debug()},
            // Kept as they are for the system monitor and the analytics.
            "sysmonitor",
            "analytics",
            {"personalization", &Personalization()},
            {"kdsp", &Kdsp()},
            "externalScheduleFile",
            // The desktop settings' sections.
            "sensors",
            {"remote-service", &RemoteService()},
            {"localEvents", &LocalEvents()},
            {"externalModules", &ExternalModules()},
            {"customDevInfo", &CustomDevInfo()},
            {"hwaccel", &HwAccel()},
            {"extendedStreamsCtrl", &ExtendedStreamsCtrl()},
            {"activeConfig", &ActiveConfig()},
            "general",
            "wizard",
            "desktop",
            "version",
            "webcams",
            {"cloudCommands", &CloudCommands()},
        }};
    return s;
}

const ConfigSection& System() {
    static const ConfigSection s{"system",
                                 false,
                                 {"cwd", "timezone", "removeServerCmd", "mediaRoot",
                                  "cloudConfig", "vendor", "deviceModel", "deviceSerialNumber",
                                  "deviceSerialNumberFormat", "firmwareVersion", "externalVendorFile",
                                  "certDirectory", "strictCertVerification",
                                  "suppressCertVerification", "certFile"}};
    return s;
}

const ConfigSection& GuiDesktop() {
    static const ConfigSection s{"gui", true, {"language"}};
    return s;
}

const ConfigSection& Plugins() {
    static const ConfigSection s{"plugins", false, {"pkstUrl", "json", "luaHandler"}};
    return s;
}

const ConfigSection& Logging() {
    static const ConfigSection s{
        "logging", false, {"path", "filename", "rtspPath", "isTruncate", "sizeKb",
                           "remoteUrl"}};
    return s;
}

const ConfigSection& Account() {
    static const ConfigSection s{"account",
                                 false,
                                 {"uin", "password", "email", "serverName",
                                  // The desktop settings'.
                                  "uid"}};
    return s;
}

const ConfigSection& LocalView() {
    static const ConfigSection s{"localView",
                                 false,
                                 {"useLocalView", "streamerPort", "limit", "liveLimit",
                                  "password", "passwordHash", "sslCertFile", "sslKeyFile",
                                  "checkInterval", "address", "allowedOrigins", "stallTimeout",
                                  // The desktop settings'.
                                  "useWebSocket", "webSocketPort", "gui"}};
    return s;
}

const ConfigSection& Archive() {
    static const ConfigSection s{
        "archive",
        false,
        {"id", "path", "dbPath", "dbBackupPath", "name", "sizeLimit",
         "sizeToCleanup", "timeLimitHours", "maxFragmentDuration", "maxFragmentSize",
         "useEventLog", "maxEventLogSize", "useEntireDisk", "criticalAvailDiskSpace",
         "consistencyCheckShift", "useArchive", "preRecordTime", "postRecordTime",
         "webcamBuffering", "webcamVideoFormat", "webcamBitRate", "webcamFrameRate",
         "recordEventDuration",
         // How the channel and archive commands name the archive.
         "instanceId",
         // The desktop settings'.
         "webcamResolution"}};
    return s;
}

const ConfigSection& Network() {
    static const ConfigSection s{
        "network",
        false,
        {"httpProxyUrl", "useHttpProxy", "useCloudTimeSync", "koravelProxyHost",
         "koravelProxyPort", "koravelApiUrl", "authCheckerUrl", "authCheckerBypassToken",
         "sslCipherList", "encryptionLevel", "koravelProxyReconnectTimeout",
         "koravelProxyDataKeepAliveTimeout", "koravelProxyTimerPeriod",
         "koravelProxyPingAnswerTimeout", "tcpKeepAlive", "koravelProxyMaxConnections",
         {"connectionMode", {"", "auto", "ip4", "ip6", "ip4/6", "ip6/4"}}}};
    return s;
}

const ConfigSection& Debug() {
    static const ConfigSection s{"debug", false, {"disablePostprocessing", "disableBenchmark",
                                                  "ffmpegLogLevel"}};
    return s;
}

const ConfigSection& PersonalizationProcessor() {
    static const ConfigSection s{"personalization", true, {"type", "url"}};
    return s;
}

const ConfigSection& Kdsp() {
    static const ConfigSection s{"kdsp", false, {"url"}};
    return s;
}

const ConfigSection& RemoteService() {
    static const ConfigSection s{"remote-service", false, {"enable", "host", "port"}};
    return s;
}

const ConfigSection& LocalEvents() {
    static const ConfigSection s{"localEvents", false, {"useLocalStorage", "dbPath", "timeLimit"}};
    return s;
}

const ConfigSection& ExternalModules() {
    static const ConfigSection s{"externalModules", false, {"path", "enabled"}};
    return s;
}

const ConfigSection& CustomDevInfo() {
    static const ConfigSection s{
        "customDevInfo", false, {"useModules", "modulesPath", "anprListHosts", "anprListMaxBytes"}};
    return s;
}

const ConfigSection& HwAccel() {
    // The capabilities are the core's to read.
    static const ConfigSection s{"hwaccel", false, {"useHwAccel", "capabilities"}};
    return s;
}

const ConfigSection& ExtendedStreamsCtrl() {
    static const ConfigSection s{
        "extendedStreamsCtrl",
        false,
        {"disableStreamForceRestart", "runForcedStreamsOnDetection", "forceAllStreamsAsActive"}};
    return s;
}

const ConfigSection& CloudCommands() {
    static const ConfigSection s{"cloudCommands", false, {"httpProxyAllowedNetworks", "uploadAllowedUrls"}};
    return s;
}

const ConfigSection& Camera() {
    static const ConfigSection s{
        "cameras",
        false,
        {{"streamHigh", &CameraStream()},
         {"streamMedium", &CameraStream()},
         {"streamLow", &CameraStream()},
         {"streamPreview", &CameraStream()},
         "urlHigh",
         "url",
         "urlMedium",
         "urlLow",
         "urlPreview",
         "useCamera",
         "name",
         "id",
         "instanceId",
         "useSound",
         "audioUrl",
         "useMotionDetector",
         "mdType",
         "mdSensitivity",
         "mdExcludedZoneList",
         "useCameraMotionDetector",
         {"rtspTransport", {"tcp", "udp", "auto"}},
         "disableConnectionPing",
         "customDevInfoType",
         "ptzUrl",
         "usePtz",
         {"recordType", {"disable", "continuous", "motion", "schedule"}},
         {"recordState", {"on", "off"}},
         "useSoundDetector",
         "soundDetectorThreshold",
         "soundDetectorTreshold",
         "user",
         "password",
         "archiveId",
         {"recordQuality", {"high", "medium", "low"}, '+'},
         "usePreview",
         // Parsed by the core.
         "osd",
         "hwdec",
         "hwenc",
         "cdiUrl",
         "p2tUrl",
         "eventUrl",
         "firmwareUrl",
         {"gui", &CameraGui()},
         "forceStreamAsActive",
         "enableTimestampCtl",
         "disableTimeShift",
         // Kept as they are for the camera's ONVIF services and analytics.
         "onvif",
         "analytics",
         {"sniffers", &Sniffers()},
         // Read by the scheduler.
         "schedule",
         // Written and read by the channel commands and the live streams.
         "hwId",
         "parentId",
         "storage",
         "archiveInstanceId",
         "isTurnedOff",
         "deviceInfo",
         // The desktop settings'.
         "specificControlHttps",
         "specificControlPort"}};
    return s;
}

const ConfigSection& CameraStream() {
    static const ConfigSection s{"cameras",
                                 false,
                                 {"bufferLimitSec", "videoBufferLenSec", "bufferLimitKiB",
                                  "videoBitrateKbps", "videoMaxFrameSize", "audioMaxFrameSize",
                                  // The desktop settings'.
                                  "audioBitrateKbps", "audioBufferLenSec"}};
    return s;
}

const ConfigSection& CameraGuiDesktop() {
    static const ConfigSection s{"cameras", true, {"manufacturer", "model"}};
    return s;
}

const ConfigSection& Sniffers() {
    // Each is the stream dump writer's own settings.
    static const ConfigSection s{"cameras", false, {"high", "medium", "low"}};
    return s;
}

const ConfigSection& Dvr() {
    static const ConfigSection s{"dvrs",
                                 false,
                                 {"id", "useDvr", "name", "instanceId", "streams",
                                  "disabledStreams",
                                  // Merged into each channel's camera before the cameras are read.
                                  {"channelsSettings", &Camera()},
                                  // The channel commands'.
                                  "deviceInfo",
                                  // The desktop settings'.
                                  "archiveId", "gui"}};
    return s;
}

}  // namespace config_keys

namespace {

bool SameWord(const std::string& text, size_t begin, size_t end, const char* word) {
    if (std::strlen(word) != end - begin) return false;
    for (size_t i = begin; i < end; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(word[i - begin])))
            return false;
    return true;
}

bool IsWordOf(const ConfigKey& key, const std::string& text) {
    auto known = [&](size_t begin, size_t end) {
        for (const char* w : key.words)
            if (SameWord(text, begin, end, w)) return true;
        return false;
    };
    if (!key.separator) return known(0, text.size());
    for (size_t begin = 0;;) {
        const size_t end = std::min(text.find(key.separator, begin), text.size());
        if (!known(begin, end)) return false;
        if (end == text.size()) return true;
        begin = end + 1;
    }
}

std::string WordList(const ConfigKey& key) {
    std::string out;
    for (const char* w : key.words)
        if (*w) out += (out.empty() ? "\"" : ", \"") + std::string(w) + "\"";
    return key.separator ? out + " joined by \"" + std::string(1, key.separator) + "\"" : out;
}

void CheckObject(const Json::Value& object, const ConfigSection& table, const std::string& path,
                 std::vector<std::string>* out) {
    for (Json::Value::const_iterator it = object.begin(); it != object.end(); ++it) {
        const std::string name = it.name();
        const std::string where = path.empty() ? name : path + "." + name;
        const ConfigKey* key = table.Find(name.c_str());
        if (!key) {
            if (!table.open) out->push_back(where + ": unknown key");
            continue;
        }
        const Json::Value& value = *it;
        // Texts the way the loaders read them: numbers and booleans in their text form.
        if (!key->words.empty() && (value.isString() || value.isBool() || value.isNumeric()) &&
            !IsWordOf(*key, value.asString()))
            out->push_back(where + ": \"" + value.asString() + "\" is not one of " + WordList(*key));
        if (!key->members) continue;
        if (value.isObject()) CheckObject(value, *key->members, where, out);
        if (value.isArray())
            for (Json::ArrayIndex i = 0; i < value.size(); ++i)
                if (value[i].isObject())
                    CheckObject(value[i], *key->members, where + "[" + std::to_string(i) + "]", out);
    }
}

}  // namespace

std::vector<std::string> CheckConfigKeys(const Json::Value& root) {
    std::vector<std::string> out;
    if (root.isObject()) CheckObject(root, config_keys::Root(), std::string(), &out);
    return out;
}

}  // namespace velmora
