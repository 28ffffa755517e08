#include "ffmpeg/video_encoder.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstring>

#include "ffmpeg/ffmpeg_lib.h"
#include "mc_log.h"

CVideoEncoder::CVideoEncoder(int codecId, const char* name, uint32_t csp, int pixFmt)
    : m_nCodecId(static_cast<AVCodecID>(codecId)),
      m_nCsp(csp),
      m_nPixFmt(static_cast<AVPixelFormat>(pixFmt)),
      m_pPacket(av_packet_alloc()) {
    std::memset(m_szName, 0, sizeof(m_szName));
    if (name)
        std::strncpy(m_szName, name, sizeof(m_szName) - 1);
}

CVideoEncoder::~CVideoEncoder() {
    // Owners call DestroyEncoder first; anything left open is released anyway.
    if (m_nCreated || m_pContext || m_pPicture || m_pOpts)
        Destroy(1);
    av_packet_free(&m_pPacket);
}

uint32_t CVideoEncoder::GetMaxOutFrameLength(uint32_t width, uint32_t height) {
    int size = av_image_get_buffer_size(m_nPixFmt, static_cast<int>(width), static_cast<int>(height), 1);
    return size < 0 ? 0 : static_cast<uint32_t>(size) + 64;
}

void CVideoEncoder::Destroy(uint32_t lock) {
    FfmpegLibLocker locker(lock != 0);
    m_nCreated = 0;
    avcodec_free_context(&m_pContext);  // closes an opened codec too
    m_nOpened = 0;
    av_frame_free(&m_pPicture);
    ClearOpenOpts();
}

void CVideoEncoder::ClearOpenOpts() {
    av_dict_free(&m_pOpts);
}

bool CVideoEncoder::CreateEncoder(uint32_t csp, uint32_t width, uint32_t height, uint32_t fps, uint32_t bitRate,
                                  uint32_t reserved, uint32_t encodeMode, int keyInterval) {
    MC_DEBUG(orv_log_logger__ffmpeg,
             "CVideoEncoder::CreateEncoder: " << m_szName << " width = " << width << " height = " << height);
    FfmpegLibLocker locker;
    if (m_nCreated) {
        MC_DEBUG(orv_log_logger__ffmpeg, "CVideoEncoder::CreateEncoder: Already created!");
        return false;
    }
    if (csp != m_nCsp) {
        MC_WARN(orv_log_logger__ffmpeg, "CVideoEncoder::CreateEncoder: Check input colorspace!");
        return false;
    }
    m_nCurrentCsp = csp;
    if (encodeMode >= 2) {
        MC_ERROR(orv_log_logger__ffmpeg, "CVideoEncoder::CreateEncoder: Encoder mode error!");
        return false;
    }
    m_nCurrentMode = encodeMode == 0 ? 1 : encodeMode;
    m_nWidth = width;
    m_nHeight = height;
    m_nBitRate = bitRate;
    m_nFps = fps;
    m_nReserved = reserved;
    m_nKeyInterval = keyInterval;
    m_nNextPts = 1;
    if (!OpenEncoder(m_nCodecId, m_szName, fps, bitRate, keyInterval)) {
        MC_ERROR(orv_log_logger__ffmpeg, "CVideoEncoder::CreateEncoder: Open encoder error " << m_nCodecId);
        Destroy(0);
        return false;
    }
    m_pPicture = av_frame_alloc();
    if (!m_pPicture) {
        MC_ERROR(orv_log_logger__ffmpeg, "CVideoEncoder::CreateEncoder:Frame alloc error!");
        Destroy(0);
        return false;
    }
    m_nCreated = 1;
    return true;
}

void CVideoEncoder::InitCommon(uint32_t fps, uint32_t bitRate, int keyInterval) {
    m_pContext->width = static_cast<int>(m_nWidth);
    m_pContext->height = static_cast<int>(m_nHeight);
    m_pContext->bit_rate = bitRate;
    m_pContext->time_base = AVRational{1, static_cast<int>(fps)};
    m_pContext->framerate = AVRational{static_cast<int>(fps), 1};
    m_pContext->pix_fmt = m_nPixFmt;
    m_pContext->max_b_frames = 0;
    m_pContext->gop_size = static_cast<uint32_t>(keyInterval) < 300u ? keyInterval : 300;
}

bool CVideoEncoder::OpenEncoder(int codecId, const char* name, uint32_t fps, uint32_t bitRate, int keyInterval) {
    m_nOpened = 0;
    const AVCodec* codec = GetMainFfmpegCodecLib().FindCodec(static_cast<AVCodecID>(codecId), name, 1);
    if (!codec) {
        MC_ERROR(orv_log_logger__ffmpeg, "CVideoEncoder::OpenEncoder: find encoder failed! CodecId = "
                                             << codecId << ", CodecName = " << (name ? name : ""));
        return false;
    }
    m_pContext = avcodec_alloc_context3(codec);
    if (!m_pContext) {
        MC_ERROR(orv_log_logger__ffmpeg, "CVideoEncoder::OpenEncoder: alloc context error!");
        return false;
    }
    m_pContext->codec_id = static_cast<AVCodecID>(codecId);
    m_pContext->codec_type = AVMEDIA_TYPE_VIDEO;
    if (bitRate == 0) {
        MC_WARN(orv_log_logger__ffmpeg, "CVideoEncoder::OpenEncoder: bitrate = 0");
        bitRate = 1048576;
    }
    ClearOpenOpts();
    uint32_t rate = fps ? fps : 20;
    InitCommon(rate, bitRate, keyInterval);
    MC_DEBUG(orv_log_logger__ffmpeg, "max key interval " << m_pContext->gop_size);
    InitSoftAny(rate, bitRate);
    int r = avcodec_open2(m_pContext, codec, &m_pOpts);
    if (r < 0) {
        MC_ERROR(orv_log_logger__ffmpeg, "CVideoEncoder::OpenEncoder: avcodec open error = " << r);
        return false;
    }
    m_nOpened = 1;
    return true;
}

void CVideoEncoder::InitSoftAny(uint32_t fps, uint32_t bitRate) {
    if (m_nCodecId == AV_CODEC_ID_H264)
        InitSoftH264(fps, bitRate);
    else
        InitSoftNotH264(fps, bitRate);
    if (m_nCodecId == AV_CODEC_ID_MJPEG)
        InitSoftMJPEG();
}

void CVideoEncoder::InitSoftH264(uint32_t, uint32_t b) {
    AVCodecContext* c = m_pContext;
    c->bit_rate_tolerance = static_cast<int>(b);
    c->rc_max_rate = b;
    c->rc_buffer_size = static_cast<int>(b * 0.5);
    c->max_qdiff = 4;
    c->qmin = 10;
    c->qmax = 51;
    c->qcompress = 0.6f;
    c->qblur = 0.5f;
    c->i_quant_factor = 0.71f;
    c->me_range = 16;
    c->me_subpel_quality = 7;
    c->me_cmp = FF_CMP_CHROMA;
    c->trellis = 1;
    c->refs = 5;
    // No level: x264 says the lowest that the picture size, rate and bit rate
    // fit (a fixed 3.0 was wrong for anything above 720x576).
    c->flags &= ~AV_CODEC_FLAG_LOOP_FILTER;
    c->flags |= AV_CODEC_FLAG_4MV;
    // Fields FFmpeg moved into the encoders' own options.
    av_dict_set(&m_pOpts, "sc_threshold", "40", 0);
    av_dict_set(&m_pOpts, "coder", "cavlc", 0);
    av_dict_set(&m_pOpts, "rc_eq", "blurCplx^(1-qComp)", 0);
}

void CVideoEncoder::InitSoftNotH264(uint32_t f, uint32_t b) {
    AVCodecContext* c = m_pContext;
    int32_t quarter = static_cast<int32_t>(b / 4);
    int32_t perFrame = static_cast<int32_t>(b / (f ? f : 20));
    c->bit_rate_tolerance = quarter > perFrame ? quarter : perFrame;
    c->rc_max_rate = 2ll * b;
    c->rc_min_rate = 0;
    c->rc_buffer_size = static_cast<int>(4u * b);
    c->rc_initial_buffer_occupancy = static_cast<int32_t>(12u * b) >> 2;
    c->max_qdiff = 4;
    c->qmin = 2;
    c->qmax = 51;
    c->qcompress = 0.5f;
    c->qblur = 0.5f;
    c->i_quant_factor = 0.71f;
    c->me_range = 16;
    av_dict_set(&m_pOpts, "sc_threshold", "50", 0);
}

void CVideoEncoder::InitSoftMJPEG() {
    m_pContext->flags |= AV_CODEC_FLAG_QSCALE;
    m_pContext->time_base = av_d2q(1.0, 1);
    m_pContext->qmin = 2;
    m_pContext->qmax = 5;
}

// JPEG samples span the full range, while the pictures handed in are video
// range (luma 16 to 235, chroma 16 to 240, as decoders give them): stretched
// through a table into a buffer of the encoder's own.
const uint8_t* CVideoEncoder::FullRange(const uint8_t* picture) {
    static const struct Tables {
        uint8_t luma[256], chroma[256];
        Tables() {
            for (int v = 0; v < 256; ++v) {
                luma[v] = uint8_t(std::min(255, std::max(0, ((v - 16) * 255 + 109) / 219)));
                const int c = 128 + ((v - 128) * 255 + ((v - 128) < 0 ? -112 : 112)) / 224;
                chroma[v] = uint8_t(std::min(255, std::max(0, c)));
            }
        }
    } tables;
    const size_t luma = size_t(m_nWidth) * m_nHeight;
    const int total = av_image_get_buffer_size(m_nPixFmt, static_cast<int>(m_nWidth), static_cast<int>(m_nHeight), 1);
    m_fullRange.resize(total > 0 ? size_t(total) : 0);
    for (size_t i = 0; i < m_fullRange.size(); ++i)
        m_fullRange[i] = i < luma ? tables.luma[picture[i]] : tables.chroma[picture[i]];
    return m_fullRange.data();
}

void CVideoEncoder::FillFrame(CFrameBufferBase* picture) {
    const uint8_t* bytes = picture->GetAddr();
    if (m_nPixFmt == AV_PIX_FMT_YUVJ420P)
        bytes = FullRange(bytes);
    av_image_fill_arrays(m_pPicture->data, m_pPicture->linesize, bytes, m_nPixFmt,
                         static_cast<int>(m_nWidth), static_cast<int>(m_nHeight), 1);
    m_pPicture->format = m_nPixFmt;
    m_pPicture->width = static_cast<int>(m_nWidth);
    m_pPicture->height = static_cast<int>(m_nHeight);
}

int CVideoEncoder::Encode(CFrameBufferBase* picture, uint8_t* out, uint32_t outCapacity, int* key) {
    if (!m_nCreated || !picture || !out || !key) {
        MC_WARN(orv_log_logger__ffmpeg, "CVideoEncoder::Encode: not created or no picture");
        return AVERROR(EINVAL);
    }
    FillFrame(picture);
    m_pPicture->pts = m_nCodecId == AV_CODEC_ID_H264 ? m_nNextPts++ : AV_NOPTS_VALUE;
    m_pPicture->pict_type = *key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_P;

    int r = avcodec_send_frame(m_pContext, m_pPicture);
    bool got = false;
    if (r == AVERROR(EAGAIN)) {
        // A packet is still waiting: hand it out, then queue this picture.
        r = avcodec_receive_packet(m_pContext, m_pPacket);
        got = r >= 0;
        int s = avcodec_send_frame(m_pContext, m_pPicture);
        if (s < 0 && s != AVERROR(EAGAIN) && !got)
            r = s;
    } else if (r >= 0) {
        r = avcodec_receive_packet(m_pContext, m_pPacket);
        got = r >= 0;
    }
    // The encoder keeps references to nothing of the caller's picture.
    std::memset(m_pPicture->data, 0, sizeof(m_pPicture->data));
    if (!got) {
        if (r == AVERROR(EAGAIN) || r >= 0) {
            *key = 0;
            return 0;
        }
        MC_WARN(orv_log_logger__ffmpeg, "CVideoEncoder::Encode: encode error = " << r);
        return r;
    }
    int size = m_pPacket->size;
    if (size > 0 && static_cast<uint32_t>(size) > outCapacity) {
        av_packet_unref(m_pPacket);
        return -10;
    }
    if (size > 0)
        std::memcpy(out, m_pPacket->data, static_cast<size_t>(size));
    *key = (m_pPacket->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
    av_packet_unref(m_pPacket);
    return size;
}

bool CVideoEncoder::ChangeEncoderResolution(uint32_t width, uint32_t height) {
    FfmpegLibLocker locker;
    if (!m_pContext)
        return false;
    if (width == m_nWidth && height == m_nHeight)
        return true;
    uint32_t csp = m_nCurrentCsp;
    uint32_t mode = m_nCurrentMode;
    uint32_t bitRate = m_nBitRate;
    uint32_t fps = m_nFps;
    uint32_t reserved = m_nReserved;
    int keyInterval = m_nKeyInterval;
    Destroy(0);
    return CreateEncoder(csp, width, height, fps, bitRate, reserved, mode, keyInterval);
}
