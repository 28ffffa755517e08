#include "device_db/rtsp/rtsp_source.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <stdexcept>

extern "C" {
#include <libavformat/version.h>
#include <libavutil/error.h>
}

#include <mediacodec/codec_types.h>
#include <utils/string_utils.h>
#include <utils/url.h>

#include "device_db/logger.h"

#define RTSP_LOG(sev, op) DEVDB_LOG(sev, "rtsp") << op << ": " << logTag_

namespace device_db {
namespace rtsp {

namespace {

std::atomic<Source::OpenFunction> openFunction{&RtspFeed_Open};

const size_t kMaxAudioConfig = 16384;

const char* StatusPhrase(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return nullptr;
    }
}

// The session's first request, which the look sends once connected: a
// camera that takes the connection and never answers RTSP gets no session
// (and no thread) waiting for it. None over TLS, which the look does not
// speak; and no credentials, which OPTIONS does not need.
std::string Hello(const std::string& url) {
    utils::Url parsed;
    if (!parsed.Parse(url, true) || parsed.Host().empty()) return std::string();
    if (utils::ToLower(parsed.Scheme()) == "rtsps") return std::string();
    const std::string target =
        utils::BuildUrl("rtsp", "", parsed.Host(), parsed.Port(), parsed.Path(), parsed.Query(), "");
    return "OPTIONS " + target + " RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: " LIBAVFORMAT_IDENT "\r\n\r\n";
}

}  // namespace

boost::shared_ptr<media::Source> Protocol::GetMediaSource(const media::SourceSettings& settings) {
    return boost::shared_ptr<media::Source>(new Source(settings));
}

void Source::SetOpenFunctionForTests(OpenFunction open) { openFunction = open ? open : &RtspFeed_Open; }

std::string Source::DescribeResult(int result) {
    if (result == -1) return "network failure";
    // A live stream has no end of its own: the camera closed the connection.
    if (result == AVERROR(ECONNRESET)) return "connection closed";
    if (result < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {0};
        av_strerror(result, text, sizeof(text));
        std::string words(text);
        if (!words.empty()) words[0] = char(std::tolower(static_cast<unsigned char>(words[0])));
        return words;
    }
    const char* phrase = StatusPhrase(result);
    return phrase ? std::to_string(result) + " " + phrase : "RTSP status " + std::to_string(result);
}

Source::Source(const media::SourceSettings& settings)
    : settings_(settings),
      logTag_(settings.log_tag),
      reopener_(
          settings.url, [this](int) { OpenSession(); },
          [this](const media::Reopener::Failure& f) { return LookFailed(f); }, [this] { ReleaseClient(); }, false,
          Hello(settings.url)) {
    if (!settings_.video_max_frame_size) {
        settings_.video_max_frame_size = kDefaultVideoFrameSize;
        videoCap_ = kDefaultVideoFrameCap;
    }
    videoSize_ = settings_.video_max_frame_size;
    if (!settings_.audio_max_frame_size) settings_.audio_max_frame_size = 131072;
    transport_ = settings_.transport == 0 ? 2 : settings_.transport;
}

Source::~Source() { Halt(); }

void Source::ReleaseClient() {
    CRtspFeedControlBase* client = nullptr;
    {
        std::lock_guard<std::mutex> l(lock_);
        std::swap(client, client_);
    }
    if (client) client->Release();
}

CRtspFeedControlBase* Source::Open() {
    if (settings_.transport == 0) {
        // A session that brought no video may be blocked on its transport: try the other one.
        if (!videoSeen_) transport_ = transport_ == 1 ? 2 : 1;
        videoSeen_ = false;
        RTSP_LOG(Trace, "Start") << ": transport = auto, current = " << transport_;
    }
    sessionPlays_ = false;
    sessionPictured_ = false;
    CRTSPParameters params;
    params.url = settings_.url;
    params.callback = this;
    params.video_buffer_size = videoSize_.load();
    params.video_buffer_cap = videoCap_;
    params.audio_buffer_size = settings_.audio_max_frame_size;
    params.interleave_tcp = transport_ != 1;
    params.reserved = 0;
    params.scale = -1.0;
    params.play_rate = 1.0;
    params.keep_alive = settings_.keep_alive;
    return openFunction.load()(params);
}

void Source::Start(const boost::shared_ptr<media::Handler>& handler) {
    if (inUse_) throw std::runtime_error("already in use");
    if (!handler) throw std::runtime_error("null handler");
    if (settings_.url.empty()) throw std::runtime_error("failed to create rtspfeed");
    handlerRef_ = handler;
    handler_ = handler.get();
    {
        std::lock_guard<std::mutex> l(lock_);
        inUse_ = true;  // a look that fails at once is taken up
        stopping_ = false;
        failures_ = 0;
    }
    overCapSinceKey_ = 0;
    faulty_ = false;
    reopener_.Start();
    RTSP_LOG(Trace, "Start") << ": ip camera stream started";
}

void Source::Halt() {
    {
        std::lock_guard<std::mutex> l(lock_);
        inUse_ = false;
        stopping_ = true;
    }
    // Returns once a try that runs has seen stopping_.
    reopener_.Stop();
    ReleaseClient();
    handlerRef_.reset();
    handler_ = nullptr;
}

void Source::Stop() {
    Halt();
    RTSP_LOG(Trace, "Stop") << ": ip camera stream stopped";
}

void Source::OpenSession() {
    {
        std::lock_guard<std::mutex> l(lock_);
        if (stopping_) return;
    }
    ReleaseClient();  // one that ended before this try
    CRtspFeedControlBase* fresh = Open();
    std::unique_lock<std::mutex> l(lock_);
    if (!fresh) {
        RTSP_LOG(Error, "Reopen") << ": failed to open " << utils::PrepareUrlForLogging(settings_.url);
        const int64_t pause = media::ReopenPauseMs(failures_++);
        l.unlock();
        reopener_.Again(pause);
        return;
    }
    if (stopping_) {
        l.unlock();
        fresh->Release();
        return;
    }
    client_ = fresh;
}

int64_t Source::LookFailed(const media::Reopener::Failure& failure) {
    int64_t pause;
    {
        std::lock_guard<std::mutex> l(lock_);
        if (!inUse_) return -1;
        pause = NextPauseLocked();
    }
    Report(media::SourceError::Connection, failure.words);
    return pause;
}

int64_t Source::NextPauseLocked() {
    if (delivered_.exchange(false)) {
        failures_ = 0;
        failureLines_.Restart();
    }
    return media::ReopenPauseMs(failures_++);
}

void Source::Report(int32_t code, const std::string& reason) {
    utils::LogKindLimit::Verdict verdict;
    uint64_t held = 0;
    {
        std::lock_guard<std::mutex> l(lock_);
        verdict = failureLines_.Judge(reason, &held);
    }
    if (verdict == utils::LogKindLimit::kHeld) {
        RTSP_LOG(Debug, "RTSPOnStopWithResult") << ": " << utils::PrepareUrlForLogging(settings_.url) << ": "
                                                << reason << " (again)";
        return;
    }
    ORV_LOG(device_db, ::orvlog::Warning) << "the RTSP session with " << utils::PrepareUrlForLogging(settings_.url)
                                          << " ended: " << reason << utils::LogRepeats(held);
    if (verdict == utils::LogKindLimit::kRepeat) return;
    media::SourceError error;
    error.code = code;
    error.message = reason;
    error.stopped = true;
    if (handler_) handler_->NotifyError(error);
}

bool Source::RTSPOnStart() {
    sessionPictured_ = false;
    sessionPlays_ = true;
    if (handler_) handler_->NotifySessionStarted();
    return true;
}

void Source::RTSPOnStopCause(const char* cause) {
    std::lock_guard<std::mutex> l(lock_);
    stopCause_ = cause ? cause : "";
}

void Source::RTSPOnStopWithResult(int result) {
    std::string cause;
    {
        std::lock_guard<std::mutex> l(lock_);
        cause.swap(stopCause_);
    }
    if (result == 0 || result == 200) return;
    int64_t pause;
    {
        std::lock_guard<std::mutex> l(lock_);
        if (!inUse_) return;  // being stopped
        pause = NextPauseLocked();
    }
    // Timed out after the camera answered and began to play, before any
    // picture: not the network; the camera keeps silent.
    const bool silent = result == AVERROR(ETIMEDOUT) && sessionPlays_ && !sessionPictured_;
    Report(result < 0 ? media::SourceError::Connection
           : result == 401 ? media::SourceError::Credentials
                           : media::SourceError::Other,
           (silent ? std::string("connected, but no answer came") : DescribeResult(result)) +
               (cause.empty() ? std::string() : ": " + cause));
    reopener_.Again(pause);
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
    RTSPOnNewVideoFrameWithComposition(data, size, key, time_ms, 0);
}

void Source::RTSPOnNewVideoFrameWithComposition(unsigned char* data, unsigned size, int key, long long time_ms,
                                                int composition_ms) {
    RTSPOnNewVideoBlock(utils::FrameBlock(), data, size, key, time_ms, composition_ms);
}

void Source::RTSPOnNewVideoBlock(const utils::FrameBlock& block, unsigned char* data, unsigned size, int key,
                                 long long time_ms, int composition_ms) {
    videoSeen_ = true;
    sessionPictured_ = true;
    delivered_.store(true, std::memory_order_relaxed);
    if (key) {
        overCapSinceKey_ = 0;
        if (faulty_) {
            faulty_ = false;
            if (handler_) handler_->NotifyFault(std::string());
        }
    }
    media::Packet packet(media::Packet::Video, data, size, time_ms, key != 0);
    packet.composition_ms = composition_ms;
    packet.block = block;
    if (handler_) handler_->WriteMedia(packet);
}

void Source::RTSPOnVideoFramesDropped(unsigned count, const char* why) {
    if (handler_ && count) handler_->NotifyDroppedFrames(count, why ? why : "");
}

void Source::RTSPOnVideoKeyFrameDropped(const char* why) {
    if (handler_) handler_->NotifyKeyFrameDropped(why ? why : "");
}

void Source::RTSPOnVideoFramesCorrected(unsigned count, const char* why) {
    if (handler_ && count) handler_->NotifyCorrectedFrames(count, why ? why : "");
}

void Source::RTSPOnPacketsSkipped(unsigned count, const char* why) {
    if (handler_ && count) handler_->NotifySkippedPackets(count, why ? why : "");
}

void Source::RTSPOnForeignPackets(unsigned count) {
    if (handler_ && count) handler_->NotifyForeignPackets(count);
}

void Source::RTSPOnVideoBufferGrown(unsigned size) { videoSize_ = size; }

void Source::RTSPOnVideoFrameOverCap(size_t bytes, unsigned cap) {
    // A large picture now and then leaves the key frames between; two in a
    // row without one are a camera whose pictures cannot be shown at all.
    if (++overCapSinceKey_ < 2 || faulty_ || !handler_) return;
    faulty_ = true;
    const std::string size = std::to_string(bytes);
    handler_->NotifyFault("its video frames of " + size +
                          " bytes are larger than the largest it takes, " + std::to_string(cap) +
                          " bytes, so no picture is shown or recorded: set its \"videoMaxFrameSize\" to " + size +
                          " or more");
}

void Source::RTSPOnNewAudioFrame(unsigned char* data, unsigned size, long long time_ms) {
    if (!settings_.audio_enabled) return;
    const media::Packet packet(media::Packet::Audio, data, size, time_ms, 0);
    if (handler_) handler_->WriteMedia(packet);
}

void Source::RTSPOnMotion(unsigned char*, unsigned, unsigned, long long) {}

}  // namespace rtsp
}  // namespace device_db
