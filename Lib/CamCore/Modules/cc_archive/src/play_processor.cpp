#include "cc_archive/play_processor.h"

#include <sstream>

#include <mediacodec/codec_types.h>

#include "archive_log.h"
#include "cc_archive/archive_errors.h"

namespace cc_archive {
namespace {

const char kTag[] = "play_proc";

#define PLAY_LOG(sev, op) ARC_LOG(sev, op, kTag)

enum SendingState : uint32_t { kFirstFrame = 0, kFrames = 1, kEndOfStream = 2, kDone = 3 };

}  // namespace

void SyncBlock::SetLocked(int32_t state) {
    if (state_ != kStopped) state_ = state;
    cond_.notify_all();
}

void SyncBlock::Set(int32_t state) {
    std::lock_guard<std::mutex> l(mutex_);
    SetLocked(state);
}

void SyncBlock::SetStopped() { Set(kStopped); }

int32_t SyncBlock::Wait() const {
    std::unique_lock<std::mutex> l(mutex_);
    cond_.wait(l, [this] { return state_ != kReady; });
    return state_;
}

int32_t SyncBlock::State() const {
    std::lock_guard<std::mutex> l(mutex_);
    return state_;
}

ArchivePlayProcessor::ArchivePlayProcessor()
    : stopped_(true),
      recordInfo_(0, 0, video_arch2::CodecInfo(0, 0, 0, -1, -1, 0, 0, 1)),
      slot_(nullptr, 0, video_arch2::kNoneFrameId, 0, false),
      sendingState_(kDone) {}

ArchivePlayProcessor::~ArchivePlayProcessor() = default;

bool ArchivePlayProcessor::Play(const ArchivePlayParams& params,
                                const boost::shared_ptr<video_arch2::AbstractRecStore>& archive,
                                const std::function<bool()>& requestCallback) {
    if (!archive) {
        PLAY_LOG(Error, "Play") << "invalid archive instance pointer";
        return false;
    }
    cloudTimeDiff_ = params.cloudTimeDiffMs;
    {
        std::lock_guard<std::recursive_mutex> l(callbackMutex_);
        requestCallback_ = requestCallback;
    }
    if (params.control.cloudTime == 0) {
        PLAY_LOG(Error, "Play") << "got wrong play time: " << params.control.cloudTime;
        return false;
    }
    videoHelper_.SetPlayParams(params.videoOutputs, params.zoom, !params.qualitySelected);
    // Audio is played at x1 only.
    if (params.control.speedType != 0) {
        cc_stream::AudioOutputEncodedParams off;
        off.codec = -1;
        audioHelper_.SetPlayParams({off});
    } else {
        audioHelper_.SetPlayParams(params.audioOutputs);
    }
    TakeOutputParams();
    video_arch2::ArchiveCaps caps;
    archive->GetCaps(&caps);
    controller_ = CreateController(params.control, caps);
    if (!controller_) {
        PLAY_LOG(Error, "Play") << "create play controller failed";
        return false;
    }
    PLAY_LOG(Debug, "Play") << "start playing from cloud time: " << params.control.cloudTime
                           << ", inner time: " << params.control.startTime << " with speed x"
                           << controller_->GetSpeed() << " (this=" << static_cast<const void*>(this) << ")";
    sendingState_ = kFirstFrame;
    stopped_ = false;
    boost::shared_ptr<video_arch2::AbstractRecStoreReader> reader = archive->GetReader();
    int substream = 0;
    if (params.streamKey.quality && *params.streamKey.quality == StreamQuality(4)) substream = 2;
    if (params.streamKey.quality && *params.streamKey.quality == StreamQuality(2)) substream = 1;
    boost::shared_ptr<video_arch2::AbstractPlayAsyncTask> task;
    if (reader)
        task = reader->Play(params.streamKey.stream.AsInt(), substream, params.control.startTime,
                            controller_->GetSpeed(), this);
    {
        std::lock_guard<std::mutex> l(taskMutex_);
        playTask_ = task;
        taskKnown_ = true;
        taskCond_.notify_all();
    }
    if (!task) {
        stopped_ = true;
        return false;
    }
    return true;
}

bool ArchivePlayProcessor::OnRecordInfo(const video_arch2::ArchiveRecordInfo& info) {
    if (sendingState_ == kEndOfStream || sendingState_ == kDone) return false;
    sendingState_ = kFirstFrame;
    recordInfo_ = info;
    {
        std::unique_lock<std::mutex> l(taskMutex_);
        taskCond_.wait(l, [this] { return taskKnown_; });
    }
    controller_->OnRecordInfo(info, playTask_.get());
    // The record of a camera that sends only sound has no video to set up.
    if (!SoundOnly(info.codec) && !videoHelper_.SetCodecParams(info.codec)) {
        PLAY_LOG(Error, "OnRecordInfo") << "create video transcode environment error";
        SetLastError(video_arch2::kRecordInfoFailed, "codecInfo applying for video failed");
        return false;
    }
    if (controller_->GetSpeed() == 1) {
        // A record without sound, or a playback that asked for none, is no
        // error; a set-up that fails also logs its own reason.
        const bool wanted = audioHelper_.IsAudioOn() && info.codec.audioCodecType != -1;
        if (!audioHelper_.SetCodecParams(info.codec) && wanted)
            PLAY_LOG(Error, "OnRecordInfo") << "create audio transcode environment error";
    }
    LogPlayInfo();
    return true;
}

bool ArchivePlayProcessor::OnRecordHeader(unsigned char* data, unsigned size) {
    if (sendingState_ == kEndOfStream || sendingState_ == kDone) return false;
    if (videoHelper_.IsTranscodeOn() && !videoHelper_.Decode(data, size)) {
        SetLastError(video_arch2::kFrameFailed, "record header decoding failed");
        return false;
    }
    return true;
}

bool ArchivePlayProcessor::OnFrame(const video_arch2::ArchiveFrame& frame) {
    if (stopped_) {
        LogCancelPoint(553);
        SetLastError(video_arch2::kCancelled, "");
        return false;
    }
    const int32_t verdict = Accept(frame);
    if (verdict == kAcceptSkip) return true;
    if (verdict != 0) {
        SetLastError(verdict, "");
        return false;
    }
    if (!TranscodeFrame(frame, &slot_)) {
        PLAY_LOG(Error, "OnFrame") << "Transcode frame failed";
        SetLastError(video_arch2::kFrameFailed, "transcoding error");
        return false;
    }
    if (slot_.dataSize == 0) return true;
    if (stopped_) {
        LogCancelPoint(584);
        SetLastError(video_arch2::kCancelled, "");
        return false;
    }
    if (controller_->PaceFrame(slot_) != 0) {
        PLAY_LOG(Debug, "OnFrame") << "Play cancelled while pacing the upload. Last sent video frame: "
                                  << controller_->GetSegmentStatRef().lastVideoFrameTs << " ms";
        SetLastError(video_arch2::kCancelled, "");
        return false;
    }
    // One audio block may come out of the encoder as several.
    for (;;) {
        if (!SendFrame()) {
            PLAY_LOG(Error, "OnFrame") << "Failed to send frame";
            return false;
        }
        if (stopped_) {
            SetLastError(video_arch2::kCancelled, "");
            LogCancelPoint(597);
            return false;
        }
        if (slot_.id != video_arch2::kAudioFrameId || !audioHelper_.FlushEncoderBuffer(&slot_)) break;
    }
    const int32_t pace = controller_->PerformUploadSpeedCtrl();
    if (pace == 0) return true;
    if (pace == video_arch2::kCancelled) {
        // Cancel ends the pacing wait at once: the viewer left, or the
        // playback was stopped or moved on, while it was ahead of its pace.
        PLAY_LOG(Debug, "OnFrame") << "Play cancelled while pacing the upload. Last sent video frame: "
                                  << controller_->GetSegmentStatRef().lastVideoFrameTs << " ms";
        SetLastError(video_arch2::kCancelled, "");
        return false;
    }
    if (pace == video_arch2::kEndOfStream)
        PLAY_LOG(Info, "OnFrame") << "Upload ctl: forced eos";
    else
        PLAY_LOG(Error, "OnFrame") << "Upload ctl: error " << pace;
    SetLastError(pace, "upload control");
    return false;
}

bool ArchivePlayProcessor::SoundOnly(const video_arch2::CodecInfo& codec) {
    return codec.videoCodecType == -1 && codec.audioCodecType != -1;
}

int32_t ArchivePlayProcessor::Accept(const video_arch2::ArchiveFrame& frame) {
    if (sendingState_ == kFirstFrame) {
        // A record without video begins at its first sound.
        const bool sound = SoundOnly(recordInfo_.codec);
        if (frame.id != (sound ? video_arch2::kAudioFrameId : video_arch2::kVideoFrameId)) {
            PLAY_LOG(Warning, "Accept") << "skipping first non-video frame";
            return kAcceptSkip;
        }
        if (!sound && !recordInfo_.codec.IsVideoValid()) {
            PLAY_LOG(Error, "Accept") << "Invalid video codec info";
            return video_arch2::kFailed;
        }
    }
    if (frame.id == video_arch2::kAudioFrameId && (!audioHelper_.IsAudioOn() || controller_->GetSpeed() > 1))
        return kAcceptSkip;
    return controller_->AcceptFrame(frame);
}

bool ArchivePlayProcessor::TranscodeFrame(const video_arch2::ArchiveFrame& in, video_arch2::ArchiveFrame* out) {
    // Only an encoder failure fails; a frame that gives nothing leaves the slot empty.
    out->dataSize = 0;
    out->composition = 0;  // what an encoder gives is shown in its decoding order
    if (in.id == video_arch2::kAudioFrameId) {
        if (!audioHelper_.IsAudioOn()) return true;
        if (!audioHelper_.IsTranscodeOn()) {
            *out = in;
            return true;
        }
        int64_t time = 0;
        if (!audioHelper_.Decode(in, &time)) return true;
        return audioHelper_.Encode(time, out);
    }
    if (in.id != video_arch2::kVideoFrameId) return true;
    if (!videoHelper_.IsTranscodeOn()) {
        *out = in;
        return true;
    }
    if (!videoHelper_.IsEncodeFpsConformedFrame(in) || !videoHelper_.Decode(in)) return true;
    return videoHelper_.Encode(in.time, out);
}

bool ArchivePlayProcessor::SendFrame() {
    std::unique_lock<std::recursive_mutex> cl(callbackMutex_);
    if (!requestCallback_) {
        PLAY_LOG(Warning, "SendFrame") << "Request callback not set";
        return false;
    }
    block_.Set(SyncBlock::kReady);
    if (!requestCallback_()) {
        PLAY_LOG(Error, "SendFrame") << "Request for send next frame failed";
        block_.Set(SyncBlock::kIdle);
        return false;
    }
    cl.unlock();
    if (slot_.dataSize) controller_->UpdateUploadSegmentStat(slot_);
    block_.Wait();
    SwitchToNextSendingType();
    return true;
}

void ArchivePlayProcessor::SwitchToNextSendingType() {
    sendingState_ = sendingState_ <= kFrames ? kFrames : kDone;
}

void ArchivePlayProcessor::SetLastError(int code, const std::string& text) {
    lastError_ = video_arch2::Error(code, text);
    sendingState_ = kEndOfStream;
}

bool ArchivePlayProcessor::PackNextFrame(ArchivePacket* packet, bool* endOfStream) {
    *packet = ArchivePacket();
    *endOfStream = false;
    std::lock_guard<std::mutex> l(block_.Mutex());
    bool result = true;
    // The state is read under the block's mutex, so the task thread is parked.
    if (block_.StateLocked() == SyncBlock::kReady) {
        result = PackNextFrameImpl(packet, endOfStream);
        if (!result) stopped_ = true;
    } else {
        PLAY_LOG(Warning, "PackNextFrame") << "Skipping PackNextFrame() request for unready data";
    }
    block_.SetLocked(SyncBlock::kIdle);
    return result;
}

bool ArchivePlayProcessor::PackNextFrameImpl(ArchivePacket* packet, bool* endOfStream) {
    if (stopped_ || sendingState_ == kDone) {
        PLAY_LOG(Warning, "PackNextFrameImpl") << "stopped: " << (stopped_ ? 1 : 0) << ", state: " << sendingState_;
        return false;
    }
    if (sendingState_ == kEndOfStream) {
        *endOfStream = true;
        if (!lastError_) {
            PLAY_LOG(Error, "PackNextFrameImpl") << "error is unset";
            return false;
        }
        packet->eosText = ArcErrorToString(*lastError_);
        PLAY_LOG(Debug, "PackNextFrameImpl") << "send to cloud: " << packet->eosText;
        packet->command = 35;
        return true;
    }
    const bool videoTranscoded = videoHelper_.IsTranscodeOn();
    packet->width = static_cast<uint16_t>(recordInfo_.codec.width);
    packet->height = static_cast<uint16_t>(recordInfo_.codec.height);
    if (videoTranscoded) {
        if (!videoHelper_.GetLastEncodedFrameWidth() || !videoHelper_.GetLastEncodedFrameHeight()) return false;
        packet->width = static_cast<uint16_t>(videoHelper_.GetLastEncodedFrameWidth());
        packet->height = static_cast<uint16_t>(videoHelper_.GetLastEncodedFrameHeight());
    }
    if (slot_.id == video_arch2::kVideoFrameId) {
        packet->video = true;
        packet->key = slot_.key;
    } else if (slot_.id != video_arch2::kAudioFrameId) {
        return false;
    }
    packet->time = slot_.time + cloudTimeDiff_;
    if (packet->video) packet->composition = slot_.composition;
    packet->data.assign(slot_.data, slot_.data + slot_.dataSize);
    if (sendingState_ == kFirstFrame) {
        ArchivePacket::RecordInfo& i = packet->info;
        const video_arch2::CodecInfo& c = recordInfo_.codec;
        if (videoTranscoded) {
            const cc_stream::VideoOutputConvertedParams& v = videoHelper_.GetEncoderInfoRef();
            i.videoCodec = v.codec;
            i.width = static_cast<uint16_t>(v.width);
            i.height = static_cast<uint16_t>(v.height);
        } else {
            i.videoCodec = c.videoCodecType;
            i.width = static_cast<uint16_t>(c.width);
            i.height = static_cast<uint16_t>(c.height);
        }
        if (!audioHelper_.IsAudioOn()) {
            i.audioCodec = -1, i.audioSampleRate = 0, i.audioChannels = 0;
        } else if (audioHelper_.IsTranscodeOn()) {
            const cc_stream::AudioOutputEncodedParams& a = audioHelper_.GetEncoderInfoRef();
            i.audioCodec = a.codec;
            i.audioSampleRate = static_cast<int32_t>(a.format.sampleRate);
            i.audioChannels = static_cast<int32_t>(a.format.channels);
        } else {
            i.audioCodec = c.audioCodecType, i.audioSampleRate = c.audioSampleRate, i.audioChannels = c.audioChannels;
        }
        TakeOutputParams();
        i.beginTime = recordInfo_.beginTime + cloudTimeDiff_;
        i.endTime = recordInfo_.endTime + cloudTimeDiff_;
        packet->hasRecordInfo = true;
        packet->command = 340;
    } else {
        packet->command = 35;
    }
    return true;
}

void ArchivePlayProcessor::OnStop(const video_arch2::Error& error) {
    if (sendingState_ == kDone) return;
    if (error.Code() == video_arch2::kCancelled || stopped_) {
        const video_arch2::Error& e = lastError_ ? *lastError_ : error;
        PLAY_LOG(Debug, "OnStop") << "on stop playing: cancelled with code: " << e.Code() << " desc: " << e.Text();
        sendingState_ = kDone;
        return;
    }
    if (!lastError_) lastError_ = error;
    if (lastError_->Code() == video_arch2::kEndOfStream)
        PLAY_LOG(Debug, "OnStop") << "on stop playing: eof";
    else
        PLAY_LOG(Error, "OnStop") << "on stop playing: error with code: " << error.Code() << " desc: " << error.Text();
    sendingState_ = kEndOfStream;
    slot_.dataSize = 0;
    if (!SendFrame()) PLAY_LOG(Error, "OnStop") << "send eos failed";
    sendingState_ = kDone;
}

void ArchivePlayProcessor::Cancel() {
    PLAY_LOG(Debug, "Cancel") << "play cancelling...";
    stopped_ = true;
    if (controller_) controller_->Cancel();
    boost::shared_ptr<video_arch2::AbstractPlayAsyncTask> task;
    {
        std::lock_guard<std::mutex> l(taskMutex_);
        task = playTask_;
    }
    if (task) task->Cancel();
    {
        std::lock_guard<std::recursive_mutex> l(callbackMutex_);
        requestCallback_ = nullptr;
    }
    block_.SetStopped();
}

void ArchivePlayProcessor::Stop() {
    boost::shared_ptr<video_arch2::AbstractPlayAsyncTask> task;
    {
        std::lock_guard<std::mutex> l(taskMutex_);
        task = playTask_;
    }
    if (!task) return;
    PLAY_LOG(Debug, "Stop") << "stopping play... ";
    Cancel();
    task->Stop();
    PLAY_LOG(Debug, "Stop") << "play has been stopped successfully (this=" << static_cast<const void*>(this) << ")";
}

// Task thread before the playback starts, or client thread while the task
// thread is parked in the hand-over.
void ArchivePlayProcessor::TakeOutputParams() {
    std::lock_guard<std::mutex> l(paramsMutex_);
    videoParams_ = boost::none;
    if (videoHelper_.IsTranscodeOn()) videoParams_ = videoHelper_.GetEncoderInfoRef();
    audioParams_ = boost::none;
    if (!audioHelper_.IsAudioOn()) {
        audioParams_ = cc_stream::AudioOutputEncodedParams();
        audioParams_->codec = -1;
    } else if (audioHelper_.IsTranscodeOn()) {
        audioParams_ = audioHelper_.GetEncoderInfoRef();
    }
}

boost::optional<cc_stream::VideoOutputConvertedParams> ArchivePlayProcessor::GetVideoParams() const {
    std::lock_guard<std::mutex> l(paramsMutex_);
    return videoParams_;
}

boost::optional<cc_stream::AudioOutputEncodedParams> ArchivePlayProcessor::GetAudioParams() const {
    std::lock_guard<std::mutex> l(paramsMutex_);
    return audioParams_;
}

int64_t ArchivePlayProcessor::GetPlayTaskStopHint() const { return playTask_ ? playTask_->GetStopHint() : 0; }

bool ArchivePlayProcessor::IsStatePlaying() const { return sendingState_ <= kFrames; }

void ArchivePlayProcessor::LogPlayInfo() const {
    const video_arch2::CodecInfo& c = recordInfo_.codec;
    PLAY_LOG(Debug, "LogPlayInfo") << "Record info:\n"
                                  << "time: " << recordInfo_.beginTime << " - " << recordInfo_.endTime << " ms\n"
                                  << "video: " << "codec: " << Codecs::Video::ToString(c.videoCodecType) << ", "
                                  << "resolution: " << c.width << "x" << c.height << ", " << "FPS: " << c.frameRate
                                  << "\n" << "audio: " << "codec: " << Codecs::Audio::ToString(c.audioCodecType) << ", "
                                  << "sample rate: " << c.audioSampleRate << ", " << "channels: " << c.audioChannels;
    if (!audioHelper_.IsAudioOn()) PLAY_LOG(Debug, "LogPlayInfo") << "Audio is disabled";
    if (videoHelper_.IsTranscodeOn()) {
        const cc_stream::VideoOutputConvertedParams& v = videoHelper_.GetEncoderInfoRef();
        PLAY_LOG(Debug, "LogPlayInfo") << "Transcoding video info:\n"
                                      << "codec: " << Codecs::Video::ToString(v.codec) << ", " << "resolution: "
                                      << videoHelper_.GetTranscodeWidth() << "x" << videoHelper_.GetTranscodeHeight()
                                      << ", " << "GOP: " << v.gop << ", " << "bitrate: " << v.bitrate << " Kbps, "
                                      << "FPS: " << v.fps;
    }
    if (audioHelper_.IsAudioOn() && audioHelper_.IsTranscodeOn()) {
        const cc_stream::AudioOutputEncodedParams& a = audioHelper_.GetEncoderInfoRef();
        PLAY_LOG(Info, "LogPlayInfo") << "Transcoding audio info:\n"
                                      << "codec: " << Codecs::Audio::ToString(a.codec) << ", " << "bitrate: "
                                      << a.bitRate << " Bps, " << "sample rate: " << a.format.sampleRate << ", "
                                      << "sample format: " << a.format.sampleFormat << ", " << "channels: "
                                      << a.format.channels;
    }
}

void ArchivePlayProcessor::LogCancelPoint(int point) {
    PLAY_LOG(Debug, "LogCancelPoint") << "Play cancelled at line '" << point << "'. " << "Last sent video frame: "
                                      << (controller_ ? controller_->GetSegmentStatRef().lastVideoFrameTs : 0) << " ms";
}

}  // namespace cc_archive
