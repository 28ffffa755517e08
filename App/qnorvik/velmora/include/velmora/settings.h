// The server runner's whole configuration: one nested record per section of
// "camcored.config", built from scratch by velmora::LoadSettings. Plain
// values: copy freely; a copy is independent of its source.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "CamCore/settings.h"
#include "device_db/scheduler.h"
#include "device_db/sensors.h"
#include "utils/day_interval.h"
#include "utils/entity_id.h"

namespace velmora {

// One excluded motion zone as configured: left, top, right, bottom.
struct ZoneRectangle {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ZoneRectangle& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// One entry of the "sensors" section.
typedef device_db::sensors::SensorSettings SensorSettings;

struct Settings {
    struct System {
        std::string cwd;
        std::string timezone;
        std::string vendor;
        std::string deviceModel;
        std::string deviceSerialNumber;
        std::string deviceSerialNumberFormat;
        std::string firmwareVersion;
        std::string removeServerCmd;
        std::string certFile;
        std::string certDirectory;
        // Folder that "file://" cameras must stay under; empty: "media" in
        // the work directory.
        std::string mediaRoot;
        bool strictCertVerification = false;
        bool suppressCertVerification = false;
        bool cloudConfig = false;
    };

    struct Account {
        int64_t uin = 0;
        std::string password;
        std::string email;
        std::string serverName;
        std::string iface;
        std::string deviceId;
        std::string attachTimestamp;
    };

    struct CloudConfigRestorationData {
        std::string email;
        std::string password;
        std::string token;
        std::string sections;
    };

    struct LocalView {
        bool useLocalView = true;
        int32_t streamerPort = 0;
        int32_t limit = 0;
        int32_t liveLimit = 0;
        std::string password;
        std::string passwordHash;
        std::string sslCertFile;
        std::string sslKeyFile;
        uint32_t checkInterval = 15;
        std::string address;  // listening address; empty: the server's choice
        // Web origins whose pages may read the media routes (CORS); none by default.
        std::vector<std::string> allowedOrigins;
        // Seconds a client may take no byte of a response; 0: the server's time.
        uint32_t stallTimeout = 0;
    };

    struct Archive {
        utils::EntityId id;
        bool useArchive = true;
        std::string path;
        std::string dbPath;
        std::string dbBackupPath;
        std::string name;
        int32_t sizeLimit = 0;
        int32_t sizeToCleanup = 0;
        int32_t timeLimitHours = 0;
        int32_t criticalAvailDiskSpace = 256;
        int32_t maxEventLogSize = 0;
        bool useEntireDisk = false;
        uint32_t consistencyCheckShift = 300000;
        int32_t maxFragmentDuration = 300;
        int32_t maxFragmentSize = 0;
        int32_t preRecordTime = -1;
        int32_t postRecordTime = -1;
        bool webcamBuffering = true;
        uint32_t webcamVideoFormat = 1;
        uint32_t webcamBitRate = 2048;
        uint32_t webcamFrameRate = 30;
        uint32_t recordEventDuration = 525600;
        std::vector<CamCore::ArchiveSettings::CameraSettings> cameras;
    };

    struct Network {
        bool useHttpProxy = false;
        std::string httpProxyUrl;
        std::string koravelProxyHost;
        std::string koravelApiUrl;
        int32_t koravelProxyPort = -1;
        std::string authCheckerUrl;
        std::string authCheckerBypassToken;
        int32_t encryptionLevel = 2;
        std::string sslCipherList;
        int32_t koravelProxyMaxConnections = 0;
        uint32_t connectionMode = 0;
        bool useCloudTimeSync = true;
    };

    struct Camera {
        struct SubStreamSettings {
            std::string url;
            uint32_t bufferLimitKiB = 0;
            uint32_t bufferLimitSec = 0;
            uint32_t videoMaxFrameSize = 0;
            uint32_t audioMaxFrameSize = 0;
        };
        SubStreamSettings high, medium, low, preview;
        std::string manufacturer;
        std::string model;
        utils::EntityId id;
        bool useCamera = true;
        std::string name;
        std::string instanceId;
        bool useMotionDetector = false;
        std::string mdType = "default";
        uint32_t mdSensitivity = 50;
        std::vector<ZoneRectangle> mdExcludedZoneList;
        bool useCameraMotionDetector = true;
        uint32_t rtspTransport = 0;
        bool connectionPing = true;
        std::string customDevInfoType;
        bool usePtz = true;
        std::string ptzUrl;
        std::string audioUrl;
        std::string cdiUrl;
        std::string p2tUrl;
        std::string eventUrl;
        std::string recordType = "disable";
        std::string recordState = "on";
        std::string firmwareUrl;
        bool usePreview = false;
        bool useSound = true;
        bool useSoundDetector = false;
        uint32_t soundDetectorThreshold = 50;
        std::string user;
        std::string password;
        utils::EntityId archiveId;
        uint32_t recordQuality = 1;
        Json::Value osd;  // the display model, as the core accepted it
        std::string hwdec;
        std::string hwenc;
        Json::Value onvif;
        Json::Value analytics;
        std::map<int, Json::Value> sniffers;  // by quality 1, 2, 4
        bool forceStreamAsActive = false;
        bool enableTimestampCtl = false;
        bool disableTimeShift = false;
    };

    struct Dvr {
        utils::EntityId id;
        bool useDvr = false;
        std::string name;
        std::string instanceId;
        std::vector<std::pair<utils::EntityId, std::string>> streams;
        std::vector<std::pair<utils::EntityId, std::string>> disabledStreams;
    };

    struct Logging {
        std::string path;
        std::string rtspPath;
        bool isTruncate = false;
        uint32_t sizeKb = 1024;
        std::string remoteUrl;
    };

    struct Plugins {
        std::string json;
        std::string pkstUrl;
        std::string luaHandler;
    };

    struct RemoteService {
        bool enable = false;
        int32_t port = -1;
        std::string host;
    };

    struct LocalEvents {
        bool useLocalStorage = false;
        std::string dbPath;
        std::string timeLimit;
    };

    struct ExternalModules {
        bool enabled = true;
        std::string path = ":/modules";
    };

    struct CustomDevInfo {
        bool useModules = true;
        // ":/cdi_modules": the folder beside the program (or its share folder
        // when installed).
        std::string modulesPath = ":/cdi_modules";
        // Plate lists: the hosts they may come from (empty: any) and the
        // largest list in bytes (0: the service's default).
        std::vector<std::string> anprListHosts;
        int64_t anprListMaxBytes = 0;
    };

    struct HwAccel {
        CamCore::HwAccelLimits limits;
    };

    struct ExtendedStreamsCtrl {
        bool runForcedStreamsOnDetection = false;
        bool disableStreamForceRestart = false;
    };

    Json::Value reservedJson1;  // copied on to the core unchanged
    Json::Value reservedJson2;
    Json::Value sysmonitor;
    std::vector<std::string> cloudProxyAllowedNetworks;
    std::vector<std::string> uploadAllowedUrlPrefixes;
    Json::Value config;
    Json::Value analytics;
    System system;
    Account account;
    CloudConfigRestorationData cloudConfigRestoration;
    LocalView localView;
    std::map<utils::EntityId, Archive> archives;
    Network network;
    std::list<Camera> cameras;
    std::list<Dvr> dvrs;
    Logging logging;
    bool disablePostprocessing = false;
    bool disableBenchmark = false;
    std::string ffmpegLogLevel = "quiet";
    Plugins plugins;
    std::string language;
    std::string externalScheduleFile;
    // Each camera's weekly schedule, the action of a task in its tag.
    device_db::scheduler::ScheduleMap schedules;
    std::list<SensorSettings> sensors;
    RemoteService remoteService;
    LocalEvents localEvents;
    ExternalModules externalModules;
    CustomDevInfo customDevInfo;
    HwAccel hwAccel;
    ExtendedStreamsCtrl extendedStreamsCtrl;
};

}  // namespace velmora
