#include "device_db/microdigital.h"

#include <stdexcept>

#include "device_db/logger.h"
#include "device_db/stream_drivers.h"
#include "utils/http_request.h"
#include "utils/http_request_helpers.h"
#include "utils/string_pair_list.h"
#include "utils/time.h"
#include "utils/url.h"

namespace microdigital {

const char REQUEST_CAMERA_STATE_URI[] = "/asp-get/fwcamget.asp?FwModId=0&PortId=0&FwCgiVer=0x0001";
const char SET_CAMERA_STATE_URI[] = "/cgi-bin/admin/fwcamset.cgi?FwModId=0&PortId=0&FwCgiVer=0x0001";
const char ENABLE_DETECTOR[] = "&MdEnable=1";
const char SET_DETECTOR_MASK_AND_SENS[] =
    "&MdSens=-30&MdMask=255:255:255:255:255:255:255:255:255:255:255:255:255:255:255:255:255:255";

namespace {

const char kMdLogTag[] = "microdigital_md";
const char kMicrodigitalTag[] = "microdigital";
const char kStreamPath[] =
    "/cgi-bin/fwstream.cgi?AppKey=0x00000000&PauseTime=0&FwCgiVer=0x0001&ServerId=0&BoundaryType=1&PortId=";
const char kMdEnableOn[] = "1";
const char kDefaultMdSens[] = "0";
const char kDefaultMdMask[] = "0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0";
constexpr unsigned long kMinPartSize = 61;
constexpr int64_t kStatisticPeriodMs = 60000;
constexpr int kCameraRequestTimeoutMs = 5000;

uint32_t JesBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

std::string StatusText(int status, const utils::HttpResponse& response) {
    return status > 0 ? "; HTTP Status Code: " + std::to_string(status) + " (" + response.StatusPhrase() + ")"
                      : std::string();
}

// Makes sure the camera's own motion detector is on; a sensitivity or mask
// that the user set stays.
void StartMotionDetector(const std::string& url) {
    utils::Url parsed;
    const std::string shown = utils::PrepareUrlForLogging(url);
    if (!parsed.Parse(url, true)) {
        DEVDB_LOG_ERROR(kMdLogTag) << "StartMotionDetector: Failed to parse URL: " << shown;
        return;
    }
    const std::string base = utils::BuildUrl("http", parsed.UserInfo(), parsed.Host(), parsed.Port(), "", "", "");
    // BuildUrl ends the address with "/"; the CGI paths bring their own.
    const std::string root = base.back() == '/' ? base.substr(0, base.size() - 1) : base;
    std::string body;
    utils::HttpResponse response;
    int status = utils::HttpGet(root + REQUEST_CAMERA_STATE_URI, &body, &response, kCameraRequestTimeoutMs, true);
    utils::StringPairList state;
    if (status != 200 || !utils::ParseFromString(body, &state)) {
        DEVDB_LOG_ERROR(kMdLogTag) << "StartMotionDetector: Requset Microdigital camera detector settings failed. URL: "
                                   << shown << (status != 200 ? StatusText(status, response) : std::string());
        return;
    }
    std::string enable, sens, mask;
    state.Value("MDENABLE", &enable);
    state.Value("MDSENS", &sens);
    state.Value("MDMASK", &mask);
    if (enable == kMdEnableOn) return;
    std::string set = std::string(SET_CAMERA_STATE_URI) + ENABLE_DETECTOR;
    if (sens == kDefaultMdSens && mask == kDefaultMdMask) set += SET_DETECTOR_MASK_AND_SENS;
    status = utils::HttpGet(root + set, nullptr, &response, kCameraRequestTimeoutMs, true);
    if (status != 200)
        DEVDB_LOG_ERROR(kMdLogTag) << "StartMotionDetector: Set Microdigital camera detector settings failed. URL: "
                                   << shown << StatusText(status, response);
}

}  // namespace

// ---- MotionDetectorCtl

void MotionDetectorCtl::OnStarted() { StartMotionDetector(url_); }

// ---- MediaSource

MediaSource::MediaSource(const device_db::media::SourceSettings& settings)
    : http_multipart::MediaSource(settings),
      motion_(new MotionDetectorCtl(settings.url)),
      periodStart_(utils::GetMonotonicTimeInMs()) {
    const utils::Url url(settings.url, true);
    utils::StringPairList query;
    url.DissectQuery(&query);
    std::string stream;
    query.Value("stream", &stream);
    if (stream.empty()) stream = "0";
    utils::ValueOf<bool>(query, "di2md", &di2md_);
    if (di2md_)
        DEVDB_LOG_INFO(kMicrodigitalTag) << "MediaSource: Microdigital camera: activate motion detector from digital input!";
    std::string address = "http://";
    if (!url.UserInfo().empty()) address += url.UserInfo() + "@";
    address += url.IsIPv6() ? "[" + url.Host() + "]" : url.Host();
    if (!url.Port().empty()) address += ":" + url.Port();
    // The channel number goes into the request as it is: keep it to digits.
    for (char c : stream)
        if (c < '0' || c > '9') throw std::runtime_error("microdigital: stream must be a channel number: " + stream);
    GetSettingsMut().url = address + kStreamPath + stream;
}

void MediaSource::Start(const boost::shared_ptr<device_db::media::Handler>& handler) {
    if (IsRunning()) throw std::runtime_error("microdigital: already running");
    firstVideo_ = firstAudio_ = true;
    http_multipart::MediaSource::Start(handler);
}

bool MediaSource::ProcessFrame(device_db::media::Handler* handler, const void* data, unsigned long size) {
    const uint8_t* d = static_cast<const uint8_t*>(data);
    const unsigned long payloadAt = size >= kMinPartSize ? 4ul + d[5] : 0;
    if (size < kMinPartSize || d[2] != 0xFF || d[3] != 0xFE || payloadAt > size) {
        DEVDB_LOG_ERROR(kMicrodigitalTag) << "ProcessFrame:  parsing JES header failed: frameSize=" << size
                                          << ", name=" << GetSettings().log_tag;
        return false;
    }
    const bool md = d[43] != 0;
    const bool di = d[40] != 0;
    UpdateStatistic(md, di);
    const int64_t time = int64_t(JesBe32(d + 24)) * 1000 + int64_t(d[39]) * 10;
    const uint8_t* payload = d + payloadAt;
    const unsigned long payloadSize = size - payloadAt;
    if (d[0] == 0x92) return ProcessAudioFrame(handler, payload, payloadSize, time);
    if (d[0] == 0x45) return ProcessVideoFrame(handler, payload, payloadSize, d[1] == 0, md || (di2md_ && di), time);
    return true;
}

void MediaSource::UpdateStatistic(bool md, bool di) {
    ++total_;
    if (md) ++md_;
    if (di) ++di_;
    const int64_t now = utils::GetMonotonicTimeInMs();
    if (now - periodStart_ < kStatisticPeriodMs) return;
    periodStart_ = now;
    DEVDB_LOG_DEBUG(kMicrodigitalTag) << "UpdateStatistic: Microdigital camera statistic: period=" << kStatisticPeriodMs
                                      << " ms, total=" << total_ << ", md=" << md_ << ", di=" << di_;
    total_ = md_ = di_ = 0;
}

bool MediaSource::ProcessVideoFrame(device_db::media::Handler* handler, const uint8_t* data, unsigned long size,
                                    bool key, bool motion, int64_t timeMs) {
    if (firstVideo_) {
        device_db::media::StreamParams params;
        params.video = cc_stream::VideoParams(8, 0, 0);
        handler->SetStreamParams(params);
        firstVideo_ = false;
    }
    handler->WriteMedia(device_db::media::Packet(device_db::media::Packet::Video, data, size, timeMs, key ? 1 : 0));
    if (motion) motion_->Notify(timeMs);
    return true;
}

bool MediaSource::ProcessAudioFrame(device_db::media::Handler* handler, const uint8_t* data, unsigned long size,
                                    int64_t timeMs) {
    if (!GetSettings().audio_enabled) return true;
    if (firstAudio_) {
        device_db::media::StreamParams params;
        cc_stream::AudioParamsExt audio;
        audio.codec = 100;
        audio.sampleRate = 8000;
        audio.channels = 1;
        audio.sampleFormat = 1;
        params.audio = audio;
        handler->SetStreamParams(params);
        firstAudio_ = false;
    }
    handler->WriteMedia(device_db::media::Packet(device_db::media::Packet::Audio, data, size, timeMs, 0));
    return true;
}

boost::shared_ptr<device_db::event::Source> MediaSource::GetEventSource() {
    if (!eventSource_.expired()) {
        DEVDB_LOG_ERROR(kMicrodigitalTag) << "GetEventSource: second access to the inner event source";
        return {};
    }
    boost::shared_ptr<http_base::EventSource> source(new http_base::EventSource(motion_));
    eventSource_ = source;
    return source;
}

// ---- Protocol

Protocol::Protocol() : device_db::MediaOnlyProtocol({"microdigital"}) {}

boost::shared_ptr<device_db::media::Source> Protocol::GetMediaSource(const device_db::media::SourceSettings& settings) {
    return boost::shared_ptr<device_db::media::Source>(new MediaSource(settings));
}

}  // namespace microdigital
