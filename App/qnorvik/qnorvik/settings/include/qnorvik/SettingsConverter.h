// The one record through which the device settings dialog edits a device of
// any kind (IP camera, webcam, or a DVR summarised over its channel
// cameras), and the conversions from and to the model's records. Plain
// values and static functions without state; no input or output.
#pragma once

#include <map>
#include <set>

#include <QString>
#include <json/value.h>

#include "qnorvik/ApplicationSettings.h"

struct Settings {
    struct Device {
        int type = 0;  // 0 IP camera, 1 webcam, 2 DVR
        bool use = true;
        QString name;
        utils::EntityId id;
        utils::EntityId archiveId;
        utils::EntityId localArchiveId;
        utils::EntityId remoteArchiveId;
        QString manufacturer;
        QString model;
        QString ip;
        QString user;
        QString password;
        utils::EntityId dvrId;
        int channels = 0;
        QString recordQuality = QStringLiteral("high+low");
        QString customDevInfoType;
        bool settingsLocked = false;
        unsigned specificControlPort = 80;
        bool specificControlHttps = false;
        // A DVR channel that its DVR keeps among its disabled streams (a
        // channel beyond the DVR's current channel count): its pages are
        // shown disabled and it is never previewed.
        bool disabledChannel = false;
    };
    struct Video {
        QString urlHigh, urlMedium, urlLow, urlPreview;
    };
    struct Audio {
        bool useSound = true;
        bool useAudioInput = false;
        int audioInputIndex = -1;
        QString audioInputName;
        QString audioUrl;
    };
    struct Advanced {
        bool showAdvancedSettings = false;
        bool showSubstreamsSettings = false;
        bool syncSubstreams = true;
        unsigned channel = 0;
        QString rtspTransport;
        bool usePort = false;
        QString backendProtocol;
        bool showBackendSettings = true;
        bool usePreview = false;
        unsigned port = 0;
    };
    struct Ptz {
        bool usePtzDiffers = false;
        bool usePtz = false;
        QString ptzUrl;
    };
    struct MotionDetector {
        bool softwareDetectorDiffers = false;
        bool soundDetectorDiffers = false;
        bool useSoftwareMotionDetector = false;
        bool useCameraMotionDetector = false;
        ApplicationSettings::MotionDetector detector;
        Json::Value onvif;
        QString eventUrl;
    };
    struct EdgeArchive {
        QString archiveUrl;
        int archiveUrlOption = 0;
    };
    struct SubDevices {
        std::map<QString, ApplicationSettings::IpCamera> channelCameras;
        std::map<QString, ApplicationSettings::IpCamera> disabledChannelCameras;
    };

    Device device;
    Video video;
    Audio audio;
    Advanced advanced;
    Ptz ptz;
    MotionDetector motionDetector;
    EdgeArchive edgeArchive;
    Json::Value analytics;
    SubDevices subDevices;
    int lockedChoice = 2;
};

class SettingsConverter {
public:
    // disabledChannel: the camera is a channel its DVR keeps among its
    // disabled streams (the camera record alone does not say so).
    static Settings Convert(const ApplicationSettings::IpCamera& camera, bool disabledChannel = false);
    static Settings Convert(const ApplicationSettings::WebCamera& camera,
                            ApplicationSettings::Archive::VideoResolution resolution);
    static Settings Convert(const ApplicationSettings::Dvr& dvr, const utils::EntityId& defaultArchiveId);
    static void ConvertTo(const Settings& settings, ApplicationSettings::IpCamera& camera);
    static void ConvertTo(const Settings& settings, ApplicationSettings::WebCamera& camera);
    static void ConvertTo(const Settings& settings, ApplicationSettings::Dvr& dvr);

    // Exposed for the tests of the schedule merge.
    static std::set<utils::DayInterval> FillEmptySchedulerTasks(const std::set<utils::DayInterval>& tasks);
    static void FillSchedulerTaskFromAnotherTask(std::set<utils::DayInterval>* target,
                                                 const std::set<utils::DayInterval>& other);
    static void JoinEqualTasks(std::set<utils::DayInterval>* tasks);
};
