// The media stream of a source that delivers compressed frames: video and
// audio share one EncodedStream; frame times are re-based onto local time;
// the picture size is learned from the bitstream when the source does not
// give it; the video frames' decoding times and compositions are kept in
// line by a DecodingTimeline (what it corrects is counted); every frame may
// be copied to a stream sniffer. Video frames over kMaxFramesPerSecond (of
// frame time, with a second's worth of burst) are dropped up to the next key
// frame and counted, so that what a camera's buffer holds stays bounded by
// its time limit whatever the camera sends. So are the pictures after a key
// frame the source dropped or the buffer refused: nobody can decode them. Written only from the source
// handlers: video and audio each from its source's thread, which are two
// threads for a camera whose sound comes on a stream of its own.
#pragma once

#include <atomic>
#include <memory>

#include <utils/log_limit.h>
#include <utils/media_circular_buffer.h>
#include <utils/time_shift.h>

#include "cc_streams/decoding_timeline.h"
#include "cc_streams/encoded_stream.h"
#include "cc_streams/media_stream.h"

namespace cc_sniffer {
class SnifferBase;
}

namespace cc_stream {

class MediaStreamEncoded : public MediaStream, public MediaStreamEncodedBase {
public:
    MediaStreamEncoded(const InitParams& params, const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher,
                       const utils::MediaCircularBuffer::Limits& limits, bool timeShift,
                       const std::shared_ptr<cc_sniffer::SnifferBase>& sniffer,
                       const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    ~MediaStreamEncoded() override;
    void EndClients() override;

    std::shared_ptr<EncodedStream> GetVideoEncodedStream() const override { return encodedStream_; }
    std::shared_ptr<VideoRawStream> GetVideoRawStream() const override { return nullptr; }
    std::shared_ptr<EncodedStream> GetAudioStream() const override { return encodedStream_; }
    VideoParams GetVideoParams() const override { return encodedStream_->GetVideoParams(); }
    AudioParams GetAudioParams() const override { return encodedStream_->GetAudioParams(); }
    void ResetStreamParams() override;

    void SetBufferLimit(unsigned seconds) override { encodedStream_->SetBufferLimit(seconds); }
    void ResetBuffer() override;

    bool WriteAudioFrame(const uint8_t* data, uint32_t size, int64_t frameTime) override;
    void SetAudioStreamParams(int codec, const AudioParams& format, const std::vector<uint8_t>& extra) override;

    bool WriteVideoFrame(const uint8_t* data, uint32_t size, bool key, int64_t frameTime, int32_t composition = 0,
                         const utils::FrameBlock& block = utils::FrameBlock()) override;
    void SetVideoStreamParams(int codec) override;
    void SetVideoStreamResolution(unsigned width, unsigned height) override;
    void KeyFrameDropped(const std::string& why) override;
    void SessionStarted() override;

    bool IsTimeShiftEnabled() const { return timeShiftEnabled_; }

    static constexpr int kMaxFramesPerSecond = 240;

private:
    // Whether a video frame fits the rate; counts and says what does not.
    bool TakesFrame(int64_t frameTime, bool key);

    // Counts a frame DecodingTimeline corrected, by what it changed.
    void CountCorrections(unsigned fixed);
    void ApplyResolution(unsigned width, unsigned height);
    void ApplyAudioParams(int codec, const AudioParams& format, const std::vector<uint8_t>& extra);
    // Counts and says a video frame its buffer refused, and returns the
    // cause; says once each time the buffer grew for the camera's frames.
    std::string CountRefused(size_t size);
    void SayGrowth();

    std::shared_ptr<EncodedStream> encodedStream_;
    utils::TimeShift videoTimeShift_;
    utils::TimeShift audioTimeShift_;
    bool timeShiftEnabled_;
    bool parseNeeded_ = true;
    bool resolutionParsed_ = false;
    // A key frame was written in keySession_ (the buffer's picture session): its pictures
    // have one to start at.
    bool keyWritten_ = false;
    StreamSessionId keySession_;
    // A key frame was dropped since the last one kept (the source's, or one
    // the buffer refused): the pictures until the next are dropped under
    // keyLost_, the cause (the video source's thread only).
    std::string keyLost_;
    std::atomic<bool> mp3RateChecked_{false};  // set by the video and the audio side
    // The rate's bucket (the video source's thread only).
    double rateTokens_ = kMaxFramesPerSecond;
    int64_t rateFrameTime_ = 0;
    bool rateDropping_ = false;
    DecodingTimeline timeline_;  // the video source's thread only
    bool serverClockLogged_ = false;  // the frames are on the server's clock, and the log said so (the same thread)
    uint64_t saidLimit_ = 0;          // the buffer's byte limit last said (the same thread)
    // The last audio frame's time, and the wall less monotonic clock then
    // (the audio source's thread only).
    int64_t lastAudioTime_ = 0;
    int64_t audioClockOffset_ = 0;
    utils::LogLimit parseLog_;  // the picture size read out of the frames
    std::shared_ptr<cc_sniffer::SnifferBase> sniffer_;
};

}  // namespace cc_stream
