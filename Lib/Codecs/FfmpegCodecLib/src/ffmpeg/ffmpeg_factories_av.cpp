// Factories of the audio codecs, the resampler and the containers.
#include <cstring>

#include "ffmpeg/audio_decoder.h"
#include "ffmpeg/audio_encoder.h"
#include "ffmpeg/audio_resampler.h"
#include "ffmpeg/demuxer_file.h"
#include "ffmpeg/demuxer_mem.h"
#include "ffmpeg/ffmpeg_lib.h"
#include "ffmpeg/muxer_file.h"
#include "ffmpeg/muxer_mem.h"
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
    return new CAudioEncoder(GetFFmpegAudioCodecId(type), name);
}

CAudioDecoderBase* NewFFmpegAudioDecoder(int type) {
    const char* name = GetFFmpegAudioDecoderName(type);
    if (!name) {
        MC_WARN(orv_log_logger__ffmpeg, "NewFFmpegAudioDecoder: can't find name CodecId " << type);
        return nullptr;
    }
    return new CAudioDecoder(type, name);
}

CAudioResamplerBase* NewFFmpegAudioResampler() {
    return new CAudioResampler();
}

CMuxerMemBase* NewFFmpegMuxerMem(int container, MUXER_PARAM* param) {
    if (!param) {
        MC_WARN(orv_log_logger__ffmpeg, "Create Muxer " << container << " failed! Wrong param!");
        return nullptr;
    }
    MUXER_PARAM copy = ToFFmpegIds(*param);
    MC_TRACE(orv_log_logger__ffmpeg, "NewFFmpegMuxerMem: Loading muxer... " << container);
    auto* muxer = new CMuxerMem();
    if (muxer->Create(GetMuxerFormatName(container), &copy))
        return muxer;
    muxer->Delete();
    MC_ERROR(orv_log_logger__ffmpeg, "Create Muxer " << container << " failed!");
    return nullptr;
}

CMuxerFileBase* NewFFmpegMuxerFile(int container, MUXER_PARAM* param, const char* path) {
    if (!param) {
        MC_DEBUG(orv_log_logger__ffmpeg, "NewFFmpegMuxerFile: Create Muxer " << container << " failed! Wrong param!");
        return nullptr;
    }
    MUXER_PARAM copy = ToFFmpegIds(*param);
    MC_TRACE(orv_log_logger__ffmpeg, "NewFFmpegMuxerFile: Loading muxer... " << container);
    auto* muxer = new CMuxerFile();
    if (muxer->Create(path, GetMuxerFormatName(container), &copy))
        return muxer;
    muxer->Delete();
    MC_ERROR(orv_log_logger__ffmpeg, "NewFFmpegMuxerFile: Create " << container << " failed!");
    return nullptr;
}

CDemuxerMemBase* NewFFmpegDemuxerMem(int format, CDemuxerMemCallback* callback) {
    auto* demuxer = new CDemuxerMem();
    if (demuxer->Create(GetDemuxerMemFormatName(format), callback))
        return demuxer;
    demuxer->Delete();
    MC_ERROR(orv_log_logger__ffmpeg, "NewFFmpegDemuxerMem: create failed " << format);
    return nullptr;
}

CDemuxerFileBase* NewFFmpegDemuxerFile() {
    return new CDemuxerFile();
}
