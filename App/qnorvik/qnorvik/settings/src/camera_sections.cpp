#include "device_db/scheduler.h"
#include "qnorvik/settings_io.h"
#include "member_writer.h"
#include "section_reader.h"
#include "utils/string_pair_list.h"
#include "utils/url.h"
#include "webcam/webcam.h"

namespace orv_settings {

using detail::In;
using detail::IsEmptyJson;
using detail::Key;
using detail::Utf8;

namespace {

typedef ApplicationSettings::IpCamera IpCamera;
typedef ApplicationSettings::MotionDetector MotionDetector;

MotionDetector::RecordType_t C_RecordType(const std::string& text) {
    std::string t = text;
    for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (t == "disable") return MotionDetector::Disable;
    if (t == "continuous") return MotionDetector::Continuous;
    if (t == "schedule") return MotionDetector::Schedule;
    return MotionDetector::Motion;
}

const char* RecordTypeName(MotionDetector::RecordType_t type) {
    switch (type) {
        case MotionDetector::Disable:
        case MotionDetector::DeviceArchive:
            return "disable";
        case MotionDetector::Continuous:
            return "continuous";
        case MotionDetector::Schedule:
            return "schedule";
        default:
            return "motion";
    }
}

QString toLower(const QString& text) { return text.toLower(); }

// A camera's section, named by its id where it has one.
In CameraIn(const Json::Value& camera) {
    return In(camera, "cameras", camera.isObject() ? &camera["id"] : nullptr);
}

// The readers of the audio and detector members: the camera's reader (and
// the table of its members) serves them and the camera loader alike.
void LoadAudio(const In& c, IpCamera* out) {
    c.Read("useSound", &out->useSound);
    std::string text;
    c.Read("audioUrl", &text);
    if (text.empty()) return;
    utils::Url url;
    if (!url.Parse(text, true)) return;
    if (url.Scheme() == "audio-input") {
        out->useAudioInput = true;
        utils::StringPairList pairs;
        url.DissectQuery(&pairs);
        std::string name;
        pairs.Value("name", &name, false, nullptr);
        out->audioInputName = QString::fromStdString(name);
        int index = -1;
        bool ok = false;
        if (!utils::ValueOf<int>(pairs, "index", &index, &ok, false) || !ok) index = -1;
        out->audioInputIndex = index;
    } else {
        out->audioUrl = QString::fromStdString(text);
    }
}

void LoadDetectors(const In& c, IpCamera* out) {
    MotionDetector& md = out->motionDetector;
    c.Read("mdSensitivity", &md.mdSensitivity);
    if (md.mdSensitivity > 100) md.mdSensitivity = 100;
    std::string recordType;
    if (c.Read("recordType", &recordType)) md.recordType = C_RecordType(recordType);
    c.Read("useSoundDetector", &md.useSoundDetector);
    c.Read("soundDetectorThreshold", &md.soundDetectorThreshold);
    if (md.soundDetectorThreshold > 100) md.soundDetectorThreshold = 100;
    device_db::motion_detector::RectangleListFromJson(c.Get("mdExcludedZoneList"), &md.mdExcludedZoneList);
    std::string type;
    c.Read("mdType", &type);
    bool useMotion = false, useCameraMotion = false;
    c.Read("useMotionDetector", &useMotion);
    c.Read("useCameraMotionDetector", &useCameraMotion);
    if (type.empty() || type == "standard") type = "default";
    if (type == "default") {
        out->useSoftwareMotionDetector = true;
        out->useCameraMotionDetector = false;
    } else {
        md.mdType = type;
        out->useCameraMotionDetector = useMotion || useCameraMotion;
        out->useSoftwareMotionDetector = !out->useCameraMotionDetector;
    }
    const Json::Value& schedule = c.Get("schedule");
    if (!schedule.isNull()) {
        md.schedule.clear();
        try {
            device_db::scheduler::LoadSchedulerList(schedule, &md.schedule);
        } catch (const std::exception& e) {
            c.Fail("schedule", e.what());
        }
    }
}

// The groups of camera members one writer serves: the camera saver writes
// them all, the audio, detector and ONVIF savers their own.
enum CameraMembers : unsigned { kCameraOwn = 1, kCameraAudio = 2, kCameraDetectors = 4, kCameraOnvif = 8, kWholeCamera = 15 };

std::string AudioInputUrl(const IpCamera& camera) {
    if (camera.audioInputIndex < 0 && camera.audioInputName.isEmpty()) return std::string();
    utils::StringPairList pairs;
    if (!camera.audioInputName.isEmpty()) pairs.AddValue("name", Utf8(camera.audioInputName));
    if (camera.audioInputIndex >= 0) utils::AddValueTo(&pairs, "index", camera.audioInputIndex);
    return "audio-input://?" + utils::BuildQueryString(pairs);
}

// The members of a sub-stream object, in place over the old one (which keeps
// nothing else).
void WriteSubStream(const IpCamera::Stream& s, Json::Value* object) {
    detail::Members m(object, true);
    const bool media = s.videoBitrateKbps || s.videoBufferLenSec || s.audioBitrateKbps || s.audioBufferLenSec;
    if (media) {
        m.Set("audioBitrateKbps", s.audioBitrateKbps);
        m.Set("audioBufferLenSec", s.audioBufferLenSec);
    }
    m.Set("audioMaxFrameSize", s.audioMaxFrameSize);
    if (!media || s.bufferLimitKiB) m.Set("bufferLimitKiB", s.bufferLimitKiB);
    if (!media || s.bufferLimitSec) m.Set("bufferLimitSec", s.bufferLimitSec);
    if (media) {
        m.Set("videoBitrateKbps", s.videoBitrateKbps);
        m.Set("videoBufferLenSec", s.videoBufferLenSec);
    }
    m.Set("videoMaxFrameSize", s.videoMaxFrameSize);
}

// The members of "gui"."desktop", over the old object (which keeps nothing
// else).
void WriteCameraDesktop(const IpCamera& camera, Json::Value* object) {
    detail::Members m(object, true);
    const bool backend = !camera.backendProtocol.isEmpty();
    const bool archives = camera.localArchiveId.IsValid() && camera.remoteArchiveId.IsValid();
    if (backend) m.SetText("backendProtocol", camera.backendProtocol);
    m.Set("channel", camera.channel);
    if (archives) m.Set("localArchiveId", camera.localArchiveId.AsInt());
    m.SetText("manufacturer", camera.manufacturer);
    m.SetText("model", camera.model);
    m.SetText("password", camera.password);
    if (archives) m.Set("remoteArchiveId", camera.remoteArchiveId.AsInt());
    m.Set("showAdvancedSettings", camera.showAdvancedSettings);
    if (backend) m.Set("showBackendSettings", camera.showBackendSettings);
    m.Set("showSubstreamsSettings", camera.showSubstreamsSettings);
    m.Set("syncSubstreams", camera.syncSubstreams);
    m.SetText("user", camera.user);
}

// The members `which` names, written onto the camera object in the byte
// order of their names (see Members). The object's own members other than
// the desktop's pass unchanged.
void WriteCameraMembers(const IpCamera& camera, Json::Value* object, unsigned which) {
    detail::Members m(object);
    const bool own = which & kCameraOwn;
    const bool audio = which & kCameraAudio;
    const bool detectors = which & kCameraDetectors;
    const MotionDetector& md = camera.motionDetector;
    if (own && !IsEmptyJson(camera.analytics)) m.Slot("analytics") = camera.analytics;
    if (own) {
        utils::EntityId archive = md.recordType == MotionDetector::DeviceArchive ? camera.remoteArchiveId
                                                                                 : camera.localArchiveId;
        if (!archive.IsValid()) archive = camera.archiveId;
        m.Set("archiveId", archive.AsInt());
    }
    if (audio) {
        if (camera.useAudioInput)
            m.SetText("audioUrl", AudioInputUrl(camera));
        else
            m.SetText("audioUrl", camera.audioUrl);
    }
    if (own) {
        if (!camera.customDevInfoType.isEmpty())
            m.SetText("customDevInfoType", camera.customDevInfoType);
        else
            m.Remove("customDevInfoType");
        Json::Value& gui = m.Slot("gui");
        if (!gui.isObject()) gui = Json::Value(Json::objectValue);
        WriteCameraDesktop(camera, &gui[Key("desktop")]);
        m.Set("id", camera.id.AsInt());
    }
    if (detectors) {
        Json::Value zones;
        device_db::motion_detector::RectangleListToJson(md.mdExcludedZoneList, &zones);
        m.Slot("mdExcludedZoneList") = std::move(zones);
        m.Set("mdSensitivity", md.mdSensitivity);
        m.SetText("mdType", md.mdType);
    }
    if (own) m.SetText("name", camera.name);
    if (which & kCameraOnvif) {
        // The camera object loses an old one the camera no longer has.
        if (!IsEmptyJson(camera.onvif))
            m.Slot("onvif") = camera.onvif;
        else if (own)
            m.Remove("onvif");
    }
    if (own) {
        m.SetText("ptzUrl", camera.ptzUrl);
        m.SetText("recordQuality", camera.recordQuality);
    }
    if (detectors) m.SetLiteral("recordType", RecordTypeName(md.recordType));
    // No transport chosen is no key: the server reads an empty text as a
    // wrong value and warns at every start, where a missing key is "auto".
    if (own && camera.rtspTransport.isEmpty())
        m.Remove("rtspTransport");
    else if (own)
        m.SetText("rtspTransport", camera.rtspTransport);
    if (detectors) {
        // Most saves change no schedule: an old array that already reads as
        // the set stays, rather than being freed and built again.
        Json::Value& schedule = m.Slot("schedule");
        if (!device_db::scheduler::IsSchedulerList(md.schedule, schedule)) {
            Json::Value list;
            device_db::scheduler::SaveSchedulerList(md.schedule, &list);
            schedule = std::move(list);
        }
        m.Set("soundDetectorThreshold", md.soundDetectorThreshold);
    }
    if (own) {
        if (camera.specificControlHttps)
            m.Set("specificControlHttps", true);
        else
            m.Remove("specificControlHttps");
        if (camera.specificControlPort != (camera.specificControlHttps ? 443u : 80u))
            m.Set("specificControlPort", camera.specificControlPort);
        else
            m.Remove("specificControlPort");
        WriteSubStream(camera.streamHigh, &m.Slot("streamHigh"));
        WriteSubStream(camera.streamLow, &m.Slot("streamLow"));
        WriteSubStream(camera.streamMedium, &m.Slot("streamMedium"));
        WriteSubStream(camera.streamPreview, &m.Slot("streamPreview"));
        m.SetText("urlHigh", camera.streamHigh.url);
        m.SetText("urlLow", camera.streamLow.url);
        m.SetText("urlMedium", camera.streamMedium.url);
        m.SetText("urlPreview", camera.streamPreview.url);
        m.Set("useCamera", camera.useCamera);
    }
    if (detectors) {
        m.Set("useCameraMotionDetector", !camera.useSoftwareMotionDetector);
        m.Set("useMotionDetector", !camera.useSoftwareMotionDetector);
    }
    if (own) {
        m.Set("usePreview", camera.usePreview);
        m.Set("usePtz", camera.usePtz);
    }
    if (audio) m.Set("useSound", camera.useSound);
    if (detectors) m.Set("useSoundDetector", md.useSoundDetector);
}

// The camera object built on `v`, the old object or null.
Json::Value BuildCameraObject(const IpCamera& camera, Json::Value v) {
    WriteCameraMembers(camera, &v, kWholeCamera);
    return v;
}

}  // namespace

IpCamera::Stream LoadSubStreamSettings(const Json::Value& stream) {
    const In s(stream, "stream");
    IpCamera::Stream r;
    s.Read("bufferLimitKiB", &r.bufferLimitKiB);
    s.Read("bufferLimitSec", &r.bufferLimitSec);
    s.Read("videoBitrateKbps", &r.videoBitrateKbps);
    s.Read("videoBufferLenSec", &r.videoBufferLenSec);
    s.Read("audioBitrateKbps", &r.audioBitrateKbps);
    s.Read("audioBufferLenSec", &r.audioBufferLenSec);
    s.Read("videoMaxFrameSize", &r.videoMaxFrameSize);
    s.Read("audioMaxFrameSize", &r.audioMaxFrameSize);
    return r;
}

Json::Value SubStreamSettingsToJson(const IpCamera::Stream& s) {
    Json::Value v(Json::objectValue);
    WriteSubStream(s, &v);
    return v;
}

void LoadIpCameraAudioSettings(const Json::Value& camera, IpCamera* out) { LoadAudio(CameraIn(camera), out); }

void SaveIpCameraAudioSettings(const IpCamera& camera, Json::Value* out) {
    WriteCameraMembers(camera, out, kCameraAudio);
}

void LoadIpCameraDetectorsSettings(const Json::Value& camera, IpCamera* out) { LoadDetectors(CameraIn(camera), out); }

void SaveIpCameraDetectorsSettings(const IpCamera& camera, Json::Value* out) {
    WriteCameraMembers(camera, out, kCameraDetectors);
}

void LoadIpCameraOnvifSettings(const Json::Value& camera, IpCamera* out) {
    out->onvif = camera.isObject() && camera.isMember("onvif") ? camera["onvif"] : Json::Value();
}

void SaveIpCameraOnvifSettings(const IpCamera& camera, Json::Value* out) {
    WriteCameraMembers(camera, out, kCameraOnvif);
}

bool LoadIpCameraSettings(const Json::Value& camera, IpCamera* out) {
    const In c = CameraIn(camera);
    IpCamera r = *out;
    r.id = utils::EntityId(c.Get("id"));
    if (!r.id.IsValid()) return false;
    c.Read("archiveId", &r.archiveId);
    c.Read("useCamera", &r.useCamera);
    c.Read("name", &r.name);
    const std::pair<const char*, IpCamera::Stream*> streams[] = {{"streamHigh", &r.streamHigh},
                                                                  {"streamMedium", &r.streamMedium},
                                                                  {"streamLow", &r.streamLow},
                                                                  {"streamPreview", &r.streamPreview}};
    for (const auto& s : streams) {
        try {
            *s.second = LoadSubStreamSettings(c.Get(s.first));
        } catch (const std::exception& e) {
            c.Fail(s.first, e.what());
        }
    }
    if (!c.Read("urlHigh", &r.streamHigh.url)) c.Read("url", &r.streamHigh.url);
    c.Read("urlMedium", &r.streamMedium.url);
    c.Read("urlLow", &r.streamLow.url);
    c.Read("urlPreview", &r.streamPreview.url);
    c.Read("usePtz", &r.usePtz);
    c.Read("rtspTransport", &r.rtspTransport);
    c.Read("ptzUrl", &r.ptzUrl);
    c.Read("eventUrl", &r.eventUrl);
    LoadAudio(c, &r);
    LoadDetectors(c, &r);
    r.onvif = c.Get("onvif");
    c.Read("customDevInfoType", &r.customDevInfoType);
    c.Read("specificControlHttps", &r.specificControlHttps);
    if (!c.Read("specificControlPort", &r.specificControlPort)) r.specificControlPort = r.specificControlHttps ? 443 : 80;
    if (c.Read("recordQuality", &r.recordQuality)) r.recordQuality = toLower(r.recordQuality);
    c.Read("usePreview", &r.usePreview);
    const In d = c.Sub("gui").Sub("desktop");
    d.Read("channel", &r.channel);
    d.Read("showAdvancedSettings", &r.showAdvancedSettings);
    d.Read("showSubstreamsSettings", &r.showSubstreamsSettings);
    d.Read("syncSubstreams", &r.syncSubstreams);
    d.Read("manufacturer", &r.manufacturer);
    d.Read("model", &r.model);
    d.Read("user", &r.user);
    d.Read("password", &r.password);
    d.Read("localArchiveId", &r.localArchiveId);
    d.Read("remoteArchiveId", &r.remoteArchiveId);
    d.Read("backendProtocol", &r.backendProtocol);
    d.Read("showBackendSettings", &r.showBackendSettings);
    if (!r.localArchiveId.IsValid()) r.localArchiveId = r.archiveId;
    if (r.archiveId.IsValid() && r.archiveId == r.remoteArchiveId)
        r.motionDetector.recordType = MotionDetector::DeviceArchive;
    r.archiveId = r.localArchiveId;
    r.analytics = c.Get("analytics");
    *out = std::move(r);
    return true;
}

Json::Value SaveIpCameraSettings(const IpCamera& camera, const Json::Value& base) {
    return BuildCameraObject(camera, base);
}

IpCamera ConvertWebCameraToIpCamera(const ApplicationSettings::WebCamera& webcam,
                                    ApplicationSettings::Archive::VideoResolution resolution,
                                    bool createDummyIfNotFound) {
    IpCamera c;
    c.name = webcam.name;
    c.id = webcam.id;
    c.archiveId = webcam.archiveId;
    c.localArchiveId = webcam.archiveId;
    c.audioInputIndex = webcam.audioInputIndex;
    c.audioInputName = webcam.audioInputName;
    c.motionDetector = webcam.motionDetector;
    c.useCamera = webcam.useCamera;
    c.showAdvancedSettings = webcam.showAdvancedSettings;
    c.analytics = webcam.analytics;
    c.recordQuality = QStringLiteral("high");
    c.useSound = webcam.audioInputIndex > 0 || !webcam.audioInputName.isEmpty();
    c.useAudioInput = true;
    c.useSoftwareMotionDetector = true;
    c.useCameraMotionDetector = false;
    const QSize size = GetTargetResolution(resolution);
    utils::StringPairList pairs;
    pairs.AddValue("id", Utf8(webcam.devicePath));
    utils::AddValueTo(&pairs, "width", static_cast<unsigned>(size.width()));
    utils::AddValueTo(&pairs, "height", static_cast<unsigned>(size.height()));
    if (createDummyIfNotFound) utils::AddValueTo(&pairs, "doCreateDummyIfNotFound", true);
    c.streamHigh.url = QString::fromStdString("webcam://?" + utils::BuildQueryString(pairs));
    return c;
}

void FilterWebCameras(ApplicationSettings* settings) {
    std::vector<boost::shared_ptr<webcam::Webcam>> found;
    webcam::Webcam::EnumDevices(&found);
    std::vector<IpCamera> kept;
    kept.reserve(settings->ipCameras.size());
    for (IpCamera& camera : settings->ipCameras) {
        utils::Url url;
        // Only a URL that begins with the scheme can name one after the
        // parser's normalization (which lowers the scheme's case): the
        // others are kept without being parsed.
        if (!camera.streamHigh.url.startsWith(QLatin1String("webcam:"), Qt::CaseInsensitive) ||
            !url.Parse(Utf8(camera.streamHigh.url), true) || url.Scheme() != "webcam") {
            kept.push_back(std::move(camera));
            continue;
        }
        utils::StringPairList pairs;
        url.DissectQuery(&pairs);
        std::string id;
        pairs.Value("id", &id, true, nullptr);
        ApplicationSettings::WebCamera w;
        w.devicePath = QString::fromStdString(id);
        if (!id.empty()) {
            const std::wstring node = w.devicePath.toStdWString();
            for (const auto& cam : found)
                if (cam && cam->GetDeviceCurrentNodePath() == node) {
                    w.devicePath = QString::fromStdWString(cam->GetDevicePath());
                    break;
                }
        }
        w.useCamera = camera.useCamera;
        w.id = camera.id;
        w.archiveId = camera.archiveId;
        w.name = camera.name;
        w.audioInputName = camera.audioInputName;
        w.audioInputIndex = camera.audioInputIndex;
        w.motionDetector = camera.motionDetector;
        w.showAdvancedSettings = camera.showAdvancedSettings;
        w.analytics = camera.analytics;
        settings->webCameras.push_back(w);
    }
    settings->ipCameras.swap(kept);
}

void LoadCameraSettings(const Json::Value& cameras, ApplicationSettings* settings) {
    if (!cameras.isArray()) {
        if (!cameras.isNull()) throw SettingsError("camcored.config: \"cameras\": expected an array");
        return;
    }
    utils::EntityId defaultArchive;
    for (const auto& a : settings->archives)
        if (a.second.isDefault) {
            defaultArchive = a.first;
            break;
        }
    settings->ipCameras.reserve(settings->ipCameras.size() + cameras.size());
    for (const Json::Value& element : cameras) {
        if (!element.isObject()) continue;
        IpCamera camera;
        camera.motionDetector.schedule.clear();
        if (!LoadIpCameraSettings(element, &camera)) continue;
        if (!camera.archiveId.IsValid()) camera.archiveId = defaultArchive;
        settings->general.cameraIds.AddId(camera.id);
        settings->ipCameras.push_back(std::move(camera));
    }
    FilterWebCameras(settings);
}

void SaveCameraSettings(const ApplicationSettings& settings, const std::map<utils::EntityId, Json::Value>& oldCameras,
                        Json::Value* root) {
    std::map<utils::EntityId, Json::Value> copy = oldCameras;
    detail::SaveCameraList(settings, &copy, root);
}

void detail::SaveCameraList(const ApplicationSettings& settings, std::map<utils::EntityId, Json::Value>* oldCameras,
                            Json::Value* root) {
    // An old object goes by move to the camera built last that has its id,
    // by copy to any other.
    std::map<utils::EntityId, int> uses;
    for (const IpCamera& camera : settings.ipCameras) ++uses[camera.id];
    for (const ApplicationSettings::WebCamera& w : settings.webCameras) ++uses[w.id];
    auto baseOf = [&](const utils::EntityId& id) -> Json::Value {
        auto it = oldCameras->find(id);
        if (it == oldCameras->end()) return Json::Value();
        if (--uses[id] > 0) return it->second;
        Json::Value v(std::move(it->second));
        oldCameras->erase(it);
        return v;
    };
    ApplicationSettings::Archive::VideoResolution size = ApplicationSettings::Archive::Resolution1280x720;
    for (const auto& a : settings.archives)
        if (a.second.isDefault) {
            size = a.second.webcamResolution;
            break;
        }
    // The IP cameras first, then the webcams; built last to first, so that
    // the file's writer, which goes first to last, finds the objects merged
    // last still in the processor's cache (a large list does not fit).
    const size_t ipCount = settings.ipCameras.size();
    const size_t count = ipCount + settings.webCameras.size();
    Json::Value list;
    if (count > 0) list.resize(static_cast<Json::ArrayIndex>(count));
    for (size_t i = count; i-- > ipCount;) {
        const ApplicationSettings::WebCamera& w = settings.webCameras[i - ipCount];
        list[static_cast<Json::ArrayIndex>(i)] = BuildCameraObject(ConvertWebCameraToIpCamera(w, size, true), baseOf(w.id));
    }
    for (size_t i = ipCount; i-- > 0;) {
        const IpCamera& camera = settings.ipCameras[i];
        list[static_cast<Json::ArrayIndex>(i)] = BuildCameraObject(camera, baseOf(camera.id));
    }
    if (!root->isObject()) *root = Json::Value(Json::objectValue);
    (*root)["cameras"].swap(list);
}

}  // namespace orv_settings
