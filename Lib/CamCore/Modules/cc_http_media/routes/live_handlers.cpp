// Live FLV and live preview handlers.
#include "cc_http_media/live_handlers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include <json/reader.h>

#include <cc_http/converter_info.h>
#include <cc_http/request_query.h>
#include <cc_http_media/request_arguments.h>
#include <cc_streams/camera_names.h>
#include <flv/codec_names.h>
#include <flv/flvstream.h>
#include <mediacodec/media_codec.h>
#include <utils/async_task.h>
#include <utils/base64.h>
#include <utils/log_limit.h>
#include <utils/time.h>

#include "media_log.h"
#include "optional_argument.h"

namespace http = boost::beast::http;

namespace cc_http_backend {

#define SCOPED_LOG(sev, op) \
    ORV_LOG(cc_http_media, ::orvlog::sev) << ::orvlog::PartAndOperation(::orvlog::sev, sessionName, (op))

namespace {

// The most pictures a second a converted live view is made of.
const unsigned kMaxConvertedFps = 60;

// The warnings viewers write about a camera's stream: one limit for all the
// viewers of a camera, so that ten of them write what one would.
utils::LogLimits& ViewerLogs() {
    static utils::LogLimits limits;
    return limits;
}

std::string StreamKeyText(const cc_stream::StreamKey& key) {
    const int quality = key.quality ? int(*key.quality) : 1;
    const char q = quality == 2 ? 'm' : quality == 4 ? 'l' : 'h';
    return "s#" + std::to_string(key.stream.AsInt()) + ".q#" + q;
}

}  // namespace

// ------------------------------------------------------------------ LiveBase

LiveBase::LiveBase(http_backend::HttpSession& s, MediaHooksPtr h)
    : RequestHandler(s), hooks(h ? std::move(h) : std::make_shared<MediaHooks>()) {}

LiveBase::~LiveBase() { StopReader(); }

void LiveBase::StopReader() {
    DisarmFirstFrameDeadline();
    DisarmStreamWait();
    CancelReader();
    if (reader_)
        reader_->WaitForFinished();
}

void LiveBase::OnCancelled() {
    RequestHandler::OnCancelled();
    CancelReader();
    DisarmFirstFrameDeadline();
    DisarmStreamWait();
    std::lock_guard<std::mutex> l(sessionMutex_);
    sessionAlive_ = false;
}

bool LiveBase::RunReader(int64_t time, const cc_stream::ConverterInfo& info, bool singleFrame,
                         const std::string& name) {
    // A waiting preview starts its reader on a timer thread while the
    // session may let go: the reader is made and run, or cancelled, whole.
    std::lock_guard<std::mutex> run(runMutex_);
    {
        std::lock_guard<std::mutex> l(sendMutex_);
        if (sendClosed_)
            return false;
    }
    if (!hooks->makeReader) {
        ORV_LOG_WARNING(cc_http_media) << "RunReader: no media readers in this server";
        return false;
    }
    reader_ = hooks->makeReader(*this, name);
    if (!reader_)
        return false;
    return reader_->Run(time, info, singleFrame);
}

void LiveBase::CancelReader() {
    {
        std::lock_guard<std::mutex> l(sendMutex_);
        sendClosed_ = true;
    }
    sendCv_.notify_all();
    std::lock_guard<std::mutex> run(runMutex_);
    if (reader_)
        reader_->Cancel();
}

bool LiveBase::ReaderRunning() const { return reader_ && reader_->IsRunning(); }

bool LiveBase::WaitSend() {
    std::unique_lock<std::mutex> l(sendMutex_);
    sendCv_.wait(l, [this] { return sendWoken_ || sendClosed_; });
    if (sendClosed_)
        return false;
    sendWoken_ = false;
    return true;
}

void LiveBase::WakeUpSend() {
    {
        std::lock_guard<std::mutex> l(sendMutex_);
        sendWoken_ = true;
    }
    sendCv_.notify_one();
}

void LiveBase::ArmFirstFrameDeadline() {
    int64_t ms = hooks->firstFrameTimeoutMs;
    if (ms <= 0)
        return;
    std::weak_ptr<RequestHandler> weak = weak_from_this();
    auto timer = utils::StartAsyncTimer(unsigned(ms), 0, [weak](unsigned*) {
        std::shared_ptr<RequestHandler> self = weak.lock();
        if (self) {
            static_cast<LiveBase*>(self.get())->OnFirstFrameDeadline();
            static_cast<LiveBase*>(self.get())->Release(std::move(self));
        }
        return false;
    });
    std::lock_guard<std::mutex> l(timerMutex_);
    deadline_ = timer;
}

void LiveBase::DisarmTimer(boost::shared_ptr<utils::AsyncTimerCtl>& slot) {
    boost::shared_ptr<utils::AsyncTimerCtl> timer;
    {
        std::lock_guard<std::mutex> l(timerMutex_);
        timer.swap(slot);
    }
    // Released outside the lock: releasing waits for a running callback,
    // unless it is this thread's own (the timer's thread never joins itself).
    timer.reset();
}

void LiveBase::DisarmFirstFrameDeadline() { DisarmTimer(deadline_); }

namespace {

// A stream's picture is known once its first frame has come; a camera
// without a picture is known by its sound.
bool Known(const boost::optional<LiveStreamInfo>& s) {
    return (s->lastSavedVideo.codec != -1 && s->lastSavedVideo.width > 0 && s->lastSavedVideo.height > 0) ||
           s->soundOnly;
}

// How often a waiting view looks at its stream.
const unsigned kStreamPollMs = 40;
// How long after its request a view waits for the channels of sound its
// camera has announced without them (a converted sound's are fixed when it
// starts); a camera that never says them is viewed with one.
const int64_t kSoundWaitMs = 2000;
// Why a viewer too slow for its queue misses pictures, as its end says it.
const char* const kSlowViewerSkip = "the viewer was too slow for them, it skips to the next key frame";

}  // namespace

int LiveBase::ChosenQuality(const utils::StreamId& camera, int quality) const {
    if (quality == 1 || !hooks->getVideoStream)
        return 1;
    // The wanted stream, else the other lower one, else the high one.
    if (hooks->getVideoStream(camera, quality))
        return quality;
    const int other = quality == 2 ? 4 : 2;
    return hooks->getVideoStream(camera, other) ? other : 1;
}

bool LiveBase::StreamPending(const utils::StreamId& camera, int quality, bool awaitMissing) const {
    if (!hooks->getVideoStream)
        return false;
    const auto high = hooks->getVideoStream(camera, 1);
    if (!high)
        return awaitMissing;
    if (!Known(high))
        return true;
    const int chosen = ChosenQuality(camera, quality);
    if (chosen == 1)
        return false;
    const auto stream = hooks->getVideoStream(camera, chosen);
    return stream && !Known(stream);
}

bool LiveBase::SoundPending(const utils::StreamId& camera, int quality) const {
    if (!hooks->getVideoStream)
        return false;
    const auto stream = hooks->getVideoStream(camera, ChosenQuality(camera, quality));
    return stream && stream->audio.codec != -1 && stream->audio.channels == 0;
}

void LiveBase::HoldStreams(const utils::StreamId& camera, int quality) {
    if (!hooks->holdVideoStream)
        return;
    if (hooks->getVideoStream && !hooks->getVideoStream(camera, 1)) {
        // Holds of streams that went (a camera made anew) hold nothing.
        std::vector<std::shared_ptr<void>> gone;
        std::lock_guard<std::mutex> l(timerMutex_);
        streamHolds_.swap(gone);
        return;
    }
    {
        std::lock_guard<std::mutex> l(timerMutex_);
        if (!streamHolds_.empty())
            return;
    }
    // A stream without clients has no running source: these start it.
    std::vector<std::shared_ptr<void>> holds;
    if (auto h = hooks->holdVideoStream(camera, 1))
        holds.push_back(std::move(h));
    const int chosen = ChosenQuality(camera, quality);
    if (chosen != 1)
        if (auto h = hooks->holdVideoStream(camera, chosen))
            holds.push_back(std::move(h));
    std::lock_guard<std::mutex> l(timerMutex_);
    streamHolds_.swap(holds);
}

void LiveBase::WaitForStream(const utils::StreamId& camera, int quality, bool awaitMissing, bool awaitSound) {
    HoldStreams(camera, quality);
    const int64_t now = utils::GetMonotonicTimeInMs();
    const int64_t due = now + std::max<int64_t>(hooks->streamWaitMs, 0);
    const int64_t soundDue = awaitSound ? std::min(due, now + kSoundWaitMs) : now;
    std::weak_ptr<RequestHandler> weak = weak_from_this();
    auto timer = utils::StartAsyncTimer(kStreamPollMs, kStreamPollMs, [weak, camera, quality, due, soundDue,
                                                                       awaitMissing](unsigned*) {
        std::shared_ptr<RequestHandler> self = weak.lock();
        if (!self)
            return false;
        auto* h = static_cast<LiveBase*>(self.get());
        bool again = false;
        {
            std::lock_guard<std::mutex> l(h->sendMutex_);
            again = !h->sendClosed_;  // else the session has let go
        }
        if (again) {
            // A camera being added has its streams made while the view waits.
            h->HoldStreams(camera, quality);
            const bool pending = h->StreamPending(camera, quality, awaitMissing);
            const int64_t now = utils::GetMonotonicTimeInMs();
            again = pending ? now < due : now < soundDue && h->SoundPending(camera, quality);
            if (!again)
                h->OnStreamWaitEnded(!pending);
        }
        h->Release(std::move(self));
        return again;
    });
    std::lock_guard<std::mutex> l(timerMutex_);
    streamWait_ = timer;
}

void LiveBase::DisarmStreamWait() { DisarmTimer(streamWait_); }

std::atomic<int> LiveHandler::activeReq_{0};

LiveHandler::LiveHandler(http_backend::HttpSession& s, MediaHooksPtr h) : LiveBase(s, std::move(h)) {
    request_.zoomX = 0;
    request_.zoomY = 0;
    request_.zoomSize = 100;
    quality_.quality = VideoQualitySettings::High;
    SCOPED_LOG(Debug, "LiveHandler") << "LiveHandler created";
    ++activeReq_;
}

LiveHandler::~LiveHandler() {
    // The source calls this object: it must have let it go before any member
    // goes.
    LeaveSource();
    StopReader();
    // The view's end says what it left out, in the administrator's words.
    SCOPED_LOG(Info, "~LiveHandler") << "the viewer of " << cameraText_ << " ended, " << skips_.Text();
    if (counted_) --activeReq_;
}

void LiveHandler::HandleRequest() {
    try {
        Serve();
    } catch (...) {
        // Refused, it stays attached to its connection until the next
        // request: counted on, it took a live stream's place and the
        // client's share for nothing.
        if (counted_) --activeReq_;
        counted_ = false;
        livePlace_.reset();
        throw;
    }
}

void LiveHandler::Serve() {
    if (std::shared_ptr<void> resumed = session.Resumed()) {
        auto guard = LockSession();
        resume_ = std::static_pointer_cast<const LiveContinuation>(resumed);
        headerPending_ = false;
    }
    const RequestQuery query(session.GetRequest());
    const unsigned limit = hooks->liveLimit ? hooks->liveLimit() : 0;
    if (limit != 0 && activeReq_.load() > int(limit))
        throw http_backend::HttpException(http::status::too_many_requests,
                                          "Limit of active connections reached. Raise localView.liveLimit.");
    // One client's viewers (a video wall, a page left open in many tabs)
    // leave the others room.
    if (hooks->liveShares && !(livePlace_ = http_backend::ClientShares::TakePlace(hooks->liveShares, session.Client())))
        throw http_backend::HttpException(http::status::too_many_requests,
                                          "Too many live streams from this client. Raise localView.liveLimit.");

    request_.stream = CameraArgument(query).AsInt();
    cameraText_ = cc_stream::CameraText(utils::StreamId::FromInt(request_.stream));
    switch (OptionalArgument(query, "q", 2)) {
        case 0: request_.quality = 3; quality_.quality = VideoQualitySettings::Low; break;
        case 1: request_.quality = 2; quality_.quality = VideoQualitySettings::Medium; break;
        case 2: request_.quality = 1; quality_.quality = VideoQualitySettings::High; break;
        default:
            request_.quality = 1;
            SCOPED_LOG(Warning, "HandleRequest") << "invalid quality value";
    }
    const std::string streams = OptionalArgument(query, "streams", std::string("both"));
    mediaKind_ = streams == "video" ? 2 : streams == "audio" ? 1 : 3;
    motionData_ = OptionalArgument(query, "md", std::string("off")) == "on";
    const long long duration = OptionalArgument(query, "duration", 0LL);
    durationLimit_ = duration > 0 && duration < INT64_MAX / 1000 ? duration * 1000 : 0;
    request_.frameTime = OptionalArgument(query, "time", -1LL);
    const int x1 = OptionalArgument(query, "x1", -1), y1 = OptionalArgument(query, "y1", 0),
              x2 = OptionalArgument(query, "x2", 100);
    if (x1 == -1) {
        request_.zoomX = 0;
        request_.zoomY = 0;
        request_.zoomSize = 100;
    } else {
        CheckZoomArguments(x1, y1, x2);
        request_.zoomX = uint8_t(x1);
        request_.zoomY = uint8_t(y1);
        request_.zoomSize = uint8_t(x2);
    }
    std::vector<std::string> names;
    query.arguments.ValueList("vcodec", names, true);
    for (const std::string& n : names) {
        int id = GetVideoCodecId(n);
        if (id != -1)
            quality_.videoCodecs.push_back(id);
    }
    names.clear();
    query.arguments.ValueList("acodec", names, true);
    for (const std::string& n : names) {
        GetAudioCodecId id(n);
        if (id.Known() && int(id) != -1)
            quality_.audioCodecs.push_back(Codecs::Audio::Type(int(id)));
    }
    if (quality_.videoCodecs.empty())
        quality_.UseDefaultVideoCodecs();
    if (quality_.audioCodecs.empty())
        quality_.UseDefaultAudioCodecs();
    quality_.DumpRequest();
    debug_ = OptionalArgument(query, "debug", false);

    // The channels of its sound are fixed when the view starts.
    const bool wantsSound = (mediaKind_ & 1) != 0;
    // Just after a start the camera's picture is not known yet: the choice
    // of codecs needs it, so the request waits for the first frame.
    const utils::StreamId camera = utils::StreamId::FromInt(request_.stream);
    const int streamQuality = int(RequestStreamQuality(request_.quality));
    // So is a camera whose stream is still being made (just added).
    if (StreamPending(camera, streamQuality, true)) {
        SCOPED_LOG(Info, "HandleRequest") << cameraText_ << " has delivered no frame yet; waiting up to "
                                          << hooks->streamWaitMs << " ms";
        WaitForStream(camera, streamQuality, true, wantsSound);
        return;
    }
    if (wantsSound && SoundPending(camera, streamQuality)) {
        SCOPED_LOG(Info, "HandleRequest") << cameraText_
                                          << " has not said its sound's channels yet; waiting up to "
                                          << std::min<int64_t>(hooks->streamWaitMs, kSoundWaitMs) << " ms";
        WaitForStream(camera, streamQuality, true, true);
        return;
    }
    if (!RequestLiveVideo()) {
        if (!CameraHasStream())
            throw http_backend::HttpException(http::status::not_found,
                                              "camera " + std::to_string(request_.stream) + " not found");
        throw std::runtime_error("Failed to start live streaming");
    }
}

bool LiveHandler::CameraHasStream() const {
    return !hooks->getVideoStream || hooks->getVideoStream(utils::StreamId::FromInt(request_.stream), 1);
}

void LiveHandler::OnStreamWaitEnded(bool known) {
    // The camera's stream never came, or went while the view waited.
    if (!CameraHasStream()) {
        auto guard = LockSession();
        if (!guard)
            return;
        SCOPED_LOG(Warning, "OnStreamWaitEnded") << cameraText_ << " has no stream after "
                                                 << hooks->streamWaitMs << " ms";
        AnswerErrorLocked(http::status::not_found, "camera " + std::to_string(request_.stream) + " not found");
        return;
    }
    if (known) {
        try {
            if (RequestLiveVideo())
                return;
            SCOPED_LOG(Error, "OnStreamWaitEnded") << "Failed to start live streaming";
        } catch (const std::exception& e) {
            SCOPED_LOG(Error, "OnStreamWaitEnded") << e.what();
        }
        auto guard = LockSession();
        if (guard)
            AnswerErrorLocked(http::status::internal_server_error, "An unexpected error occurred.");
        return;
    }
    auto guard = LockSession();
    if (!guard)
        return;
    // The camera's own failure is its source's error line; the viewer's
    // answer is a consequence of it.
    SCOPED_LOG(Warning, "OnStreamWaitEnded") << "no frame from " << cameraText_ << " within "
                                             << hooks->streamWaitMs << " ms";
    AnswerErrorLocked(http::status::gateway_timeout, "No frame from the camera.");
}

void LiveHandler::AnswerErrorLocked(http::status status, const std::string& text) {
    if (answered_ || started_)
        return;
    answered_ = ended_ = true;
    SendErrorLocked(status, text);
}

void LiveHandler::SendErrorLocked(http::status status, const std::string& text) {
    SetErrorResponse(status, text);
    if (resume_) {
        SCOPED_LOG(Info, "SendError") << "the view of " << cameraText_
                                      << " resumed after the restart ends: " << text;
        session.SendChunk(response, nullptr, 0, {});
        return;
    }
    session.Send(response, {});
}

bool LiveHandler::Suspend(std::function<void(std::shared_ptr<void>)> done) {
    auto guard = LockSession();
    if (!guard || !started_ || answered_ || lastChunk_ || suspending_)
        return false;
    suspending_ = true;
    ended_ = true;
    queue_.clear();
    queuedBytes_ = 0;
    suspended_ = std::move(done);
    if (!writing_)
        SuspendedLocked(true);
    return true;
}

void LiveHandler::SuspendedLocked(bool ok) {
    if (!suspended_)
        return;
    std::shared_ptr<LiveContinuation> state;
    if (ok) {
        state = std::make_shared<LiveContinuation>();
        state->lastTime = sentTime_;
        state->at = utils::GetMonotonicTimeInMs();
        state->described = described_;
        state->streamed = durationStart_ != 0 ? state->at - durationStart_ : 0;
    }
    std::function<void(std::shared_ptr<void>)> done;
    done.swap(suspended_);
    done(state);
}

void LiveHandler::OnCancelled() {
    LiveBase::OnCancelled();
    // On the I/O thread, which must not wait for a rejoin taking a new
    // source: the destructor waits, and leaves what the rejoin gave.
    if (std::shared_ptr<LiveSource> source = CurrentSource())
        source->Leave(this, false);
}

std::shared_ptr<LiveSource> LiveHandler::CurrentSource() {
    auto guard = LockSession();
    return source_;
}

void LiveHandler::LeaveSource() {
    // A rejoin that was running while this left its ended source may have
    // put it into a new one: that one is left too.
    std::shared_ptr<LiveSource> left;
    for (;;) {
        std::shared_ptr<LiveSource> source = CurrentSource();
        if (!source || source == left)
            return;
        source->Leave(this);
        left = std::move(source);
    }
}

bool LiveHandler::RequestLiveVideo() {
    const char* op = "RequestLiveVideo";
    if (!hooks->getVideoStream) {
        SCOPED_LOG(Warning, op) << "no live streams in this server";
        return false;
    }
    const utils::StreamId camera = utils::StreamId::FromInt(request_.stream);
    auto high = hooks->getVideoStream(camera, 1);
    auto medium = hooks->getVideoStream(camera, 2);
    auto low = hooks->getVideoStream(camera, 4);
    if (!high)
        return false;
    boost::optional<LiveStreamInfo> chosen = high;
    auto fallback = [&](const char* text, int quality, VideoQualitySettings::Type type,
                        const boost::optional<LiveStreamInfo>& stream) {
        SCOPED_LOG(Debug, op) << text;
        request_.quality = uint16_t(quality);
        quality_.quality = type;
        chosen = stream;
    };
    switch (request_.quality) {
        case 1: break;
        case 3:
            if (low)
                chosen = low;
            else if (medium)
                fallback("SetVideoRequestParameters: don't have LOW stream -- choose MID", 2, VideoQualitySettings::Medium, medium);
            else
                fallback("SetVideoRequestParameters: don't have LOW stream -- choose HIGH", 1, VideoQualitySettings::High, high);
            break;
        case 2:
            if (medium)
                chosen = medium;
            else if (low)
                fallback("SetVideoRequestParameters: don't have MID stream -- choose LOW", 3, VideoQualitySettings::Low, low);
            else
                fallback("SetVideoRequestParameters: don't have MID stream -- choose HIGH", 1, VideoQualitySettings::High, high);
            break;
        default:
            SCOPED_LOG(Debug, op) << "SetVideoRequestParameters: unexpected video request quality: " << request_.quality;
            chosen = high;
    }

    request_.videoCodec = -1;
    const auto& codecs = quality_.videoCodecs;
    // A camera that sends only sound: its view has no video track.
    soundOnly_ = chosen->soundOnly;
    if (soundOnly_)
        mediaKind_ &= 1;
    bool transcodeVideo = !soundOnly_;
    // A part of the picture is cut out and scaled by a converter, whatever
    // codec the camera sends.
    const bool zoomed = request_.zoomX != 0 || request_.zoomY != 0 || request_.zoomSize != 100;
    if (soundOnly_) {
    } else if (!zoomed && std::find(codecs.begin(), codecs.end(), chosen->lastSavedVideo.codec) != codecs.end()) {
        request_.videoCodec = chosen->lastSavedVideo.codec;
        transcodeVideo = false;
    } else {
        VideoQualitySettings preset{};
        CalculateQuality(cc_stream::Size{uint32_t(std::max(0, high->lastSavedVideo.width)),
                                         uint32_t(std::max(0, high->lastSavedVideo.height))},
                         VideoQualitySettings::High, quality_.quality, preset);
        const std::set<int> encoders =
            hooks->supportedVideoEncoders ? hooks->supportedVideoEncoders() : MediaCodec_GetSupportedVideoEncoders();
        for (int c : codecs)
            if (encoders.count(c)) {
                request_.videoCodec = c;
                break;
            }
        // Converted at the camera's own rate, which the pictures' parameter
        // sets then say as the stream's start does (the preset's when the
        // camera's is not known yet): the converter never makes more
        // pictures than come in, and takes every one of a camera at its rate.
        if (chosen->fps > 0) {
            preset.fps = std::min(chosen->fps, kMaxConvertedFps);
            preset.gop = 2 * preset.fps;
        }
        request_.width = uint16_t(preset.width);
        request_.height = uint16_t(preset.height);
        request_.fps = uint16_t(preset.fps);
        request_.gop = uint16_t(preset.gop);
        request_.videoBitrate = uint16_t(preset.bitrate);
    }

    request_.audioCodec = -1;
    const std::set<int> audioEncoders =
        hooks->supportedAudioEncoders ? hooks->supportedAudioEncoders() : MediaCodec_GetSupportedAudioEncoders();
    // A camera without sound gets no audio track: a declared track that
    // never brings a frame makes players wait for it.
    for (Codecs::Audio::Type c : quality_.audioCodecs)
        if (chosen->audio.codec != -1 && (c == chosen->audio.codec || audioEncoders.count(c))) {
            request_.audioCodec = c;
            break;
        }
    const bool transcodeAudio = request_.audioCodec != chosen->audio.codec;
    if (!transcodeAudio) {
        request_.audioBitrate = uint16_t(32000);
        request_.audioSampleRate = chosen->audio.sampleRate;
    } else {
        const AudioSettings& a = audioSettings(Codecs::Audio::Type(request_.audioCodec));
        request_.audioBitrate = uint16_t(a.bitrate & 0xFFFF);
        request_.audioSampleRate = a.sampleRate;
    }

    if (request_.videoCodec == Codecs::Video::FLV) {
        if (request_.width % 16) {
            SCOPED_LOG(Info, op) << "correct width = " << request_.width;
            request_.width = uint16_t((request_.width + 16) & ~15);
        }
        if (request_.height % 16) {
            SCOPED_LOG(Info, op) << "correct height = " << request_.height;
            request_.height = uint16_t((request_.height + 16) & ~15);
        }
    }
    if (request_.gop > 100)
        request_.gop = 100;
    SCOPED_LOG(Debug, op) << "Request live video with parameters: " << request_.stream << ", quality = "
                         << request_.quality << ", videoCodec = " << Codecs::Video::ToString(request_.videoCodec)
                         << ", audioCodec = " << Codecs::Audio::ToString(request_.audioCodec)
                         << ", video quality: bitrate = " << request_.videoBitrate << ", resolution = " << request_.width
                         << "x" << request_.height << ", fps = " << request_.fps << ", gop = " << request_.gop
                         << ", audio quality: bitrate = " << request_.audioBitrate
                         << ", sample rate = " << request_.audioSampleRate << ", frame time = " << request_.frameTime
                         << ", quality = " << request_.quality << ", zoom: x1 = " << int(request_.zoomX)
                         << ", y1 = " << int(request_.zoomY) << ", x2 = " << int(request_.zoomSize);

    // A conversion makes no more pictures than the camera sends.
    viewFps_ = double(chosen->fps);
    if (transcodeVideo && request_.fps > 0 && (chosen->fps == 0 || request_.fps < chosen->fps))
        viewFps_ = double(request_.fps);
    // Converted sound keeps the camera's channels (more than two mixed down
    // to two); its rate is the preset's, one that FLV's header can say.
    const uint32_t cameraChannels = uint32_t(std::max(0, int(chosen->audio.channels)));
    viewChannels_ = transcodeAudio ? std::min(std::max(cameraChannels, 1u), 2u) : cameraChannels;

    join_.hooks = hooks;
    join_.request = request_;
    join_.info = MakeConverterInfo(request_, transcodeVideo, transcodeAudio);
    if (join_.info.audio)
        join_.info.audio->format.channels = viewChannels_;
    join_.transcodeVideo = transcodeVideo;
    join_.transcodeAudio = transcodeAudio;
    join_.debug = debug_;
    join_.name = "LiveHandler_" + sessionName + StreamKeyText(join_.info.key);
    {
        auto guard = LockSession();
        joined_ = utils::GetMonotonicTimeInMs();
        if (hooks->firstFrameTimeoutMs > 0)
            deadline_ = joined_ + hooks->firstFrameTimeoutMs;
    }
    std::shared_ptr<LiveSource> source = LiveSource::Join(join_, this);
    if (!source)
        return false;
    auto guard = LockSession();
    source_ = std::move(source);
    return true;
}

// The shared source reads for every live handler.
bool LiveHandler::ContinueAfterParamsChanged(const MediaMeta&) { return false; }
bool LiveHandler::CheckFrame(const MediaMeta&) { return false; }
bool LiveHandler::PackFrame(const MediaPacket&) { return false; }
bool LiveHandler::SendFrame() { return false; }

namespace {

// The line that opens a chunk of `size` bytes, "<hex size>\r\n", written to
// `line` (room for 18 characters); its length. Written by hand: it comes once
// per frame and viewer, where a formatted print costs more than the rest of
// the write's preparation.
size_t ChunkSizeLine(size_t size, char* line) {
    static const char kHex[] = "0123456789abcdef";
    size_t digits = 1;
    while (digits < 2 * sizeof(size) && (size >> (4 * digits)) != 0)
        ++digits;
    for (size_t i = 0; i < digits; ++i)
        line[i] = kHex[(size >> (4 * (digits - 1 - i))) & 0xf];
    line[digits] = '\r';
    line[digits + 1] = '\n';
    return digits + 2;
}

void PatchTime(uint8_t* tag, uint32_t time) {
    tag[4] = uint8_t(time >> 16);
    tag[5] = uint8_t(time >> 8);
    tag[6] = uint8_t(time);
    tag[7] = uint8_t((time >> 24) & 0x7F);
}

// Appends what write(buffer, room) writes.
template <class Write>
void AppendWritten(std::vector<uint8_t>& out, size_t room, Write write) {
    const size_t at = out.size();
    out.resize(at + room);
    const int n = write(out.data() + at, int(room));
    out.resize(at + size_t(std::max(n, 0)));
}

size_t MetadataRoom(const Metadata& m) {
    size_t room = 64;
    for (const auto& kv : m.values)
        room += kv.first.size() + 11;
    return room;
}

}  // namespace

int64_t LiveHandler::Beat(int64_t now, int64_t writeIntervalMs) {
    return writeIntervalMs > 0 ? now - now % writeIntervalMs : now;
}

uint32_t LiveHandler::ViewerTime(uint32_t sourceTime) const {
    const int64_t t = int64_t(sourceTime) - std::max<int64_t>(tsShift_, 0);
    return uint32_t(resumeBase_ + std::max<int64_t>(t, 0));
}

void LiveHandler::AppendTag(std::vector<uint8_t>& out, const std::vector<uint8_t>& tag) {
    if (tag.size() < 11)
        return;
    const size_t at = out.size();
    out.insert(out.end(), tag.begin(), tag.end());
    PatchTime(out.data() + at, ViewerTime(uint32_t(tag[7]) << 24 | uint32_t(tag[4]) << 16 | uint32_t(tag[5]) << 8 | tag[6]));
}

bool LiveHandler::OnPacket(const FanoutPacketPtr& packet, const FanoutState& state) {
    return OnPackets(&packet, 1, state);
}

bool LiveHandler::OnPackets(const FanoutPacketPtr* packets, size_t n, const FanoutState& state) {
    auto guard = LockSession();
    return guard && OnPacketsLocked(packets, n, state);
}

bool LiveHandler::OnPacketsLocked(const FanoutPacketPtr* packets, size_t n, const FanoutState& state) {
    // A start of a whole group takes its room at once, not in steps that
    // move what is queued each time.
    if (queue_.size() + n > queue_.capacity())
        queue_.reserve(queue_.size() + n);
    FanoutState each = state;
    for (size_t k = 0; k < n; ++k) {
        each.more = state.more || k + 1 < n;
        if (!OnPacketLocked(packets[k], each))
            return false;
        // The last of several: it may have queued nothing itself.
        if (!each.more && !ended_ && !queue_.empty())
            Kick(state.now, queue_.front().start);
        if (state.writeDue && !ended_)
            *state.writeDue = std::min(*state.writeDue, WriteDueLocked(state.now, state.writeIntervalMs));
    }
    return true;
}

void LiveHandler::Prefetch() const {
    PrefetchSessionGuard();
    const char* end = reinterpret_cast<const char*>(&ranges_ + 1);
    for (const char* line = reinterpret_cast<const char*>(&started_); line < end; line += 64)
        __builtin_prefetch(line);
}

int64_t LiveHandler::WriteDueLocked(int64_t now, int64_t writeIntervalMs) const {
    // A started view writes what comes next at the end of its interval; one
    // that starts, or writes each frame, at once.
    return started_ && !ended_ && writeIntervalMs > 0 ? lastWrite_ + writeIntervalMs : now;
}

bool LiveHandler::OnPacketLocked(const FanoutPacketPtr& packet, const FanoutState& state) {
    if (ended_)
        return !started_ && !answered_;  // waits for its deadline
    const FanoutPacket& p = *packet;
    // What reached the server before this viewer came (its start at the
    // stream's latest key frame) is behind by nature: the age of the queue
    // counts from the first frame after it.
    if (p.written != 0 && p.written < joined_)
        backlogTime_ = std::max(backlogTime_, p.time);
    writeInterval_ = state.writeIntervalMs;
    if (durationLimit_ > 0) {
        // A resumed view has used up part of its duration before the restart.
        if (durationStart_ == 0)
            durationStart_ = state.now - (resume_ ? resume_->streamed : 0);
        if (std::llabs(state.now - durationStart_) > durationLimit_) {
            ORV_LOG_ERROR(cc_http_media) << "SendFrame" << ": " << "Streaming interrupted: duration exceeded";
            EndLocked(true);
            return !started_;
        }
    }
    Entry e;
    if (!started_) {
        // A live view starts at a key frame, with the stream's header; the
        // view of a camera without a picture at its first sound.
        if (p.mediaType == 0 && !p.key)
            sawPicture_ = true;
        if (soundOnly_ ? p.mediaType != 1 : (p.mediaType != 0 || !p.key))
            return true;
        SCOPED_LOG(Debug, "ProcessFrame") << "First video frame received for: " << cameraText_;
        baseTime_ = p.time;
        lastVideoTime_ = p.time;
        if (resume_) {
            // Its time goes on from the last frame written before the
            // restart, by as long as the restart took.
            resumeBase_ = resume_->lastTime + std::max<int64_t>(1, state.now - resume_->at);
            described_ = resume_->described;
            SCOPED_LOG(Info, "ProcessFrame") << "the view of " << cameraText_
                                             << " goes on after the restart, at " << resumeBase_ << " ms";
        }
        PackStart(p, state, e.pre, !resume_);
        PackResponseHeader();
        started_ = true;
        e.start = true;
    } else if (waitKey_ && !soundOnly_) {
        // The pictures passed over on the way to the key frame are left out
        // for the same reason as those dropped from the queue.
        if (p.mediaType == 0 && !p.key && (mediaKind_ & 2))
            skips_.Count(1, kSlowViewerSkip);
        if (p.mediaType != 0 || !p.key)
            return true;
        waitKey_ = false;
    }
    PackMotionData(p, state, e.pre);
    bool hasConfig = false, hasData = false;
    const uint8_t wanted = p.mediaType == 0 ? 9 : 8;
    if (p.mediaType == 0 ? (mediaKind_ & 2) != 0 : (mediaKind_ & 1) != 0) {
        if (p.mediaType == 0) {
            const int64_t diff = p.time - lastVideoTime_;
            uint64_t held = 0;
            // Every viewer of the camera sees the same jump: one line for them all.
            if (uint64_t(diff) >= 30000 && ViewerLogs().Allow(cameraText_ + ": timestamps", &held))
                SCOPED_LOG(Warning, "PackVideoFrame") << "the pictures of " << cameraText_ << " jumped " << diff
                                                      << " ms in time" << utils::LogRepeats(held);
            lastVideoTime_ = p.time;
        }
        for (size_t i = 0; i < p.tags.size() && i < 32; ++i) {
            const FanoutPacket::Tag& t = p.tags[i];
            if (t.type != wanted)
                continue;
            if (t.config) {
                hasConfig = true;
            } else {
                if (tsShift_ < 0)
                    tsShift_ = t.time;
                // Audio from before this viewer's start is not its own.
                if (p.mediaType == 1 && t.time < tsShift_)
                    continue;
                hasData = true;
            }
            e.tags |= 1u << i;
            e.size += t.size;
        }
        // A viewer that joins, or resumes after a drop, gets the decoder
        // configuration in force before its first frame that needs one.
        uint32_t& sent = p.mediaType == 0 ? videoConfig_ : audioConfig_;
        const uint32_t current = p.mediaType == 0 ? p.videoConfig : p.audioConfig;
        const std::vector<uint8_t>* config = p.mediaType == 0 ? state.videoConfig : state.audioConfig;
        if (hasData && !hasConfig && sent != current && config)
            AppendTag(e.pre, *config);
        if (hasData || hasConfig)
            sent = current;
    }
    e.size += e.pre.size() + e.post.size();
    if (e.size == 0)
        return true;
    const bool urgent = e.start;
    e.packet = packet;
    queuedBytes_ += e.size;
    queue_.push_back(std::move(e));
    if (queuedBytes_ > (state.queueBytes ? state.queueBytes : hooks->liveQueueBytes) ||
        (queue_.size() > 1 &&
         queue_.back().packet->time - std::max(queue_.front().packet->time, backlogTime_) > hooks->liveQueueMs))
        DropQueue();
    // With more to come in this call, the write waits for the last of them;
    // a start still goes out at once then.
    if (!state.more)
        Kick(state.now, urgent || (!queue_.empty() && queue_.front().start));
    if (state.flushDue && !queue_.empty() && !writing_ && writeInterval_ > 0)
        *state.flushDue = std::min(*state.flushDue, lastWrite_ + writeInterval_);
    return true;
}

void LiveHandler::DropQueue() {
    size_t dropped = 0, pictures = 0;
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->start) {
            ++it;
            continue;
        }
        queuedBytes_ -= it->size;
        pictures += it->packet->mediaType == 0 ? 1 : 0;
        it = queue_.erase(it);
        ++dropped;
    }
    waitKey_ = true;
    uint64_t held = 0;
    if (ViewerLogs().Allow(cameraText_ + ": slow viewer", &held))
        SCOPED_LOG(Warning, "OnPacket") << "a viewer of " << cameraText_ << " is too slow (its network?): " << dropped
                                        << " frames dropped up to the next key frame" << utils::LogRepeats(held);
    skips_.Count(pictures, kSlowViewerSkip);
}

void LiveHandler::PackStart(const FanoutPacket& p, const FanoutState& s, std::vector<uint8_t>& out, bool header) {
    if (!s.tagWriter)
        return;
    if (header)
        AppendWritten(out, 13, [&](uint8_t* buf, int room) {
            return s.tagWriter->open(mediaKind_ & 2, HasSound(s), buf, room);
        });
    // The view's one onMetaData: players take a second one for a new stream
    // (and some hand on no frame of a read that ends with one). Only what the
    // view carries is said: a track it does not carry has no members.
    Metadata m;
    m.time = 0;
    m.values = {{"duration", 0}, {"filesize", 0}, {"metadataOffset", 0}, {"metadataPosition", double(p.time)}};
    if ((mediaKind_ & 2) && !soundOnly_) {
        uint32_t width = p.width, height = p.height;
        if (width == 0 || height == 0) {
            SCOPED_LOG(Warning, "PackMetaData") << "No resolution in video frame";
            width = s.request->width;
            height = s.request->height;
        }
        m.values["width"] = width;
        m.values["height"] = height;
        m.values["videodatarate"] = s.request->videoBitrate;
        m.values["videocodecid"] = s.flvVideo;
    }
    const int flvAudio = HasSound(s) ? s.flvAudio : -1;
    PutStreamValues(m.values, (mediaKind_ & 2) && !soundOnly_ ? viewFps_ : 0, flvAudio, s.request->audioSampleRate,
                    viewChannels_);
    if (flvAudio != -1)
        m.values["audiodatarate"] = s.request->audioBitrate / 1000;
    // A view that goes on after a restart says it again only when the
    // stream it describes is another.
    std::map<std::string, double> described = m.values;
    for (const char* key : {"duration", "filesize", "metadataOffset", "metadataPosition"})
        described.erase(key);
    if (!header && described == described_)
        return;
    described_ = std::move(described);
    AppendWritten(out, MetadataRoom(m), [&](uint8_t* buf, int room) { return s.tagWriter->putMetadata(m, buf, room); });
}

bool LiveHandler::HasSound(const FanoutState& s) const { return (mediaKind_ & 1) && s.flvAudio != -1; }

void LiveHandler::PackMotionData(const FanoutPacket& packet, const FanoutState& s, std::vector<uint8_t>& out) {
    if (!motionData_ || !s.tagWriter || !hooks->getVideoStream)
        return;
    const utils::StreamId camera = utils::StreamId::FromInt(request_.stream);
    auto high = hooks->getVideoStream(camera, 1);
    if (!high || !hooks->hasSwDetector)
        return;
    const bool sw = hooks->hasSwDetector(high->camera);
    const bool active = hooks->isMotionActive && hooks->isMotionActive(high->camera, high->quality);
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> mask;
    int64_t gridTime = 0;
    if (sw) {
        if (hooks->getDetectionData &&
            hooks->getDetectionData(high->camera, high->quality, lastMotionTime_, width, height, mask))
            gridTime = lastMotionTime_ + (hooks->timeShiftMs ? hooks->timeShiftMs() : 0);
    } else if (active) {
        width = height = 1;
        mask.assign(1, 0xFF);
        gridTime = packet.mediaType == 1 ? packet.time + (hooks->timeShiftMs ? hooks->timeShiftMs() : 0) : 0;
    }
    if (width == 0 || height == 0 || mask.empty() || gridTime - baseTime_ < 0)
        return;
    // Every cell counts: a partial last byte still carries cells.
    const size_t bytes = std::min<size_t>((uint64_t(width) * height + 7) / 8, mask.size());
    std::string text;
    utils::Base64Encode(mask.data(), bytes, &text);
    Metadata m;
    m.time = uint64_t(gridTime - baseTime_);
    m.values = {{"mdw", width}, {"mdh", height}};
    AppendWritten(out, MetadataRoom(m) + 16 + text.size(),
                  [&](uint8_t* buf, int room) { return s.tagWriter->putMotionData(m, buf, room, text); });
}

void LiveHandler::PackResponseHeader() {
    // No byte ranges are claimed: a live body cannot be asked for from a byte
    // (a player that trusts the claim seeks back over a key frame's script
    // tag by asking again, and reads a new stream's start in its place).
    response->set(http::field::cache_control, "no-store, no-cache, must-revalidate, max-age=0");
    response->insert(http::field::cache_control, "post-check=0, pre-check=0");
    response->set(http::field::connection, "keep-alive");
    response->set(http::field::content_type, "video/x-flv");
    response->set(http::field::keep_alive, "timeout=5, max=100");
    response->set(http::field::pragma, "no-cache");
    response->chunked(true);
}

http_backend::WriteCallback LiveHandler::Completion() {
    std::shared_ptr<RequestHandler> self = weak_from_this().lock();
    // The I/O thread must not end up destroying the handler (its destructor
    // leaves the source): the last reference goes to the release queue.
    return [self](const boost::system::error_code& e) mutable {
        if (!self)
            return;
        auto* h = static_cast<LiveHandler*>(self.get());
        h->OnWriteComplete(e);
        h->Release(std::move(self));
    };
}

void LiveHandler::Kick(int64_t now, bool urgent) {
    if (writing_ || !started_ || answered_)
        return;
    if (headerPending_) {
        writing_ = true;
        if (queue_.empty()) {
            session.SendHeader(response, Completion());
            return;
        }
        // The start goes out with the header, in one write: not as a write
        // of its own whose completion starts the next.
        BuildWrite(scratch_, ranges_);
        lastWrite_ = Beat(now, writeInterval_);
        session.SendHeaderAndChunks(response, ranges_, Completion());
        return;
    }
    if (!queue_.empty()) {
        if (!urgent && !ended_ && writeInterval_ > 0 && now - lastWrite_ < writeInterval_)
            return;
        // Batched writes fall on the same beat for every viewer, whenever
        // each started: one pass over the source's viewers writes them all.
        lastWrite_ = Beat(now, writeInterval_);
        // Most writes fit the socket at once: they go out from this thread,
        // with no post to the I/O thread and no completion to wait for; in a
        // pass over the source's viewers, with the others' at its end.
        if (FanoutSends* sends = FanoutSends::Current()) {
            room_ = &sends->TakeRoom();
            BuildWrite(room_->bytes, room_->ranges);
            writing_ = true;
            sends->Add(this, session, room_->ranges);
            return;
        }
        BuildWrite(scratch_, ranges_);
        if (!TakeSent(session.TrySendChunksNow(ranges_)))
            return;
    }
    if (ended_ && lastChunk_) {
        answered_ = true;
        session.SendChunk(response, nullptr, 0, {});
    }
}

void LiveHandler::BuildWrite(std::vector<uint8_t, UnsetAllocator<uint8_t>>& scratch,
                             std::vector<http_backend::HttpSession::Bytes>& ranges) {
    // The framing of each chunk (size line, tag headers at this viewer's
    // times, the CRLF that ends it) is written once, straight into the
    // scratch, whose room is kept from write to write and never zeroed: the
    // ranges point into it and at the packets' own bytes.
    size_t bound = 2;
    for (const Entry& e : queue_)
        bound += 20 + 11 * size_t(__builtin_popcount(e.tags));
    if (scratch.size() < bound)
        scratch.resize(std::max(bound, 2 * scratch.size()));
    uint8_t* w = scratch.data();
    ranges.clear();
    ranges.reserve(4 * queue_.size() + 4);  // a chunk's framing, its tag's header and body, its own tags
    // Bytes written at w since `from` go out as one range with what was
    // written before them, unless a shared range came between.
    const uint8_t* from = w;
    auto endScratch = [&] {
        if (w != from)
            ranges.push_back({from, size_t(w - from)});
        from = w;
    };
    auto shared = [&](const void* data, size_t n) {
        if (n == 0)
            return;
        endScratch();
        ranges.push_back({data, n});
    };
    bool open = false;  // the chunk before still needs its CRLF
    for (const Entry& e : queue_) {
        if (open) {
            w[0] = '\r';
            w[1] = '\n';
            w += 2;
        }
        open = true;
        w += ChunkSizeLine(e.size, reinterpret_cast<char*>(w));
        shared(e.pre.data(), e.pre.size());
        const FanoutPacket& p = *e.packet;
        for (uint32_t tags = e.tags; tags != 0; tags &= tags - 1) {
            const FanoutPacket::Tag& t = p.tags[size_t(__builtin_ctz(tags))];
            std::memcpy(w, p.bytes.data() + t.offset, 11);
            const uint32_t time = ViewerTime(t.time);
            if (!t.config)
                sentTime_ = std::max<int64_t>(sentTime_, time);
            PatchTime(w, time);
            w += 11;
            p.Pieces(t, 11, shared);
        }
        shared(e.post.data(), e.post.size());
    }
    if (open) {
        w[0] = '\r';
        w[1] = '\n';
        w += 2;
    }
    endScratch();
    inflight_.swap(queue_);
    queue_.clear();
    queuedBytes_ = 0;
}

bool LiveHandler::TakeSent(long sent, FanoutSends::Room* room) {
    std::vector<http_backend::HttpSession::Bytes>& from = room ? room->ranges : ranges_;
    size_t i = 0, skip = 0;
    if (sent > 0) {
        // What the socket took leaves the ranges; the rest goes asynchronously.
        skip = size_t(sent);
        for (; i < from.size() && skip >= from[i].size; ++i)
            skip -= from[i].size;
        if (i == from.size()) {
            // The queue keeps one room, not two taken in turns: the one it
            // writes from is the one it fills next.
            inflight_.clear();
            if (queue_.empty())
                queue_.swap(inflight_);
            return true;
        }
    }
    if (room) {
        // The pass fills the room again: the framing bytes still to go move
        // to the viewer's own scratch, the packets' bytes stay where they are.
        size_t need = 0;
        for (size_t k = i; k < from.size(); ++k)
            need += room->Holds(from[k].data) ? from[k].size : 0;
        if (scratch_.size() < need)
            scratch_.resize(need);
        uint8_t* w = scratch_.data();
        ranges_.clear();
        for (size_t k = i; k < from.size(); ++k) {
            http_backend::HttpSession::Bytes b = from[k];
            const bool framing = room->Holds(b.data);
            if (k == i) {
                b.data = static_cast<const uint8_t*>(b.data) + skip;
                b.size -= skip;
            }
            if (framing) {
                std::memcpy(w, b.data, b.size);
                b.data = w;
                w += b.size;
            }
            ranges_.push_back(b);
        }
    } else {
        ranges_.erase(ranges_.begin(), ranges_.begin() + long(i));
        ranges_.front().data = static_cast<const uint8_t*>(ranges_.front().data) + skip;
        ranges_.front().size -= skip;
    }
    writing_ = true;
    session.SendChunks(response, ranges_, Completion());
    return false;
}

void LiveHandler::OnSent(long sent) {
    auto guard = LockSession();
    writing_ = false;
    FanoutSends::Room* room = room_;
    room_ = nullptr;
    if (!guard)
        return;
    // Written whole: what came meanwhile, or the body's end, goes on (most
    // often nothing has, and the clock is not read for it).
    if (TakeSent(sent, room) && (!queue_.empty() || ended_))
        Kick(utils::GetMonotonicTimeInMs(), false);
    if (suspending_ && !writing_)
        SuspendedLocked(true);
}

void LiveHandler::OnWriteComplete(const boost::system::error_code& error) {
    std::vector<Entry> written;
    std::vector<http_backend::HttpSession::Bytes> ranges;
    std::vector<uint8_t, UnsetAllocator<uint8_t>> scratch;
    {
        auto guard = LockSession();
        writing_ = false;
        headerPending_ = false;
        written.swap(inflight_);
        // A start's write (a group of pictures) needs many times the room of
        // the writes after it, which go out of the pass's rooms: its room
        // goes back, for the next viewer's start to take while it is still
        // in the cache, rather than stay with this one.
        if (ranges_.capacity() > kKeptRanges)
            ranges.swap(ranges_);
        if (scratch_.capacity() > kKeptScratch)
            scratch.swap(scratch_);
        if (error) {
            // The session cancels this handler; nothing more is written.
            ended_ = true;
            lastChunk_ = false;
        } else if (guard) {
            Kick(utils::GetMonotonicTimeInMs(), !queue_.empty() && queue_.front().start);
        }
        if (suspending_ && !writing_)
            SuspendedLocked(!error);
    }
}

void LiveHandler::EndLocked(bool lastChunk) {
    ended_ = true;
    lastChunk_ = lastChunk && started_;
    Kick(utils::GetMonotonicTimeInMs(), true);
}

bool LiveHandler::OnTick(int64_t now, int64_t writeIntervalMs) {
    auto guard = LockSession();
    return guard && OnTickLocked(now, writeIntervalMs);
}

int64_t LiveHandler::NextTick(int64_t now, int64_t writeIntervalMs) {
    auto guard = LockSession();
    return guard ? NextTickLocked(now, writeIntervalMs) : now;
}

bool LiveHandler::OnTickNext(int64_t now, int64_t writeIntervalMs, int64_t& next, int64_t& writeDue) {
    auto guard = LockSession();
    return guard && OnTickNextLocked(now, writeIntervalMs, next, writeDue);
}

bool LiveHandler::OnPacketsTickNext(const FanoutPacketPtr* packets, size_t n, const FanoutState& state,
                                    int64_t& next, int64_t& writeDue) {
    auto guard = LockSession();
    return guard && OnPacketsLocked(packets, n, state) &&
           OnTickNextLocked(state.now, state.writeIntervalMs, next, writeDue);
}

bool LiveHandler::OnTickNextLocked(int64_t now, int64_t writeIntervalMs, int64_t& next, int64_t& writeDue) {
    if (!OnTickLocked(now, writeIntervalMs))
        return false;
    // Before the pass's direct writes are flushed: a write just added there
    // has emptied the queue, and the next tick is an interval away, as after
    // it has gone out.
    next = NextTickLocked(now, writeIntervalMs);
    writeDue = WriteDueLocked(now, writeIntervalMs);
    return true;
}

bool LiveHandler::OnTickLocked(int64_t now, int64_t writeIntervalMs) {
    writeInterval_ = writeIntervalMs;
    if (!started_) {
        if (answered_)
            return false;
        if (deadline_ != 0 && now >= deadline_) {
            OnFirstFrameDeadline();
            return false;
        }
        return true;
    }
    if (ended_)
        return false;
    Kick(now, false);
    return true;
}

int64_t LiveHandler::NextTickLocked(int64_t now, int64_t writeIntervalMs) const {
    const int64_t never = std::numeric_limits<int64_t>::max();
    // As OnTick: what it lets go is due at once.
    if (!started_)
        return answered_ ? now : deadline_ != 0 ? deadline_ : never;
    if (ended_)
        return now;
    // Frames that come flush the queue once the interval since the last
    // write has passed. The tick flushes what a frame queued just after a
    // write when no frame comes to flush it: it looks at least once an
    // interval, at the end of the interval once something waits, so that no
    // frame waits much longer than the interval. A write in flight kicks the
    // next one itself.
    if (writeIntervalMs > 0)
        return (queue_.empty() || writing_ ? Beat(now, writeIntervalMs) : lastWrite_) + writeIntervalMs;
    return queue_.empty() || writing_ ? never : now + kTickMs;
}

void LiveHandler::OnFirstFrameDeadline() {
    // Session guard held by the caller.
    answered_ = true;
    ended_ = true;
    // Pictures that came without a key frame to start at are not the same
    // trouble as none at all.
    SCOPED_LOG(Warning, "OnFirstFrameDeadline") << "no " << (sawPicture_ ? "key frame" : "frame") << " from "
                                                 << cameraText_ << " within " << hooks->firstFrameTimeoutMs << " ms";
    SendErrorLocked(http::status::gateway_timeout,
                    sawPicture_ ? "No key frame from the camera." : "No frame from the camera.");
}

bool LiveHandler::OnSourceEnded(End why, const MediaMeta& meta) {
    auto guard = LockSession();
    if (!guard || answered_ || (ended_ && started_))
        return false;
    // A viewer that has not started has seen no parameters yet: it takes
    // the new ones from a new source.
    if (!started_)
        return !ended_;
    if (why == End::ReaderEnded && session.RestartComing()) {
        // The core restarts: the view pauses, and its connection goes on
        // over the next server (Suspend).
        SCOPED_LOG(Info, "OnSourceEnded") << "the camera's stream ended for a restart, the view of "
                                          << cameraText_ << " pauses";
        ended_ = true;
        return false;
    }
    if (why == End::ReaderEnded) {
        SCOPED_LOG(Warning, "OnSourceEnded") << "the camera's stream ended, close connection";
        EndLocked(true);
        return false;
    }
    const char* op = "ContinueAfterParamsChanged";
    if (why == End::VideoChanged)
        SCOPED_LOG(Warning, op) << "Stream params changed, close connection, new video params, codec = "
                                << meta.videoCodec << ", size = " << meta.width << " x " << meta.height;
    else
        SCOPED_LOG(Warning, op) << "Stream params changed, close connection, new audio params, codec = "
                                << meta.audioCodec << ", channels = " << meta.channels << ", rate = " << meta.sampleRate
                                << ", format = " << meta.sampleFormat;
    EndLocked(true);
    return false;
}

void LiveHandler::Rejoin() {
    std::shared_ptr<LiveSource> source = LiveSource::Join(join_, this);
    bool leave = false;
    {
        auto guard = LockSession();
        if (!guard) {
            leave = true;
        } else if (!source) {
            if (!answered_) {
                answered_ = ended_ = true;
                SendErrorLocked(http::status::internal_server_error, "An unexpected error occurred.");
            }
        } else {
            if (source_)
                oldSources_.push_back(std::move(source_));
            source_ = source;
        }
    }
    if (leave && source)
        source->Leave(this);
}

}  // namespace cc_http_backend
