#include "qnorvik/legacy_settings.h"

#include <QLocale>
#include <QSettings>

#include "device_db/audio_input/audio_input.h"
#include "device_db/scheduler.h"
#include "koravel_rest/client.h"
#include "qnorvik/desktop_startup.h"

namespace orv_legacy_settings {

namespace {

// Reads key with the conversion when present.
template <class T, class F>
bool Take(QSettings* ini, const char* key, T* out, F convert) {
    const QVariant v = ini->value(QLatin1String(key));
    if (!v.isValid()) return false;
    *out = convert(v);
    return true;
}

bool TakeBool(QSettings* ini, const char* key, bool* out) {
    return Take(ini, key, out, [](const QVariant& v) { return v.toBool(); });
}
bool TakeString(QSettings* ini, const char* key, QString* out) {
    return Take(ini, key, out, [](const QVariant& v) { return v.toString(); });
}
bool TakeUInt(QSettings* ini, const char* key, unsigned* out) {
    return Take(ini, key, out, [](const QVariant& v) { return v.toUInt(); });
}
// "id" and "lastId": only a value that converts counts.
bool TakeId(QSettings* ini, const char* key, utils::EntityId* out) {
    const QVariant v = ini->value(QLatin1String(key));
    if (!v.isValid()) return false;
    bool ok = false;
    const uint n = v.toUInt(&ok);
    if (!ok) return false;
    *out = utils::EntityId::FromInt(n > 65535u ? 65535 : static_cast<int>(n));
    return true;
}

unsigned AtMost100(unsigned v) { return v > 100 ? 100 : v; }

}  // namespace

bool LoadApplicationSettings(QSettings* ini, ApplicationSettings::General* g) {
    ini->beginGroup(QStringLiteral("RosterWindow"));
    utils::EntityId last;
    if (TakeId(ini, "lastId", &last)) g->cameraIds.AddId(last);
    Take(ini, "geometry", &g->geometry, [](const QVariant& v) { return v.toRect(); });
    TakeBool(ini, "isHidden", &g->isHidden);
    TakeBool(ini, "isMaximized", &g->isMaximized);
    TakeBool(ini, "startWithWindows", &g->startWithWindows);
    TakeBool(ini, "openKoravelPage", &g->openKoravelPage);
    TakeString(ini, "language", &g->language);
    TakeBool(ini, "notifyUpdates", &g->notifyUpdates);
    TakeBool(ini, "hideMainWindow", &g->hideMainWindow);
    // "useSecureConnection" is not taken: the link to the cloud is always
    // encrypted, whatever an older program's switch said.
    ini->endGroup();
    ini->beginGroup(QStringLiteral("Network"));
    // The cloud API is reached over https only.
    if (!TakeString(ini, "apiUrl", &g->koravelApiUrl))
        g->koravelApiUrl = QString::fromUtf8(koravel_rest::version3::DEFAULT_KORAVEL_API_SEC_HOST);
    ini->endGroup();
    return true;
}

bool LoadApplicationSettings(QSettings* ini, ApplicationSettings::Archive* a) {
    ini->beginGroup(QStringLiteral("Archive"));
    TakeBool(ini, "useArchive", &a->useArchive);
    if (!TakeString(ini, "path", &a->path)) a->path = GetFileInWorkDirectory(QStringLiteral("archive"));
    TakeUInt(ini, "sizeLimit", &a->sizeLimit);
    TakeUInt(ini, "sizeToCleanup", &a->sizeToCleanup);
    if (a->sizeLimit >= 101) a->sizeToCleanup = static_cast<unsigned>(a->sizeLimit * 0.02);
    TakeBool(ini, "enableEventLog", &a->useEventLog);
    TakeUInt(ini, "maxEventLogSize", &a->maxEventLogSize);
    TakeUInt(ini, "webcamVideoFormat", &a->webcamVideoFormat);
    TakeUInt(ini, "webcamBitRate", &a->webcamBitRate);
    TakeUInt(ini, "webcamFrameRate", &a->webcamFrameRate);
    unsigned resolution = 0;
    if (TakeUInt(ini, "webcamResolution", &resolution))
        a->webcamResolution = static_cast<ApplicationSettings::Archive::VideoResolution>(resolution);
    ini->endGroup();
    return true;
}

bool LoadApplicationSettings(QSettings* ini, ApplicationSettings::Profile* p) {
    ini->beginGroup(QStringLiteral("Accaunt"));
    Take(ini, "UIN", &p->uin, [](const QVariant& v) { return static_cast<std::int64_t>(v.toLongLong()); });
    TakeString(ini, "password", &p->password);
    TakeString(ini, "email", &p->email);
    TakeString(ini, "serverName", &p->serverName);
    ini->endGroup();
    return true;
}

bool LoadApplicationSettings(QSettings* ini, ApplicationSettings::LocalView* l) {
    ini->beginGroup(QStringLiteral("LocalView"));
    TakeBool(ini, "isEnabled", &l->useLocalView);
    TakeBool(ini, "isNetworkEnabled", &l->isNetworkEnabled);
    TakeUInt(ini, "streamerPort", &l->streamerPort);
    Take(ini, "localPasswordHash", &l->passwordHash, [](const QVariant& v) { return v.toString().toStdString(); });
    ini->endGroup();
    return true;
}

bool LoadApplicationSettings(QSettings* ini, ApplicationSettings::HttpProxy* p) {
    ini->beginGroup(QStringLiteral("HTTP proxy"));
    TakeBool(ini, "isEnabled", &p->useHttpProxy);
    TakeString(ini, "host", &p->host);
    TakeUInt(ini, "port", &p->port);
    TakeString(ini, "login", &p->user);
    TakeString(ini, "password", &p->password);
    ini->endGroup();
    return true;
}

bool LoadApplicationSettings(QSettings* ini, ApplicationSettings::MotionDetector* md) {
    ini->beginGroup(QStringLiteral("Motion Detector"));
    unsigned v = 0;
    if (TakeUInt(ini, "sensitivity", &v)) md->mdSensitivity = static_cast<int>(AtMost100(v));
    if (TakeUInt(ini, "recordingType", &v) && v >= 1 && v <= 4)
        md->recordType = static_cast<ApplicationSettings::MotionDetector::RecordType_t>(v);
    TakeBool(ini, "useSoundDetector", &md->useSoundDetector);
    if (TakeUInt(ini, "soundDetectorTreshold", &v) || TakeUInt(ini, "soundDetectorThreshold", &v))
        md->soundDetectorThreshold = AtMost100(v);
    QString zones;
    if (TakeString(ini, "excludedZoneList", &zones))
        device_db::motion_detector::RectangleListFromJson(zones.toStdString(), &md->mdExcludedZoneList);
    ini->endGroup();
    return true;
}

bool LoadApplicationSettings(QSettings* ini, ApplicationSettings::WebCamera* w) {
    TakeId(ini, "id", &w->id);
    TakeBool(ini, "inUse", &w->useCamera);
    TakeString(ini, "name", &w->name);
    TakeString(ini, "deviceLink", &w->devicePath);
    w->audioInputIndex = ini->value(QStringLiteral("audioInputDeviceIndex"), -1).toInt();
    TakeString(ini, "audioInputDeviceName", &w->audioInputName);
    TakeBool(ini, "showAdvancedSettings", &w->showAdvancedSettings);
    return LoadApplicationSettings(ini, &w->motionDetector);
}

bool LoadApplicationSettings(QSettings* ini, ApplicationSettings::IpCamera* c) {
    TakeId(ini, "id", &c->id);
    TakeBool(ini, "inUse", &c->useCamera);
    TakeString(ini, "name", &c->name);
    TakeUInt(ini, "channel", &c->channel);
    TakeString(ini, "url", &c->streamHigh.url);
    TakeString(ini, "urlMedium", &c->streamMedium.url);
    TakeString(ini, "urlLow", &c->streamLow.url);
    TakeString(ini, "urlPreview", &c->streamPreview.url);
    TakeString(ini, "manufacturer", &c->manufacturer);
    TakeString(ini, "model", &c->model);
    TakeString(ini, "user", &c->user);
    TakeString(ini, "password", &c->password);
    TakeBool(ini, "enableSound", &c->useSound);
    TakeBool(ini, "useExternalAudioSource", &c->useAudioInput);
    c->audioInputIndex = ini->value(QStringLiteral("audioInputDeviceIndex"), -1).toInt();
    TakeString(ini, "audioInputDeviceName", &c->audioInputName);
    TakeString(ini, "rtspTransport", &c->rtspTransport);
    TakeBool(ini, "showAdvancedSettings", &c->showAdvancedSettings);
    TakeString(ini, "ptzUrl", &c->ptzUrl);
    TakeString(ini, "audioUrl", &c->audioUrl);
    TakeBool(ini, "usePtz", &c->usePtz);
    Take(ini, "mdUrl", &c->motionDetector.mdType, [](const QVariant& v) { return v.toString().toStdString(); });
    if (TakeBool(ini, "useSoftwareMotionDetector", &c->useSoftwareMotionDetector) && !c->motionDetector.mdType.empty())
        c->useCameraMotionDetector = !c->useSoftwareMotionDetector;
    return LoadApplicationSettings(ini, &c->motionDetector);
}

bool LoadApplicationSettings(QSettings* ini, std::vector<ApplicationSettings::WebCamera>* webcams) {
    std::vector<ApplicationSettings::WebCamera> list;
    ini->beginGroup(QStringLiteral("Devices"));
    const int n = ini->beginReadArray(QStringLiteral("Webcams"));
    for (int i = 0; i < n; ++i) {
        ini->setArrayIndex(i);
        ApplicationSettings::WebCamera w;
        LoadApplicationSettings(ini, &w);
        list.push_back(w);
    }
    ini->endArray();
    ini->endGroup();
    std::vector<device_db::audio_input::DeviceInfo> inputs;
    bool listed = false;
    for (ApplicationSettings::WebCamera& w : list) {
        if (!w.audioInputName.isEmpty() || w.audioInputIndex == -1) continue;
        if (!listed) {
            inputs = device_db::audio_input::GetDeviceInfoList();
            listed = true;
        }
        bool found = false;
        for (const auto& d : inputs)
            if (d.index == w.audioInputIndex) {
                w.audioInputName = QString::fromStdString(d.name);
                found = true;
                break;
            }
        if (!found) w.audioInputIndex = -1;
    }
    webcams->swap(list);
    return true;
}

bool LoadApplicationSettings(QSettings* ini, std::vector<ApplicationSettings::IpCamera>* cameras) {
    std::vector<ApplicationSettings::IpCamera> list;
    ini->beginGroup(QStringLiteral("Devices"));
    const int n = ini->beginReadArray(QStringLiteral("Ipcams"));
    for (int i = 0; i < n; ++i) {
        ini->setArrayIndex(i);
        ApplicationSettings::IpCamera c;
        LoadApplicationSettings(ini, &c);
        list.push_back(c);
    }
    ini->endArray();
    ini->endGroup();
    cameras->swap(list);
    return true;
}

bool LoadApplicationSettings(QSettings* ini, ApplicationSettings* settings) {
    LoadApplicationSettings(ini, &settings->general);
    if (settings->general.language.isEmpty()) settings->general.language = QLocale().name();
    settings->general.language.resize(2);
    ApplicationSettings::Archive archive;
    LoadApplicationSettings(ini, &archive);
    settings->archives[archive.id] = archive;
    LoadApplicationSettings(ini, &settings->profile);
    LoadApplicationSettings(ini, &settings->localView);
    LoadApplicationSettings(ini, &settings->httpProxy);
    LoadApplicationSettings(ini, &settings->webCameras);
    LoadApplicationSettings(ini, &settings->ipCameras);
    device_db::scheduler::ScheduleMap schedules;
    if (device_db::scheduler::LoadSchedule(GetFileInWorkDirectory(QStringLiteral("schedule.json")).toStdString(), "",
                                           &schedules)) {
        for (ApplicationSettings::IpCamera& c : settings->ipCameras)
            device_db::scheduler::GetTaskListById(c.id, schedules, &c.motionDetector.schedule);
        for (ApplicationSettings::WebCamera& w : settings->webCameras)
            device_db::scheduler::GetTaskListById(w.id, schedules, &w.motionDetector.schedule);
    }
    for (const ApplicationSettings::IpCamera& c : settings->ipCameras) settings->general.cameraIds.AddId(c.id);
    for (const ApplicationSettings::WebCamera& w : settings->webCameras) settings->general.cameraIds.AddId(w.id);
    for (const ApplicationSettings::Dvr& d : settings->dvrs) settings->general.cameraIds.AddId(d.id);
    return true;
}

}  // namespace orv_legacy_settings
