#include "cc_streams/viewport.h"

#include <mutex>

#include <boost/make_shared.hpp>

#include <utils/string_pair_list.h>
#include <utils/url.h>

#include "cc_streams/frame_buffer.h"
#include "cc_streams/stream_format.h"

namespace viewport {

#define VP_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<viewport> "

namespace {

bool SameVideo(const cc_stream::VideoOutputConvertedParams& a, const cc_stream::VideoOutputConvertedParams& b,
               bool raw) {
    if (raw) return a.csp == b.csp && a.width == b.width && a.height == b.height;
    return a.codec == b.codec && a.width == b.width && a.height == b.height;
}

class MediaSource : public device_db::media::Source,
                    public device_db::media::SourceWithCaps,
                    public OutFrameStreamSource {
public:
    struct SharedState {
        bool acquired = false;
        std::mutex lock;
        bool audioParamsSent = false;
        bool audioParamsValid = false;
        bool videoParamsSent = false;
        bool videoParamsValid = false;
        cc_stream::VideoOutputConvertedParams video;
        cc_stream::AudioParamsExt audio;
        boost::shared_ptr<device_db::media::Handler> handler;
    };

    class OutFrmStream : public OutFrameStream {
    public:
        explicit OutFrmStream(std::shared_ptr<SharedState> state) : state_(std::move(state)) {}
        ~OutFrmStream() override {
            std::lock_guard<std::mutex> l(state_->lock);
            closed_ = true;
            state_->acquired = false;
            state_->audioParamsValid = false;
            state_->videoParamsValid = false;
        }
        int32_t Put(const cc_stream::Frame& frame) override;

    private:
        int32_t PutVideo(const cc_stream::Frame& frame, const cc_stream::VideoOutputConvertedParams& p);
        int32_t PutAudio(const cc_stream::Frame& frame, const cc_stream::AudioParams& a);
        int32_t Forward(int32_t type, const cc_stream::Frame& frame, bool key);

        bool closed_ = false;
        std::shared_ptr<SharedState> state_;
    };

    MediaSource(const device_db::media::SourceSettings& settings, bool raw)
        : settings_(settings), state_(std::make_shared<SharedState>()) {
        if (raw) state_->video.codec = 32000;
    }
    ~MediaSource() override { Stop(); }

    void Start(const boost::shared_ptr<device_db::media::Handler>& handler) override {
        std::lock_guard<std::mutex> l(state_->lock);
        if (state_->handler) throw std::runtime_error("viewport: already started");
        state_->audioParamsSent = false;
        state_->videoParamsSent = false;
        state_->handler = handler;
    }
    void Stop() override {
        std::lock_guard<std::mutex> l(state_->lock);
        state_->handler.reset();
    }
    int GetCaps() override {
        std::lock_guard<std::mutex> l(state_->lock);
        return state_->video.codec == 32000 ? 1 : 0;
    }
    std::shared_ptr<OutFrameStream> AcquireOutFrameStream() override {
        std::lock_guard<std::mutex> l(state_->lock);
        if (state_->acquired) return nullptr;
        state_->acquired = true;
        return std::make_shared<OutFrmStream>(state_);
    }

private:
    device_db::media::SourceSettings settings_;
    std::shared_ptr<SharedState> state_;
};

int32_t MediaSource::OutFrmStream::Put(const cc_stream::Frame& frame) {
    if (closed_) return Eos;
    std::lock_guard<std::mutex> l(state_->lock);
    if (closed_) return Eos;
    if (const auto* v = boost::get<cc_stream::VideoOutputConvertedParams>(&frame.params)) return PutVideo(frame, *v);
    if (const auto* a = boost::get<cc_stream::AudioParams>(&frame.params)) return PutAudio(frame, *a);
    return BadFrameType;
}

int32_t MediaSource::OutFrmStream::PutVideo(const cc_stream::Frame& frame, const cc_stream::VideoOutputConvertedParams& p) {
    SharedState& s = *state_;
    const bool rawSource = s.video.codec == 32000;
    const bool valid = p.codec != -1 && (p.codec != 32000 || (p.csp != 0 && p.width != 0 && p.height != 0));
    if (rawSource && p.codec != 32000 && p.codec != -1) return BadCodec;
    if (!rawSource && p.codec == 32000) return BadCodec;
    if (valid) {
        if (SameVideo(p, s.video, rawSource)) {
            s.videoParamsValid = true;
        } else {
            const int32_t keep = rawSource ? 32000 : p.codec;
            s.video = p;
            s.video.codec = keep;
            s.videoParamsSent = false;
            s.videoParamsValid = true;
        }
    }
    if (!s.handler) return Ok;
    if (!s.videoParamsValid) return BadCodec;
    if (rawSource) {
        // A raw picture shorter than its parameters claim would be read past its end.
        const uint64_t need = RawFrameSize(s.video.csp, uint32_t(std::max(0, s.video.width)),
                                           uint32_t(std::max(0, s.video.height)));
        if (frame.data == nullptr || frame.size == 0 || frame.size < need) {
            VP_LOG(Warning) << "Put: raw picture of " << frame.size << " bytes refused, " << s.video.width << " x "
                            << s.video.height << " colour space " << s.video.csp << " needs " << need;
            return InternalError;
        }
    }
    if (!s.videoParamsSent) {
        device_db::media::StreamParams sp;
        if (rawSource) {
            cc_stream::VideoRawParams raw;
            raw.width = s.video.width;
            raw.height = s.video.height;
            raw.csp = s.video.csp;
            sp.raw_video = raw;
        } else {
            sp.video = cc_stream::VideoParams(s.video.codec, s.video.width, s.video.height);
        }
        s.handler->SetStreamParams(sp);
        s.videoParamsSent = true;
    }
    return Forward(device_db::media::Packet::Video, frame, (frame.flags & 1) != 0);
}

int32_t MediaSource::OutFrmStream::PutAudio(const cc_stream::Frame& frame, const cc_stream::AudioParams& a) {
    SharedState& s = *state_;
    if (a.codec == -1) return BadCodec;
    const bool valid = a.channels > 0 && a.sampleFormat != 0 && a.sampleRate > 0;
    if (valid) {
        if (a.codec == s.audio.codec && a.sampleRate == s.audio.sampleRate && a.channels == s.audio.channels &&
            a.sampleFormat == s.audio.sampleFormat) {
            s.audioParamsValid = true;
        } else {
            s.audio.codec = a.codec;
            s.audio.sampleRate = a.sampleRate;
            s.audio.channels = a.channels;
            s.audio.sampleFormat = a.sampleFormat;
            s.audio.config.clear();
            for (const auto& e : frame.extras) {
                if (e.type != 1) continue;
                if (e.data && e.size) s.audio.config.assign(e.data, e.data + e.size);
                break;
            }
            s.audioParamsSent = false;
            s.audioParamsValid = true;
        }
    }
    if (!s.handler) return Ok;
    if (!s.audioParamsValid) return BadCodec;
    if (!s.audioParamsSent) {
        device_db::media::StreamParams sp;
        sp.audio = s.audio;
        s.handler->SetStreamParams(sp);
        s.audioParamsSent = true;
    }
    return Forward(device_db::media::Packet::Audio, frame, false);
}

int32_t MediaSource::OutFrmStream::Forward(int32_t type, const cc_stream::Frame& frame, bool key) {
    const device_db::media::Packet packet(type, frame.data, frame.size, frame.time, key ? 1 : 0);
    try {
        state_->handler->WriteMedia(packet);
    } catch (const std::exception& e) {
        VP_LOG(Error) << "Put: the stream refused the frame: " << e.what();
        return InternalError;
    }
    return Ok;
}

}  // namespace

Protocol::Protocol() : names_{"viewport"} {}

boost::shared_ptr<device_db::Service> Protocol::GetService(const device_db::ServiceSettings& settings) {
    if (settings.GetServiceType() != "media") return nullptr;
    const auto& media = dynamic_cast<const device_db::media::SourceSettings&>(settings);
    std::string type;
    try {
        utils::Url url(media.url, true);
        utils::StringPairList query;
        if (url.DissectQuery(&query)) query.Value("type", &type);
    } catch (const std::exception& e) {
        VP_LOG(Warning) << "GetService: cannot read the URL: " << e.what();
    }
    return boost::make_shared<MediaSource>(media, type.empty() || type == "raw");
}

}  // namespace viewport
