// The pools that share decoders and converters among consumers: at most one
// video and one audio decoder per stream key, one video converter per stream
// key, output and zoom window, and one audio converter per stream key and
// audio output. The pools hold weak references only; an entry whose worker is
// gone, or whose worker's loop failed, is dropped at the next request, so the
// next consumer gets a fresh worker.
//
// Converters are bounded, because consumers on the network ask for them: a
// global cap on video and audio converters together, a cap per client (the
// consumer's tag, for example its peer address), output sizes, frame rates
// and audio formats from fixed lists (a video output may also keep the
// input's own size and rate).
//
// Threading: any thread; each pool has one recursive lock held through each
// whole request, including the start of a new worker.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <boost/shared_ptr.hpp>

#include <hwaccel/manager.h>
#include <utils/mutex.h>

#include "cc_streams/audio_stream_converter.h"
#include "cc_streams/audio_stream_decoder.h"
#include "cc_streams/media_reader_manager.h"
#include "cc_streams/stream_workers.h"

namespace cc_stream {

class StreamDecoderManager {
public:
    // A new audio decoder made for a conversion, and the audio converters
    // over a decoder, start this far back in the sound their input holds (as
    // far as the decoded buffer holds), with the write times of the camera's
    // frames: a live view that starts at a key frame of its stream's recent
    // past (MediaHooks' liveRingMs) has the converted sound written with that
    // picture and those after it. Readers that start from now (live readers
    // from the next key frame, the desktop's preview) pass over older frames
    // by their write times.
    static constexpr uint32_t kAudioStartBackMs = 10000;

    // How far back a new decoder of sound in format starts: kAudioStartBackMs,
    // or less where its decoded samples would not fit the decoder's buffer.
    static uint32_t AudioStartBackMs(const AudioParams& format);

    StreamDecoderManager() = default;
    StreamDecoderManager(const StreamDecoderManager&) = delete;
    StreamDecoderManager& operator=(const StreamDecoderManager&) = delete;

    // The decoder of key, made on first request (the hardware request of the
    // first request holds). coreBus receives restart requests.
    std::shared_ptr<VideoStreamDecoder> GetVideoDecoder(std::shared_ptr<EncodedStream> stream,
                                                        const cc_hwaccel::Request& request, const StreamKey& key,
                                                        const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher,
                                                        const boost::shared_ptr<MediaStreamClient>& client,
                                                        const boost::shared_ptr<utils::mbus::MsgBus>& coreBus);
    // The audio decoder of key over stream (a stream's encoded audio), made on
    // first request: at the newest frame, or with startBack (for a
    // conversion) back in stream by AudioStartBackMs.
    std::shared_ptr<AudioStreamDecoder> GetAudioDecoder(std::shared_ptr<EncodedStream> stream, const StreamKey& key,
                                                        const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                                        const boost::shared_ptr<MediaStreamClient>& client,
                                                        bool startBack = false);
    // Live decoders, video and audio together.
    size_t GetDecoderCount();

private:
    void ClearExpiredDecoders();

    utils::ThreadMutex lock_;
    std::map<StreamKey, std::weak_ptr<VideoStreamDecoder>> videoDecoders_;
    std::map<StreamKey, std::weak_ptr<AudioStreamDecoder>> audioDecoders_;
};

// The input's own picture size and rate, which a video output may keep even
// when they are not on the offered lists.
struct ConverterInputShape {
    int32_t width = 0;
    int32_t height = 0;
    int32_t fps = 0;
    // The camera's name, which the converter's lines use.
    std::string camera;
};

class StreamConverterManager {
public:
    static const uint64_t kDefaultMaxConverters = 128;
    static const uint32_t kMaxConvertersPerClient = 8;

    struct VideoKey {
        StreamKey key;
        VideoOutputConvertedParams params;
        ZoomControl zoom;
        bool keeps = false;  // its reader keeps every picture
        bool operator<(const VideoKey& o) const;
    };
    struct AudioKey {
        StreamKey key;
        AudioOutputEncodedParams params;
        bool operator<(const AudioKey& o) const;
    };
    using InputShape = ConverterInputShape;

    explicit StreamConverterManager(uint64_t maxConverters = kDefaultMaxConverters);
    ~StreamConverterManager();
    StreamConverterManager(const StreamConverterManager&) = delete;
    StreamConverterManager& operator=(const StreamConverterManager&) = delete;

    // Empty when refused (logged): a size the codec library cannot produce or
    // that is not offered, a rate not offered, or a cap reached. clientTag
    // names the consumer for the per-client cap (empty: no per-client cap).
    // keepEveryPicture: the converter reads as a keeper of the pictures
    // (VideoRawStream), on a thread raised above the process's priority
    // where the process may raise one; other converters run at the
    // process's and leave the processor to it while it is held up, so that
    // on a busy machine the viewers' converters fall behind and not a
    // recording's. A request that need not keep shares a keeping converter
    // of the same output.
    std::shared_ptr<VideoStreamConverter> GetVideoConverter(std::shared_ptr<VideoRawStream> raw,
                                                            const VideoOutputConvertedParams& params,
                                                            const ZoomControl& zoom, const cc_hwaccel::Request& request,
                                                            const StreamKey& key,
                                                            const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                                            const boost::shared_ptr<MediaStreamClient>& client,
                                                            const std::string& clientTag = std::string(),
                                                            const InputShape& input = InputShape(),
                                                            bool keepEveryPicture = false);
    // Empty when refused (logged): an audio format not offered or the cap
    // reached. decoded: the decoded audio the converter encodes; a new
    // converter starts at its oldest frame within kAudioStartBackMs.
    std::shared_ptr<AudioStreamConverter> GetAudioConverter(std::shared_ptr<EncodedStream> decoded,
                                                            const AudioOutputEncodedParams& params,
                                                            const StreamKey& key,
                                                            const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                                            const boost::shared_ptr<MediaStreamClient>& client);
    // Live converters, video and audio together.
    size_t GetConverterCount();

    // Output sizes a converter may produce (0 x 0: the input's size) and frame
    // rates it may be asked for (0: the input's rate).
    static bool IsOfferedSize(int32_t width, int32_t height);
    static bool IsOfferedRate(int32_t fps);
    // The highest offered rate not above fps (the lowest offered one above 0
    // for a smaller fps): a camera's measured rate, 22 fps say, is served at
    // 20 fps instead of refused.
    static int32_t OfferedRateAtMost(int32_t fps);
    // The offered rate of a camera that measures fps: the offered rate up to
    // a tenth above it, else the one below (a camera of 30 whose clock runs a
    // little slow measures 29, and is served at 30, not 25).
    static int32_t OfferedRateNear(int32_t fps);
    // Audio outputs a converter may produce.
    static bool IsOfferedAudio(const AudioOutputEncodedParams& params);

private:
    void ClearExpiredConverters();
    size_t CountConverters() const { return videoConverters_.size() + audioConverters_.size(); }

    utils::ThreadMutex lock_;
    uint64_t maxConverters_;
    std::map<VideoKey, std::weak_ptr<VideoStreamConverter>> videoConverters_;
    std::map<AudioKey, std::weak_ptr<AudioStreamConverter>> audioConverters_;
    std::map<std::string, std::set<VideoKey>> clients_;
};

// The reader factory's transcoding pipes, made of the two pools: a raw
// stream's pictures, or an encoded stream's decoded by its shared decoder,
// go through a shared converter; a stream's audio (encoded, or raw samples
// of a microphone) goes through its shared audio decoder and a shared audio
// converter.
class PoolTranscoder : public MediaReaderManager::Transcoder {
public:
    PoolTranscoder(StreamDecoderManager& decoders, StreamConverterManager& converters,
                   const boost::shared_ptr<utils::mbus::MsgBus>& coreBus);
    MediaReaderManager::Pipe MakeVideoPipe(MediaStream* stream, const VideoOutputConvertedParams& params,
                                           const ZoomControl& zoom, const boost::shared_ptr<MediaStreamClient>& client,
                                           bool keepEveryPicture) override;
    // The converted sound of stream; a pipe whose converter has only just
    // started is handed out once it has converted what the stream's sound
    // held (at most kCatchUpMs later), so that a reader placed in the past
    // finds that sound beside the pictures.
    MediaReaderManager::Pipe MakeAudioPipe(MediaStream* stream, const AudioOutputEncodedParams& params,
                                           const boost::shared_ptr<MediaStreamClient>& client) override;
    static constexpr int64_t kCatchUpMs = 1000;
    MediaReaderManager::RawPipe MakeRawVideoPipe(MediaStream* stream, const StreamKey& decoderKey,
                                                 const boost::shared_ptr<MediaStreamClient>& client) override;
    MediaReaderManager::Pipe MakeRawAudioPipe(MediaStream* stream, const StreamKey& key,
                                              const boost::shared_ptr<MediaStreamClient>& client) override;

private:
    StreamDecoderManager& decoders_;
    StreamConverterManager& converters_;
    boost::shared_ptr<utils::mbus::MsgBus> coreBus_;
};

}  // namespace cc_stream
