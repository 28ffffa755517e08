// The shared video workers of the live streams. A VideoStreamDecoder turns
// the encoded frames of one stream into pictures of an inner raw ring; a
// VideoStreamConverter turns the pictures of a raw ring, read through a raw
// reader, into an encoded (or resized raw) output buffer of another codec,
// size, zoom, rate and bit rate.
// Each runs one thread for its whole life; consumers read the inner ring or
// the output buffer like a camera's. Holders own them by shared pointer; the
// pools (stream_worker_pools.h) keep weak references only.
//
// A worker whose loop ended with an error reports IsFailed(): the pools then
// treat it as gone and build a fresh one for the next request.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include <boost/shared_ptr.hpp>

#include <MediaCodec/VideoEncoderHelper.h>
#include <hwaccel/manager.h>
#include <utils/async_task.h>
#include <utils/log_limit.h>
#include <utils/media_circular_buffer.h>
#include <utils/mutex.h>

#include "cc_streams/converter_info.h"
#include "cc_streams/encoded_stream.h"
#include "cc_streams/media_reader_raw.h"
#include "cc_streams/media_stream.h"
#include "cc_streams/stream_common.h"
#include "cc_streams/video_raw_stream.h"

class VideoDecoderWrapper;

namespace cc_stream {

// Sleeps until a buffer announces a frame, a wake-up or Cancel.
class WorkerWaiter : public StreamDispatcherClient {
public:
    using StreamDispatcherClient::StreamDispatcherClient;
    void OnCancelled() override { cancelled_ = true; }
    bool IsCancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

class VideoStreamDecoder : public StreamConverterBase {
public:
    // Measures the picture rate over periods of 5 s of frame time.
    struct FpsCounter {
        bool Update(int64_t time);
        double GetFps() const { return fps; }
        uint32_t count = 0;
        int64_t periodStart = 0;
        int64_t period = 5000;
        double fps = 0;
    };

    // input: the encoded buffer read; client: keeps its source running;
    // dispatcher: the frame-dispatch bus; coreBus: where a size change asks
    // for a restart of the source (may be null).
    VideoStreamDecoder(std::shared_ptr<EncodedStream> input, boost::shared_ptr<MediaStreamClient> client,
                       const cc_hwaccel::Request& request, utils::BufferOffsetMs startOffset, const StreamKey& key,
                       const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher,
                       const boost::shared_ptr<utils::mbus::MsgBus>& coreBus);
    ~VideoStreamDecoder() override;

    void Stop();
    std::shared_ptr<VideoRawStream> GetInnerStream() const { return inner_; }
    // A consumer wants fps pictures per second (0: every picture).
    void SetDecodedFps(unsigned fps);
    void RemoveDecodedFps(unsigned fps);
    unsigned GetDecodedFps() const;
    bool SkipFrame(int64_t writeTime) const { return createdAt_ > 0 && writeTime < createdAt_; }
    const StreamKey& GetKey() const { return key_; }
    // behind: the camera's pictures the decoder never decoded because they
    // left the camera's buffer while it was busy with earlier ones (it goes
    // on at the newest key frame); lost for every view over it.
    LeftOut GetLeftOut() const override;

private:
    void DecoderThread();
    bool UpdateDecoder(const EncodedStream::Meta& meta);
    boost::shared_ptr<CFrameBufferBase> DecodeVideoFrame(const EncodedStream::Packet& packet);
    void ProcessFrame(const EncodedStream::Position& position);
    void RecomputeFps();

    StreamKey key_;
    std::shared_ptr<EncodedStream> input_;
    boost::shared_ptr<MediaStreamClient> client_;
    WorkerWaiter waiter_;
    std::shared_ptr<VideoRawStream> inner_;
    int64_t createdAt_;
    utils::BufferOffsetMs startOffset_;
    mutable utils::ThreadMutex lock_;
    unsigned decodedFps_ = 0;
    std::map<unsigned, int, std::greater<unsigned>> fpsRequests_;
    cc_hwaccel::Request request_;
    boost::shared_ptr<VideoDecoderWrapper> decoder_;
    boost::shared_ptr<utils::mbus::MsgBus> coreBus_;
    FpsCounter fpsCounter_;
    std::atomic<uint64_t> behind_{0};
    boost::shared_ptr<utils::AsyncTaskResult> task_;
};

class VideoStreamConverter : public StreamConverterBase {
public:
    // reader: the raw pictures the converter encodes (the pool reads the
    // processed variant of each picture); it holds the consumer's client.
    VideoStreamConverter(std::shared_ptr<MediaReaderRawVideo> reader, const VideoOutputConvertedParams& params,
                         const ZoomControl& zoom, const cc_hwaccel::Request& request, const StreamKey& key,
                         const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher);
    ~VideoStreamConverter() override;

    void Stop();
    void RequestEncodeKeyFrame() { keyFrameRequested_.exchange(true); }
    std::shared_ptr<EncodedStream> GetInnerStream() const { return output_; }
    const std::shared_ptr<VideoRawStream>& GetInput() const { return reader_->GetStream(); }
    const StreamKey& GetKey() const { return key_; }
    // Pictures handed to the encoder, and pictures skipped (for the rate, or
    // left to a held-up recording's converter).
    uint64_t GetEncodedCount() const { return encoded_.load(); }
    uint64_t GetSkippedCount() const { return skipped_.load(); }
    LeftOut GetLeftOut() const override;

    // Output age limit in seconds for a request.
    static unsigned OutputAgeLimit(const VideoOutputConvertedParams& params);

private:
    void ConverterThread();
    ReaderLoop::Result Update(const VideoRawStream::MetaData& meta);
    bool UpdateEncoder(const VideoRawStream::MetaData& meta);
    void UpdateEncodedStream(unsigned seconds);
    ReaderLoop::Result EncodeFrame(const VideoRawStream::Position& position);
    // Whether the picture of time t fits the output rate; moves the slots on.
    bool TakesSlot(int64_t t);
    // Whether the picture of time t is left out for a held-up recording.
    bool YieldsToKeepers(int64_t t) const;
    bool EncodeVideoFrame(const boost::shared_ptr<CFrameBufferBase>& picture, int64_t frameTime);
    // Whether the picture of time t is to be a key frame for the key
    // interval's sake: the encoder counts its interval in pictures, and a
    // converter that skips pictures would stretch it in time.
    bool KeyFrameDue(int64_t t) const;

    StreamKey key_;
    std::shared_ptr<MediaReaderRawVideo> reader_;
    std::shared_ptr<EncodedStream> output_;
    VideoOutputConvertedParams params_;
    ZoomControl zoom_;
    cc_hwaccel::Request request_;
    CVideoEncoderHelper encoder_;
    int64_t lastFrameTime_ = 0;
    std::atomic<bool> keyFrameRequested_{true};
    int64_t frameInterval_ = 0;
    int64_t keyInterval_ = 0;  // ms of pictures between key frames; 0 the encoder's own count alone
    int64_t lastKeyTime_ = 0;  // frame time of the last key frame out; 0 none yet
    int64_t nextSlot_ = 0;  // frame time of the next output slot; 0 none yet
    std::atomic<uint64_t> encoded_{0};
    std::atomic<uint64_t> skipped_{0};
    utils::LogLimit yieldLog_;
    uint64_t yieldedUnlogged_ = 0;  // the converter's thread only
    std::atomic<uint64_t> yielded_{0};
    boost::shared_ptr<utils::AsyncTaskResult> task_;
};

}  // namespace cc_stream
