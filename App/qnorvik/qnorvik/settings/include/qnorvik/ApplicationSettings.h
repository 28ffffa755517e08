// The desktop program's picture of its configuration: window and cloud
// options, the cloud account, the archives, the local viewing service, the
// HTTP proxy, webcams, IP cameras and DVRs, and the raw sections it carries.
// Plain values: copies are independent, nothing is locked; a model is used
// by one thread at a time and other threads get copies. The helpers at the
// end work on the model's lists and keep no state.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QMetaType>
#include <QRect>
#include <QSharedPointer>
#include <QSize>
#include <QString>
#include <json/value.h>

#include "cc_cdi/motion_zones.h"
#include "utils/day_interval.h"
#include "utils/entity_id.h"

namespace utils {
struct HttpProxyInfo;
}

class ApplicationSettings {
public:
    static const utils::EntityId kDefaultArchiveId;

    struct General {
        QRect geometry;
        bool startWithWindows = true;
        bool openKoravelPage = true;
        bool isHidden = false;
        bool isHiddenMode = false;
        bool isMaximized = false;
        QString language;
        bool notifyUpdates = true;
        bool useSecureConnection = true;
        QString koravelApiUrl;
        bool hideMainWindow = false;
        utils::EntityId::Generator cameraIds;
        utils::EntityId::Generator dvrIds;
        utils::EntityId::Generator archiveIds;
        bool cloudConfig = true;
        std::string logFilePath;
        unsigned logSizeLimit = 0;
    };

    struct Profile {
        std::int64_t uin = 0;
        QString password;
        QString email;
        QString serverName;
        QString uid;
    };

    struct Archive {
        // Of a fixed type: a settings file may hold any number here (the main
        // settings dialog shows one it does not know as the first size).
        enum VideoResolution : int { Resolution1280x720 = 0, Resolution640x480 = 1, Resolution320x240 = 2 };

        utils::EntityId id;
        bool useArchive = true;
        QString path;
        QString name;
        bool isDefault = false;
        bool isLocal = false;
        unsigned sizeLimit = 0;      // gigabytes
        unsigned sizeToCleanup = 0;  // gigabytes
        // The two sizes as the file held them, in megabytes: a save writes
        // them back while the gigabyte values above are still the ones read,
        // so that a limit set in megabytes is not rounded to gigabytes.
        unsigned sizeLimitReadMiB = 0;
        unsigned sizeToCleanupReadMiB = 0;
        bool useEventLog = false;
        unsigned maxEventLogSize = 0;
        unsigned maxFragmentDuration = 0;
        unsigned maxFragmentSize = 0;
        unsigned consistencyCheckShift = 0;
        unsigned webcamBitRate = 2048;
        unsigned webcamFrameRate = 30;
        unsigned webcamVideoFormat = 1;
        VideoResolution webcamResolution = Resolution1280x720;
        std::int64_t recordEventDuration = -1;
        int preRecordTime = -1;
        int postRecordTime = -1;
        std::string dbPath;

        static Archive DefaultArchiveSettings();
        bool IsDefaultArchive() const { return isDefault; }
        // True for a plain path, false for a URL (a scheme of two or more
        // characters).
        static bool IsLocalArchive(const QString& path);
    };

    struct LocalView {
        bool useLocalView = false;
        bool isNetworkEnabled = false;
        unsigned streamerPort = 8080;
        std::string passwordHash;
        int webSocketPort = 0;
        bool useWebSocket = false;
    };

    struct HttpProxy {
        bool useHttpProxy = false;
        QString host;
        unsigned port = 3128;
        QString user;
        QString password;
    };

    struct MotionDetector {
        enum RecordType_t { Disable = 1, Continuous = 2, Motion = 3, Schedule = 4, DeviceArchive = 5 };

        MotionDetector();
        int mdSensitivity = 50;
        RecordType_t recordType = Motion;
        std::set<utils::DayInterval> schedule;
        std::vector<device_db::motion_detector::Rectangle> mdExcludedZoneList;
        bool useSoundDetector = false;
        unsigned soundDetectorThreshold = 50;
        std::string mdType;
    };

    struct WebCamera {
        utils::EntityId id;
        utils::EntityId archiveId;
        QString name;
        QString devicePath;
        bool useCamera = true;
        int audioInputIndex = -1;
        QString audioInputName;
        MotionDetector motionDetector;
        bool showAdvancedSettings = false;
        bool isMissing = false;
        Json::Value analytics;
    };

    struct IpCamera {
        struct Stream {
            QString url;
            unsigned bufferLimitKiB = 0;
            unsigned bufferLimitSec = 0;
            unsigned videoBitrateKbps = 0;
            unsigned videoBufferLenSec = 0;
            unsigned audioBitrateKbps = 0;
            unsigned audioBufferLenSec = 0;
            unsigned videoMaxFrameSize = 0;
            unsigned audioMaxFrameSize = 0;
        };

        Stream streamHigh;
        Stream streamMedium;
        Stream streamLow;
        Stream streamPreview;
        utils::EntityId id;
        utils::EntityId archiveId;
        utils::EntityId localArchiveId;
        utils::EntityId remoteArchiveId;
        QString archiveUrl;
        QString name;
        QString manufacturer;
        QString model;
        QString user;
        QString password;
        unsigned channel = 0;
        bool useCamera = true;
        bool useSound = true;
        bool useAudioInput = false;
        int audioInputIndex = -1;
        QString audioInputName;
        QString rtspTransport;
        QString ptzUrl;
        QString eventUrl;
        QString audioUrl;
        QString customDevInfoType;
        bool usePtz = false;
        bool showAdvancedSettings = false;
        bool showSubstreamsSettings = true;
        bool syncSubstreams = true;
        bool useSoftwareMotionDetector = false;
        bool useCameraMotionDetector = false;
        bool usePort = false;
        bool usePreview = false;
        MotionDetector motionDetector;
        Json::Value onvif;
        utils::EntityId dvrId;
        QString recordQuality = QStringLiteral("high+low");
        bool settingsLocked = false;
        unsigned specificControlPort = 80;
        bool specificControlHttps = false;
        QString backendProtocol;
        bool showBackendSettings = false;
        Json::Value analytics;

        // The camera brings a motion detector of its own.
        bool hasMotionDetector() const;
    };

    struct Dvr {
        bool useDvr = true;
        utils::EntityId id;
        utils::EntityId archiveId;
        utils::EntityId localArchiveId;
        QString name;
        std::map<utils::EntityId, QString> streams;
        std::map<utils::EntityId, QString> disabledStreams;
        bool useArchive = false;
        QString manufacturer;
        QString model;
        int channels = 0;
        QString ip;
        QString user;
        QString password;
        QString rtspTransport;
        QString mdType;
        QString archiveUrl;
        int archiveUrlOption = 0;
        QString urlHigh;
        QString urlMedium;
        QString urlLow;
        QString urlPreview;
        unsigned port = 0;
        unsigned specificControlPort = 80;
        bool specificControlHttps = false;
        QString backendProtocol;
        bool showBackendSettings = false;
        int lockedChoice = 2;
        std::map<QString, IpCamera> channelCameras;
        std::map<QString, IpCamera> disabledChannelCameras;
    };

    General general;
    Profile profile;
    std::map<utils::EntityId, Archive> archives;
    LocalView localView;
    HttpProxy httpProxy;
    std::vector<WebCamera> webCameras;
    std::vector<IpCamera> ipCameras;
    std::vector<Dvr> dvrs;
    Json::Value hwaccel;
    Json::Value debug;
    Json::Value analytics;
    Json::Value externalModules;
    Json::Value localEvents;
};

// Naming: an empty name is refused; the IP camera and DVR forms refuse a
// name another element than the one at `index` has (a negative index is a
// device not yet listed); the webcam form only refuses the empty name. The
// desktop windows show the message.
bool VerifyName(const QString& name, const std::vector<ApplicationSettings::IpCamera>& list, int index);
bool VerifyName(const QString& name, const std::vector<ApplicationSettings::Dvr>& list, int index);
bool VerifyName(const QString& name, const std::vector<ApplicationSettings::WebCamera>& list, int index);
// `base` when free, else "<prefix> <n>" with the first free n (a base
// "<prefix> <k>" counts on from k + 1, anything else from 2).
QString GenerateNewDeviceName(const QString& base, const std::vector<ApplicationSettings::IpCamera>& list);
QString GenerateNewDeviceName(const QString& base, const std::vector<ApplicationSettings::Dvr>& list);

// Null without a proxy in use (a direct connection).
QSharedPointer<utils::HttpProxyInfo> GetHttpProxyInfoFromSettings(const ApplicationSettings::HttpProxy& proxy);
QString GetAdvancedSettingsBtnStyle();

// Platform hooks; the login item itself follows `startWithWindows` on every
// save of the general section.
bool CheckService(const QString& name, const QString& path);
bool CheckAutorunService(const QString& name, const QString& path);
bool RegisterApplicationAsService(const QString& name, const QString& path);
bool CheckStartApplicationWithOS(const ApplicationSettings& settings);
bool SetRemoteSvcStartup(bool enable);
bool CheckRemoteSvcStartup();
// The device data a cloud attach request carries (compact JSON text).
std::string GetExtraPersonalizationData();

// Item models and combo boxes keep ids as QVariant of this type.
Q_DECLARE_METATYPE(utils::EntityId)
