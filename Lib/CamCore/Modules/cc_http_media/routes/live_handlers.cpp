// Live FLV and live preview handlers.
#include "cc_http_media/live_handlers.h"

#include <algorithm>
#include <cstring>

#include <boost/format.hpp>
#include <json/reader.h>

#include <cc_http/converter_info.h>
#include <cc_http/request_query.h>
#include <flv/codec_names.h>
#include <flv/flvstream.h>
#include <mediacodec/media_codec.h>
#include <utils/async_task.h>
#include <utils/base64.h>
#include <utils/time.h>

#include "media_log.h"
#include "optional_argument.h"

namespace http = boost::beast::http;

namespace cc_http_backend {

#define SCOPED_LOG(sev, op) ORV_LOG(cc_http_media, ::orvlog::sev) << "<" << sessionName << "> " << (op) << ": "

namespace {

std::string StreamKeyText(const cc_stream::StreamKey& key) {
    const int quality = key.quality ? int(*key.quality) : 1;
    const char q = quality == 2 ? 'm' : quality == 4 ? 'l' : 'h';
    return "s#" + std::to_string(key.stream.AsInt()) + ".q#" + q;
}

}  // namespace

// ------------------------------------------------------------------ LiveBase

LiveBase::LiveBase(http_backend::HttpSession& s, MediaHooksPtr h)
    : RequestHandler(s), hooks(h ? std::move(h) : std::make_shared<MediaHooks>()) {}

LiveBase::~LiveBase() {
    DisarmFirstFrameDeadline();
    CancelReader();
    if (reader_)
        reader_->WaitForFinished();
}

void LiveBase::OnCancelled() {
    RequestHandler::OnCancelled();
    CancelReader();
    DisarmFirstFrameDeadline();
    std::lock_guard<std::mutex> l(sessionMutex_);
    sessionAlive_ = false;
}

bool LiveBase::RunReader(int64_t time, const cc_stream::ConverterInfo& info, bool singleFrame,
                         const std::string& name) {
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

void LiveBase::DisarmFirstFrameDeadline() {
    boost::shared_ptr<utils::AsyncTimerCtl> timer;
    {
        std::lock_guard<std::mutex> l(timerMutex_);
        timer.swap(deadline_);
    }
    // Released outside the lock: releasing waits for a running callback,
    // unless it is this thread's own (the timer's thread never joins itself).
    timer.reset();
}

void LiveBase::SetOriginFields() {
    auto it = session.GetRequest().find(http::field::origin);
    if (it == session.GetRequest().end())
        return;
    std::string origin(it->value());
    for (const std::string& allowed : hooks->allowedOrigins)
        if (allowed == origin) {
            origin_ = origin;
            break;
        }
}

void LiveBase::ApplyOriginFields() {
    if (!origin_.empty()) {
        response->set(http::field::access_control_allow_origin, origin_);
        response->set(http::field::vary, "Origin");
    }
    response->set("Access-Control-Request-Method", "GET, OPTIONS");
}

// --------------------------------------------------------------- LiveHandler

std::atomic<int> LiveHandler::activeReq_{0};

LiveHandler::LiveHandler(http_backend::HttpSession& s, MediaHooksPtr h) : LiveBase(s, std::move(h)) {
    request_.zoomX = 0;
    request_.zoomY = 0;
    request_.zoomSize = 100;
    quality_.quality = VideoQualitySettings::High;
    buffer_.assign(kBufferSize, 0);
    SCOPED_LOG(Info, "LiveHandler") << "LiveHandler created";
    ++activeReq_;
}

LiveHandler::~LiveHandler() {
    SCOPED_LOG(Info, "~LiveHandler") << "LiveHandler destroyed";
    --activeReq_;
}

void LiveHandler::HandleRequest() {
    const RequestQuery query(session.GetRequest());
    const unsigned limit = hooks->liveLimit ? hooks->liveLimit() : 0;
    if (limit != 0 && activeReq_.load() > int(limit))
        throw http_backend::HttpException(http::status::too_many_requests, "Limit of active connections reached.");

    request_.stream = utils::StreamId::FromInt(query.GetValue<int>("camera")).AsInt();
    cameraText_ = std::to_string(request_.stream);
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
        const std::string values = std::to_string(x1) + ", " + std::to_string(y1) + ", " + std::to_string(x2);
        if (x1 > 100 || y1 > 100 || x2 > 100)
            throw std::runtime_error("Incorrect percent value: " + values);
        if (x1 >= x2)
            throw std::runtime_error("Incorrect rectangle: " + values);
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
    SetOriginFields();

    if (!RequestLiveVideo())
        throw std::runtime_error("Failed to start live streaming");
    ArmFirstFrameDeadline();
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
    bool transcodeVideo = true;
    if (std::find(codecs.begin(), codecs.end(), chosen->lastSavedVideo.codec) != codecs.end()) {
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
    SCOPED_LOG(Info, op) << "Request live video with parameters: " << request_.stream << ", quality = "
                         << request_.quality << ", videoCodec = " << Codecs::Video::ToString(request_.videoCodec)
                         << ", audioCodec = " << Codecs::Audio::ToString(request_.audioCodec)
                         << ", video quality: bitrate = " << request_.videoBitrate << ", resolution = " << request_.width
                         << "x" << request_.height << ", fps = " << request_.fps << ", gop = " << request_.gop
                         << ", audio quality: bitrate = " << request_.audioBitrate
                         << ", sample rate = " << request_.audioSampleRate << ", frame time = " << request_.frameTime
                         << ", quality = " << request_.quality << ", zoom: x1 = " << int(request_.zoomX)
                         << ", y1 = " << int(request_.zoomY) << ", x2 = " << int(request_.zoomSize);

    videoParams_ = cc_stream::VideoParams();
    audioParams_ = cc_stream::AudioParams();
    const cc_stream::ConverterInfo info = MakeConverterInfo(request_, transcodeVideo, transcodeAudio);
    const std::string name = (boost::format("LiveHandler_%1%%2%") % sessionName % StreamKeyText(info.key)).str();
    return RunReader(request_.frameTime, info, false, name);
}

bool LiveHandler::CheckFrame(const MediaMeta&) { return true; }

bool LiveHandler::PackFrame(const MediaPacket& packet) {
    const uint64_t sum = uint64_t(packet.size) + 4096;
    if (sum > kMaxFrameSum) {
        ORV_LOG_ERROR(cc_http_media) << "PackFrame" << ": " << "Video frame too large, frame size: " << sum
                                     << ", max size: " << kMaxFrameSum;
        auto guard = LockSession();
        if (guard && !answered_) {
            answered_ = true;
            if (headerPending_) {
                SetErrorResponse(http::status::internal_server_error, "Internal Server Error");
                session.Send(response, {});
                headerPending_ = false;
            } else {
                session.SendChunk(response, nullptr, 0, {});
            }
        }
        return false;
    }
    packedSize_ = ProcessFrame(packet);
    return true;
}

bool LiveHandler::ParseFakeKeyFrame(const MediaPacket& packet) {
    const bool marker = packet.width == 666 && packet.height == 666;
    const bool json = packet.size > 2 && packet.size <= 199 && packet.data[0] == '{' &&
                      (packet.data[packet.size - 2] == '{' || packet.data[packet.size - 2] == '\n');
    if (packet.mediaType != 0 || !packet.key || !(marker || json))
        return false;
    if (headerPending_) {
        const char* begin = reinterpret_cast<const char*>(packet.data);
        const char* end = static_cast<const char*>(std::memchr(begin, 0, packet.size));
        if (!end)
            end = begin + packet.size;
        Json::Value v;
        Json::CharReaderBuilder b;
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        std::string errors;
        if (!reader->parse(begin, end, &v, &errors) || !v.isObject()) {
            ORV_LOG_WARNING(cc_http_media) << "ParseFakeKeyFrame" << ": " << "Could not parse fake metadata";
        } else {
            auto number = [&v](const char* key, auto& field) {
                if (v[key].isIntegral())
                    field = static_cast<std::remove_reference_t<decltype(field)>>(v[key].asInt64());
            };
            number("width", request_.width);
            number("height", request_.height);
            number("vcodec", request_.videoCodec);
            number("acodec", request_.audioCodec);
            number("sample_rate", request_.audioSampleRate);
        }
    }
    return true;
}

size_t LiveHandler::ProcessFrame(const MediaPacket& packet) {
    if (packet.size == 0 || !packet.data)
        return 0;
    if (ParseFakeKeyFrame(packet))
        return 0;
    size_t size = 0;
    if (headerPending_) {
        if (packet.mediaType != 0)
            return 0;
        SCOPED_LOG(Debug, "ProcessFrame") << "First video frame received for: " << cameraText_;
        DisarmFirstFrameDeadline();
        baseTime_ = packet.time;
        lastVideoTime_ = packet.time;
        PackMetaData(packet, size);
        PackResponseHeader();
    }
    PackMotionData(packet, size);
    if (mediaKind_ & 2)
        PackVideoFrame(packet, size);
    if ((mediaKind_ & 1) && packet.mediaType == 1)
        PackAudioFrame(packet, size);
    return ReaderRunning() ? size : 0;
}

void LiveHandler::PackMetaData(const MediaPacket& packet, size_t& size) {
    int video;
    switch (request_.videoCodec) {
        case Codecs::Video::FLV: video = VideoCodecH263; break;
        case Codecs::Video::MPEG4: video = VideoCodecMPEG4; break;
        case Codecs::Video::H264: video = VideoCodecH264; break;
        case Codecs::Video::H265: video = VideoCodecH265; break;
        default: video = -1;
    }
    int audio;
    switch (request_.audioCodec) {
        case Codecs::Audio::AMRNB: audio = AudioCodecAMRNB; break;
        case Codecs::Audio::AMRWB: audio = AudioCodecAMRWB; break;
        case Codecs::Audio::AAC: audio = AudioCodecAAC; break;
        case Codecs::Audio::MP3: audio = AudioCodecMP3; break;
        case Codecs::Audio::PCMU: audio = AudioCodecG711U; break;
        case Codecs::Audio::PCMA: audio = AudioCodecG711A; break;
        default: audio = -1;
    }
    writer_.reset(new FLVStreamWriter(VideoCodec(video), AudioCodec(audio), int(request_.audioSampleRate),
                                      hooks->buildType ? hooks->buildType() : std::string("unknown")));
    writer_->setDebugMode(debug_);
    if (audioParams_.codec != -1 && audioParams_.channels > 0 && request_.audioCodec == audioParams_.codec)
        writer_->setAudioChannels(int(audioParams_.channels));
    size += size_t(writer_->open(mediaKind_ & 2, (mediaKind_ & 1) && audio != -1, buffer_.data() + size,
                                 int(buffer_.size() - size)));
    Metadata m;
    m.time = 0;
    uint32_t width = packet.width, height = packet.height;
    if (width == 0 || height == 0) {
        SCOPED_LOG(Warning, "PackMetaData") << "No resolution in video frame";
        width = request_.width;
        height = request_.height;
    }
    m.values = {{"duration", 0},
                {"width", width},
                {"height", height},
                {"videodatarate", request_.videoBitrate},
                {"framerate", 1000},
                {"videocodecid", video},
                {"audiodatarate", request_.audioBitrate / 1000},
                {"audiosamplerate", request_.audioSampleRate},
                {"audiochannels", 1},
                {"audiocodecid", audio * 16},
                {"filesize", 0},
                {"metadataOffset", 0},
                {"metadataPosition", double(packet.time)}};
    size += size_t(writer_->putMetadata(m, buffer_.data() + size, int(buffer_.size() - size)));
}

void LiveHandler::PackMotionData(const MediaPacket& packet, size_t& size) {
    if (!motionData_ || !writer_ || !hooks->getVideoStream)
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
    size += size_t(writer_->putMotionData(m, buffer_.data() + size, int(buffer_.size() - size), text));
}

void LiveHandler::PackVideoFrame(const MediaPacket& packet, size_t& size) {
    if (packet.mediaType != 0 || !writer_)
        return;
    const int64_t diff = packet.time - lastVideoTime_;
    if (uint64_t(diff) >= 30000)
        SCOPED_LOG(Warning, "PackVideoFrame") << "Timestamp difference: " << diff << " ms";
    lastVideoTime_ = packet.time;
    VideoFrame f{packet.key ? 1 : 2, packet.data, int32_t(packet.size), uint64_t(packet.time)};
    size += size_t(writer_->putFrame(f, buffer_.data() + size, int(buffer_.size() - size)));
    if (packet.key) {
        Metadata m;
        const int64_t offset = packet.time - baseTime_;
        m.time = uint64_t(std::max<int64_t>(offset, 0));
        m.values = {{"metadataOffset", double(offset)},
                    {"metadataPosition", double(packet.time)},
                    {"absolute_time", double(packet.time)},
                    {"keyframeIndex", double(keyFrameIndex_++)}};
        size += size_t(writer_->putMetadata(m, buffer_.data() + size, int(buffer_.size() - size)));
    }
}

void LiveHandler::PackAudioFrame(const MediaPacket& packet, size_t& size) {
    if (!writer_)
        return;
    AudioFrame f{packet.data, int32_t(packet.size), uint64_t(packet.time), 1};
    size += size_t(writer_->putFrame(f, buffer_.data() + size, int(buffer_.size() - size)));
}

void LiveHandler::PackResponseHeader() {
    response->set(http::field::accept_ranges, "bytes");
    ApplyOriginFields();
    response->set(http::field::cache_control, "no-store, no-cache, must-revalidate, max-age=0");
    response->insert(http::field::cache_control, "post-check=0, pre-check=0");
    response->set(http::field::connection, "keep-alive");
    response->set(http::field::content_type, "video/x-flv");
    response->set(http::field::keep_alive, "timeout=5, max=100");
    response->set(http::field::pragma, "no-cache");
    response->chunked(true);
}

bool LiveHandler::SendFrame() {
    if (durationLimit_ > 0) {
        const int64_t now = utils::GetMonotonicTimeInMs();
        if (durationStart_ == 0)
            durationStart_ = now;
        if (std::llabs(now - durationStart_) > durationLimit_) {
            ORV_LOG_ERROR(cc_http_media) << "SendFrame" << ": " << "Streaming interrupted: duration exceeded";
            SendLastChunk();
            return false;
        }
    }
    if (packedSize_ == 0)
        return true;
    SendFrameData();
    return WaitSend();
}

void LiveHandler::SendLastChunk() {
    auto guard = LockSession();
    if (guard && !headerPending_ && !answered_) {
        answered_ = true;
        session.SendChunk(response, nullptr, 0, {});
    }
}

void LiveHandler::SendFrameData() {
    auto guard = LockSession();
    if (!guard || answered_)
        return;
    std::shared_ptr<RequestHandler> self = weak_from_this().lock();
    if (!self)
        return;
    // The I/O thread must not end up destroying the handler (its destructor
    // waits for the reader): the last reference goes to the release queue.
    auto completion = [self](const boost::system::error_code& e) mutable {
        auto* h = static_cast<LiveHandler*>(self.get());
        h->OnSendComplete(e);
        h->Release(std::move(self));
    };
    if (headerPending_)
        session.SendHeader(response, completion);
    else
        session.SendChunk(response, buffer_.data(), size_t(packedSize_), completion);
}

void LiveHandler::OnSendComplete(const boost::system::error_code&) {
    if (headerPending_) {
        headerPending_ = false;
        SendFrameData();
    } else {
        WakeUpSend();
    }
}

void LiveHandler::OnFirstFrameDeadline() {
    CancelReader();
    auto guard = LockSession();
    if (!guard || !headerPending_)
        return;
    headerPending_ = false;
    answered_ = true;
    SCOPED_LOG(Error, "OnFirstFrameDeadline") << "no frame from camera " << cameraText_ << " within "
                                               << hooks->firstFrameTimeoutMs << " ms";
    SetErrorResponse(http::status::gateway_timeout, "No frame from the camera.");
    session.Send(response, {});
}

bool LiveHandler::ContinueAfterParamsChanged(const MediaMeta& meta) {
    const char* op = "ContinueAfterParamsChanged";
    if (meta.videoCodec != -1) {
        const bool complete = videoParams_.codec != -1 && videoParams_.width != 0 && videoParams_.height != 0;
        if (complete && (meta.videoCodec != videoParams_.codec || int32_t(meta.width) != videoParams_.width ||
                         int32_t(meta.height) != videoParams_.height)) {
            SCOPED_LOG(Warning, op) << "Stream params changed, close connection, new video params, codec = "
                                    << meta.videoCodec << ", size = " << meta.width << " x " << meta.height;
            SendLastChunk();
            return false;
        }
        if (!complete) {
            videoParams_ = cc_stream::VideoParams(meta.videoCodec, int32_t(meta.width), int32_t(meta.height));
            SCOPED_LOG(Debug, op) << "Params changed, new video params, codec = " << meta.videoCodec
                                  << ", size = " << meta.width << " x " << meta.height;
        }
    }
    if (meta.audioCodec == -1)
        return true;
    if (audioParams_.codec == -1) {
        audioParams_.codec = meta.audioCodec;
        audioParams_.sampleRate = meta.sampleRate;
        audioParams_.channels = meta.channels;
        audioParams_.sampleFormat = uint32_t(meta.sampleFormat);
        SCOPED_LOG(Debug, op) << "Params changed, new audio params, codec = " << meta.audioCodec
                              << ", channels = " << meta.channels << ", rate = " << meta.sampleRate
                              << ", format = " << meta.sampleFormat;
        return true;
    }
    if (meta.audioCodec == audioParams_.codec && meta.sampleRate == audioParams_.sampleRate &&
        meta.channels == audioParams_.channels && uint32_t(meta.sampleFormat) == audioParams_.sampleFormat)
        return true;
    SCOPED_LOG(Warning, op) << "Stream params changed, close connection, new audio params, codec = " << meta.audioCodec
                            << ", channels = " << meta.channels << ", rate = " << meta.sampleRate
                            << ", format = " << meta.sampleFormat;
    SendLastChunk();
    return false;
}

}  // namespace cc_http_backend
