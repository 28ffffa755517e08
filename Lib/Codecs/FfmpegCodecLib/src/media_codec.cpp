// The exported MediaCodec_ functions and the base behaviours of the
// abstract codec classes.
#include "mediacodec/media_codec.h"

#include <atomic>
#include <mutex>

#include "ffmpeg/ffmpeg_lib.h"
#include "ipp/ipp_codecs.h"
#include "mc_log.h"

const char* Codecs::Video::ToString(int type) {
    switch (type) {
    case XVIDE: return "xvide";
    case XVIDF: return "xvidf";
    case THR: return "thr";
    case FLV: return "flv";
    case MPEG4: return "mpeg4";
    case H263: return "h263";
    case JPEG: return "jpeg";
    case MJPEG: return "mjpeg";
    case H264: return "h264";
    case H265: return "h265";
    case RAW: return "raw";
    case NONE: return "none";
    default: return "unknown";
    }
}

const char* Codecs::Audio::ToString(int type) {
    switch (type) {
    case AMRNB: return "amrnb";
    case AMRWB: return "amrwb";
    case AAC: return "aac";
    case MP3: return "mp3";
    case G726_16: return "g726_16";
    case G726_24: return "g726_24";
    case G726_32: return "g726_32";
    case G726_40: return "g726_40";
    case OPUS: return "opus";
    case PCMU: return "pcmu";
    case PCMA: return "pcma";
    case PCMU16LE: return "pcmu16le";
    case PCMS16LE: return "pcms16le";
    case ADPCM_IMA_WAV: return "adpcm_ima_wav";
    case PCM16: return "pcm16";
    case PCMS16BE: return "pcms16be";
    case RAW: return "raw";
    case NONE: return "none";
    default: return "unknown";
    }
}

bool CVideoEncoderBase::CheckInputColorspace(uint32_t csp) {
    return (GetColorspaces() & csp) != 0;
}

bool CVideoEncoderBase::CheckEncodeMode(uint32_t mode) {
    return mode == 0 || (GetEncodeModes() & mode) != 0;
}

bool CVideoDecoderBase::DecodeHeader(uint8_t* data, int length) {
    boost::shared_ptr<CFrameBufferBase> picture;
    int r = Decode(data, length, picture);
    return r == VIDEO_DECODE_OK || r == VIDEO_DECODE_NO_PICTURE;
}

int CVideoDecoderBase::Decode(uint8_t* data, int length, boost::shared_ptr<CFrameBufferBase>& picture,
                              int64_t time, uint32_t fpsLimit) {
    boost::shared_ptr<CFrameBufferBase> decoded;
    int r = Decode(data, length, decoded);
    if (r != VIDEO_DECODE_OK)
        return r;
    if (fpsLimit != 0 && time - m_nLastDeliveredTime < static_cast<int64_t>(1000 / (fpsLimit + 1)))
        return VIDEO_DECODE_NO_PICTURE;
    m_nLastDeliveredTime = time;
    picture = std::move(decoded);
    picture->frameTime = time;
    return VIDEO_DECODE_OK;
}

bool CVideoDecoderBase::AllowResolutionChange() {
    return false;
}

namespace {
std::once_flag g_mcIppInitOnce;
}  // namespace

int MediaCodec_Create(MediaCodecCallback*) {
    InitFfmpegCodecLib();
    std::call_once(g_mcIppInitOnce, [] { Codecs::Ipp::IppCodecLib_Init(); });
    return 1;
}

void MediaCodec_Destroy() {}

CVideoEncoderBase* MediaCodec_VideoEncoder(int type, const std::string& name) {
    if (type == Codecs::Video::H264)
        return MediaCodec_VideoEncoder_H264(type, name);
    if (type == Codecs::Video::XVIDE)
        type = Codecs::Video::MPEG4;
    CVideoEncoderBase* encoder = NewFFmpegVideoEncoder(type, CSP_I420, std::string(), 0);
    if (!encoder)
        MC_ERROR(orv_log_logger__mediacodec,
                 "MediaCodec_VideoEncoder: Can't find video encoder " << Codecs::Video::ToString(type));
    return encoder;
}

CVideoEncoderBase* MediaCodec_VideoEncoder_H264(int, const std::string&) {
    MC_TRACE(orv_log_logger__mediacodec, "Load H264  encoder");
    return new Codecs::Ipp::VideoEncoder(Codecs::Video::H264);
}

CVideoDecoderBase* MediaCodec_VideoDecoder(int type, const std::string& name) {
    switch (type) {
    case Codecs::Video::XVIDF:
    case Codecs::Video::MPEG4:
        return NewFFmpegVideoDecoder(type, CSP_I420, std::string(), 0);
    case Codecs::Video::JPEG:
    case Codecs::Video::MJPEG:
        return MediaCodec_VideoDecoder_JPEG();
    case Codecs::Video::H264:
        return MediaCodec_VideoDecoder_H264(name);
    case Codecs::Video::H265:
        return MediaCodec_VideoDecoder_H265(name);
    default:
        MC_ERROR(orv_log_logger__mediacodec,
                 "MediaCodec_VideoDecoder: Can't find video decoder " << Codecs::Video::ToString(type));
        return nullptr;
    }
}

CVideoDecoderBase* MediaCodec_VideoDecoder_H264(const std::string&) {
    MC_TRACE(orv_log_logger__mediacodec, "Loading H264 decoder");
    MC_TRACE(orv_log_logger__mediacodec, "Creating FFMPEG decoder for H264");
    CVideoDecoderBase* decoder = NewFFmpegVideoDecoder(Codecs::Video::H264, CSP_I420, std::string(), 0);
    if (!decoder)
        MC_ERROR(orv_log_logger__mediacodec, "Can't load decoder H264!");
    return decoder;
}

CVideoDecoderBase* MediaCodec_VideoDecoder_H265(const std::string&) {
    MC_TRACE(orv_log_logger__mediacodec, "load H265 decoder");
    CVideoDecoderBase* decoder = NewFFmpegVideoDecoder(Codecs::Video::H265, CSP_I420, std::string(), 0);
    if (!decoder)
        MC_ERROR(orv_log_logger__mediacodec, "failed to load H265 decoder");
    return decoder;
}

CVideoDecoderBase* MediaCodec_VideoDecoder_JPEG() {
    MC_TRACE(orv_log_logger__mediacodec, "Load JPEG decoder");
    return new Codecs::Ipp::VideoDecoder(Codecs::Video::MJPEG);
}

CAudioEncoderBase* MediaCodec_AudioEncoder(int type) {
    return NewFFmpegAudioEncoder(type);
}

CAudioDecoderBase* MediaCodec_AudioDecoder(int type) {
    return NewFFmpegAudioDecoder(type);
}

CAudioResamplerBase* MediaCodec_AudioResampler() {
    return NewFFmpegAudioResampler();
}

CMuxerMemBase* MediaCodec_MuxerMem(int container, MUXER_PARAM* param) {
    return NewFFmpegMuxerMem(container, param);
}

CMuxerFileBase* MediaCodec_MuxerFile(int container, MUXER_PARAM* param, const char* path) {
    return NewFFmpegMuxerFile(container, param, path);
}

CDemuxerMemBase* MediaCodec_DemuxerMem(int format, CDemuxerMemCallback* callback) {
    return NewFFmpegDemuxerMem(format, callback);
}

CDemuxerFileBase* MediaCodec_DemuxerFile(int) {
    return NewFFmpegDemuxerFile();
}

CVideoEncoderBase* HwAccelVideoEncoder_H264(const std::string&) {
    return nullptr;
}

CVideoDecoderBase* HwAccelVideoDecoder_H264(const std::string&) {
    return nullptr;
}

boost::shared_ptr<CVideoTransformBase> MediaCodec_VideoTransform(uint32_t inCsp, int inWidth, int inHeight,
                                                                 CVideoTransformBase::ZOOM_RECT* zoom,
                                                                 uint32_t outCsp, int outWidth, int outHeight,
                                                                 uint32_t flags) {
    return CVideoTransformBase::New(inCsp, inWidth, inHeight, zoom, outCsp, outWidth, outHeight, flags);
}

bool MediaCodec_VideoTransformCheckSize(int width, int height) {
    return CVideoTransformBase::CheckSize(width, height);
}

std::set<int> MediaCodec_GetSupportedVideoEncoders() {
    std::set<int> types = GetFFmpegSupportedVideoEncoders();
    types.insert(Codecs::Video::H264);  // encoded by the library's own H.264 encoder
    return types;
}

std::set<int> MediaCodec_GetSupportedAudioEncoders() {
    return GetFFmpegSupportedAudioEncoders();
}

std::map<int, std::vector<std::string>> MediaCodec_GetSupportedVideoHwAccel() {
    return {};
}

void MediaCodec_SetFfmpegLogLevel(const std::string& level) {
    SetFfmpegLogLevel(level);
}
