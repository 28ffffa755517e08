// Camera event sources and detectors.
#include "events.h"

#include "CamCore/main_app.h"
#include "utils/mbus/msgbus.h"
#include "utils/string_pair_list.h"
#include "utils/string_utils.h"
#include "utils/url.h"
#include "device_db/scheduler.h"
#include "velmora/log.h"

namespace velmora {

std::string MakeStreamInfoMsgType(const utils::StreamId& stream, int quality, bool preview) {
    const char* q = quality == 1 ? "h" : quality == 2 ? "m" : quality == 4 ? "l" : "_";
    return "orv.stream.info.s#" + std::to_string(stream.AsInt()) + ".q#" + q + (preview ? "p" : "");
}

void CollectEventSourceParams(EventSourceMap& map, const Settings::Camera& c, const DvrChAddrMap& addresses) {
    const utils::StreamId stream = utils::CameraStreamId(c.id);
    auto addr = addresses.find(stream);
    const std::string address = addr == addresses.end() ? std::string() : addr->second.channel;
    std::string type = c.mdType;
    utils::Url high;
    const bool highParsed = high.Parse(c.high.url, true);
    if (type == "@embedded" && highParsed && high.Scheme() == "dahua-bridge") type = "dahua-bridge";
    if (!c.useCameraMotionDetector || type.empty()) type = "default";

    CamCore::EventSourceSettings settings;
    std::string channelKey;
    const bool software = type == "default" || type == "standard";
    if (software) {
        settings.type = type;
        channelKey = std::to_string(stream.AsInt());
        settings.channels[channelKey] = Json::Value();
    } else {
        if (!c.useMotionDetector || type == "@embedded") return;
        const size_t q = type.find('?');
        settings.type = type.substr(0, q);
        const std::string query = q == std::string::npos ? std::string() : type.substr(q + 1);
        if (settings.type.empty()) return;
        utils::StringPairList pairs;
        if (!query.empty() && !utils::ParseQuery(query, &pairs)) return;
        std::string channel = address;
        if (!channel.empty() && settings.type == "dahua") {
            int n = 0;
            if (utils::StringToInt(channel.data(), channel.data() + channel.size(), &n, true, nullptr) && n > 0)
                channel = std::to_string(n - 1);
        }
        std::string port, host;
        bool https = false;
        utils::ValueOf(pairs, "port", &port);
        utils::ValueOf(pairs, "source", &channel);
        utils::ValueOf(pairs, "https", &https);
        utils::ValueOf(pairs, "host", &host);
        if (!c.eventUrl.empty()) {
            settings.url = c.eventUrl;
        } else {
            if (!highParsed) return;
            if (port.empty() && settings.type == "dahua-bridge") port = high.Port();
            // The continuous source takes its options ("period") from the
            // query; the alert-stream detectors their certificate pin and
            // whether Basic may go over plain http.
            std::string options;
            if (settings.type == "continuous") {
                options = query;
            } else {
                utils::StringPairList kept;
                std::string value;
                for (const char* key : {"pinnedSha256", "allowBasic"})
                    if (pairs.Value(key, &value)) kept.AddValue(key, value);
                options = utils::BuildQueryString(kept);
            }
            settings.url = utils::BuildUrl(https ? "https" : "http", high.UserInfo(),
                                           host.empty() ? high.Host() : host, port, "", options, "");
        }
        channelKey = channel;
        settings.channels[channelKey] = c.onvif;
    }

    if (addr == addresses.end() || software) {
        const std::string key = "cam:" + std::to_string(stream.AsInt());
        auto& entry = map[key];
        entry.first = settings;
        entry.first.name = key;
        entry.second.name = key;
        entry.second.streams[stream] = channelKey;
        return;
    }
    const std::string key = "dvr:" + std::to_string(addr->second.dvrId.AsInt()) + ":" + settings.type;
    auto it = map.find(key);
    if (it != map.end()) {
        it->second.first.channels.emplace(channelKey, settings.channels[channelKey]);
        it->second.second.streams[stream] = channelKey;
        return;
    }
    auto& entry = map[key];
    entry.first = settings;
    entry.first.name = key;
    entry.second.name = key;
    entry.second.dvrId = addr->second.dvrId;
    entry.second.streams[stream] = channelKey;
}

bool Application::AddCameraWithEvents(const Settings::Camera& camera) {
    if (!AddCamera(camera)) return false;
    AddCameraEvents(camera);
    return true;
}

void Application::AddCameraEvents(const Settings::Camera& camera) {
    EventSourceMap events;
    CollectEventSourceParams(events, camera, DvrChAddrMap());
    for (const auto& e : events) MainApp().AddEventSource(e.second.first, e.second.second);
}

void Application::StartCameraDetectors(const Settings::Camera& c, bool applyRecordState, int64_t recordSinceMs) {
    const std::string label = CameraLabel(c);
    if (!c.useCamera) {
        VELMI_LOG(Info) << "Camera is disabled: " << label;
        return;
    }
    CMainApp& app = MainApp();
    const utils::StreamId stream = utils::CameraStreamId(c.id);
    // The configured list replaces the camera's zones: a camera changed in
    // place keeps those it had only when the list says so.
    app.MotionZoneDeleteList(stream);
    if (!c.mdExcludedZoneList.empty()) {
        VELMI_LOG(Info) << "Add motion detection excluded zones: " << label << ", zoneCount=" << c.mdExcludedZoneList.size();
        size_t added = 0;
        for (const ZoneRectangle& r : c.mdExcludedZoneList) {
            if (!(r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= 10000 &&
                  r.bottom <= 10000))
                continue;
            const CamCore::ZonePoint a{static_cast<float>(r.left) / 100.0f, static_cast<float>(r.top) / 100.0f};
            const CamCore::ZonePoint b{static_cast<float>(r.right) / 100.0f, static_cast<float>(r.bottom) / 100.0f};
            if (app.MotionZoneAddExcludeRect(stream, a, b)) ++added;
        }
        if (added != c.mdExcludedZoneList.size())
            VELMI_LOG(Info) << "Failed to add motion detection excluded zones: " << label
                            << ", zoneCount=" << c.mdExcludedZoneList.size() << ", actualAddedCount=" << added;
    }
    if (c.mdType == "standard" || c.mdType == "default" || !c.useCameraMotionDetector || c.mdType.empty()) {
        VELMI_LOG(Info) << "Setup motion detector: " << label << ", mdType=`"
                        << (c.useCameraMotionDetector ? c.mdType : std::string("default")) << "', mdSensitivity=`"
                        << c.mdSensitivity << "', recordState=" << c.recordState;
        CamCore::MotionDetectorSettings md;
        md.kind = c.mdType == "standard" ? 1 : 0;
        md.sensitivity = c.mdSensitivity > 100 ? 0 : 100 - static_cast<int32_t>(c.mdSensitivity);
        md.enabled = c.recordState == "on";
        app.SetMotionDetectorSettings(stream, md);
    }
    if (c.useSound && c.useSoundDetector) {
        VELMI_LOG(Info) << "Setup sound detector: " << label << ", threshold=`" << c.soundDetectorThreshold << "'";
        app.SetupSoundDetector(stream, static_cast<int>(c.soundDetectorThreshold));
    }
    if (applyRecordState) {
        if (c.recordType == "motion") {
            VELMI_LOG(Info) << "Enable motion detection: " << label;
            app.SetRecordStateDetection(stream);
        } else if (c.recordType == "continuous") {
            VELMI_LOG(Info) << "Enable continuous recording: " << label;
            app.SetRecordStateContinuous(stream, recordSinceMs);
        } else if (c.recordType == "schedule") {
            VELMI_LOG(Info) << "Enable recording by schedule: " << label;
            app.SchedulerDeleteTaskList(stream);
            device_db::scheduler::AddStreamSchedule(stream, c.id, GetSettings().schedules, &app);
        } else if (c.recordType == "disable") {
            VELMI_LOG(Info) << "Recording is disabled: " << label;
            app.SetRecordStateDisable(stream);
        } else {
            VELMI_LOG(Error) << "Unknown recording type: " << label << ", recordType=`" << c.recordType << "'";
        }
    }
    app.GetMsgBus()->Post(MakeStreamInfoMsgType(stream, 1, false), utils::mbus::MsgParams());
}

}  // namespace velmora
