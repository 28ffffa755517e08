#include "cc_streams/media_stream_encoded.h"

#include <algorithm>
#include <cstdlib>

#include <cc_sniffer/sniffer.h>
#include <utils/time.h>

#include "cc_streams/stream_format.h"
#include "cc_streams/stream_info_parsers.h"

namespace cc_stream {

#define MSE_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<" << GetStreamName() << "> "

MediaStreamEncoded::MediaStreamEncoded(const InitParams& params,
                                       const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher,
                                       const utils::MediaCircularBuffer::Limits& limits, bool timeShift,
                                       const std::shared_ptr<cc_sniffer::SnifferBase>& sniffer,
                                       const boost::shared_ptr<utils::mbus::MsgBus>& bus)
    : MediaStream(params, 2, bus),
      encodedStream_(std::make_shared<EncodedStream>(
          dispatcher, FormatUniqueId(params.key, UniqueType::union_, UniqueType::source, false), limits)),
      videoTimeShift_("TS-video:" + GetStreamName()),
      audioTimeShift_("TS-audio:" + GetStreamName()),
      timeShiftEnabled_(timeShift),
      sniffer_(sniffer) {
    videoTimeShift_.Reset(timeShift, 2000);
    audioTimeShift_.Reset(timeShift, 2000);
    // The pictures' timeline keeps the camera's spacing through a busy
    // machine's delays; so does the sound, or it would jump seconds ahead of
    // them (a hole players fill with silence) and then come squeezed.
    audioTimeShift_.SetLateHold(30000, 30000);
}

// Readers may hold the buffer longer than the stream lives: wake them, so
// they find their stream gone and end.
MediaStreamEncoded::~MediaStreamEncoded() {
    CloseLedger();  // before the members the flusher's publication reads go
    EndClients();
}

void MediaStreamEncoded::EndClients() {
    DetachClients();
    encodedStream_->Post("video");
}

void MediaStreamEncoded::ResetStreamParams() {
    encodedStream_->SetVideoStreamResolution(Size{0, 0});
    encodedStream_->SetVideoStreamParams(-1);
    parseNeeded_ = true;
    resolutionParsed_ = false;
    mp3RateChecked_ = false;
}

void MediaStreamEncoded::ResetBuffer() {
    videoTimeShift_.Reset();
    audioTimeShift_.Reset();
    encodedStream_->ResetBuffer();
}

void MediaStreamEncoded::SetVideoStreamParams(int codec) {
    resolutionParsed_ = false;
    mp3RateChecked_ = false;
    if (sniffer_) sniffer_->SetVideoParams(codec);
    encodedStream_->SetVideoStreamParams(codec);
    OnStreamParamsChanged(encodedStream_->GetVideoParams());
}

void MediaStreamEncoded::SetVideoStreamResolution(unsigned width, unsigned height) {
    if (width != 0 && height != 0 && !resolutionParsed_)
        ApplyResolution(width, height);
    else
        resolutionParsed_ = false;
}

void MediaStreamEncoded::ApplyResolution(unsigned width, unsigned height) {
    if (sniffer_) sniffer_->SetVideoParams(width, height);
    encodedStream_->SetVideoStreamResolution(Size{width, height});
    OnStreamParamsChanged(encodedStream_->GetVideoParams());
}

bool MediaStreamEncoded::TakesFrame(int64_t frameTime, bool key) {
    // A time that goes back (a source restarted) starts the bucket over.
    const int64_t elapsed = frameTime >= rateFrameTime_ ? frameTime - rateFrameTime_ : 1000;
    rateFrameTime_ = frameTime;
    rateTokens_ = std::min<double>(kMaxFramesPerSecond, rateTokens_ + double(elapsed) * kMaxFramesPerSecond / 1000);
    // After a dropped frame the next ones depend on it: they go too, up to a key frame.
    if (rateTokens_ >= 1 && (key || !rateDropping_)) {
        rateTokens_ -= 1;
        rateDropping_ = false;
        return true;
    }
    rateDropping_ = true;
    CountDroppedFrames(FrameStage::Stream, 1, "the camera sends more than " + std::to_string(kMaxFramesPerSecond) + " frames a second");
    return false;
}

bool MediaStreamEncoded::WriteVideoFrame(const uint8_t* data, uint32_t size, bool key, int64_t frameTime,
                                         int32_t composition, const utils::FrameBlock& block) {
    if (!TakesFrame(frameTime, key)) return true;
    const VideoParams params = encodedStream_->GetVideoParams();
    unsigned width = unsigned(std::max(0, params.width));
    unsigned height = unsigned(std::max(0, params.height));
    if (parseNeeded_ || !resolutionParsed_ || width == 0 || height == 0) {
        ParseVideoStreamInfo parser;
        const std::string human = GetStreamHumanName();
        parser.source = human.empty() ? GetStreamName() : human;
        parser.failures = &parseLog_;
        // A key frame is where the size must come from when the stream's
        // parameters do not give it; otherwise its failure only says the
        // size comes from elsewhere.
        parser.keyFrame = key && (width == 0 || height == 0);
        if (parser.Parse(params.codec, data, size)) {
            SetUpdateFrameTime();
            parseNeeded_ = false;
            if (parser.info.width != 0 && parser.info.height != 0) {
                MSE_LOG(Debug) << "WriteVideoFrame: parse resolution ok, size = " << parser.info.width << " x "
                               << parser.info.height;
                resolutionParsed_ = true;
                ApplyResolution(parser.info.width, parser.info.height);
                width = parser.info.width;
                height = parser.info.height;
            }
        }
    }
    cc_sniffer::VideoFrame sniffed;
    sniffed.data = data;
    sniffed.size = int32_t(size);
    sniffed.time = uint64_t(frameTime);
    sniffed.key = key;
    if (width == 0 || height == 0) {
        if (sniffer_) sniffer_->WriteVideoFrame(sniffed);
        CountDroppedFrames(FrameStage::Stream, 1, "the picture size is not known yet");
        return true;
    }
    // A picture before the first key frame of its stream, or after a key
    // frame that was dropped, can be shown or recorded by nobody. The camera
    // delivers all the same: its state says why nothing is kept.
    if (!key && (!keyLost_.empty() || !(keyWritten_ && keySession_ == encodedStream_->GetPictureSession()))) {
        if (sniffer_) sniffer_->WriteVideoFrame(sniffed);
        CountDroppedFrames(FrameStage::Stream, 1, keyLost_.empty() ? "no key frame came before it" : keyLost_);
        OnNewVideoFrame(utils::GetLocalTimeInMs(), false, false);
        return true;
    }
    if (sniffer_) sniffer_->WriteVideoFrame(sniffed);
    const int64_t now = utils::GetLocalTimeInMs();
    // The time shift places the timeline; the camera's own times space it,
    // or where it gives none the time shift's stand-in for them.
    int64_t localTime = videoTimeShift_.FrameToLocalTime(frameTime, now);
    const unsigned fixed = timeline_.Apply(&localTime, &composition, frameTime > 0 ? frameTime : localTime, now,
                                           utils::GetMonotonicTimeInMs());
    if (serverClockLogged_ && !(fixed & DecodingTimeline::kServerClock)) {
        serverClockLogged_ = false;
        MSE_LOG(Info) << "WriteVideoFrame: the camera's clock runs right again: its own clock places its frames "
                         "from now on";
    }
    if (fixed) CountCorrections(fixed);
    if (!encodedStream_->WriteVideoFrame(data, size, key, localTime, 0, composition, block)) {
        const std::string refused = CountRefused(size);
        if (key) KeyFrameDropped(refused);
        // Without its key frames nothing of the camera is shown or kept: its
        // health says so until a key frame is taken again.
        if (key) {
            const uint64_t cap = encodedStream_->GetBufferFrameCap();
            SetSourceFault("pictures arrive but none can be kept: its key frames of " + std::to_string(size) +
                           " bytes " +
                           (size > cap ? "are larger than the stream's buffer takes, " + std::to_string(cap) +
                                             " bytes: set its \"videoMaxFrameSize\" to " + std::to_string(size) +
                                             " or more"
                                       : std::string("find no room in the stream's buffer")));
        }
        return false;
    }
    if (encodedStream_->GetBufferByteLimit() != saidLimit_) SayGrowth();
    if (key) {
        keyWritten_ = true;
        keySession_ = encodedStream_->GetPictureSession();
        keyLost_.clear();
    }
    OnNewVideoFrame(localTime, key);
    return true;
}

// The camera's frame size has one setting, "videoMaxFrameSize", which its
// source and this buffer both follow; "bufferLimitKiB" is only where the
// buffer starts.
std::string MediaStreamEncoded::CountRefused(size_t size) {
    const uint64_t cap = encodedStream_->GetBufferFrameCap();
    const std::string why = size > cap ? "larger than the stream's buffer takes, " + std::to_string(cap) +
                                             " bytes (set the camera's \"videoMaxFrameSize\" to its size or "
                                             "more; its \"bufferLimitKiB\" sets only the buffer's first size)"
                                       : std::string("the stream's buffer has no memory for it");
    CountDroppedFrames(FrameStage::Stream, 1, why);
    return why;
}

void MediaStreamEncoded::KeyFrameDropped(const std::string& why) {
    // The first cause holds until a key frame is kept: the pictures of one
    // wait are counted under one cause.
    if (keyLost_.empty())
        keyLost_ = "the key frame it is built on was dropped (" + (why.empty() ? std::string("lost") : why) + ")";
}

void MediaStreamEncoded::SessionStarted() {
    // The key frames of the session before are no reference for this one's
    // pictures, whatever the stream's buffer still holds.
    keyWritten_ = false;
    keyLost_.clear();
}

void MediaStreamEncoded::SayGrowth() {
    const uint64_t limit = encodedStream_->GetBufferByteLimit();
    if (saidLimit_ != 0)
        MSE_LOG(Info) << "WriteVideoFrame: the stream's buffer grows from " << saidLimit_ << " to " << limit
                      << " bytes, so a new key frame leaves the frames before it to their readers (its "
                         "\"bufferLimitKiB\" sets where it starts; it grows up to "
                      << encodedStream_->GetBufferByteCeiling() << ")";
    saidLimit_ = limit;
}

void MediaStreamEncoded::CountCorrections(unsigned fixed) {
    // One frame, under the first of what was set.
    static_assert(DecodingTimeline::kReorderIntervals == 8, "the reason says eight");
    static_assert(DecodingTimeline::kAheadMs == 2000, "the reason says 2 s");
    if (fixed & DecodingTimeline::kServerClock) {
        if (!serverClockLogged_) {
            serverClockLogged_ = true;
            const double rate = timeline_.MeasuredRate();
            MSE_LOG(Warning) << "CountCorrectedFrames: the camera's clock runs at " << int(rate * 100 + 0.5)
                             << " % of the server's, further off than can be followed: its frames are put on "
                                "the server's clock until it runs right again";
        }
        CountCorrectedFrames(1, "the camera's clock runs too slow or fast to follow, its frames are put on the "
                                "server's clock");
    } else if (fixed & DecodingTimeline::kStepped)
        CountCorrectedFrames(1, "the camera's clock jumped, its timeline starts over");
    else if (fixed & DecodingTimeline::kAhead)
        CountCorrectedFrames(1, "it came with more frames at once than time passed, kept at most 2 s ahead of the "
                                "server's clock");
    else if (fixed & DecodingTimeline::kReordered)
        CountCorrectedFrames(1, "its decoding time went back");
    else if (fixed & DecodingTimeline::kComposition)
        CountCorrectedFrames(1, "it was to be shown before it is decoded, or more than eight frame intervals after");
    else if (fixed & DecodingTimeline::kShownTwice)
        CountCorrectedFrames(1, "it was to be shown at the time of another frame");
    else
        CountCorrectedFrames(1, "the camera's clock runs slow or fast, its frames are drawn to the server's clock");
}

bool MediaStreamEncoded::WriteAudioFrame(const uint8_t* data, uint32_t size, int64_t frameTime) {
    if (sniffer_) {
        cc_sniffer::Frame f;
        f.data = data;
        f.size = int32_t(size);
        f.time = uint64_t(frameTime);
        sniffer_->WriteAudioFrame(f);
    }
    const AudioParams audio = encodedStream_->GetAudioParams();
    if (audio.codec == 4 && !mp3RateChecked_) {
        ParseAudioStreamInfo info;
        if (info.Parse(4, data, size)) {
            mp3RateChecked_ = true;
            if (info.sample_rate != audio.sampleRate) {
                AudioParams changed(audio.codec, info.sample_rate, audio.channels, audio.sampleFormat);
                ApplyAudioParams(audio.codec, changed, std::vector<uint8_t>());
            }
        }
    }
    const int64_t now = utils::GetLocalTimeInMs();
    int64_t localTime = audioTimeShift_.FrameToLocalTime(frameTime, now);
    // The sound's times rise, as a player reads them. A frame the source
    // gives the time of the one before, or that the time shift puts back
    // onto the server's clock after frames ran ahead of it, comes just
    // after the last; once the clock passes the last time the frames follow
    // it again. Only the server's own clock being set moves them back.
    const int64_t clockOffset = now - utils::GetMonotonicTimeInMs();
    if (localTime <= lastAudioTime_ && std::llabs(clockOffset - audioClockOffset_) <= DecodingTimeline::kClockSetMs)
        localTime = lastAudioTime_ + 1;
    lastAudioTime_ = localTime;
    audioClockOffset_ = clockOffset;
    if (!encodedStream_->WriteAudioFrame(data, size, localTime, 0)) return false;
    // A camera without a picture is live by its sound.
    if (encodedStream_->GetVideoParams().codec == -1) OnNewSoundOnlyFrame(localTime);
    return true;
}

void MediaStreamEncoded::SetAudioStreamParams(int codec, const AudioParams& format, const std::vector<uint8_t>& extra) {
    mp3RateChecked_ = false;
    ApplyAudioParams(codec, format, extra);
}

void MediaStreamEncoded::ApplyAudioParams(int codec, const AudioParams& format, const std::vector<uint8_t>& extra) {
    if (sniffer_) {
        cc_sniffer::AudioParams p;
        p.codec = codec;
        p.sampleRate = int32_t(std::min<uint32_t>(format.sampleRate, INT32_MAX));
        p.channels = int32_t(std::min<uint32_t>(format.channels, INT32_MAX));
        p.sampleFormat = int32_t(format.sampleFormat);
        sniffer_->SetAudioParams(p);
    }
    const AudioParams params(codec, format.sampleRate, format.channels, format.sampleFormat);
    encodedStream_->SetAudioStreamParams(params, extra);
    OnStreamParamsChanged(params);
}

}  // namespace cc_stream
