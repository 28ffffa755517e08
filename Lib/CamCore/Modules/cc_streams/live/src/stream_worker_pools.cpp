#include "cc_streams/stream_worker_pools.h"

#include <algorithm>
#include <chrono>
#include <tuple>

#include <mediacodec/media_codec.h>

#include "cc_streams/camera_names.h"
#include "cc_streams/media_reader.h"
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
const uint32_t kOfferedSampleRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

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
    DM_LOG(Debug) << "new video decoder created, " << key << ", this = " << static_cast<const void*>(d.get());
    return d;
}

uint32_t StreamDecoderManager::AudioStartBackMs(const AudioParams& format) {
    // The decoded buffer holds ten seconds of the input at their decoded size
    // (AAC gives 32-bit floats) and never less than its smallest size: counted
    // at 16 bits against that smallest size, the start back fits it whatever
    // the codec, a quarter left for what comes while it is read.
    const uint64_t bytesPerSecond = uint64_t(format.sampleRate) * std::max<uint32_t>(format.channels, 1) * 2;
    if (bytesPerSecond == 0) return kAudioStartBackMs;
    const uint64_t fits = AudioStreamDecoder::kDecodedBytes * 3 / 4 * 1000 / bytesPerSecond;
    return uint32_t(std::min<uint64_t>(kAudioStartBackMs, fits));
}

std::shared_ptr<AudioStreamDecoder> StreamDecoderManager::GetAudioDecoder(
    std::shared_ptr<EncodedStream> stream, const StreamKey& key, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
    const boost::shared_ptr<MediaStreamClient>& client, bool startBack) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    ClearExpiredDecoders();
    std::weak_ptr<AudioStreamDecoder>& entry = audioDecoders_[key];
    if (auto d = entry.lock()) {
        DM_LOG(Info) << "get audio decoder existed, " << key << ", this = " << static_cast<const void*>(d.get());
        return d;
    }
    std::shared_ptr<AudioStreamDecoder> d;
    try {
        const utils::BufferOffsetMs back(startBack && stream ? AudioStartBackMs(stream->GetAudioParams()) : 0);
        d = std::make_shared<AudioStreamDecoder>(std::make_shared<MediaReaderAudio>(std::move(stream), client), back,
                                                 key, bus);
    } catch (...) {
        audioDecoders_.erase(key);
        throw;
    }
    entry = d;
    DM_LOG(Info) << "new audio decoder created, " << key << ", this = " << static_cast<const void*>(d.get());
    return d;
}

size_t StreamDecoderManager::GetDecoderCount() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    ClearExpiredDecoders();
    return videoDecoders_.size() + audioDecoders_.size();
}

void StreamDecoderManager::ClearExpiredDecoders() {
    for (auto it = videoDecoders_.begin(); it != videoDecoders_.end();)
        it = Alive(it->second) ? std::next(it) : videoDecoders_.erase(it);
    for (auto it = audioDecoders_.begin(); it != audioDecoders_.end();)
        it = Alive(it->second) ? std::next(it) : audioDecoders_.erase(it);
}

bool StreamConverterManager::VideoKey::operator<(const VideoKey& o) const {
    // The key-frame interval is left out: outputs that differ only in it share.
    auto tie = [](const VideoKey& k) {
        return std::make_tuple(k.params.codec, uint32_t(k.params.width), uint32_t(k.params.height), k.params.fps,
                               k.params.bitrate, k.params.csp, k.zoom.left, k.zoom.top, k.zoom.right, k.zoom.bottom,
                               k.keeps);
    };
    if (key < o.key) return true;
    if (o.key < key) return false;
    return tie(*this) < tie(o);
}

bool StreamConverterManager::AudioKey::operator<(const AudioKey& o) const {
    auto tie = [](const AudioKey& k) {
        return std::make_tuple(k.params.codec, int32_t(k.params.format.channels), int32_t(k.params.format.sampleRate),
                               int32_t(k.params.format.sampleFormat), k.params.bitRate);
    };
    if (key < o.key) return true;
    if (o.key < key) return false;
    return tie(*this) < tie(o);
}

StreamConverterManager::StreamConverterManager(uint64_t maxConverters) : maxConverters_(maxConverters) {}

StreamConverterManager::~StreamConverterManager() {
    audioConverters_.clear();
    videoConverters_.clear();
}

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

int32_t StreamConverterManager::OfferedRateAtMost(int32_t fps) {
    if (fps <= 0) return 0;
    int32_t best = 0;
    for (int32_t r : kOfferedRates)
        if (r > 0 && (r <= fps || best == 0)) best = r;
    return best;
}

int32_t StreamConverterManager::OfferedRateNear(int32_t fps) {
    if (fps <= 0) return 0;
    // The offered rate itself, else one at most a tenth above, else the one below.
    for (int32_t r : kOfferedRates)
        if (r >= fps && r * 10 <= fps * 11) return r;
    return OfferedRateAtMost(fps);
}

bool StreamConverterManager::IsOfferedAudio(const AudioOutputEncodedParams& p) {
    if (p.codec < 0 || p.format.channels < 1 || p.format.channels > 2 || p.bitRate > 512000) return false;
    for (uint32_t r : kOfferedSampleRates)
        if (r == p.format.sampleRate) return true;
    return false;
}

void StreamConverterManager::ClearExpiredConverters() {
    for (auto it = videoConverters_.begin(); it != videoConverters_.end();)
        it = Alive(it->second) ? std::next(it) : videoConverters_.erase(it);
    for (auto it = audioConverters_.begin(); it != audioConverters_.end();)
        it = Alive(it->second) ? std::next(it) : audioConverters_.erase(it);
    for (auto c = clients_.begin(); c != clients_.end();) {
        for (auto k = c->second.begin(); k != c->second.end();)
            k = videoConverters_.count(*k) ? std::next(k) : c->second.erase(k);
        c = c->second.empty() ? clients_.erase(c) : std::next(c);
    }
}

size_t StreamConverterManager::GetConverterCount() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    ClearExpiredConverters();
    return CountConverters();
}

std::shared_ptr<VideoStreamConverter> StreamConverterManager::GetVideoConverter(
    std::shared_ptr<VideoRawStream> raw, const VideoOutputConvertedParams& params, const ZoomControl& zoom,
    const cc_hwaccel::Request& request, const StreamKey& key, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
    const boost::shared_ptr<MediaStreamClient>& client, const std::string& clientTag, const InputShape& input,
    bool keepEveryPicture) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    ClearExpiredConverters();
    const bool sourceSize = params.width == 0 && params.height == 0;
    if (!sourceSize && !MediaCodec_VideoTransformCheckSize(params.width, params.height)) {
        CM_LOG(Error) << "CResizer::ComputeOutSize(" << uint32_t(params.width) << "," << uint32_t(params.height)
                      << ") = false!";
        return nullptr;
    }
    const bool inputSize = params.width == input.width && params.height == input.height;
    const bool inputRate = input.fps > 0 && params.fps == input.fps;
    if (!(inputSize || IsOfferedSize(params.width, params.height)) || !(inputRate || IsOfferedRate(params.fps)) ||
        params.bitrate < 0 || params.bitrate > 20000) {
        CM_LOG(Error) << "video converter refused for " << key << ": output " << params.width << " x "
                      << params.height << " at " << params.fps << " fps, " << params.bitrate
                      << " kbit/s is not offered";
        return nullptr;
    }
    if (!raw) {
        CM_LOG(Error) << "video converter refused for " << key << ": no raw pictures";
        return nullptr;
    }
    const VideoKey vk{key, params, zoom, keepEveryPicture};
    for (bool keeps : {true, false}) {
        if (!keeps && keepEveryPicture) break;
        auto found = videoConverters_.find(VideoKey{key, params, zoom, keeps});
        if (found == videoConverters_.end()) continue;
        // A converter of a decoder that has since been replaced reads a ring
        // nobody writes any more: the new input gets a converter of its own.
        if (auto c = found->second.lock(); c && c->GetInput() == raw) {
            c->RequestEncodeKeyFrame();
            if (!clientTag.empty()) clients_[clientTag].insert(found->first);
            CM_LOG(Debug) << "get video converter existed, " << key << ", this = " << static_cast<const void*>(c.get());
            return c;
        }
    }
    if (CountConverters() >= maxConverters_) {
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
    // The converter reads the processed variant of each picture.
    // Its name says which output fell behind when it skips pictures, and
    // whether that output is one that keeps every picture (a recording's).
    std::string name = (input.camera.empty() ? "VideoStreamConverter[" + FormatStreamKey(key) + " "
                                             : cc_stream::NamedCamera(input.camera) + " [") +
                       std::to_string(params.width) + "x" + std::to_string(params.height);
    if (zoom.left != 0 || zoom.top != 0 || zoom.right != 100 || zoom.bottom != 100)
        name += " zoom " + std::to_string(zoom.left) + "," + std::to_string(zoom.top) + "-" +
                std::to_string(zoom.right) + "," + std::to_string(zoom.bottom);
    if (keepEveryPicture) name += " keeping every picture";
    auto reader = std::make_shared<MediaReaderRawVideo>(std::move(raw), true, nullptr, client, name + "]",
                                                        keepEveryPicture);
    auto c = std::make_shared<VideoStreamConverter>(std::move(reader), params, zoom, request, key, bus);
    videoConverters_[vk] = c;
    if (!clientTag.empty()) clients_[clientTag].insert(vk);
    CM_LOG(Debug) << "new video converter created, " << key << ", this = " << static_cast<const void*>(c.get());
    return c;
}

std::shared_ptr<AudioStreamConverter> StreamConverterManager::GetAudioConverter(
    std::shared_ptr<EncodedStream> decoded, const AudioOutputEncodedParams& params, const StreamKey& key,
    const boost::shared_ptr<utils::mbus::MsgBus>& bus, const boost::shared_ptr<MediaStreamClient>& client) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    ClearExpiredConverters();
    if (!IsOfferedAudio(params)) {
        CM_LOG(Error) << "audio converter refused for " << key << ": output codec " << params.codec << ", "
                      << params.format.channels << " channels, " << params.format.sampleRate << " Hz, "
                      << params.bitRate << " bit/s is not offered";
        return nullptr;
    }
    if (!decoded) {
        CM_LOG(Error) << "audio converter refused for " << key << ": no decoded audio";
        return nullptr;
    }
    const AudioKey ak{key, params};
    std::weak_ptr<AudioStreamConverter>& entry = audioConverters_[ak];
    if (auto c = entry.lock(); c && c->GetInput() == decoded) {
        CM_LOG(Info) << "get audio converter existed, " << key << ", this = " << static_cast<const void*>(c.get());
        return c;
    }
    // The entry being served counts: it stays, empty, when the cap refuses.
    if (CountConverters() > maxConverters_) {
        CM_LOG(Warning) << "can't create new audio converter, all converters is used!";
        return nullptr;
    }
    std::shared_ptr<AudioStreamConverter> c;
    try {
        c = std::make_shared<AudioStreamConverter>(std::make_shared<MediaReaderAudio>(std::move(decoded), client),
                                                   params,
                                                   utils::BufferOffsetMs(StreamDecoderManager::kAudioStartBackMs), key,
                                                   bus);
    } catch (...) {
        audioConverters_.erase(ak);
        throw;
    }
    entry = c;
    CM_LOG(Info) << "new audio converter created, " << key << ", this = " << static_cast<const void*>(c.get());
    return c;
}

PoolTranscoder::PoolTranscoder(StreamDecoderManager& decoders, StreamConverterManager& converters,
                               const boost::shared_ptr<utils::mbus::MsgBus>& coreBus)
    : decoders_(decoders), converters_(converters), coreBus_(coreBus) {}

MediaReaderManager::Pipe PoolTranscoder::MakeVideoPipe(MediaStream* stream, const VideoOutputConvertedParams& params,
                                                       const ZoomControl& zoom,
                                                       const boost::shared_ptr<MediaStreamClient>& client,
                                                       bool keepEveryPicture) {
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
    // The reader factory fills a request without size or rate with the
    // stream's own, which may be on no list (a webcam's 641 x 481 at 17 fps).
    const VideoParams saved = stream->GetLastSavedVideoParams();
    StreamConverterManager::InputShape input;
    input.width = saved.width;
    input.height = saved.height;
    input.fps = int32_t(stream->GetVideoFPS());
    input.camera = stream->GetStreamHumanName();
    auto converter = converters_.GetVideoConverter(raw, params, zoom, cc_hwaccel::Request(), key,
                                                   raw->GetEventDispatcher(), client, std::string(), input,
                                                   keepEveryPicture);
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

MediaReaderManager::Pipe PoolTranscoder::MakeRawAudioPipe(MediaStream* stream, const StreamKey& key,
                                                          const boost::shared_ptr<MediaStreamClient>& client) {
    MediaReaderManager::Pipe pipe;
    std::shared_ptr<EncodedStream> audio = stream ? stream->GetAudioStream() : nullptr;
    if (!audio) return pipe;
    auto decoder = decoders_.GetAudioDecoder(audio, key, audio->GetEventDispatcher(), client);
    if (!decoder) return pipe;
    pipe.stream = decoder->GetInnerStream();
    pipe.decoder = decoder;
    return pipe;
}

MediaReaderManager::Pipe PoolTranscoder::MakeAudioPipe(MediaStream* stream, const AudioOutputEncodedParams& params,
                                                       const boost::shared_ptr<MediaStreamClient>& client) {
    MediaReaderManager::Pipe pipe;
    if (!stream) return pipe;
    const StreamKey& key = stream->GetStreamKey();
    std::shared_ptr<EncodedStream> audio = stream->GetAudioStream();
    if (!audio) return pipe;
    // Raw samples (a microphone) go through the decoder too: it hands them
    // on as they are, in the buffer the converter reads.
    auto decoder = decoders_.GetAudioDecoder(audio, key, audio->GetEventDispatcher(), client, true);
    if (!decoder) {
        CM_LOG(Error) << "failed to create audio decoder, " << key;
        return pipe;
    }
    std::shared_ptr<EncodedStream> decoded = decoder->GetInnerStream();
    if (!decoded) {
        CM_LOG(Error) << "no raw stream for audio transcodeing, " << key;
        return pipe;
    }
    auto converter = converters_.GetAudioConverter(decoded, params, key, decoded->GetEventDispatcher(), client);
    if (!converter) {
        CM_LOG(Error) << "failed to create audio converter, " << key;
        return pipe;
    }
    // The newest sound the camera has sent, again once that is converted,
    // until what is converted was written within half the muxer's wait: a
    // view's first pictures, written longer ago than that wait, go out
    // without waiting for their sound, and the sound that came while the
    // converter caught up with the older one was left out of the view.
    const int64_t until = utils::GetMonotonicTimeInMs() + kCatchUpMs;
    for (int64_t reached = INT64_MIN;;) {
        EncodedStream::Position newest;
        const MoveResult held = audio->Update(newest, utils::BufferOffsetMs(0), kAudioFilter);
        const int64_t upTo = newest.GetData().data.writeTime;
        if ((held != Moved && held != NewSession) || upTo <= reached) break;
        const int64_t left = until - utils::GetMonotonicTimeInMs();
        if (left <= 0 || !converter->WaitTakenUpTo(upTo, std::chrono::milliseconds(left))) {
            CM_LOG(Warning) << "audio converter of " << key << " has not converted the sound held after " << kCatchUpMs
                            << " ms; its sound may start after its pictures";
            break;
        }
        if (utils::GetMonotonicTimeInMs() - upTo <= MediaReaderMuxer::kAudioWaitMs / 2) break;
        reached = upTo;
    }
    pipe.stream = converter->GetInnerStream();
    pipe.decoder = decoder;
    pipe.converter = converter;
    return pipe;
}

}  // namespace cc_stream
