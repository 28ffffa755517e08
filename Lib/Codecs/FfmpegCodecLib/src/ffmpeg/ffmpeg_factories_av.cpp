// Factories of the audio codecs, the resampler and the containers. The
// lookups are complete; each marks the one place where its FFmpeg object is
// made.
#include <cstring>

#include "ffmpeg/ffmpeg_lib.h"
#include "mc_log.h"

namespace ffmpeg_factories_av_detail {

// A codec type without an FFmpeg id leaves the container without that stream.
MUXER_PARAM ToFFmpegIds(const MUXER_PARAM& in) {
    MUXER_PARAM out = in;
    out.videoCodec = GetFFmpegVideoCodecId(in.videoCodec);
    out.audioCodec = GetFFmpegAudioCodecId(in.audioCodec);
    return out;
}

}  // namespace ffmpeg_factories_av_detail

using ffmpeg_factories_av_detail::ToFFmpegIds;

CAudioEncoderBase* NewFFmpegAudioEncoder(int type) {
    if (GetFFmpegAudioCodecId(type) == AV_CODEC_ID_NONE) {
        MC_WARN(orv_log_logger__ffmpeg, "NewFFmpegAudioEncoder: can't find CodecId " << type);
        return nullptr;
    }
    const char* name = GetFFmpegAudioEncoderName(type);
    if (!name) {
        MC_WARN(orv_log_logger__ffmpeg, "NewFFmpegAudioEncoder: can't find name CodecId " << type);
        return nullptr;
    }
    // The FFmpeg audio encoder object is made here.
    MC_WARN(orv_log_logger__ffmpeg, "NewFFmpegAudioEncoder: no audio encoder in this build, CodecId " << type);
    return nullptr;
}

CAudioDecoderBase* NewFFmpegAudioDecoder(int type) {
    const char* name = GetFFmpegAudioDecoderName(type);
    if (!name) {
        MC_WARN(orv_log_logger__ffmpeg, "NewFFmpegAudioDecoder: can't find name CodecId " << type);
        return nullptr;
    }
    // The FFmpeg audio decoder object (given the system's type) is made here.
    MC_WARN(orv_log_logger__ffmpeg, "NewFFmpegAudioDecoder: no audio decoder in this build, CodecId " << type);
    return nullptr;
}

CAudioResamplerBase* NewFFmpegAudioResampler() {
    // The FFmpeg resampler object is made here.
    MC_WARN(orv_log_logger__ffmpeg, "NewFFmpegAudioResampler: no resampler in this build");
    return nullptr;
}

CMuxerMemBase* NewFFmpegMuxerMem(int container, MUXER_PARAM* param) {
    if (!param) {
        MC_WARN(orv_log_logger__ffmpeg, "Create Muxer " << container << " failed! Wrong param!");
        return nullptr;
    }
    MUXER_PARAM copy = ToFFmpegIds(*param);
    (void)copy;
    MC_TRACE(orv_log_logger__ffmpeg, "NewFFmpegMuxerMem: Loading muxer... " << container);
    // The memory muxer is made and created here with GetMuxerFormatName(container) and the copy.
    MC_ERROR(orv_log_logger__ffmpeg, "Create Muxer " << container << " failed!");
    return nullptr;
}

CMuxerFileBase* NewFFmpegMuxerFile(int container, MUXER_PARAM* param, const char* path) {
    if (!param) {
        MC_DEBUG(orv_log_logger__ffmpeg, "NewFFmpegMuxerFile: Create Muxer " << container << " failed! Wrong param!");
        return nullptr;
    }
    MUXER_PARAM copy = ToFFmpegIds(*param);
    (void)copy;
    (void)path;
    MC_TRACE(orv_log_logger__ffmpeg, "NewFFmpegMuxerFile: Loading muxer... " << container);
    // The file muxer is made and created here with the path, GetMuxerFormatName(container) and the copy.
    MC_ERROR(orv_log_logger__ffmpeg, "NewFFmpegMuxerFile: Create " << container << " failed!");
    return nullptr;
}

CDemuxerMemBase* NewFFmpegDemuxerMem(int format, CDemuxerMemCallback* callback) {
    (void)callback;
    // The memory demuxer is made and created here with GetDemuxerMemFormatName(format).
    MC_ERROR(orv_log_logger__ffmpeg, "NewFFmpegDemuxerMem: create failed " << format);
    return nullptr;
}

CDemuxerFileBase* NewFFmpegDemuxerFile() {
    // The file demuxer object is made here.
    MC_WARN(orv_log_logger__ffmpeg, "NewFFmpegDemuxerFile: no file demuxer in this build");
    return nullptr;
}
