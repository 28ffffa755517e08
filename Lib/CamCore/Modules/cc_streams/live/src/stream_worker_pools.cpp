#include "cc_streams/stream_worker_pools.h"

#include <tuple>

#include <mediacodec/media_codec.h>

#include "cc_streams/stream_format.h"

namespace cc_stream {

#define DM_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<StreamDecoderManager> "
#define CM_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<StreamConverterManager> "

namespace {

template <class W>
bool Alive(const std::weak_ptr<W>& w) {
    auto p = w.lock();
    return p && !p->IsFailed();
}

// Every size and rate the HTTP quality presets and common cameras ask for.
const std::pair<int32_t, int32_t> kOfferedSizes[] = {
    {0, 0},       {160, 90},    {160, 120},   {176, 144},   {320, 180},   {320, 240},   {352, 288},
    {384, 216},   {384, 288},   {480, 270},   {480, 272},   {480, 360},   {640, 360},   {640, 480},
    {704, 576},   {720, 480},   {720, 576},   {768, 576},   {800, 450},   {800, 600},   {864, 480},
    {960, 540},   {1024, 576},  {1024, 768},  {1152, 864},  {1280, 720},  {1280, 960},  {1280, 1024},
    {1400, 1050}, {1600, 900},  {1600, 1200}, {1920, 1080}, {2048, 1536}, {2560, 1440}, {2592, 1944},
    {3200, 1800}, {3840, 2160}, {4096, 2160},
};
const int32_t kOfferedRates[] = {0, 1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 20, 24, 25, 30};

}  // namespace

std::shared_ptr<VideoStreamDecoder> StreamDecoderManager::GetVideoDecoder(
    std::shared_ptr<EncodedStream> stream, const cc_hwaccel::Request& request, const StreamKey& key,
    const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher, const boost::shared_ptr<MediaStreamClient>& client,
    const boost::shared_ptr<utils::mbus::MsgBus>& coreBus) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    ClearExpiredDecoders();
    std::weak_ptr<VideoStreamDecoder>& entry = videoDecoders_[key];
    if (auto d = entry.lock()) {
        DM_LOG(Info) << "get video decoder existed, " << key << ", this = " << static_cast<const void*>(d.get());
        return d;
    }
    std::shared_ptr<VideoStreamDecoder> d;
    try {
        d = std::make_shared<VideoStreamDecoder>(std::move(stream), client, request, utils::BufferOffsetMs(0), key,
                                                 dispatcher, coreBus);
    } catch (...) {
        videoDecoders_.erase(key);
        throw;
    }
    entry = d;
    DM_LOG(Info) << "new video decoder created, " << key << ", this = " << static_cast<const void*>(d.get());
    return d;
}

size_t StreamDecoderManager::GetDecoderCount() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    ClearExpiredDecoders();
    return videoDecoders_.size();
}

void StreamDecoderManager::ClearExpiredDecoders() {
    for (auto it = videoDecoders_.begin(); it != videoDecoders_.end();)
        it = Alive(it->second) ? std::next(it) : videoDecoders_.erase(it);
}

bool StreamConverterManager::VideoKey::operator<(const VideoKey& o) const {
    // The key-frame interval is left out: outputs that differ only in it share.
    auto tie = [](const VideoKey& k) {
        return std::make_tuple(k.params.codec, uint32_t(k.params.width), uint32_t(k.params.height), k.params.fps,
                               k.params.bitrate, k.params.csp, k.zoom.left, k.zoom.top, k.zoom.right, k.zoom.bottom);
    };
    if (key < o.key) return true;
    if (o.key < key) return false;
    return tie(*this) < tie(o);
}

StreamConverterManager::StreamConverterManager(uint64_t maxConverters) : maxConverters_(maxConverters) {}

StreamConverterManager::~StreamConverterManager() = default;

bool StreamConverterManager::IsOfferedSize(int32_t width, int32_t height) {
    for (const auto& s : kOfferedSizes)
        if (s.first == width && s.second == height) return true;
    return false;
}

bool StreamConverterManager::IsOfferedRate(int32_t fps) {
    for (int32_t r : kOfferedRates)
        if (r == fps) return true;
    return false;
}

void StreamConverterManager::ClearExpiredConverters() {
    for (auto it = videoConverters_.begin(); it != videoConverters_.end();)
        it = Alive(it->second) ? std::next(it) : videoConverters_.erase(it);
    for (auto c = clients_.begin(); c != clients_.end();) {
        for (auto k = c->second.begin(); k != c->second.end();)
            k = videoConverters_.count(*k) ? std::next(k) : c->second.erase(k);
        c = c->second.empty() ? clients_.erase(c) : std::next(c);
    }
}

size_t StreamConverterManager::GetConverterCount() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    ClearExpiredConverters();
    return videoConverters_.size();
}

std::shared_ptr<VideoStreamConverter> StreamConverterManager::GetVideoConverter(
    std::shared_ptr<VideoRawStream> raw, const VideoOutputConvertedParams& params, const ZoomControl& zoom,
    const cc_hwaccel::Request& request, const StreamKey& key, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
    const boost::shared_ptr<MediaStreamClient>& client, const std::string& clientTag) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    ClearExpiredConverters();
    const bool sourceSize = params.width == 0 && params.height == 0;
    if (!sourceSize && !MediaCodec_VideoTransformCheckSize(params.width, params.height)) {
        CM_LOG(Error) << "CResizer::ComputeOutSize(" << uint32_t(params.width) << "," << uint32_t(params.height)
                      << ") = false!";
        return nullptr;
    }
    if (!IsOfferedSize(params.width, params.height) || !IsOfferedRate(params.fps) || params.bitrate < 0 ||
        params.bitrate > 20000) {
        CM_LOG(Error) << "video converter refused for " << key << ": output " << params.width << " x "
                      << params.height << " at " << params.fps << " fps, " << params.bitrate
                      << " kbit/s is not offered";
        return nullptr;
    }
    if (!raw) {
        CM_LOG(Error) << "video converter refused for " << key << ": no raw pictures";
        return nullptr;
    }
    const VideoKey vk{key, params, zoom};
    auto found = videoConverters_.find(vk);
    if (found != videoConverters_.end()) {
        if (auto c = found->second.lock()) {
            c->RequestEncodeKeyFrame();
            if (!clientTag.empty()) clients_[clientTag].insert(vk);
            CM_LOG(Debug) << "get video converter existed, " << key << ", this = " << static_cast<const void*>(c.get());
            return c;
        }
    }
    if (videoConverters_.size() >= maxConverters_) {
        CM_LOG(Error) << "can't create new video converter, all converters is used!";
        return nullptr;
    }
    if (!clientTag.empty()) {
        auto c = clients_.find(clientTag);
        if (c != clients_.end() && c->second.size() >= kMaxConvertersPerClient) {
            CM_LOG(Error) << "can't create new video converter for " << clientTag << ", " << key
                          << ": the client already uses " << c->second.size() << " converters";
            return nullptr;
        }
    }
    auto c = std::make_shared<VideoStreamConverter>(std::move(raw), client, params, zoom, request, key, bus);
    videoConverters_[vk] = c;
    if (!clientTag.empty()) clients_[clientTag].insert(vk);
    CM_LOG(Debug) << "new video converter created, " << key << ", this = " << static_cast<const void*>(c.get());
    return c;
}

PoolTranscoder::PoolTranscoder(StreamDecoderManager& decoders, StreamConverterManager& converters,
                               const boost::shared_ptr<utils::mbus::MsgBus>& coreBus)
    : decoders_(decoders), converters_(converters), coreBus_(coreBus) {}

MediaReaderManager::Pipe PoolTranscoder::MakeVideoPipe(MediaStream* stream, const VideoOutputConvertedParams& params,
                                                       const ZoomControl& zoom,
                                                       const boost::shared_ptr<MediaStreamClient>& client) {
    MediaReaderManager::Pipe pipe;
    if (!stream) return pipe;
    const StreamKey& key = stream->GetStreamKey();
    std::shared_ptr<VideoRawStream> raw = stream->GetVideoRawStream();
    std::shared_ptr<VideoStreamDecoder> decoder;
    if (!raw) {
        std::shared_ptr<EncodedStream> encoded = stream->GetVideoEncodedStream();
        if (!encoded) return pipe;
        decoder = decoders_.GetVideoDecoder(encoded, cc_hwaccel::Request(), key, encoded->GetEventDispatcher(), client,
                                            coreBus_);
        raw = decoder->GetInnerStream();
    }
    auto converter = converters_.GetVideoConverter(raw, params, zoom, cc_hwaccel::Request(), key,
                                                   raw->GetEventDispatcher(), client);
    if (!converter) {
        CM_LOG(Error) << "failed to create video converter, " << key;
        return pipe;
    }
    pipe.stream = converter->GetInnerStream();
    pipe.decoder = decoder;
    pipe.converter = converter;
    return pipe;
}

MediaReaderManager::RawPipe PoolTranscoder::MakeRawVideoPipe(MediaStream* stream, const StreamKey& decoderKey,
                                                             const boost::shared_ptr<MediaStreamClient>& client) {
    MediaReaderManager::RawPipe pipe;
    std::shared_ptr<EncodedStream> encoded = stream ? stream->GetVideoEncodedStream() : nullptr;
    if (!encoded) return pipe;
    auto decoder = decoders_.GetVideoDecoder(encoded, cc_hwaccel::Request(), decoderKey, encoded->GetEventDispatcher(),
                                             client, coreBus_);
    if (!decoder) return pipe;
    pipe.stream = decoder->GetInnerStream();
    pipe.decoder = decoder;
    return pipe;
}

MediaReaderManager::Pipe PoolTranscoder::MakeAudioPipe(MediaStream* stream, const AudioOutputEncodedParams&,
                                                       const boost::shared_ptr<MediaStreamClient>&) {
    if (stream) CM_LOG(Warning) << "failed to create audio converter, " << stream->GetStreamKey() << ": not available";
    return MediaReaderManager::Pipe();
}

}  // namespace cc_stream
