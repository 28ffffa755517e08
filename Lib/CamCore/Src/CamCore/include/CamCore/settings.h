// The core's one configuration record. The server runner fills it and hands
// it to CMainApp::Configure, which keeps a copy; the core reads that copy
// through CMainApp::Settings() and CamCore::GetSettings(). Plain values: copy
// freely. Only cloudTimeShiftMs is written while the core runs (a single
// 64-bit word: a reader sees the old or the new value).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "utils/entity_id.h"
#include "utils/property_map.h"

namespace CamCore {

// Default host of the cloud relay endpoint; the runner may override it.
extern const char* const kDefaultProxyHost;

// The webcam recording parameters, common to every archive and repeated per
// archive.
struct WebcamRecordSettings {
    bool webcamBuffering = true;
    uint32_t webcamVideoCodec = 8;
    uint32_t webcamKeyFrameInterval = 25;
    uint32_t webcamBitRate = 2048;
    uint32_t webcamFrameRate = 25;
    uint32_t webcamAudioCodec = 4;
    uint32_t webcamAudioBitRate = 65536;
    uint32_t webcamAudioSampleRate = 44100;
};

struct CommonArchiveSettings : WebcamRecordSettings {
    bool reservedFlag = true;  // carried unchanged
    uint32_t archivePlaybackFps = 50;
    uint32_t postRecordTime = 4000;  // ms
    uint32_t preRecordTime = 4000;   // ms
};

struct ArchiveSettings {
    struct CameraSettings {
        utils::EntityId id;
        int32_t recordQuality = 1;
        bool operator==(const CameraSettings& o) const { return id == o.id && recordQuality == o.recordQuality; }
    };

    utils::EntityId id;
    bool useArchive = true;
    std::string path;
    std::string dbPath;
    std::string dbBackupPath;
    std::string name;
    int32_t sizeLimit = 0;
    int32_t sizeToCleanup = 0;
    int32_t timeLimitHours = 0;
    int32_t maxFragmentDuration = 300;
    int32_t maxFragmentSize = 0;
    int32_t reservedValue = 150;  // handed unchanged to the archive manager
    int32_t maxEventLogSize = 0;
    int32_t criticalAvailDiskSpace = -1;
    bool reservedFlag = false;  // handed unchanged to the archive manager
    int32_t consistencyCheckShift = 300000;
    WebcamRecordSettings webcam;
    utils::PropertyMap properties;
    std::vector<CameraSettings> cameras;
};

struct DvrSettings {
    std::string name;
    std::string instanceId;
    utils::EntityId id;
    std::vector<std::pair<utils::StreamId, std::string>> channels;
};

struct ChannelSettings {
    std::string instanceId;
};

// Hardware acceleration limits: codec type id -> acceleration name -> channels.
typedef std::map<int32_t, std::map<std::string, int32_t>> HwAccelLimits;

struct Settings {
    std::string configHash;
    std::vector<ArchiveSettings> archives;
    CommonArchiveSettings commonArchive;
    uint32_t recordEventDuration = 0;
    std::vector<DvrSettings> dvrs;
    std::map<utils::StreamId, ChannelSettings> channels;
    std::map<utils::StreamId, utils::EntityId> channelDvr;
    std::map<utils::StreamId, bool> forcedActiveStreams;
    int32_t appVersion[4] = {0, 0, 0, 0};
    std::string proxyHost = kDefaultProxyHost;
    int32_t proxyPort = 443;
    bool useCloudTimeSync = true;
    int32_t proxyMaxConnections = 0;
    uint32_t maxStreamConverters = 128;
    bool useLocalView = false;
    int32_t streamerPort = 8080;
    // 0: no limit of their own; the connections are bounded by what the
    // open-file limit leaves beside the cameras, archives and logs.
    int32_t localViewLimit = 0;
    int32_t localViewLiveLimit = 0;
    // Seconds a client may take no byte of a response before its connection
    // is closed; 0 keeps the server's time.
    int32_t localViewStallTimeout = 0;
    std::string localViewToken;
    // Address the local server listens on; empty: loopback, or every address
    // when a token is set.
    std::string localViewAddress;
    // Web origins whose pages may read the media routes (CORS); none by default.
    std::vector<std::string> localViewAllowedOrigins;
    std::string localViewPassword;
    std::string sslCertFile;
    std::string sslKeyFile;
    int32_t localViewCheckInterval = 0;
    int32_t connectionMode = 0;
    std::string sslCipherList;
    bool useHttpProxy = false;
    std::string httpProxyHost;
    int32_t httpProxyPort = 0;
    std::string httpProxyLogin;
    std::string httpProxyPassword;
    std::string authCheckerUrl;
    std::string authCheckerBypassToken;
    std::string serverRole = "server";  // carried unchanged
    std::string buildType = "unknown";
    std::string whitelabelType;
    std::string installType;
    std::string vendor;
    std::string deviceModel;
    std::string deviceSerialNumber;
    std::string deviceSerialNumberFormat;
    std::string firmwareVersion;
    std::string removeServerCmd;
    std::string configPath;
    bool enableBenchmark = true;
    int64_t cloudTimeShiftMs = 0;
    std::string pluginsJsonPath;
    std::string pkstUrl;
    std::string luaHandler;
    std::string timezone;
    std::string language;
    bool useLocalEventStorage = false;
    std::string localEventsDbPath;
    std::string localEventsTimeLimit;
    // Recorded event files outside it are never removed.
    std::string localEventsWorkDirectory;
    HwAccelLimits hwAccelLimits;
    std::string externalModulesPath;
    bool externalModulesEnabled = true;
    // Plain-http URLs the "file" plug-in may upload to (by prefix); https
    // is always allowed.
    std::vector<std::string> uploadAllowedUrlPrefixes;
    // Networks the cloud's "http_proxy.request", and every other fetch a
    // command aims (plate lists, face pictures, uploads, device probes), may
    // reach although they are local ("127.0.0.2", "169.254.0.0/16").
    std::vector<std::string> cloudProxyAllowedNetworks;
    bool useCustomDevInfoModules = false;
    std::string customDevInfoModulesPath;
    bool runForcedStreamsOnDetection = false;
    bool disableStreamForceRestart = false;
    std::string ffmpegLogLevel;
    Json::Value localFaceMatching;
    Json::Value tampering;
    Json::Value facePrivate;
    Json::Value reservedJson1;  // copied unchanged by the configuration pass
    Json::Value reservedJson2;
    Json::Value sysmonitor;
};

}  // namespace CamCore
