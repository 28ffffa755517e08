// The NewFFmpeg factories behind the exported MediaCodec_ functions.
#include "ffmpeg/ffmpeg_lib.h"
#include "ffmpeg/video_decoder.h"
#include "ffmpeg/video_encoder.h"
#include "ffmpeg/video_transform_ffmpeg.h"
#include "mc_log.h"

namespace ffmpeg_factories_detail {

// An encoder or decoder for the video type, named by nameOf; `who` names the
// factory in the log lines.
template <class Codec>
Codec* NewVideoCodec(const char* who, int type, uint32_t csp, const char* (*nameOf)(int)) {
    if (type < 3 || type > 9) {
        MC_WARN(orv_log_logger__ffmpeg, who << ": can't find CodecId " << type);
        return nullptr;
    }
    const char* name = nameOf(type);
    if (!name) {
        MC_WARN(orv_log_logger__ffmpeg, who << ": can't find name CodecId " << type);
        return nullptr;
    }
    AVCodecID id = GetFFmpegVideoCodecId(type);
    return new Codec(id, name, csp, GetFFmpegPixelFormat(id, csp));
}

}  // namespace ffmpeg_factories_detail

CVideoEncoderBase* NewFFmpegVideoEncoder(int type, uint32_t csp, const std::string&, int) {
    return ffmpeg_factories_detail::NewVideoCodec<CVideoEncoder>("NewFFmpegVideoEncoder", type, csp,
                                                                 &GetFFmpegVideoEncoderName);
}

CVideoDecoderBase* NewFFmpegVideoDecoder(int type, uint32_t csp, const std::string&, int) {
    return ffmpeg_factories_detail::NewVideoCodec<CVideoDecoder>("NewFFmpegVideoDecoder", type, csp,
                                                                 &GetFFmpegVideoDecoderName);
}

boost::shared_ptr<CVideoTransformBase> NewFFmpegVideoTransform(uint32_t inCsp, int inWidth, int inHeight,
                                                               const CVideoTransformBase::CROP_RECT& crop,
                                                               uint32_t outCsp, int outWidth, int outHeight,
                                                               uint32_t flags) {
    return CFfmpegVideoTransform::New(inCsp, inWidth, inHeight, crop, outCsp, outWidth, outHeight, flags);
}
