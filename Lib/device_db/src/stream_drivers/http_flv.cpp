#include <optional>
#include <stdexcept>

#include "device_db/http_base.h"
#include "device_db/http_flv.h"
#include "device_db/stream_drivers.h"
#include "http_stream_failure.h"
#include "stream_request.h"
#include "orvlog/logger.h"
#include "utils/garbage_watch.h"
#include "utils/http_client.h"
#include "utils/http_request_helpers.h"
#include "utils/log_limit.h"
#include "utils/time.h"
#include "utils/url.h"

namespace http_flv {

ORV_LOG_DECLARE_LOGGER(devdb_flv);
ORV_LOG_DEFINE_NAMED_LOGGER(devdb_flv, "devdb_flv")

#define FLV_LOG(severity, op) ORV_LOG(devdb_flv, ::orvlog::severity) << (op) << ": " << prefix_

namespace {

constexpr size_t kBufferReserve = 262144;
constexpr size_t kBufferMaximum = 5242880;
constexpr int32_t kFlvRetryDelayMs = 1000;
// The audio problem of an empty audio tag (the others are the parser's codes,
// 13 no metadata, 7 another codec).
constexpr int32_t kEmptyAudio = -1;

// The system's audio codec of an FLV sound format; -1 for none we play.
int32_t AudioCodecOf(uint32_t format) {
    switch (format) {
        case 2: return 4;     // MP3
        case 7: return 101;   // G.711 A-law
        case 8: return 100;   // G.711 µ-law
        case 10: return 3;    // AAC
        default: return -1;
    }
}

}  // namespace

struct AudioInfo {
    int32_t codec;
    uint32_t format;
    int32_t rate;
    int32_t channels;
};

class MediaSource::Private : public flv::Observer, public utils::AbstractHttpRequestCallback {
public:
    explicit Private(const device_db::media::SourceSettings& s)
        : settings_(s), prefix_(s.log_tag + ": "), buffer_(kBufferReserve, kBufferMaximum),
          attempts_("http_flv", s.url, s.log_tag, kFlvRetryDelayMs, &orv_log_logger__devdb_flv) {
        utils::Url url;
        if (!url.Parse(settings_.url, true)) throw std::runtime_error("ulr parsing failed");
        const std::string scheme = url.Scheme();
        if (scheme != "http-flv" && scheme != "https-flv") throw std::runtime_error("invalid scheme: " + scheme);
        settings_.url = utils::BuildUrl(scheme == "http-flv" ? "http" : "https", url.UserInfo(), url.Host(),
                                        url.Port(), url.Path(), url.Query(), url.Fragment());
    }

    ~Private() override { Stop(); }

    void Start(const boost::shared_ptr<device_db::media::Handler>& handler) {
        if (handler_) throw std::runtime_error("http-flv: is already running");
        if (!handler) throw std::runtime_error("handler is null");
        ResetStream();
        attempts_.Restart();
        utils::HttpRequestParams params;
        params.timeoutMs = -1;
        params.requestTimeoutMs = http_base::kStreamIdleTimeoutMs;
        params.recvTimeoutMs = http_base::kStreamIdleTimeoutMs;
        params.maxRedirects = 4;
        params.headerBufferSize = 2048;
        params.bodyBufferSize = 65536;
        handler_ = handler.get();
        handlerRef_ = handler;
        request_.reset(new http_base::StreamRequest(settings_.url, this, params, [this](const std::string& words) {
            return attempts_.Unreached(handler_, words);
        }));
        request_->Start();
    }

    void Stop() {
        if (!handler_) return;
        attempts_.Stopping();
        request_->Stop();
        request_.reset();
        handler_ = nullptr;
        handlerRef_.reset();
        ReleaseBuffers();
    }

    // ---- the request's callback, on its worker

    bool OnHeader(int status, const utils::HttpResponse& response) override {
        ResetStream();
        attempts_.BeginResponse();
        if (status == 200) return true;
        Fail(http_base::ErrorCodeOfStatus(status), "OnHeader",
             "code: " + std::to_string(status) + " (" + response.StatusPhrase() + ")");
        return false;
    }

    bool OnData(const void* data, size_t size) override {
        try {
            if (size && !buffer_.Append(data, size)) {
                Fail(device_db::media::SourceError::Other, "HandleData", "buffer overflow");
                return false;
            }
            const flv::ErrorCode code = parser_.Parse(buffer_, this);
            if (garbage_) {
                Fail(device_db::media::SourceError::Other, "HandleData",
                     "most tags were of no use for " + std::to_string(utils::GarbageWatch::kSeconds) + " s");
                return false;
            }
            if (code != flv::kOk) {
                Fail(device_db::media::SourceError::Other, "HandleData",
                     "parse error: flverr{" + std::to_string(code) + "}");
                return false;
            }
        } catch (const std::exception& e) {
            Fail(device_db::media::SourceError::Other, "HandleData", std::string("exception: ") + e.what());
            return false;
        }
        if (size) attempts_.Delivered();
        return true;
    }

    CompletionAction OnMessageComplete(Error_t error) override {
        const CompletionAction action = attempts_.Complete(handler_, error);
        if (!action.repeat) return action;
        FLV_LOG(Debug, "HandleDisconnect") << "reset current flv stream";
        ResetStream();
        // Until the camera answers again it costs no buffer.
        ReleaseBuffers();
        return action;
    }

    // ---- the parser's observer

    void OnHeader(bool hasAudio, bool hasVideo) override {
        FLV_LOG(Debug, "OnHeader") << "hasVideo: " << (hasVideo ? 1 : 0) << ", hasAudio: " << (hasAudio ? 1 : 0);
    }

    flv::ErrorCode OnMetaDataError(flv::ErrorCode code) override {
        uint64_t held = 0;
        if (badMetadata_.Allow(&held))
            FLV_LOG(Error, "OnMetaDataError") << "flverr{" << code << "}" << utils::LogRepeats(held);
        return Took(false);
    }

    flv::ErrorCode OnVideoData(flv::ErrorCode code, const flv::VideoPacket& packet) override {
        if (code != flv::kOk) {
            uint64_t held = 0;
            if (badVideo_.Allow(&held))
                FLV_LOG(Error, "OnVideoData") << "flverr{" << code << "}" << utils::LogRepeats(held);
            handler_->NotifyDroppedFrames(1, "its video tag cannot be read");
            return code;
        }
        if (packet.endOfSequence) {
            // What encoders send at a stop: nothing is wrong, nothing to play.
            FLV_LOG(Debug, "OnVideoData") << "end of sequence";
            return Took(true);
        }
        if (packet.size == 0) {
            uint64_t held = 0;
            // No picture is lost: a tag that holds none.
            if (badVideo_.Allow(&held)) FLV_LOG(Error, "OnVideoData") << "empty video" << utils::LogRepeats(held);
            return Took(false);
        }
        if (firstVideo_) {
            firstVideo_ = false;
            frame_.reserve(131072);
            device_db::media::StreamParams params;
            params.video = cc_stream::VideoParams(8, 0, 0);
            handler_->SetStreamParams(params);
            if (settings_.audio_enabled) SetAudioParams();
            if (!packet.avcHeader) FLV_LOG(Error, "WriteFirstVideo") << "not avc header";
        }
        frame_.clear();
        return Took(packet.avcHeader ? WriteAvcHeader(packet) : WriteAvcVideo(packet));
    }

    flv::ErrorCode OnAudioData(flv::ErrorCode code, const flv::AudioPacket& packet) override {
        if (!settings_.audio_enabled) return flv::kOk;
        if (code != flv::kOk) {
            LimitedLog(code, "flverr{" + std::to_string(code) + "}");
            return Took(false);
        } else if (packet.size == 0) {
            LimitedLog(kEmptyAudio, "empty audio");
            return Took(false);
        } else if (!audio_) {
            LimitedLog(13, "no metadata info for audio");
            return Took(false);
        } else if (packet.soundFormat != audio_->format) {
            LimitedLog(7, "not expected flvcodec :" + std::to_string(packet.soundFormat));
            return Took(false);
        } else {
            lastProblem_ = 0;
            if (packet.aacHeader) {
                // The decoder's set-up, announced with the parameters: never a frame.
                config_.assign(packet.data, packet.data + packet.size);
                firstAudio_ = true;
                SetAudioParams();
                return flv::kOk;
            }
            if (firstAudio_) SetAudioParams();
            handler_->WriteMedia(device_db::media::Packet(device_db::media::Packet::Audio, packet.data, packet.size,
                                                          PacketTime(packet.timestamp), 0));
        }
        return Took(true);
    }

    void OnMetaData(const boost::unordered_map<std::string, double>& values) override {
        auto position = values.find("metadataPosition");
        if (!timeBase_ && position != values.end()) {
            const double value = position->second;
            uint64_t held = 0;
            if (value < 0 || value > 9.2e18) {
                if (badMetadata_.Allow(&held))
                    FLV_LOG(Error, "OnMetaData") << "invlaid sync time: " << value << utils::LogRepeats(held);
            } else {
                timeBase_ = static_cast<int64_t>(value);
                FLV_LOG(Info, "OnMetaData") << "sync time: " << *timeBase_;
            }
        }
        if (settings_.audio_enabled && !audio_) FillAudioMetaData(values);
    }

private:
    // Notes a tag that was used or thrown away. A camera whose tags have been
    // mostly of no use for a while is dropped (and asked again after a
    // growing pause): the code stops the parse, and OnData says why.
    flv::ErrorCode Took(bool used) {
        if (!garbageWatch_.Note(!used, utils::GetMonotonicTimeInMs())) return flv::kOk;
        garbage_ = true;
        return flv::kBadParserState;
    }

    void ReleaseBuffers() {
        buffer_.Release();
        std::vector<uint8_t>().swap(frame_);
    }

    void ResetStream() {
        garbageWatch_ = utils::GarbageWatch();
        garbage_ = false;
        firstVideo_ = firstAudio_ = true;
        lastProblem_ = 0;
        audio_.reset();
        timeBase_.reset();
        lastTimestamp_.reset();
        config_.clear();
        parser_.Reset();
        buffer_.Clear();
        avcHeader_.clear();
        frame_.clear();
    }

    void Fail(int32_t code, const char* operation, const std::string& what) {
        attempts_.Fail(handler_, code, operation, what);
    }

    void FillAudioMetaData(const boost::unordered_map<std::string, double>& values) {
        auto codec = values.find("audiocodecid");
        if (codec == values.end()) return;
        // A bare sound format (ffmpeg writes 10 for AAC) or the whole first byte of an audio tag.
        const double raw = codec->second;
        const uint32_t format =
            raw >= 0 && raw < 16 ? uint32_t(raw) : raw >= 16 && raw < 256 ? uint32_t(raw) >> 4 : 0xFFFFFFFF;
        const int32_t id = AudioCodecOf(format);
        // Every metadata tag tries again while no audio info is set: the lines
        // are limited.
        uint64_t held = 0;
        if (id < 0) {
            if (badMetadata_.Allow(&held))
                FLV_LOG(Error, "FillAudioMetaData") << "undefined flv codec: " << raw << utils::LogRepeats(held);
            return;
        }
        auto rate = values.find("audiosamplerate");
        if (rate == values.end()) {
            if (badMetadata_.Allow(&held))
                FLV_LOG(Error, "FillAudioMetaData") << "no sample rate" << utils::LogRepeats(held);
            return;
        }
        if (!(rate->second >= 1 && rate->second <= 100000)) {
            if (badMetadata_.Allow(&held)) {
                FLV_LOG(Error, "FillAudioMetaData") << "invalid sample rate: " << rate->second
                                                    << utils::LogRepeats(held);
                FLV_LOG(Error, "FillAudioMetaData") << "no sample rate";
            }
            return;
        }
        // Without "audiochannels", the "stereo" flag says it (ffmpeg writes only that).
        auto stereo = values.find("stereo");
        int32_t channels = stereo != values.end() && stereo->second == 1 ? 2 : 1;
        auto ch = values.find("audiochannels");
        if (ch != values.end()) {
            if (ch->second == 1 || ch->second == 2)
                channels = int32_t(ch->second);
            else
                FLV_LOG(Error, "FillAudioMetaData") << "invalid channels number: " << ch->second;
        }
        audio_ = AudioInfo{id, format, int32_t(rate->second), channels};
        FLV_LOG(Debug, "FillAudioMetaData") << "flv meta received: codec: " << id << ", rate: " << audio_->rate
                                            << ", ch: " << channels;
    }

    void SetAudioParams() {
        if (!audio_ || !firstAudio_) return;
        firstAudio_ = false;
        device_db::media::StreamParams params;
        cc_stream::AudioParamsExt audio;
        audio.codec = audio_->codec;
        audio.sampleRate = uint32_t(audio_->rate);
        audio.channels = uint32_t(audio_->channels);
        audio.sampleFormat = 0;
        audio.config = config_;
        params.audio = audio;
        handler_->SetStreamParams(params);
    }

    // The parameter sets go with the key frames that follow (a frame of
    // their own would take a decoding time of its own, and a record could
    // begin after them). New ones (the camera changed its picture) make the
    // stream read its picture size again.
    bool WriteAvcHeader(const flv::VideoPacket& packet) {
        size_t left = 0;
        if (!AvcConfigToAnnexB(packet.data, packet.size, &frame_, &left)) return false;
        if (left) FLV_LOG(Debug, "WriteAvcHeader") << "some bytes remain: " << left;
        PacketTime(packet.timestamp);
        if (!avcHeader_.empty() && avcHeader_ != frame_) {
            FLV_LOG(Info, "WriteAvcHeader") << "new sps/pps: the picture may have changed";
            device_db::media::StreamParams params;
            params.video = cc_stream::VideoParams(8, 0, 0);
            handler_->SetStreamParams(params);
        }
        avcHeader_ = frame_;
        return true;
    }

    bool WriteAvcVideo(const flv::VideoPacket& packet) {
        uint64_t held = 0;
        if (!AvccToAnnexB(packet.data, packet.size, &frame_)) {
            if (badVideo_.Allow(&held)) FLV_LOG(Error, "WriteAvcVideo") << "invalid nalu" << utils::LogRepeats(held);
            handler_->NotifyDroppedFrames(1, "its NAL units are damaged");
            return false;
        }
        // A frame leaves stamped with its decoding time (the tag's); how much
        // later it is shown (B-frames) goes with it. A key frame carries the
        // parameter sets before it.
        const int64_t time = PacketTime(packet.timestamp);
        if (packet.key) {
            if (avcHeader_.empty()) {
                if (badVideo_.Allow(&held))
                    FLV_LOG(Error, "WriteAvcVideo") << "key frame without sps pps" << utils::LogRepeats(held);
            } else {
                frame_.insert(frame_.begin(), avcHeader_.begin(), avcHeader_.end());
            }
        }
        device_db::media::Packet frame(device_db::media::Packet::Video, frame_.data(), frame_.size(), time,
                                       packet.key ? 1 : 0);
        frame.composition_ms = packet.compositionTime;
        handler_->WriteMedia(frame);
        return true;
    }

    // The tag's time on the wall clock: the metadata's time base, or now for
    // the first tag, plus the tags' time stamps unwrapped past 2^32 ms.
    int64_t PacketTime(uint32_t timestamp) {
        if (lastTimestamp_)
            unwrapped_ += static_cast<int32_t>(timestamp - *lastTimestamp_);
        else
            unwrapped_ = timestamp;
        lastTimestamp_ = timestamp;
        if (!timeBase_) {
            FLV_LOG(Debug, "GetPacketTime") << "no time from metadata, use localtime";
            timeBase_ = utils::GetLocalTimeInMs() - unwrapped_;
        }
        return *timeBase_ + unwrapped_;
    }

    // An audio problem is said when it differs from the last one; its
    // repeats then go through the limit (a delivered audio frame ends it).
    void LimitedLog(int32_t key, const std::string& text) {
        if (key != lastProblem_) {
            lastProblem_ = key;
            audioProblems_.Restart();  // the repeats of the problem before go unsaid
        }
        uint64_t held = 0;
        if (audioProblems_.Allow(&held)) FLV_LOG(Error, "OnAudioData") << text << utils::LogRepeats(held);
    }

    device_db::media::SourceSettings settings_;
    std::string prefix_;
    device_db::media::Handler* handler_ = nullptr;
    boost::shared_ptr<device_db::media::Handler> handlerRef_;
    std::unique_ptr<http_base::StreamRequest> request_;
    std::vector<uint8_t> avcHeader_;
    std::vector<uint8_t> frame_;
    std::vector<uint8_t> config_;
    bool firstVideo_ = true;
    bool firstAudio_ = true;
    int32_t lastProblem_ = 0;
    // What the camera sends that cannot be used: a line a minute per kind.
    utils::LogLimit badMetadata_, badVideo_, audioProblems_;
    std::optional<AudioInfo> audio_;
    std::optional<int64_t> timeBase_;
    std::optional<uint32_t> lastTimestamp_;
    int64_t unwrapped_ = 0;
    utils::GarbageWatch garbageWatch_;
    bool garbage_ = false;
    FlatBuffer buffer_;
    flv::Parser parser_;
    http_base::AttemptTracker attempts_;
};

MediaSource::MediaSource(const device_db::media::SourceSettings& settings) : d_(new Private(settings)) {}

MediaSource::~MediaSource() = default;

void MediaSource::Start(const boost::shared_ptr<device_db::media::Handler>& handler) { d_->Start(handler); }

void MediaSource::Stop() { d_->Stop(); }

Protocol::Protocol() : device_db::MediaOnlyProtocol({"http-flv", "https-flv"}) {}

boost::shared_ptr<device_db::media::Source> Protocol::GetMediaSource(const device_db::media::SourceSettings& settings) {
    return boost::shared_ptr<device_db::media::Source>(new MediaSource(settings));
}

}  // namespace http_flv
