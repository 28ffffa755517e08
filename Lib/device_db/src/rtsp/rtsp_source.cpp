#include "device_db/rtsp/rtsp_source.h"

#include <atomic>
#include <stdexcept>

#include <mediacodec/codec_types.h>
#include <utils/url.h>

#include "device_db/logger.h"

#define RTSP_LOG(sev, op) DEVDB_LOG(sev, "rtsp") << op << ": " << logTag_

namespace device_db {
namespace rtsp {

namespace {

std::atomic<Source::OpenFunction> openFunction{&RtspFeed_Open};

const size_t kMaxAudioConfig = 16384;

}  // namespace

boost::shared_ptr<media::Source> Protocol::GetMediaSource(const media::SourceSettings& settings) {
    return boost::shared_ptr<media::Source>(new Source(settings));
}

void Source::SetOpenFunctionForTests(OpenFunction open) { openFunction = open ? open : &RtspFeed_Open; }

Source::Source(const media::SourceSettings& settings) : settings_(settings), logTag_(settings.log_tag) {
    if (!settings_.video_max_frame_size) settings_.video_max_frame_size = 1572864;
    if (!settings_.audio_max_frame_size) settings_.audio_max_frame_size = 131072;
    transport_ = settings_.transport == 0 ? 2 : settings_.transport;
}

Source::~Source() {
    ReleaseClient();
    handlerRef_.reset();
    handler_ = nullptr;
}

void Source::ReleaseClient() {
    CRtspFeedControlBase* client = client_;
    client_ = nullptr;
    if (client) client->Release();
}

void Source::Start(const boost::shared_ptr<media::Handler>& handler) {
    if (inUse_) throw std::runtime_error("already in use");
    if (!handler) throw std::runtime_error("null handler");
    if (settings_.transport == 0) {
        // A session that brought no video may be blocked on its transport: try the other one.
        if (!videoSeen_) transport_ = transport_ == 1 ? 2 : 1;
        videoSeen_ = false;
        RTSP_LOG(Trace, "Start") << ": transport = auto, current = " << transport_;
    }
    handlerRef_ = handler;
    handler_ = handler.get();

    CRTSPParameters params;
    params.url = settings_.url;
    params.callback = this;
    params.video_buffer_size = settings_.video_max_frame_size;
    params.audio_buffer_size = settings_.audio_max_frame_size;
    params.interleave_tcp = transport_ != 1;
    params.reserved = 0;
    params.scale = -1.0;
    params.play_rate = 1.0;
    params.keep_alive = settings_.keep_alive;
    CRtspFeedControlBase* client = openFunction.load()(params);
    if (!client) {
        handler_ = nullptr;
        handlerRef_.reset();
        RTSP_LOG(Error, "Start") << ": failed to open " << utils::PrepareUrlForLogging(settings_.url);
        throw std::runtime_error("failed to create rtspfeed");
    }
    client_ = client;
    inUse_ = true;
    RTSP_LOG(Trace, "Start") << ": ip camera stream started";
}

void Source::Stop() {
    inUse_ = false;
    ReleaseClient();
    handlerRef_.reset();
    handler_ = nullptr;
    RTSP_LOG(Trace, "Stop") << ": ip camera stream stopped";
}

void Source::RTSPOnStopWithResult(int result) {
    if (result == 0 || result == 200) return;
    media::SourceError error;
    error.code = result < 0 ? media::SourceError::Connection
                 : result == 401 ? media::SourceError::Credentials
                                 : media::SourceError::Other;
    RTSP_LOG(Warning, "RTSPOnStopWithResult") << ": " << utils::PrepareUrlForLogging(settings_.url)
                                              << " ended with result " << result;
    if (handler_) handler_->NotifyError(error);
}

void Source::RTSPOnVideoStreamType(int codec, unsigned width, unsigned height) {
    RTSP_LOG(Debug, "RTSPOnVideoStreamType") << ": video codec = " << Codecs::Video::ToString(codec)
                                             << ", width = " << width << ", height = " << height;
    media::StreamParams params;
    params.video.emplace(codec, int32_t(width), int32_t(height));
    if (handler_) handler_->SetStreamParams(params);
}

void Source::RTSPOnAudioStreamType(int codec, unsigned sample_rate, unsigned channels, unsigned char* config,
                                   unsigned config_size) {
    RTSP_LOG(Debug, "RTSPOnAudioStreamType") << ": audio codec = " << Codecs::Audio::ToString(codec)
                                             << ", frequency = " << sample_rate << ", channels = " << channels;
    if (!settings_.audio_enabled) return;
    media::StreamParams params;
    params.audio.emplace();
    params.audio->codec = codec;
    params.audio->sampleRate = sample_rate;
    params.audio->channels = channels;
    params.audio->sampleFormat = 0;
    if (config && config_size) {
        size_t n = config_size;
        if (n > kMaxAudioConfig) {
            RTSP_LOG(Error, "RTSPOnAudioStreamType") << ": config data overflow, len = " << config_size;
            n = kMaxAudioConfig;
        }
        params.audio->config.assign(config, config + n);
    }
    if (handler_) handler_->SetStreamParams(params);
}

void Source::RTSPOnNewVideoFrame(unsigned char* data, unsigned size, int key, long long time_ms) {
    videoSeen_ = true;
    const media::Packet packet(media::Packet::Video, data, size, time_ms, key != 0);
    if (handler_) handler_->WriteMedia(packet);
}

void Source::RTSPOnNewAudioFrame(unsigned char* data, unsigned size, long long time_ms) {
    if (!settings_.audio_enabled) return;
    const media::Packet packet(media::Packet::Audio, data, size, time_ms, 0);
    if (handler_) handler_->WriteMedia(packet);
}

void Source::RTSPOnMotion(unsigned char*, unsigned, unsigned, long long) {}

}  // namespace rtsp
}  // namespace device_db
