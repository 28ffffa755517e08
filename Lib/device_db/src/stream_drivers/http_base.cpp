#include "device_db/http_base.h"

#include <algorithm>
#include <stdexcept>

#include "device_db/logger.h"
#include "http_stream_failure.h"
#include "stream_request.h"
#include "utils/http_client.h"
#include "utils/http_request.h"
#include "utils/http_request_helpers.h"
#include "utils/url.h"

namespace http_base {

namespace {
const char kBaseTag[] = "http_base";
}

// ---- RetryDelay

int32_t RetryDelay::Next(bool failed) {
    if (!failed) {
        failures_ = 0;
        return normal_;
    }
    ++failures_;
    int64_t delay = std::max<int64_t>(normal_, 1000);
    for (int32_t i = 1; i < failures_ && delay < kMaxRetryDelayMs; ++i) delay *= 2;
    return static_cast<int32_t>(std::min<int64_t>(delay, kMaxRetryDelayMs));
}

// ---- FailureReporter

FailureReporter::FailureReporter(const char* driver, const std::string& url, const std::string& name,
                                 LoggerAccessor logger)
    : driver_(driver), logger_(logger), url_(utils::PrepareUrlForLogging(url)), name_(name) {}

void FailureReporter::Report(device_db::media::Handler* handler, int32_t code, const char* operation,
                             const std::string& what) {
    const std::string message = std::string(operation) + ": " + name_ + ": " + url_ + ": " + what;
    uint64_t held = 0;
    const utils::LogKindLimit::Verdict verdict = lines_.Judge(message, &held);
    if (verdict == utils::LogKindLimit::kHeld) {
        ORV_LOG_WITH(*logger_, ::orvlog::Debug, true) << "<" << driver_ << "> " << message << " (again)";
        return;
    }
    ORV_LOG_WITH(*logger_, ::orvlog::Error, true) << "<" << driver_ << "> " << message << utils::LogRepeats(held);
    if (!handler || verdict == utils::LogKindLimit::kRepeat) return;
    device_db::media::SourceError error;
    error.code = code;
    // The cause a user reads says what went wrong, as for every kind of
    // camera (the log line above has the operation, stream and address); a
    // failure of a sound of its own names that sound.
    error.message = carriesVideo_ ? what : "the sound (" + url_ + "): " + what;
    error.stopped = carriesVideo_;  // every failure ends the attempt
    handler->NotifyError(error);
}

utils::AbstractHttpRequestCallback::CompletionAction AttemptTracker::Complete(
    device_db::media::Handler* handler, utils::AbstractHttpRequestCallback::Error_t error) {
    typedef utils::AbstractHttpRequestCallback Cb;
    if (error == Cb::HttpCanceled || stopping_) return {false, 0};
    if (!failed_ && error != Cb::HttpNoError)
        Fail(handler, device_db::media::SourceError::Connection, "OnMessageComplete", Cb::GetErrorDescription(error));
    else if (!failed_ && !delivered_)
        Fail(handler, device_db::media::SourceError::Connection, "OnMessageComplete", "the response brought no data");
    const bool failed = failed_;
    if (!failed) failures_.Clear();
    BeginResponse();
    return {true, retry_.Next(failed)};
}

int32_t ErrorCodeOfStatus(int status) {
    return status == 401 || status == 403 ? device_db::media::SourceError::Credentials
                                          : device_db::media::SourceError::Other;
}

// ---- MotionDetectorCtlBase

MotionDetectorCtlBase::MotionDetectorCtlBase(const std::string& name) : name_(name) {}

void MotionDetectorCtlBase::Start(const boost::function<void(device_db::event::Event&)>& handler) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (handler_) throw std::runtime_error(name_ + " is already running");
        if (!handler) throw std::runtime_error(name_ + ": null handler");
        handler_ = handler;
    }
    OnStarted();
}

void MotionDetectorCtlBase::Stop() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    handler_.clear();
}

void MotionDetectorCtlBase::Emit(const std::string& type, long long timeMs) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!handler_) return;
    device_db::event::Event event;
    event.type = type;
    event.time_ms = timeMs;
    handler_(event);
}

// ---- AbstractMediaStreamDemuxer

AbstractMediaStreamDemuxer::AbstractMediaStreamDemuxer() : utils::AbstractStreamMessageDemuxer(0, 0) {}

AbstractMediaStreamDemuxer::~AbstractMediaStreamDemuxer() {}

void AbstractMediaStreamDemuxer::OnHttpHeader(const utils::HttpResponse& response) {
    if (response.StatusCode() != "200")
        throw std::runtime_error("HTTP response code is NOT 200 (OK): " + response.StatusCode() + " (" +
                                 response.StatusPhrase() + ")");
}

void AbstractMediaStreamDemuxer::Reinitialize() {
    Reset();
    OnReinitialize();
}

bool AbstractMediaStreamDemuxer::WriteVideoFrame(const unsigned char* data, unsigned long size, bool key,
                                                 long long timeMs) {
    if (videoState == 0 || !handler_) return false;
    if (videoState == 1) {
        device_db::media::StreamParams params;
        params.video = cc_stream::VideoParams(videoParams.codec, videoParams.width, videoParams.height);
        handler_->SetStreamParams(params);
        videoState = 2;
    }
    handler_->WriteMedia(device_db::media::Packet(device_db::media::Packet::Video, data, size, timeMs, key ? 1 : 0));
    return true;
}

bool AbstractMediaStreamDemuxer::WriteAudioFrame(const unsigned char* data, unsigned long size, long long timeMs) {
    if (audioState == 0 || !handler_) return true;
    if (audioState == 1) {
        device_db::media::StreamParams params;
        cc_stream::AudioParamsExt audio;
        audio.codec = audioParams.codec;
        audio.sampleRate = audioParams.sampleRate;
        audio.channels = audioParams.channels;
        audio.sampleFormat = audioParams.sampleFormat;
        params.audio = audio;
        handler_->SetStreamParams(params);
        audioState = 2;
    }
    handler_->WriteMedia(device_db::media::Packet(device_db::media::Packet::Audio, data, size, timeMs, 0));
    return true;
}

void AbstractMediaStreamDemuxer::NotifyMotion(long long timeMs) {
    if (motion_) motion_->Notify(timeMs);
}

// ---- EventSource

EventSource::EventSource(const boost::shared_ptr<MotionDetectorCtlBase>& ctl) : ctl_(ctl) {
    if (!ctl_) throw std::runtime_error("http_base::EventSource.ctor invalid params");
}

EventSource::~EventSource() { ctl_->Stop(); }

void EventSource::Start(const boost::function<void(device_db::event::Event&)>& handler) { ctl_->Start(handler); }

void EventSource::Stop() { ctl_->Stop(); }

// ---- the request callback

namespace detail {

// Feeds one request's response bodies into its demuxer; every end of an
// attempt other than a stop asks for the request again.
class HttpStreamParserCallback : public utils::AbstractHttpRequestCallback {
public:
    HttpStreamParserCallback(const boost::shared_ptr<AbstractMediaStreamDemuxer>& demuxer, const std::string& url,
                             const std::string& name, int32_t delayMs, bool video)
        : demuxer_(demuxer), attempts_(kBaseTag, url, name, delayMs) {
        attempts_.SetCarriesVideo(video);
    }

    bool OnHeader(int status, const utils::HttpResponse& response) override {
        attempts_.BeginResponse();
        demuxer_->Reinitialize();
        try {
            demuxer_->OnHttpHeader(response);
        } catch (const std::exception& e) {
            attempts_.Fail(demuxer_->GetHandler(), ErrorCodeOfStatus(status), "OnHeader", e.what());
            return false;
        }
        return true;
    }

    bool OnData(const void* data, size_t size) override {
        try {
            demuxer_->WriteData(static_cast<const unsigned char*>(data), size);
        } catch (const std::exception& e) {
            attempts_.Fail(demuxer_->GetHandler(), device_db::media::SourceError::Other, "OnData", e.what());
            return false;
        }
        if (size) attempts_.Delivered();
        return true;
    }

    CompletionAction OnMessageComplete(Error_t error) override {
        return attempts_.Complete(demuxer_->GetHandler(), error);
    }
    void Stopping() { attempts_.Stopping(); }
    int64_t Unreached(const std::string& words) { return attempts_.Unreached(demuxer_->GetHandler(), words); }

private:
    boost::shared_ptr<AbstractMediaStreamDemuxer> demuxer_;
    AttemptTracker attempts_;
};

utils::HttpRequestParams StreamRequestParams() {
    utils::HttpRequestParams params;
    // Idle time-outs, not a cap on the attempt: a healthy stream is never cut.
    params.timeoutMs = -1;
    params.requestTimeoutMs = kStreamIdleTimeoutMs;
    params.recvTimeoutMs = kStreamIdleTimeoutMs;
    params.requireResponseHeader = true;
    params.bodyBufferSize = 65536;
    return params;
}

}  // namespace detail

using detail::HttpStreamParserCallback;

// ---- MediaSource

class MediaSource::Private {
public:
    explicit Private(const StreamSettings& s) : settings(s) {
        if (!settings.videoDemuxer) throw std::invalid_argument("http_base::MediaSource: no video demuxer");
        params = detail::StreamRequestParams();
        settings.videoDemuxer->name = settings.log_tag;
        if (settings.audio_enabled && !settings.audio_url.empty() && settings.audioDemuxer)
            settings.audioDemuxer->name = settings.log_tag;
        else
            settings.audio_url.clear();
        if (settings.motionDetectorCtl) settings.videoDemuxer->SetMotionDetectorCtl(settings.motionDetectorCtl.get());
    }

    struct Session {
        boost::shared_ptr<device_db::media::Handler> handler;
        std::unique_ptr<HttpStreamParserCallback> videoCallback;
        std::unique_ptr<HttpStreamParserCallback> audioCallback;
        std::unique_ptr<StreamRequest> video;
        std::unique_ptr<StreamRequest> audio;
        ~Session() {
            if (videoCallback) videoCallback->Stopping();
            if (audioCallback) audioCallback->Stopping();
            if (video) video->Stop();
            if (audio) audio->Stop();
        }
    };

    StreamSettings settings;
    utils::HttpRequestParams params;
    boost::weak_ptr<device_db::event::Source> eventSource;
    std::unique_ptr<Session> session;
};

MediaSource::MediaSource(const StreamSettings& settings) : d_(new Private(settings)) {}

MediaSource::~MediaSource() { Stop(); }

void MediaSource::Start(const boost::shared_ptr<device_db::media::Handler>& handler) {
    if (d_->session) throw std::runtime_error("already running");
    if (!handler) throw std::runtime_error("handler is null");
    const StreamSettings& s = d_->settings;
    DEVDB_LOG_DEBUG(kBaseTag) << "Start: Starting stream: " << s.log_tag;
    std::unique_ptr<Private::Session> session(new Private::Session);
    session->handler = handler;
    AbstractMediaStreamDemuxer& video = *s.videoDemuxer;
    video.SetHandler(handler.get());
    video.videoState = 1;
    video.audioState = s.audio_url.empty() && s.audio_enabled ? 1 : 0;
    session->videoCallback.reset(new HttpStreamParserCallback(s.videoDemuxer, s.url, s.log_tag, s.reconnectDelayMs, true));
    HttpStreamParserCallback* videoCallback = session->videoCallback.get();
    session->video.reset(new StreamRequest(s.url, videoCallback, d_->params,
                                           [videoCallback](const std::string& w) { return videoCallback->Unreached(w); }));
    if (!s.audio_url.empty()) {
        AbstractMediaStreamDemuxer& audio = *s.audioDemuxer;
        audio.SetHandler(handler.get());
        audio.videoState = 0;
        audio.audioState = 1;
        session->audioCallback.reset(new HttpStreamParserCallback(s.audioDemuxer, s.audio_url, s.log_tag, 1000, false));
        HttpStreamParserCallback* audioCallback = session->audioCallback.get();
        session->audio.reset(new StreamRequest(s.audio_url, audioCallback, d_->params, [audioCallback](const std::string& w) {
            return audioCallback->Unreached(w);
        }));
    }
    // The requests start once the session is in place: their looks may come back at once.
    d_->session = std::move(session);
    d_->session->video->Start();
    if (d_->session->audio) d_->session->audio->Start();
}

void MediaSource::Stop() {
    if (!d_->session) return;
    DEVDB_LOG_DEBUG(kBaseTag) << "Stop: Stopping stream: " << d_->settings.log_tag;
    d_->session.reset();
    DEVDB_LOG_DEBUG(kBaseTag) << "Stop: Stream is stopped: " << d_->settings.log_tag;
}

boost::shared_ptr<device_db::event::Source> MediaSource::GetEventSource() {
    if (!d_->settings.motionDetectorCtl || !d_->eventSource.expired()) return {};
    boost::shared_ptr<device_db::event::Source> source(new EventSource(d_->settings.motionDetectorCtl));
    d_->eventSource = source;
    return source;
}

}  // namespace http_base
