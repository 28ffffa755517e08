// Transcoding of archive playback. For every played record the video helper
// and the audio helper decide whether the record's video and audio go to the
// client unchanged or are re-encoded into one of the outputs the client asked
// for, and do the re-encoding with the core's codec helpers. CAudioStreamTime
// turns amounts of decoded audio into milliseconds, so re-encoded audio gets
// a continuous time line.
//
// Threading: both helpers belong to one play processor and are driven from
// its play task's thread. The processor's packing thread reads the encoder
// settings and the last encoded picture size only while the task thread is
// parked in the frame hand-over, so there are no locks here. Encoded output
// stays in the encoder's buffer and is valid until the next Encode or
// FlushEncoderBuffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <cc_streams/converter_info.h>
#include <video_archive/video_arch2.h>

class CVideoDecoderHelper;
class CVideoEncoderHelper;
class CAudioDecoderHelper;
class CAudioEncoderHelper;

// Milliseconds of decoded audio, keeping the part of a millisecond that one
// call leaves over for the next, so no drift accumulates.
class CAudioStreamTime {
public:
    virtual ~CAudioStreamTime() = default;

    // False for a format that cannot be timed (0 bytes per sample frame or
    // a rate of 0); the keeper then counts nothing.
    bool Init(int32_t bytesPerSampleFrame, uint32_t sampleRate, const std::string& name);
    uint32_t GetLenInMsWithLeft(uint32_t bytes);

private:
    int32_t bytesPerSampleFrame_ = 0;
    uint32_t sampleRate_ = 0;
    uint32_t left_ = 0;  // samples x 1000 not yet turned into whole ms
    std::string name_;
};

namespace cc_archive {

class ArchivePlayProcessorVideoHelper {
public:
    // Largest output side, whatever the record or the request.
    static constexpr uint32_t kMaxOutputSide = 4096;
    // Smallest output side the picture scaler makes.
    static constexpr uint32_t kMinOutputSide = 8;

    ArchivePlayProcessorVideoHelper();
    ~ArchivePlayProcessorVideoHelper();
    ArchivePlayProcessorVideoHelper(const ArchivePlayProcessorVideoHelper&) = delete;
    ArchivePlayProcessorVideoHelper& operator=(const ArchivePlayProcessorVideoHelper&) = delete;

    void Init();
    void Cleanup();
    void CleanupTranscodeEnv();

    // Once per playback. strictSize clear lets a record of several streams
    // play unchanged whatever output size was asked for.
    bool SetPlayParams(const std::vector<cc_stream::VideoOutputConvertedParams>& outputs,
                       const cc_stream::ZoomControl& zoom, bool strictSize);
    // Once per record: decides between the recorded video and a re-encoded
    // one and sets up the decoder and the encoder. False when the record
    // cannot be played as asked (logged).
    bool SetCodecParams(const video_arch2::CodecInfo& codec);
    bool CreateVideoEncoder(const video_arch2::CodecInfo& codec, const cc_stream::VideoOutputConvertedParams& target);

    // The record's codec set-up bytes.
    bool Decode(const uint8_t* data, uint32_t size);
    // True when a picture came out.
    bool Decode(const video_arch2::ArchiveFrame& frame);
    // Encodes the last decoded picture into the slot.
    bool Encode(int64_t time, video_arch2::ArchiveFrame* slot);
    bool IsEncodeFpsConformedFrame(const video_arch2::ArchiveFrame&) const { return true; }

    bool IsTranscodeOn() const;
    uint32_t GetLastEncodedFrameWidth() const { return lastWidth_; }
    uint32_t GetLastEncodedFrameHeight() const { return lastHeight_; }
    uint32_t GetTranscodeWidth() const { return static_cast<uint32_t>(encoderInfo_.width); }
    uint32_t GetTranscodeHeight() const { return static_cast<uint32_t>(encoderInfo_.height); }
    const cc_stream::VideoOutputConvertedParams& GetEncoderInfoRef() const { return encoderInfo_; }

private:
    bool ChooseTarget(const video_arch2::CodecInfo& codec, cc_stream::VideoOutputConvertedParams* target,
                      bool* lenient) const;

    std::vector<uint8_t> keyFrame_;  // last key frame the decoder took
    bool outputsRequested_ = false;
    std::unique_ptr<CVideoDecoderHelper> decoder_;
    std::unique_ptr<CVideoEncoderHelper> encoder_;
    cc_stream::ZoomControl zoom_;
    std::vector<cc_stream::VideoOutputConvertedParams> outputs_;
    cc_stream::VideoOutputConvertedParams encoderInfo_;
    bool strictSize_ = true;
    uint32_t lastWidth_ = 0;
    uint32_t lastHeight_ = 0;
};

class ArchivePlayProcessorAudioHelper {
public:
    enum Mode : uint32_t { kNotSet = 0, kOff = 1, kOn = 2 };

    ArchivePlayProcessorAudioHelper();
    ~ArchivePlayProcessorAudioHelper();
    ArchivePlayProcessorAudioHelper(const ArchivePlayProcessorAudioHelper&) = delete;
    ArchivePlayProcessorAudioHelper& operator=(const ArchivePlayProcessorAudioHelper&) = delete;

    void Init();
    void Cleanup();
    void CleanupTranscodeEnv();

    // Once per playback: empty keeps the recorded audio, a first output of
    // codec -1 switches audio off for the whole playback.
    bool SetPlayParams(const std::vector<cc_stream::AudioOutputEncodedParams>& outputs);
    // Once per record; true when the record's audio is played. A false
    // result switches audio off for the rest of the playback.
    bool SetCodecParams(const video_arch2::CodecInfo& codec);
    bool IsAudioOn() const { return mode_ == kOn; }
    bool IsTranscodeOn() const;

    // Decodes one audio frame; *time gets the block's place on the
    // continuous time line.
    bool Decode(const video_arch2::ArchiveFrame& frame, int64_t* time);
    // Feeds the decoded block to the encoder, in pieces the encoder can
    // take, until the first encoded block comes out (the slot then holds it)
    // or all of it is in (the slot stays empty). False on an encoder error.
    bool Encode(int64_t time, video_arch2::ArchiveFrame* slot);
    // The next encoded block of what was fed: the rest of the decoded block
    // and what the encoder still holds in whole frames. False when there is
    // none (or on an encoder error, logged).
    bool FlushEncoderBuffer(video_arch2::ArchiveFrame* slot);
    const cc_stream::AudioOutputEncodedParams& GetEncoderInfoRef() const { return encoderInfo_; }

private:
    enum PumpResult { kPumpFailed, kPumpNothing, kPumpOutput };
    PumpResult Pump(video_arch2::ArchiveFrame* slot);
    uint32_t NextChunk() const;
    int64_t FeedTime() const;  // of the next byte of the block to feed

    uint32_t mode_ = kNotSet;
    int64_t runningTime_ = 0;  // time of the next decoded block; 0: not started
    CAudioStreamTime timeKeeper_;
    bool outputsRequested_ = false;
    std::vector<cc_stream::AudioOutputEncodedParams> outputs_;
    cc_stream::AudioOutputEncodedParams encoderInfo_;
    std::unique_ptr<CAudioDecoderHelper> decoder_;
    std::unique_ptr<CAudioEncoderHelper> encoder_;
    // The decoded block being fed to the encoder.
    const uint8_t* pcm_ = nullptr;
    uint32_t pcmLeft_ = 0;
    uint32_t pcmFed_ = 0;
    int64_t pcmTime_ = 0;
    uint32_t inFrameBytes_ = 0;  // one sample frame of decoded audio
    uint32_t inRate_ = 0;
    bool encoderHoldsMore_ = false;  // the last feed may have left whole frames in the encoder
    int64_t lastOutTime_ = 0;        // of the last encoded block given out
};

}  // namespace cc_archive
