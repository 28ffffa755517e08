#include "qnorvik/SettingsConverter.h"

#include <vector>

#include "device_db/scheduler.h"
#include "qnorvik/settings_io.h"

namespace {

typedef std::set<utils::DayInterval> Tasks;
typedef ApplicationSettings::IpCamera IpCamera;

const int kNothing = device_db::scheduler::kNothing;
const int kDiffers = device_db::scheduler::kDiffers;

}  // namespace

Tasks SettingsConverter::FillEmptySchedulerTasks(const Tasks& tasks) {
    Tasks out;
    int day = 0, pos = 0;
    for (const utils::DayInterval& t : tasks) {
        while (day < t.day) {
            if (pos != 86400) out.insert(utils::DayInterval(day, pos, 86400, kNothing));
            ++day;
            pos = 0;
        }
        if (pos < t.begin) out.insert(utils::DayInterval(day, pos, t.begin, kNothing));
        out.insert(t);
        pos = t.end;
    }
    if (pos != 86400) out.insert(utils::DayInterval(day, pos, 86400, kNothing));
    for (int d = day + 1; d <= 6; ++d) out.insert(utils::DayInterval(d, 0, 86400, kNothing));
    return out;
}

void SettingsConverter::FillSchedulerTaskFromAnotherTask(Tasks* target, const Tasks& other) {
    for (const utils::DayInterval& s : FillEmptySchedulerTasks(other)) {
        const auto range = target->equal_range(s);
        const std::vector<utils::DayInterval> overlapping(range.first, range.second);
        for (const utils::DayInterval& t : overlapping) {
            if (t.end > s.end) {
                target->erase(t);
                target->insert(utils::DayInterval(t.day, t.begin, s.end, t.tag == s.tag ? t.tag : kDiffers));
                target->insert(utils::DayInterval(t.day, s.end, t.end, t.tag));
            } else if (t.tag != kDiffers && t.tag != s.tag) {
                target->erase(t);
                target->insert(utils::DayInterval(t.day, t.begin, t.end, kDiffers));
            }
        }
    }
    JoinEqualTasks(target);
}

void SettingsConverter::JoinEqualTasks(Tasks* tasks) {
    if (tasks->empty()) return;
    std::vector<utils::DayInterval> out;
    utils::DayInterval first = *tasks->begin(), last = first;
    for (auto it = std::next(tasks->begin()); it != tasks->end(); ++it) {
        if (it->tag == first.tag && it->day == first.day) {
            last = *it;
            continue;
        }
        out.push_back(utils::DayInterval(first.day, first.begin, last.end, first.tag));
        first = last = *it;
    }
    out.push_back(utils::DayInterval(first.day, first.begin, last.end, first.tag));
    tasks->clear();
    tasks->insert(out.begin(), out.end());
}

Settings SettingsConverter::Convert(const IpCamera& c, bool disabledChannel) {
    Settings s;
    s.device.type = 0;
    s.device.disabledChannel = disabledChannel;
    s.device.use = c.useCamera;
    s.device.name = c.name;
    s.device.id = c.id;
    s.device.manufacturer = c.manufacturer;
    s.device.model = c.model;
    s.device.user = c.user;
    s.device.password = c.password;
    s.device.archiveId = c.archiveId;
    s.device.localArchiveId = c.localArchiveId;
    s.device.remoteArchiveId = c.remoteArchiveId;
    s.device.dvrId = c.dvrId;
    s.device.recordQuality = c.recordQuality;
    s.device.customDevInfoType = c.customDevInfoType;
    s.device.settingsLocked = c.settingsLocked;
    s.device.specificControlPort = c.specificControlPort;
    s.device.specificControlHttps = c.specificControlHttps;
    s.video.urlHigh = c.streamHigh.url;
    s.video.urlMedium = c.streamMedium.url;
    s.video.urlLow = c.streamLow.url;
    s.video.urlPreview = c.streamPreview.url;
    s.audio.useSound = c.useSound;
    s.audio.useAudioInput = c.useAudioInput;
    s.audio.audioInputIndex = c.audioInputIndex;
    s.audio.audioInputName = c.audioInputName;
    s.audio.audioUrl = c.audioUrl;
    s.advanced.showAdvancedSettings = c.showAdvancedSettings;
    s.advanced.showSubstreamsSettings = c.showSubstreamsSettings;
    s.advanced.syncSubstreams = c.syncSubstreams;
    s.advanced.channel = c.channel;
    s.advanced.rtspTransport = c.rtspTransport;
    s.advanced.usePort = c.usePort;
    s.advanced.backendProtocol = c.backendProtocol;
    s.advanced.showBackendSettings = c.showBackendSettings;
    s.advanced.usePreview = c.usePreview;
    s.ptz.usePtz = c.usePtz;
    s.ptz.ptzUrl = c.ptzUrl;
    s.motionDetector.useSoftwareMotionDetector = c.useSoftwareMotionDetector;
    s.motionDetector.useCameraMotionDetector = c.useCameraMotionDetector;
    s.motionDetector.detector = c.motionDetector;
    s.motionDetector.onvif = c.onvif;
    s.motionDetector.eventUrl = c.eventUrl;
    s.edgeArchive.archiveUrl = c.archiveUrl;
    s.analytics = c.analytics;
    return s;
}

void SettingsConverter::ConvertTo(const Settings& s, IpCamera& c) {
    c.useCamera = s.device.use;
    c.name = s.device.name;
    c.id = s.device.id;
    c.manufacturer = s.device.manufacturer;
    c.model = s.device.model;
    c.user = s.device.user;
    c.password = s.device.password;
    c.archiveId = s.device.localArchiveId;
    c.localArchiveId = s.device.localArchiveId;
    c.remoteArchiveId = s.device.remoteArchiveId;
    c.dvrId = s.device.dvrId;
    c.recordQuality = s.device.recordQuality;
    c.customDevInfoType = s.device.customDevInfoType;
    c.settingsLocked = s.device.settingsLocked;
    c.specificControlPort = s.device.specificControlPort;
    c.specificControlHttps = s.device.specificControlHttps;
    c.streamHigh.url = s.video.urlHigh;
    c.streamMedium.url = s.video.urlMedium;
    c.streamLow.url = s.video.urlLow;
    c.streamPreview.url = s.video.urlPreview;
    c.useSound = s.audio.useSound;
    c.useAudioInput = s.audio.useAudioInput;
    c.audioInputIndex = s.audio.audioInputIndex;
    c.audioInputName = s.audio.audioInputName;
    c.audioUrl = s.audio.audioUrl;
    c.showAdvancedSettings = s.advanced.showAdvancedSettings;
    c.showSubstreamsSettings = s.advanced.showSubstreamsSettings;
    c.syncSubstreams = s.advanced.syncSubstreams;
    c.channel = s.advanced.channel;
    c.rtspTransport = s.advanced.rtspTransport;
    c.usePort = s.advanced.usePort;
    c.backendProtocol = s.advanced.backendProtocol;
    c.showBackendSettings = s.advanced.showBackendSettings;
    c.usePreview = s.advanced.usePreview;
    c.usePtz = s.ptz.usePtz;
    c.ptzUrl = s.ptz.ptzUrl;
    c.useSoftwareMotionDetector = s.motionDetector.useSoftwareMotionDetector;
    c.useCameraMotionDetector = s.motionDetector.useCameraMotionDetector;
    c.motionDetector = s.motionDetector.detector;
    c.onvif = s.motionDetector.onvif;
    c.eventUrl = s.motionDetector.eventUrl;
    c.archiveUrl = s.edgeArchive.archiveUrl;
    c.analytics = s.analytics;
}

Settings SettingsConverter::Convert(const ApplicationSettings::WebCamera& w,
                                    ApplicationSettings::Archive::VideoResolution resolution) {
    Settings s = Convert(orv_settings::ConvertWebCameraToIpCamera(w, resolution, false));
    s.device.type = 1;
    return s;
}

void SettingsConverter::ConvertTo(const Settings& s, ApplicationSettings::WebCamera& w) {
    w.name = s.device.name;
    w.useCamera = s.device.use;
    w.archiveId = s.device.localArchiveId;
    w.motionDetector = s.motionDetector.detector;
    w.showAdvancedSettings = s.advanced.showAdvancedSettings;
    w.analytics = s.analytics;
    if (s.audio.useSound) {
        w.audioInputIndex = s.audio.audioInputIndex;
        w.audioInputName = s.audio.audioInputName;
    } else {
        w.audioInputIndex = -1;
        w.audioInputName.clear();
    }
}

Settings SettingsConverter::Convert(const ApplicationSettings::Dvr& dvr, const utils::EntityId& defaultArchiveId) {
    Settings s;
    s.device.type = 2;
    s.device.use = dvr.useDvr;
    s.device.id = dvr.id;
    s.device.name = dvr.name;
    s.device.manufacturer = dvr.manufacturer;
    s.device.model = dvr.model;
    s.device.channels = dvr.channels;
    s.device.ip = dvr.ip;
    s.device.user = dvr.user;
    s.device.password = dvr.password;
    s.device.specificControlPort = dvr.specificControlPort;
    s.device.specificControlHttps = dvr.specificControlHttps;
    s.device.archiveId = dvr.archiveId;
    s.edgeArchive.archiveUrl = dvr.archiveUrl;
    s.edgeArchive.archiveUrlOption = dvr.archiveUrlOption;
    s.video.urlHigh = dvr.urlHigh;
    s.video.urlMedium = dvr.urlMedium;
    s.video.urlLow = dvr.urlLow;
    s.video.urlPreview = dvr.urlPreview;
    s.advanced.rtspTransport = dvr.rtspTransport;
    s.advanced.port = dvr.port;
    s.advanced.backendProtocol = dvr.backendProtocol;
    s.advanced.showBackendSettings = dvr.showBackendSettings;
    s.advanced.showAdvancedSettings = false;
    ApplicationSettings::MotionDetector& detector = s.motionDetector.detector;
    detector.mdType = dvr.mdType.toStdString();
    s.subDevices.channelCameras = dvr.channelCameras;
    s.subDevices.disabledChannelCameras = dvr.disabledChannelCameras;
    s.lockedChoice = dvr.lockedChoice;
    if (dvr.channelCameras.empty() && dvr.disabledChannelCameras.empty()) {
        detector.recordType = ApplicationSettings::MotionDetector::Motion;
        s.device.recordQuality = QStringLiteral("high");
        s.motionDetector.useSoftwareMotionDetector = false;
        s.motionDetector.useCameraMotionDetector = false;
        detector.useSoundDetector = false;
        s.ptz.usePtz = false;
        s.device.archiveId = defaultArchiveId;
        device_db::scheduler::FillSchedule(1, &detector.schedule);
        return s;
    }
    const IpCamera& seed =
        (dvr.channelCameras.empty() ? dvr.disabledChannelCameras : dvr.channelCameras).begin()->second;
    s.motionDetector.onvif = seed.onvif;
    Tasks merged = FillEmptySchedulerTasks(seed.motionDetector.schedule);
    std::set<int> recordTypes;
    std::set<QString> qualities;
    std::set<bool> software, sound, ptz;
    std::set<utils::EntityId> archives;
    for (const auto* map : {&dvr.channelCameras, &dvr.disabledChannelCameras})
        for (const auto& entry : *map) {
            const IpCamera& c = entry.second;
            recordTypes.insert(c.motionDetector.recordType);
            qualities.insert(c.recordQuality);
            software.insert(c.useSoftwareMotionDetector);
            sound.insert(c.motionDetector.useSoundDetector);
            ptz.insert(c.usePtz);
            archives.insert(c.localArchiveId);
            FillSchedulerTaskFromAnotherTask(&merged, c.motionDetector.schedule);
        }
    detector.recordType = recordTypes.size() == 1
                              ? static_cast<ApplicationSettings::MotionDetector::RecordType_t>(*recordTypes.begin())
                              : static_cast<ApplicationSettings::MotionDetector::RecordType_t>(0);
    s.device.recordQuality = qualities.size() == 1 ? *qualities.begin() : QString();
    s.motionDetector.softwareDetectorDiffers = software.size() != 1;
    s.motionDetector.soundDetectorDiffers = sound.size() != 1;
    s.ptz.usePtzDiffers = ptz.size() != 1;
    s.motionDetector.useSoftwareMotionDetector = *software.begin();
    detector.useSoundDetector = *sound.begin();
    s.ptz.usePtz = *ptz.begin();
    if (archives.size() == 1) s.device.archiveId = *archives.begin();
    detector.schedule = merged;
    return s;
}

void SettingsConverter::ConvertTo(const Settings& s, ApplicationSettings::Dvr& dvr) {
    dvr.useDvr = s.device.use;
    dvr.id = s.device.id;
    dvr.name = s.device.name;
    dvr.manufacturer = s.device.manufacturer;
    dvr.model = s.device.model;
    dvr.channels = s.device.channels;
    dvr.ip = s.device.ip;
    dvr.user = s.device.user;
    dvr.password = s.device.password;
    dvr.specificControlPort = s.device.specificControlPort;
    dvr.specificControlHttps = s.device.specificControlHttps;
    dvr.archiveUrl = s.edgeArchive.archiveUrl;
    dvr.archiveUrlOption = s.edgeArchive.archiveUrlOption;
    dvr.localArchiveId = s.device.localArchiveId;
    dvr.urlHigh = s.video.urlHigh;
    dvr.urlMedium = s.video.urlMedium;
    dvr.urlLow = s.video.urlLow;
    dvr.urlPreview = s.video.urlPreview;
    dvr.port = s.advanced.usePort ? s.advanced.port : 0;
    dvr.backendProtocol = s.advanced.backendProtocol;
    dvr.showBackendSettings = s.advanced.showBackendSettings;
    dvr.rtspTransport = s.advanced.rtspTransport;
    dvr.mdType = QString::fromStdString(s.motionDetector.detector.mdType);
    dvr.channelCameras = s.subDevices.channelCameras;
    dvr.disabledChannelCameras = s.subDevices.disabledChannelCameras;
    dvr.lockedChoice = 2;
    const ApplicationSettings::MotionDetector& summary = s.motionDetector.detector;
    for (auto& entry : dvr.channelCameras) {
        IpCamera& c = entry.second;
        if (summary.recordType != 0) c.motionDetector.recordType = summary.recordType;
        if (!s.device.recordQuality.isEmpty()) c.recordQuality = s.device.recordQuality;
        if (!s.motionDetector.softwareDetectorDiffers) {
            c.useSoftwareMotionDetector = s.motionDetector.useSoftwareMotionDetector;
            c.useCameraMotionDetector = s.motionDetector.useCameraMotionDetector;
        }
        if (!s.motionDetector.soundDetectorDiffers) c.motionDetector.useSoundDetector = summary.useSoundDetector;
        if (!s.ptz.usePtzDiffers) c.usePtz = s.ptz.usePtz;
        const Tasks a = FillEmptySchedulerTasks(c.motionDetector.schedule);
        const Tasks b = FillEmptySchedulerTasks(summary.schedule);
        Tasks r;
        for (const utils::DayInterval& bi : b) {
            if (bi.tag != kDiffers) {
                r.insert(bi);
                continue;
            }
            const auto range = a.equal_range(bi);
            for (auto it = range.first; it != range.second; ++it)
                r.insert(utils::DayInterval(it->day, std::max(it->begin, bi.begin), std::min(it->end, bi.end), it->tag));
        }
        JoinEqualTasks(&r);
        for (auto it = r.begin(); it != r.end();) it = it->tag == kNothing ? r.erase(it) : std::next(it);
        c.motionDetector.schedule = r;
        c.onvif = s.motionDetector.onvif;
    }
    for (auto& entry : dvr.disabledChannelCameras) entry.second.onvif = s.motionDetector.onvif;
}
