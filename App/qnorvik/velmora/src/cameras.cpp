// The "cameras" and "dvrs" sections.
#include <stdexcept>

#include "CamCore/main_app.h"
#include "cc_cdi/motion_zones.h"
#include "json_reader.h"
#include "utils/json_utils.h"
#include "utils/string_utils.h"
#include "utils/url.h"
#include "velmora/config_loader.h"
#include "velmora/log.h"

namespace velmora {

using detail::Refuse;
using detail::Section;

namespace {

std::vector<std::pair<utils::EntityId, std::string>> ReadDvrStreamsId(const Json::Value& list) {
    std::vector<std::pair<utils::EntityId, std::string>> out;
    if (!list.isArray()) return out;
    for (const Json::Value& e : list) {
        if (!e.isArray() || e.size() != 2) continue;
        const utils::EntityId id(e[0]);
        if (!id.IsValid()) continue;
        const Json::Value& stream = e[1];
        out.emplace_back(id, stream.isIntegral() || stream.isString() ? stream.asString() : std::string());
    }
    return out;
}

}  // namespace

uint32_t RtspTransportFromWord(const std::string& word) {
    const std::string w = utils::ToLower(word);
    return w == "tcp" ? 2 : w == "udp" ? 1 : 0;
}

uint32_t StreamQualityFromWord(const std::string& word) {
    std::vector<std::string> parts;
    utils::SplitString(utils::ToLower(word), "+", true, &parts);
    uint32_t q = 0;
    for (const std::string& p : parts) q |= p == "high" ? 1 : p == "medium" ? 2 : p == "low" ? 4 : 0;
    return q;
}

Settings::Camera::SubStreamSettings ExtractSubStreamSettings(const Json::Value& stream) {
    Settings::Camera::SubStreamSettings out;
    if (stream.isNull()) return out;
    if (!stream.isObject()) Refuse("cameras", "stream", "expected an object");
    Section s(stream, config_keys::CameraStream());
    if (!s.Read("bufferLimitSec", &out.bufferLimitSec)) s.Read("videoBufferLenSec", &out.bufferLimitSec);
    if (!s.Read("bufferLimitKiB", &out.bufferLimitKiB)) {
        uint32_t bitrate = 0, seconds = 0;
        s.Read("videoBitrateKbps", &bitrate);
        s.Read("videoBufferLenSec", &seconds);
        // 64-bit product: a large bitrate times a long buffer must not wrap.
        const uint64_t kib = static_cast<uint64_t>(bitrate) * seconds / 8;
        if (kib != 0) out.bufferLimitKiB = static_cast<uint32_t>(std::min<uint64_t>(kib, UINT32_MAX));
    }
    s.Read("videoMaxFrameSize", &out.videoMaxFrameSize);
    s.Read("audioMaxFrameSize", &out.audioMaxFrameSize);
    return out;
}

void ExtractOsdSettings(const Json::Value& osd, Json::Value& out) {
    if (osd.isNull()) return;
    Json::Value model;
    CMainApp* app = CamCore::MainApp();
    bool parsed = false;
    try {
        parsed = app && app->ParseOsdModelSettings(osd, model);
    } catch (const std::exception& e) {  // the parser's message, or a JSON type error
        Refuse("cameras", "osd", e.what());
    }
    if (parsed) out = model;
}

void ExtractSniffersSettings(const Json::Value& sniffers, Settings::Camera* camera) {
    if (sniffers.isNull()) return;
    if (!sniffers.isObject()) Refuse("cameras", "sniffers", "expected an object");
    const Section s(sniffers, config_keys::Sniffers());
    camera->sniffers[1] = s.Get("high");
    camera->sniffers[2] = s.Get("medium");
    camera->sniffers[4] = s.Get("low");
}

void SetupUserAndPassword(Settings::Camera* c) {
    if (c->user.empty()) return;
    for (std::string* url : {&c->low.url, &c->medium.url, &c->high.url, &c->preview.url, &c->ptzUrl, &c->audioUrl,
                             &c->cdiUrl, &c->p2tUrl, &c->eventUrl})
        *url = utils::SetUrlUserInfoIfNotExist(*url, c->user, c->password);
}

void ExtractCameraSettings(const Json::Value& camera, Settings::Camera* out) {
    if (!camera.isObject()) Refuse("cameras", "", "every camera must be an object");
    Section s(camera, config_keys::Camera());
    Settings::Camera c;
    c.high = ExtractSubStreamSettings(s.Get("streamHigh"));
    c.medium = ExtractSubStreamSettings(s.Get("streamMedium"));
    c.low = ExtractSubStreamSettings(s.Get("streamLow"));
    c.preview = ExtractSubStreamSettings(s.Get("streamPreview"));
    s.Read("urlHigh", "url", &c.high.url);
    s.Read("urlMedium", &c.medium.url);
    s.Read("urlLow", &c.low.url);
    s.Read("urlPreview", &c.preview.url);
    s.Read("useCamera", &c.useCamera);
    s.Read("name", &c.name);
    c.id = utils::EntityId(s.Get("id"));
    s.Read("instanceId", &c.instanceId);
    s.Read("useSound", &c.useSound);
    s.Read("audioUrl", &c.audioUrl);
    s.Read("useMotionDetector", &c.useMotionDetector);
    s.Read("mdType", &c.mdType);
    s.Read("mdSensitivity", &c.mdSensitivity);
    if (!s.Get("mdExcludedZoneList").isNull()) {
        // Zones are in 1/10000 of the frame: a list with anything else is
        // refused whole rather than read in part.
        std::vector<device_db::motion_detector::Rectangle> zones;
        c.mdExcludedZoneList.clear();
        if (!device_db::motion_detector::RectangleListFromJson(s.Get("mdExcludedZoneList"), &zones))
            VELMI_LOG(Error) << "camera " << c.id.AsInt()
                             << ": \"mdExcludedZoneList\" is refused: it must be a list of [left, top, right, "
                                "bottom] with whole numbers from 0 to 10000";
        for (const auto& z : zones)
            c.mdExcludedZoneList.push_back({int32_t(z.left), int32_t(z.top), int32_t(z.right), int32_t(z.bottom)});
    }
    s.Read("useCameraMotionDetector", &c.useCameraMotionDetector);
    std::string word;
    if (s.Read("rtspTransport", &word)) c.rtspTransport = RtspTransportFromWord(word);
    bool disablePing = false;
    if (s.Read("disableConnectionPing", &disablePing)) c.connectionPing = !disablePing;
    s.Read("customDevInfoType", &c.customDevInfoType);
    s.Read("ptzUrl", &c.ptzUrl);
    s.Read("usePtz", &c.usePtz);
    if (s.Read("recordType", &c.recordType)) c.recordType = utils::ToLower(c.recordType);
    if (s.Read("recordState", &c.recordState)) c.recordState = utils::ToLower(c.recordState);
    s.Read("useSoundDetector", &c.useSoundDetector);
    s.Read("soundDetectorThreshold", "soundDetectorTreshold", &c.soundDetectorThreshold);
    s.Read("user", &c.user);
    s.Read("password", &c.password);
    c.archiveId = utils::EntityId(s.Get("archiveId"));
    if (s.Read("recordQuality", &word)) c.recordQuality = StreamQualityFromWord(word);
    s.Read("usePreview", &c.usePreview);
    // Addresses typed into the file (a password with "€", a file name with
    // blanks) are read as the URLs they mean.
    for (std::string* url : {&c.high.url, &c.medium.url, &c.low.url, &c.preview.url, &c.audioUrl, &c.ptzUrl})
        *url = utils::EscapeTypedUrl(*url);
    ExtractOsdSettings(s.Get("osd"), c.osd);
    s.Read("hwdec", &c.hwdec);
    s.Read("hwenc", &c.hwenc);
    s.Read("cdiUrl", &c.cdiUrl);
    s.Read("p2tUrl", &c.p2tUrl);
    s.Read("eventUrl", &c.eventUrl);
    s.Read("firmwareUrl", &c.firmwareUrl);
    const Json::Value& gui = s.Get("gui");
    if (gui.isObject() && gui["desktop"].isObject()) {
        Section desktop(gui["desktop"], config_keys::CameraGuiDesktop());
        desktop.Read("manufacturer", &c.manufacturer);
        desktop.Read("model", &c.model);
    }
    s.Read("forceStreamAsActive", &c.forceStreamAsActive);
    s.Read("enableTimestampCtl", &c.enableTimestampCtl);
    s.Read("disableTimeShift", &c.disableTimeShift);
    c.onvif = s.Get("onvif");
    c.analytics = s.Get("analytics");
    ExtractSniffersSettings(s.Get("sniffers"), &c);
    if (c.mdSensitivity > 100) c.mdSensitivity = 100;
    if (c.ptzUrl.empty()) c.usePtz = false;
    if (c.soundDetectorThreshold > 100) c.soundDetectorThreshold = 100;
    SetupUserAndPassword(&c);
    *out = c;
}

void ExtractCameraListSettings(const Json::Value& cameras, std::list<Settings::Camera>* out) {
    if (cameras.isNull()) return;
    if (!cameras.isArray()) Refuse("cameras", "", "expected an array");
    for (const Json::Value& camera : cameras) {
        Settings::Camera c;
        ExtractCameraSettings(camera, &c);
        out->push_back(c);
    }
}

void ExtractDvrSettings(const Json::Value& dvr, Settings::Dvr* out) {
    if (!dvr.isObject()) Refuse("dvrs", "", "every DVR must be an object");
    Section s(dvr, config_keys::Dvr());
    Settings::Dvr d;
    d.id = utils::EntityId(s.Get("id"));
    s.Read("useDvr", &d.useDvr);
    s.Read("name", &d.name);
    s.Read("instanceId", &d.instanceId);
    d.streams = ReadDvrStreamsId(s.Get("streams"));
    d.disabledStreams = ReadDvrStreamsId(s.Get("disabledStreams"));
    *out = d;
}

void ExtractDvrListSettings(const Json::Value& dvrs, std::list<Settings::Dvr>* out) {
    if (dvrs.isNull()) return;
    if (!dvrs.isArray()) Refuse("dvrs", "", "expected an array");
    for (const Json::Value& dvr : dvrs) {
        Settings::Dvr d;
        ExtractDvrSettings(dvr, &d);
        out->push_back(d);
    }
}

void MergeJsonCamerasWithDvrs(Json::Value& cameras, const Json::Value& dvrs) {
    if (!dvrs.isArray() || dvrs.empty()) return;
    for (const Json::Value& dvr : dvrs) {
        if (!dvr.isObject() || dvr["channelsSettings"].isNull()) continue;
        for (const auto& stream : ReadDvrStreamsId(dvr["streams"]))
            utils::FindAndMergeJson<int>("id", stream.first.AsInt(), cameras, dvr["channelsSettings"]);
    }
}

}  // namespace velmora
