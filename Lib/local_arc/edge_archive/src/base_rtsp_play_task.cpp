#include "edge_archive/base_rtsp_play_task.h"

#include <tuple>

#include <flv/hevc.h>
#include <flv/stream_parse_info.h>
#include <mediacodec/codec_types.h>
#include <utils/logging.h>

#include "edge_archive/logging.h"

#define PLAY_LOG(sev) ORV_LOG(archive_edge, ::orvlog::sev) << "<" << GetLogTag() << "> "

namespace video_arch2 {

boost::optional<std::pair<unsigned, unsigned>> ParseVideo(int codec, const uint8_t* data, unsigned size) {
    const char* name = nullptr;
    bool ok = false;
    unsigned w = 0, h = 0;
    STREAM_PARSE_INFO info = {};
    switch (codec) {
    case Codecs::Video::H265:
        name = "H265";
        ok = hevc::GetPictureSizeFromBitstream(data, size, w, h);
        break;
    case Codecs::Video::H264:
        name = "H264";
        ok = ParseH264Frame(data, size, &info);
        w = info.width, h = info.height;
        break;
    case Codecs::Video::MPEG4:
        name = "MPEG4";
        ok = ParseMPEG4Frame(data, size, &info) && info.width && info.height;
        w = info.width, h = info.height;
        break;
    case Codecs::Video::JPEG:
    case Codecs::Video::MJPEG:
        name = "MJPEG";
        ok = ParseJPEGFrame(data, size, &info);
        w = info.width, h = info.height;
        break;
    default:
        return boost::none;
    }
    if (!ok) {
        ORV_LOG_ERROR(archive_edge) << "<archive_parse_video> " << name << " parse failed";
        return boost::none;
    }
    ORV_LOG_DEBUG(archive_edge) << "<archive_parse_video> " << name << " res = " << w << " x " << h;
    return std::make_pair(w, h);
}

BaseRtspPlayAsyncTask::~BaseRtspPlayAsyncTask() {}

void BaseRtspPlayAsyncTask::Stop() {
    Cancel();
    WaitImpl();
    CRtspFeedControlBase* control = GetRtspFeedControl();
    if (!control) return;
    control->Release();
    ForgetRtspFeedControl();
    const ArchiveRecordInfo& info = GetRecordInfo();
    PLAY_LOG(Info) << "Playback has been stopped for record [" << info.beginTime << "; " << info.endTime << "]";
}

bool BaseRtspPlayAsyncTask::ReportStop(int32_t code, const std::string& text) {
    if (reported_.exchange(true)) return false;
    if (AbstractArchivePlayCallback* cb = GetCallback()) cb->OnStop(Error(code, text));
    return true;
}

void BaseRtspPlayAsyncTask::ProcessError(int32_t code, const std::string& text) {
    stopped_ = true;
    if (!ReportStop(code, text)) return;
    if (text.empty()) return;
    if (code == kEndOfStream)
        PLAY_LOG(Info) << text << ". Switching to idle mode";
    else
        PLAY_LOG(Error) << text << ". Switching to idle mode";
}

void BaseRtspPlayAsyncTask::RTSPOnStopWithResult(int result) {
    stopped_ = true;
    if (result != 0)
        ReportStop(5, "rtps resultCode: " + std::to_string(result));
    else
        ReportStop(kFailed, "rtsp task stopped");
}

void BaseRtspPlayAsyncTask::RTSPOnVideoStreamType(int codec, unsigned width, unsigned height) {
    ArchiveRecordInfo& info = GetRecordInfo();
    if (codec != -1) info.codec.videoCodecType = codec;
    if (width && height) {
        info.codec.width = static_cast<int32_t>(width);
        info.codec.height = static_cast<int32_t>(height);
    }
}

void BaseRtspPlayAsyncTask::RTSPOnAudioStreamType(int codec, unsigned sampleRate, unsigned channels, unsigned char*,
                                                  unsigned) {
    ArchiveRecordInfo& info = GetRecordInfo();
    const auto before = std::make_tuple(info.codec.audioCodecType, info.codec.audioSampleRate, info.codec.audioChannels);
    if (codec != -1) info.codec.audioCodecType = codec;
    if (sampleRate) info.codec.audioSampleRate = static_cast<int32_t>(sampleRate);
    if (channels) info.codec.audioChannels = static_cast<int32_t>(channels);
    // Sound made known after the first key frame went out (its first packet
    // came later): the record information goes out again, as for a new
    // picture size, or the player never learns of the sound.
    if (started_ && !stopped_ &&
        before != std::make_tuple(info.codec.audioCodecType, info.codec.audioSampleRate, info.codec.audioChannels) &&
        !GetCallback()->OnRecordInfo(info))
        ProcessError(kRecordInfoFailed, "record info processing error");
}

void BaseRtspPlayAsyncTask::RTSPOnNewVideoFrame(unsigned char* data, unsigned size, int isKey, long long streamMs) {
    RTSPOnNewVideoFrameWithComposition(data, size, isKey, streamMs, 0);
}

void BaseRtspPlayAsyncTask::RTSPOnNewVideoFrameWithComposition(unsigned char* data, unsigned size, int isKey,
                                                               long long streamMs, int compositionMs) {
    if (stopped_) return;
    if (isKey && streamMs != lastKeyTime_) lastKeyTime_ = 0;
    ArchiveRecordInfo& info = GetRecordInfo();
    if (started_) {
        if (lastKeyTime_ == 0 && isKey) {
            const auto size2 = ParseVideo(info.codec.videoCodecType, data, size);
            if (size2) {
                lastKeyTime_ = streamMs;
                if (int32_t(size2->first) != info.codec.width || int32_t(size2->second) != info.codec.height) {
                    info.codec.width = static_cast<int32_t>(size2->first);
                    info.codec.height = static_cast<int32_t>(size2->second);
                    if (!GetCallback()->OnRecordInfo(info)) {
                        ProcessError(kRecordInfoFailed, "record info processing error");
                        return;
                    }
                }
            }
        }
        ProcessFrame(kVideoFrameId, data, size, isKey != 0, streamMs, compositionMs);
        return;
    }
    if (const auto size2 = ParseVideo(info.codec.videoCodecType, data, size)) {
        info.codec.width = static_cast<int32_t>(size2->first);
        info.codec.height = static_cast<int32_t>(size2->second);
    }
    if (!isKey) return;
    lastKeyTime_ = streamMs;
    started_ = true;
    if (!GetCallback()->OnRecordInfo(info)) {
        ProcessError(kRecordInfoFailed, "record info processing error");
        return;
    }
    ProcessFrame(kVideoFrameId, data, size, true, streamMs, compositionMs);
}

void BaseRtspPlayAsyncTask::RTSPOnNewAudioFrame(unsigned char* data, unsigned size, long long streamMs) {
    if (!started_ || stopped_) return;
    ProcessFrame(kAudioFrameId, data, size, false, streamMs);
}

void BaseRtspPlayAsyncTask::ProcessFrame(ArchiveFrameId kind, const unsigned char* data, unsigned size, bool isKey,
                                         int64_t streamMs, int32_t compositionMs) {
    if (IsResourceBusy()) {
        ProcessError(kBusy, "device or resource busy");
        return;
    }
    // The play's times follow the recorder's from the first frame on; a
    // picture shown later than it is decoded is placed by the time it is
    // shown, so that the first picture shows at the time asked for.
    ArchiveFrame frame(data, size, kind, EvalTime(streamMs + compositionMs) - compositionMs, isKey);
    frame.composition = compositionMs;
    if (!GetCallback()->OnFrame(frame)) {
        ProcessError(kFrameFailed, "frame processing error, frame type: " + std::to_string(int(kind)));
        return;
    }
    if (frame.time > GetRecordInfo().endTime) ProcessError(kEndOfStream, "an eos is detected");
}

}  // namespace video_arch2
