// The live preview of one camera stream for a consumer outside the server
// core (the desktop's live view): every new picture converted to the
// consumer's colour space at its own size, with the stream's motion grid
// (all motion while the stream's detector state reports motion),
// and, when an audio input is given, its audio packets, resampled to the
// consumer's format when one is asked for. One task per preview; every
// callback of the consumer runs on it.
//
// FindInputs takes a raw stream's picture ring, or a shared decoder's for an
// encoded stream, and, when asked, the stream's audio through the shared
// audio decoder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <MediaCodec/AudioHelpers.h>
#include <mediacodec/video_transform.h>
#include <utils/async_task.h>
#include <utils/time.h>

#include <event_storage/cached_state.h>

#include "cc_streams/media_stream_manager.h"
#include "cc_streams/stream_worker_pools.h"

class CPreviewStreamControl {
public:
    virtual ~CPreviewStreamControl() = default;
    virtual void Stop() = 0;
};

class CPreviewStreamCallback {
public:
    virtual ~CPreviewStreamCallback() = default;
    virtual void OnPreviewVideoStreamInfo(const cc_stream::VideoRawParams& raw, const cc_stream::VideoParams& video,
                                          const cc_stream::AudioParams& audio) = 0;
    virtual void OnPreviewAudioStreamInfo(const AUDIO_FORMAT& format) = 0;
    // picture and motion are valid only during the call; motion may be null.
    virtual void OnPreviewStreamVideoFrame(const unsigned char* picture, const unsigned char* motion,
                                           unsigned motionWidth, unsigned motionHeight) = 0;
    virtual void OnPreviewStreamAudioFrame(const unsigned char* data, unsigned long size) = 0;
    virtual void OnPreviewAudioDetection(double, double) {}

    bool noDetectorState = false;
};

namespace cc_stream {

class PreviewStream : public CPreviewStreamControl {
public:
    struct Inputs {
        std::shared_ptr<VideoRawStream> video;
        boost::shared_ptr<MediaStreamClient> client;  // keeps the source running
        std::shared_ptr<StreamConverterBase> worker;  // the decoder behind video, if any
        std::shared_ptr<EncodedStream> audio;         // decoded audio; may be empty
        std::shared_ptr<StreamConverterBase> audioWorker;  // the decoder behind audio, if any
        // The stream's cached detector state (may be empty): while motion
        // is reported on the high-quality stream, the whole grid is motion.
        std::shared_ptr<cc_eventsrc::CachedState> detector;
    };

    // Empty video when the key has no stream; no audio unless withAudio and
    // the stream has some.
    static Inputs FindInputs(MediaStreamManager& streams, StreamDecoderManager& decoders, const StreamKey& key,
                             const boost::shared_ptr<utils::mbus::MsgBus>& coreBus, bool withAudio = false);

    // Throws std::runtime_error("failed to create preview stream") without video.
    PreviewStream(CPreviewStreamCallback* callback, const StreamKey& key, unsigned outputCsp,
                  const boost::optional<AUDIO_FORMAT>& outputAudio, const Inputs& inputs);
    // Stops the task (the owner should have called Stop already).
    ~PreviewStream() override;
    void Stop() override;

    // Bits per sample of a sample-format code; 0 for an unknown one.
    static unsigned SampleBits(unsigned sampleFormat);

private:
    void VideoLoop();
    void VideoAudioLoop();
    // false ends the loop; *pass false ends the pass.
    bool HandleVideo(MoveResult r, bool* pass);
    bool RebuildTransform(const CFrameBufferBase& frame);
    bool SendVideo(const boost::shared_ptr<CFrameBufferBase>& frame);
    bool RebuildResampler(const EncodedStream::Meta& meta);
    bool SendAudio(const EncodedStream::Position& position);

    CPreviewStreamCallback* callback_;
    StreamKey key_;
    unsigned outputCsp_;
    Inputs inputs_;
    WorkerWaiter videoWaiter_;
    std::unique_ptr<WorkerWaiter> audioWaiter_;
    boost::shared_ptr<CVideoTransformBase> transform_;
    bool transformNotReady_ = true;
    CMotionStore* motion_ = nullptr;
    std::shared_ptr<cc_eventsrc::CachedState> detector_;  // empty when the consumer wants none
    boost::optional<AUDIO_FORMAT> outputAudio_;
    CAudioResamplerHelper resampler_;
    bool resamplerNotReady_ = true;
    VideoRawStream::Position videoPos_;
    bool videoPlaced_ = false;
    EncodedStream::Position audioPos_;
    // Sound written before the preview started is not played.
    const int64_t audioFrom_ = utils::GetMonotonicTimeInMs();
    std::atomic<bool> stop_{false};
    boost::shared_ptr<utils::AsyncTaskResult> task_;
};

}  // namespace cc_stream
