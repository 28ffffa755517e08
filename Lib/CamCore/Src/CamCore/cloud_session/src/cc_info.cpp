#include "cloud_session/cc_info.h"

#include <cstdio>

#include <CamCore/settings.h>
#include <cc_archive/archive_manager.h>
#include <cc_streams/media_stream.h>
#include <cc_streams/media_stream_manager.h>
#include <json/reader.h>
#include <json/writer.h>
#include <mediacodec/codec_types.h>
#include <mediacodec/media_codec.h>
#include <utils/json_utils.h>
#include <utils/sys_info.h>
#include <utils/url.h>

#include "cs_log.h"

namespace {

// The server's URLs leave without their user-info.
std::string WithoutUserInfo(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return utils::PrepareUrlForLogging(url);
    const size_t hostStart = scheme + 3;
    const size_t end = url.find_first_of("/?#", hostStart);
    const size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
    if (at == std::string::npos || at < hostStart) return url;
    return url.substr(0, hostStart) + url.substr(at + 1);
}

Json::Value ParseText(const std::string& text, bool* ok) {
    Json::Value v;
    Json::CharReaderBuilder b;
    b["collectComments"] = true;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    *ok = r->parse(text.data(), text.data() + text.size(), &v, &errors);
    return v;
}

void FillMultistreamsInfo(Json::Value& d, cc_stream::MediaStreamManager& streams, const utils::StreamId& id,
                          StreamQuality quality, const std::string& key) {
    cc_stream::MediaStream* s = streams.GetVideoStream(id, quality);
    d["streams"][key] = s != nullptr;
    d["sources"][key] = s ? Json::Value(WithoutUserInfo(s->GetStreamURL())) : Json::Value();
    d["preview"][key] = streams.GetPreviewVideoStream(id, quality) != nullptr;
}

}  // namespace

Json::Value CCamCoreInfo::GetCamCoreInfo(bool cached) {
    if (!cached) return MakeCCInfo();
    std::call_once(cachedOnce_, [this] { cached_ = MakeCCInfo(); });
    return cached_;
}

Json::Value CCamCoreInfo::MakeCCInfo() {
    Json::Value d(Json::objectValue);
    if (!env_.settings) return d;
    const CamCore::Settings& s = *env_.settings;
    if (!s.language.empty()) d["gui"]["language"] = s.language;
    d["timezone"] = s.timezone;
    d["build_type"] = s.buildType;
    d["install_type"] = s.installType;
    if (!s.whitelabelType.empty()) d["whitelabel_type"] = s.whitelabelType;
    if (!s.vendor.empty()) d["vendor"] = s.vendor;
    if (!s.deviceModel.empty()) d["device_model"] = s.deviceModel;
    if (!s.deviceSerialNumber.empty()) {
        d["device_serial_number"] = s.deviceSerialNumber;
        if (!s.deviceSerialNumberFormat.empty()) d["device_serial_number_format"] = s.deviceSerialNumberFormat;
    }
    char version[64];
    std::snprintf(version, sizeof(version), "%d.%d.%d.%d", s.appVersion[0], s.appVersion[1], s.appVersion[2],
                  s.appVersion[3]);
    d["app_version"] = version;
    d["proto_version"] = "0.0.0.10";
    d["lib_version"] = "0.0.0.0";
    if (!s.firmwareVersion.empty()) d["firmware_version"] = s.firmwareVersion;
    d["analytics_info"] = env_.analyticsInfo ? env_.analyticsInfo(utils::StreamId()) : Json::Value();

    Json::Value& f = d["functions"] = Json::Value(Json::arrayValue);
    for (const char* name : {"json_plugins", "async_json_plugins", "zoom", "speed_play", "speed_play_orig_ts", "arc_time"})
        f.append(name);
    std::shared_ptr<cc_archive::ArchiveManager> archives = cc_archive::GetMainArchiveManager();
    if (archives && archives->GetArchiveCount() > 0) {
        f.append("archive_record");
        f.append("arc_export");
        if (!s.archives.empty() && s.archives[0].maxEventLogSize > 0) f.append("arc_search");
    }
    f.append("motion_detection");
    f.append("ptz");
    if (s.useLocalView) {
        f.append("local_access");
        f.append("websocket");
    }
    for (const char* name : {"old_plugins", "sound", "streaming.flv.audio_only", "ipcams", "http_proxy",
                             "device.details", "device.details.poll", "device.discovery", "file_proxy", "device.fs.ls",
                             "device.fs.stat", "device.fs.space_info", "device.fs.mv", "device.fs.rm",
                             "device.fs.mkdir"})
        f.append(name);

    Json::Value& video = d["transcoding"]["video_codecs"] = Json::Value(Json::arrayValue);
    for (int id : MediaCodec_GetSupportedVideoEncoders()) video.append(Codecs::Video::ToString(id));
    Json::Value& audio = d["transcoding"]["audio_codecs"] = Json::Value(Json::arrayValue);
    for (int id : MediaCodec_GetSupportedAudioEncoders()) audio.append(Codecs::Audio::ToString(id));
    d["performance"]["fpsH264"] = Json::Int64(env_.encodeFpsPerPixel ? env_.encodeFpsPerPixel(false) : 0);
    d["performance"]["fpsFLV"] = Json::Int64(env_.encodeFpsPerPixel ? env_.encodeFpsPerPixel(true) : 0);
    d["networks"] = Json::Value();

    CS_LOG(Debug) << "Packing local view settings";
    d["local_view"]["port"] = s.streamerPort;
    // Whether requests need the token, however it was set (a password hash, or
    // a password whose MD5 it is); the token itself never leaves.
    d["local_view"]["password_set"] = !s.localViewToken.empty();
    if (s.localViewLiveLimit != 0) d["local_view"]["live_limit"] = s.localViewLiveLimit;

    CS_LOG(Debug) << "Packing plugins";
    d["plugins"] = Json::Value();
    if (env_.pluginNames)
        for (const std::string& name : env_.pluginNames()) d["plugins"][name] = "0.0.0.0";

    if (!s.dvrs.empty()) {
        Json::Value& dvrs = d["dvrs"] = Json::Value(Json::arrayValue);
        for (const CamCore::DvrSettings& dvr : s.dvrs) {
            Json::Value o(Json::objectValue);
            o["name"] = dvr.name;
            o["id"] = dvr.id.AsInt();
            o["instance_id"] = dvr.instanceId;
            for (const auto& ch : dvr.channels) o["channels"].append(ch.first.AsInt());
            dvrs.append(o);
        }
    }
    PackCustomInfo(d, "cc_info", Json::Value());
    const utils::os::SysInfo info = utils::os::GetSystemInfo();
    d["system_info"]["os"] = info.name;
    d["system_info"]["os_arch"] = info.arch;
    d["system_info"]["build_arch"] = utils::os::BuildArchitecture();
    d["system_info"]["kernel"] = info.kernelName + " " + info.kernelRelease;
    return d;
}

void CCamCoreInfo::PackCustomInfo(Json::Value& document, const std::string& name, const Json::Value& args) {
    CS_LOG(Debug) << "Packing custom info: " << name;
    std::string output;
    bool found = false;
    if (!env_.runPlugin) {
        CS_LOG(Debug) << "Custom info plugin not found";
        return;
    }
    CS_LOG(Debug) << "Executing plugin " << name << "...";
    const bool ok = env_.runPlugin(name, "GET", args, &output, &found);
    if (!found) {
        CS_LOG(Debug) << "Custom info plugin not found";
        return;
    }
    if (!ok) {
        CS_LOG(Error) << "Custom info plugin finished with error";
        return;
    }
    CS_LOG(Debug) << "Executing plugin " << name << "... DONE";
    CS_LOG(Debug) << "Parsing result " << name << "...";
    bool parsed = false;
    const Json::Value v = ParseText(output, &parsed);
    if (!parsed) {
        CS_LOG(Error) << "Custom info plugin return invalid JSON: " << output;
        return;
    }
    CS_LOG(Debug) << "Parsing result " << name << "... DONE";
    utils::MergeJson(document, v);
    CS_LOG(Debug) << "Packing result " << name << "... DONE";
}

void CCamCoreInfo::UpdateDynamicStreamsInfo(const utils::StreamId& id, Json::Value& d) {
    cc_stream::MediaStream* s = env_.streams ? env_.streams->GetVideoStream(id, STREAM_QUALITY_HIGH) : nullptr;
    if (!s) {
        CS_LOG(Debug) << "UpdateDynamicStreamInfoImpl: failed to get quality 'high': " << id.AsInt();
        return;
    }
    d["name"] = s->GetStreamHumanName();
    std::string instance;
    if (env_.settings) {
        auto it = env_.settings->channels.find(id);
        if (it != env_.settings->channels.end()) instance = it->second.instanceId;
    }
    d["instance_id"] = instance;
    const cc_stream::StreamHealth health = s->GetHealth();
    d["online"] = health.online;
    d["status"] = health.online ? 1 : 0;
    d["state"] = health.status;
    d["cause"] = health.cause;
    d["is_turned_off"] = s->IsStreamTurnedOff();
    d["is_forced_as_active"] = s->IsForcedAsActive();
    const cc_stream::VideoParams v = s->GetVideoParams();
    const cc_stream::AudioParams a = s->GetAudioParams();
    d["width"] = v.width;
    d["height"] = v.height;
    d["vcodec"] = Codecs::Video::ToString(v.codec);
    d["acodec"] = Codecs::Audio::ToString(a.codec);
    d["afreq"] = a.sampleRate;
    d["achannels"] = a.channels;
    const int state = env_.recordState ? env_.recordState(id) : -1;
    if (state < 0) {
        d["record"] = Json::Value();
    } else {
        std::shared_ptr<cc_archive::ArchiveManager> archives = cc_archive::GetMainArchiveManager();
        Json::Value r(Json::objectValue);
        r["type"] = env_.scheduleExists && env_.scheduleExists(id)  ? "scheduled"
                    : archives && archives->IsExternalArchiveUsed(id) ? "edge_storage"
                    : state == 1                                    ? "detection"
                    : state == 2                                    ? "continuous"
                                                                    : "disabled";
        r["detection"] = state == 1;
        r["manual"] = state == 2;
        d["record"] = r;
    }
}

void CCamCoreInfo::UpdateDynamicStreamsInfo(Json::Value& document) {
    if (!env_.streams) return;
    for (int i = 0, n = env_.streams->GetStreamCount(); i < n; ++i) {
        const utils::StreamId id = env_.streams->GetStreamIndex(i);
        UpdateDynamicStreamsInfo(id, document[std::to_string(id.AsInt())]);
    }
}

Json::Value CCamCoreInfo::PackOneStreamInfo(const utils::StreamId& id, Json::Value* logCopy) {
    Json::Value d(Json::objectValue);
    d["id"] = id.AsInt();
    UpdateDynamicStreamsInfo(id, d);
    d["features"] = Json::Value();
    if (boost::optional<std::string> ptz = env_.ptzInfo ? env_.ptzInfo(id) : boost::none) {
        // A description that does not parse leaves null.
        Json::Value parsed;
        if (!Json::Reader().parse(*ptz, parsed, true)) parsed = Json::Value();
        d["features"]["ptz"] = parsed;
    }
    d["features"]["analytics_info"] = env_.analyticsInfo ? env_.analyticsInfo(id) : Json::Value();
    CS_LOG(Debug) << "ORV Features: " << Json::FastWriter().write(d["features"]);
    d["streams"] = Json::Value();
    d["preview"] = Json::Value();
    d["sources"] = Json::Value();
    if (env_.streams) {
        FillMultistreamsInfo(d, *env_.streams, id, STREAM_QUALITY_HIGH, "2");
        FillMultistreamsInfo(d, *env_.streams, id, STREAM_QUALITY_MEDIUM, "1");
        FillMultistreamsInfo(d, *env_.streams, id, STREAM_QUALITY_LOW, "0");
    }
    Json::Value args(Json::objectValue);
    args["camera"] = std::to_string(id.AsInt());
    PackCustomInfo(d, "stream_info", args);
    if (logCopy) *logCopy = d;
    return d;
}

Json::Value CCamCoreInfo::GetStreamsInfo(Json::Value* logCopy) {
    Json::Value d(Json::objectValue);
    if (logCopy) *logCopy = Json::Value(Json::objectValue);
    if (!env_.streams) return d;
    for (int i = 0, n = env_.streams->GetStreamCount(); i < n; ++i) {
        const utils::StreamId id = env_.streams->GetStreamIndex(i);
        const std::string key = std::to_string(id.AsInt());
        d[key] = PackOneStreamInfo(id, logCopy ? &(*logCopy)[key] : nullptr);
    }
    return d;
}

Json::Value CCamCoreInfo::GetStreamInfoChanged(const utils::StreamId& id, Json::Value* logCopy) {
    return PackOneStreamInfo(id, logCopy);
}

Json::Value CCamCoreInfo::GetStreamInfoChanged(const utils::StreamId& id) {
    if (env_.streams && !env_.streams->CheckStreamIndex(id)) return Json::Value();
    return GetStreamInfoChanged(id, nullptr);
}

bool CCamCoreInfo::SendJson(const char* command, const char* kind, const Json::Value& document,
                            CProxyDataPacket* packet, const Json::Value& logCopy) {
    Json::Value env(Json::objectValue);
    env["cmd"] = command;
    env["type"] = kind;
    env["args"] = logCopy.isNull() ? document : logCopy;
    CS_LOG(Debug) << Json::FastWriter().write(env);
    env["args"] = document;
    const std::string text = Json::FastWriter().write(env);
    packet->SetCommand(1001);
    packet->m_dwDataLen = 0;
    return packet->Append(text.c_str(), uint32_t(text.size() + 1));
}

bool CCamCoreInfo::PackCamCoreInfo(CProxyDataPacket* packet, bool cached) {
    CS_LOG(Debug) << "Sending JSON CC_INFO";
    return SendJson("cc_info", "reply", GetCamCoreInfo(cached), packet, Json::Value());
}

bool CCamCoreInfo::PackStreamsInfo(CProxyDataPacket* packet) {
    Json::Value logCopy;
    const Json::Value d = GetStreamsInfo(&logCopy);
    return SendJson("streams_info", "reply", d, packet, logCopy);
}

bool CCamCoreInfo::PackStreamInfoChanged(const utils::StreamId& id, CProxyDataPacket* packet) {
    Json::Value logCopy;
    const Json::Value d = GetStreamInfoChanged(id, &logCopy);
    return SendJson("stream_info_changed", "event", d, packet, logCopy);
}
