// The NewFFmpeg factories behind the exported MediaCodec_ functions.
#include "ffmpeg/ffmpeg_lib.h"
#include "ffmpeg/video_decoder.h"
#include "ffmpeg/video_encoder.h"
#include "ffmpeg/video_transform_ffmpeg.h"
#include "mc_log.h"

CVideoEncoderBase* NewFFmpegVideoEncoder(int type, uint32_t csp, const std::string&, int) {
    if (type < 3 || type > 9) {
        MC_WARN(orv_log_logger__ffmpeg, "NewFFmpegVideoEncoder: can't find CodecId " << type);
        return nullptr;
    }
    const char* name = GetFFmpegVideoEncoderName(type);
    if (!name) {
        MC_WARN(orv_log_logger__ffmpeg, "NewFFmpegVideoEncoder: can't find name CodecId " << type);
        return nullptr;
    }
    AVCodecID id = GetFFmpegVideoCodecId(type);
    return new CVideoEncoder(id, name, csp, GetFFmpegPixelFormat(id, csp));
}

CVideoDecoderBase* NewFFmpegVideoDecoder(int type, uint32_t csp, const std::string&, int) {
    if (type < 3 || type > 9) {
        MC_WARN(orv_log_logger__ffmpeg, "NewFFmpegVideoDecoder: can't find CodecId " << type);
        return nullptr;
    }
    const char* name = GetFFmpegVideoDecoderName(type);
    if (!name) {
        MC_WARN(orv_log_logger__ffmpeg, "NewFFmpegVideoDecoder: can't find name CodecId " << type);
        return nullptr;
    }
    AVCodecID id = GetFFmpegVideoCodecId(type);
    return new CVideoDecoder(id, name, csp, GetFFmpegPixelFormat(id, csp));
}

boost::shared_ptr<CVideoTransformBase> NewFFmpegVideoTransform(uint32_t inCsp, int inWidth, int inHeight,
                                                               const CVideoTransformBase::CROP_RECT& crop,
                                                               uint32_t outCsp, int outWidth, int outHeight) {
    return CFfmpegVideoTransform::New(inCsp, inWidth, inHeight, crop, outCsp, outWidth, outHeight);
}
