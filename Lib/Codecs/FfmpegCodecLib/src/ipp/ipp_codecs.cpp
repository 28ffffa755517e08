#include "ipp/ipp_codecs.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <string>
#include <utility>

#include "ffmpeg/ffmpeg_lib.h"
#include "mc_log.h"

namespace ipp_codecs_detail {

// Status numbers of the kit that callers of GetFrame tell apart.
constexpr int kStatusOk = 0;
constexpr int kStatusNotEnoughData = -996;
constexpr int kStatusFailed = -1;

AVPixelFormat PixFmtOf(Codecs::Ipp::ColorFormat f) {
    switch (f) {
    case Codecs::Ipp::COLOR_YV12:
    case Codecs::Ipp::COLOR_YUV420: return AV_PIX_FMT_YUV420P;
    case Codecs::Ipp::COLOR_YUY2: return AV_PIX_FMT_YUYV422;
    case Codecs::Ipp::COLOR_BGR: return AV_PIX_FMT_BGR24;
    default: return AV_PIX_FMT_NONE;
    }
}

// Fills plane pointers for a tightly packed picture; YV12 keeps V before U.
bool FillPlanes(uint8_t* planes[4], int lines[4], uint8_t* bytes, Codecs::Ipp::ColorFormat f, int w, int h) {
    if (av_image_fill_arrays(planes, lines, bytes, PixFmtOf(f), w, h, 1) < 0)
        return false;
    if (f == Codecs::Ipp::COLOR_YV12)
        std::swap(planes[1], planes[2]);
    return true;
}

// Gives an I420 frame a buffer that is a mapping of its own, made once and
// held for the encoder's life.
bool MapFrameBuffer(AVFrame* f) {
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, f->width, f->height, 64);
    if (size <= 0)
        return false;
    f->buf[0] = NewMappedBuffer(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!f->buf[0])
        return false;
    return av_image_fill_arrays(f->data, f->linesize, f->buf[0]->data, AV_PIX_FMT_YUV420P, f->width, f->height, 64) >=
           0;
}

bool HasEndOfImage(const uint8_t* data, int length) {
    for (int i = length - 2; i >= 0; --i)
        if (data[i] == 0xff && data[i + 1] == 0xd9)
            return true;
    return false;
}

// Rewrites an Annex B access unit so that every NAL unit has a four-byte
// start code. Returns the bytes written, or -1 when they do not fit.
int WriteLongStartCodes(const uint8_t* in, int size, uint8_t* out, uint32_t capacity) {
    std::vector<std::pair<int, int>> nals;  // payload start, payload end
    int i = 0;
    int start = -1;
    while (i + 2 < size) {
        if (in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1) {
            if (start >= 0) {
                int end = i;
                while (end > start && in[end - 1] == 0)
                    --end;
                nals.emplace_back(start, end);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start >= 0)
        nals.emplace_back(start, size);
    uint32_t pos = 0;
    for (const auto& n : nals) {
        uint32_t len = static_cast<uint32_t>(n.second - n.first);
        if (pos + 4 + len > capacity)
            return -1;
        out[pos++] = 0;
        out[pos++] = 0;
        out[pos++] = 0;
        out[pos++] = 1;
        std::memcpy(out + pos, in + n.first, len);
        pos += len;
    }
    return static_cast<int>(pos);
}

int PictTypeOf(const AVPacket* pkt) {
    size_t size = 0;
    const uint8_t* stats = av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &size);
    if (stats && size >= 5)
        return stats[4];
    return (pkt->flags & AV_PKT_FLAG_KEY) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
}

}  // namespace ipp_codecs_detail

using namespace ipp_codecs_detail;

namespace Codecs {
namespace Ipp {

int IppCodecLib_Init() {
    // FFmpeg picks its processor-specific code paths by itself.
    return 0;
}

ColorFormat colorFormatToUMC(uint32_t csp) {
    switch (csp) {
    case CSP_YV12: return COLOR_YV12;
    case CSP_I420: return COLOR_YUV420;
    case CSP_YUY2: return COLOR_YUY2;
    case CSP_BGR24: return COLOR_BGR;
    default: return COLOR_NONE;
    }
}

uint32_t fromUMCColorFormat(ColorFormat format) {
    switch (format) {
    case COLOR_YV12: return CSP_YV12;
    case COLOR_YUY2: return CSP_YUY2;
    case COLOR_YUV420: return CSP_I420;
    case COLOR_BGR: return CSP_BGR24;
    default: return 0;
    }
}

int VideoData::Init(int w, int h, ColorFormat f) {
    if (w <= 0 || h <= 0 || w > kMaxPictureDimension || h > kMaxPictureDimension || PixFmtOf(f) == AV_PIX_FMT_NONE)
        return kStatusFailed;
    width = w;
    height = h;
    format = f;
    return kStatusOk;
}

uint32_t VideoData::GetMappingSize() const {
    return GetRawPictureSize(fromUMCColorFormat(format), width, height);
}

void VideoData::Close() {
    width = height = 0;
    format = COLOR_NONE;
}

// ---------------------------------------------------------------- decoder

VideoDecoder::VideoDecoder(Codecs::Video::Type type) : m_type(type) {
    m_pPacket = av_packet_alloc();
    m_pFrame = av_frame_alloc();
    if (type == Codecs::Video::MJPEG) {
        m_pCodec = avcodec_find_decoder_by_name("mjpeg");
        m_nCsp = CSP_BGR24;
    } else if (type == Codecs::Video::H264) {
        m_pCodec = avcodec_find_decoder_by_name("h264");
        m_nCsp = CSP_I420;
    } else {
        MC_ERROR(orv_log_logger__mediacodec_ipp, "Cannot create decoder:" << "Unsupported codec type:" << type);
    }
}

VideoDecoder::~VideoDecoder() {
    DestroyDecoder();
    av_packet_free(&m_pPacket);
    av_frame_free(&m_pFrame);
}

bool VideoDecoder::CreateDecoder(uint32_t csp, uint32_t width, uint32_t height, CFrameBufferStreamCallback* callback) {
    if (m_bCreated)
        return true;
    if (!m_pCodec || !m_pPacket || !m_pFrame) {
        MC_ERROR(orv_log_logger__mediacodec_ipp, "Cannot create decoder:" << "Memory for decoder is not allocated");
        return false;
    }
    m_nRequestedCsp = csp;
    if (!InitFrames(csp, width, height) || !InitDecoder(csp, width, height))
        return false;
    m_framePool.Init(8, m_output.GetMappingSize(), callback);
    m_bCreated = true;
    return true;
}

bool VideoDecoder::InitFrames(uint32_t csp, uint32_t width, uint32_t height) {
    ColorFormat f = colorFormatToUMC(csp);
    if (f == COLOR_NONE) {
        MC_ERROR(orv_log_logger__mediacodec_ipp,
                 "Cannot create decoder:" << "Unsupported colorspace requested:" << csp);
        return false;
    }
    int status = m_output.Init(static_cast<int>(width), static_cast<int>(height), f);
    if (status != kStatusOk) {
        MC_ERROR(orv_log_logger__mediacodec_ipp, "Cannot create decoder:" << "Cannot initialize output frame:" << status);
        return false;
    }
    return true;
}

bool VideoDecoder::InitDecoder(uint32_t, uint32_t, uint32_t) {
    avcodec_free_context(&m_pContext);
    m_pContext = avcodec_alloc_context3(m_pCodec);
    int status = kStatusFailed;
    if (m_pContext) {
        // A picture larger than this is refused before anything is allocated.
        m_pContext->max_pixels = int64_t(kMaxPictureDimension) * kMaxPictureDimension;
        status = avcodec_open2(m_pContext, m_pCodec, nullptr);
    }
    if (status < 0) {
        MC_ERROR(orv_log_logger__mediacodec_ipp, "Cannot create decoder:" << "Cannot initialize UMC decoder:" << status);
        avcodec_free_context(&m_pContext);
        return false;
    }
    return true;
}

void VideoDecoder::DestroyDecoder() {
    avcodec_free_context(&m_pContext);
    m_output.Close();
    sws_freeContext(m_pScaler);
    m_pScaler = nullptr;
    m_framePool.Clear();
    m_bCreated = false;
}

bool VideoDecoder::WritePicture(uint8_t* out) {
    // Nearest neighbour, as the kit scales, when the image's size differs.
    m_pScaler = sws_getCachedContext(m_pScaler, m_pFrame->width, m_pFrame->height,
                                     static_cast<AVPixelFormat>(m_pFrame->format), m_output.width, m_output.height,
                                     PixFmtOf(m_output.format), SWS_POINT, nullptr, nullptr, nullptr);
    if (!m_pScaler)
        return false;
    uint8_t* planes[4];
    int lines[4];
    if (!FillPlanes(planes, lines, out, m_output.format, m_output.width, m_output.height))
        return false;
    return sws_scale(m_pScaler, m_pFrame->data, m_pFrame->linesize, 0, m_pFrame->height, planes, lines) > 0;
}

int VideoDecoder::GetFrame(uint8_t* data, int length, uint8_t* out) {
    if (m_type == Codecs::Video::MJPEG) {
        // One complete JPEG image per input: without its end marker the
        // image is not all here yet.
        if (length < 4 || data[0] != 0xff || data[1] != 0xd8)
            return kStatusFailed;
        if (!HasEndOfImage(data, length))
            return kStatusNotEnoughData;
    }
    av_packet_unref(m_pPacket);
    m_pPacket->data = data;
    m_pPacket->size = length;
    int r = avcodec_send_packet(m_pContext, m_pPacket);
    m_pPacket->data = nullptr;
    m_pPacket->size = 0;
    if (r < 0)
        return kStatusFailed;
    bool got = false;
    for (;;) {
        r = avcodec_receive_frame(m_pContext, m_pFrame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0)
            return got ? kStatusOk : kStatusFailed;
        bool ok = WritePicture(out);
        av_frame_unref(m_pFrame);
        if (!ok)
            return kStatusFailed;
        got = true;
    }
    return got ? kStatusOk : kStatusNotEnoughData;
}

int VideoDecoder::Decode(uint8_t* data, int length, boost::shared_ptr<CFrameBufferBase>& picture) {
    boost::shared_ptr<CFrameBufferBase> buffer;
    if (!data || length < 1) {
        MC_ERROR(orv_log_logger__mediacodec_ipp, "VideoDecoder::Decode: empty input");
        return VIDEO_DECODE_FAILED;
    }
    // A decoder that is not created has no pool set up either.
    if (!m_framePool.GetFrameBuffer(buffer)) {
        MC_ERROR(orv_log_logger__mediacodec_ipp, "frame pool is out of frames!");
        return VIDEO_DECODE_POOL_EXHAUSTED;
    }
    if (!m_pContext)
        return VIDEO_DECODE_FAILED;
    int status = GetFrame(data, length, buffer->GetAddr());
    if (status == kStatusOk) {
        picture.swap(buffer);
        return VIDEO_DECODE_OK;
    }
    return status == kStatusNotEnoughData ? VIDEO_DECODE_NO_PICTURE : VIDEO_DECODE_FAILED;
}

// ---------------------------------------------------------------- encoder

VideoEncoder::VideoEncoder(Codecs::Video::Type type) : m_type(type) {
    m_pFrame = av_frame_alloc();
    m_pPacket = av_packet_alloc();
    if (type == Codecs::Video::H264) {
        m_pCodec = avcodec_find_encoder_by_name("libx264");
        m_pParams = new H264EncoderParams();
    } else {
        MC_ERROR(orv_log_logger__mediacodec_ipp, "Cannot create encoder:" << "Unsupported codec type:" << type);
    }
}

VideoEncoder::~VideoEncoder() {
    DestroyEncoder();
    delete m_pParams;
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
}

bool VideoEncoder::SetH264Params(int keyInterval) {
    if (!m_pParams)
        return false;
    H264EncoderParams fresh;
    fresh.keyInterval = keyInterval;
    fresh.width = m_pParams->width;
    fresh.height = m_pParams->height;
    fresh.format = m_pParams->format;
    fresh.frameRate = m_pParams->frameRate;
    fresh.bitRate = m_pParams->bitRate;
    *m_pParams = fresh;
    return true;
}

bool VideoEncoder::CreateEncoder(uint32_t csp, uint32_t width, uint32_t height, uint32_t fps, uint32_t bitRate,
                                 uint32_t, uint32_t, int keyInterval) {
    if (m_bCreated)
        return true;
    if (!m_pCodec || !m_pParams || !m_pFrame || !m_pPacket) {
        MC_ERROR(orv_log_logger__mediacodec_ipp, "Cannot create encoder:" << "Memory for encoder is not allocated");
        return false;
    }
    m_nCurrentCsp = csp;
    if (!InitFrames(csp, width, height))
        return false;
    if (!InitEncoder(csp, width, height, fps, bitRate, keyInterval))
        return false;
    m_nPictures = 0;
    m_bCreated = true;
    return true;
}

bool VideoEncoder::InitFrames(uint32_t csp, uint32_t width, uint32_t height) {
    ColorFormat f = colorFormatToUMC(csp);
    if (f == COLOR_NONE) {
        MC_ERROR(orv_log_logger__mediacodec_ipp, "Cannot create encoder:" << "Unsupported colorspace requested:" << csp);
        return false;
    }
    int status = m_input.Init(static_cast<int>(width), static_cast<int>(height), f);
    if (status != kStatusOk) {
        MC_ERROR(orv_log_logger__mediacodec_ipp, "Cannot create encoder:" << "Cannot initialize input frame:" << status);
        return false;
    }
    return true;
}

bool VideoEncoder::InitEncoder(uint32_t csp, uint32_t width, uint32_t height, uint32_t fps, uint32_t bitRate,
                               int keyInterval) {
    if (m_type != Codecs::Video::H264) {
        MC_ERROR(orv_log_logger__mediacodec_ipp, "Cannot create encoder:" << "Unsupported codec type:" << m_type);
        return false;
    }
    SetH264Params(keyInterval > 0 ? keyInterval : 25);
    ColorFormat f = colorFormatToUMC(csp);
    if (f == COLOR_NONE) {
        MC_ERROR(orv_log_logger__mediacodec_ipp, "Cannot create encoder:" << "Unsupported colorspace requested:" << csp);
        return false;
    }
    H264EncoderParams& p = *m_pParams;
    p.format = f;
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    p.frameRate = fps;
    p.bitRate = bitRate ? bitRate : 2048000;

    avcodec_free_context(&m_pContext);
    m_pContext = avcodec_alloc_context3(m_pCodec);
    int status = kStatusFailed;
    if (m_pContext) {
        AVCodecContext* c = m_pContext;
        int rate = fps ? static_cast<int>(fps) : 25;  // the rate control needs some rate
        c->width = p.width;
        c->height = p.height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, rate};
        c->framerate = AVRational{rate, 1};
        c->bit_rate = p.bitRate;
        c->gop_size = p.keyInterval;
        c->keyint_min = p.keyInterval;
        c->max_b_frames = p.bFrames;
        c->refs = p.refs;
        if (p.level > 0)
            c->level = p.level;
        c->thread_count = 1;
        c->me_range = p.searchRange;
        AVDictionary* opts = nullptr;
        // A fast single-reference encoder with a small motion search: x264's
        // "veryfast" effort (hexagon search, light sub-pel refinement, no
        // trellis), narrowed below by the fixed parameters.
        av_dict_set(&opts, "preset", "veryfast", 0);
        av_dict_set(&opts, "profile", "baseline", 0);
        av_dict_set(&opts, "coder", "cavlc", 0);
        // Key pictures exactly every keyInterval, and one access unit out
        // for every picture in; a picture asked for as a key picture is an
        // IDR picture too.
        av_dict_set(&opts, "sc_threshold", "0", 0);
        av_dict_set(&opts, "forced-idr", "1", 0);
        av_dict_set(&opts, "tune", "zerolatency", 0);
        const std::string params = std::string("open-gop=0:aud=0:annexb=1:repeat-headers=1:weightp=0:8x8dct=0") +
                                   ":partitions=" + (p.splitInter ? "p8x8,i4x4" : "i4x4") +
                                   ":deblock=" + std::to_string(p.deblockOffset) + "," +
                                   std::to_string(p.deblockOffset);
        av_dict_set(&opts, "x264-params", params.c_str(), 0);
        status = avcodec_open2(c, m_pCodec, &opts);
        av_dict_free(&opts);
    }
    if (status < 0) {
        MC_ERROR(orv_log_logger__mediacodec_ipp, "Cannot create encoder:" << "Cannot initialize UMC encoder:" << status);
        avcodec_free_context(&m_pContext);
        return false;
    }
    if (f == COLOR_YUY2 || f == COLOR_BGR) {
        m_pConvert = sws_getCachedContext(m_pConvert, p.width, p.height, PixFmtOf(f), p.width, p.height,
                                          AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_pConvert) {
            MC_ERROR(orv_log_logger__mediacodec_ipp, "Cannot create encoder:" << "Cannot initialize UMC encoder:" << -1);
            avcodec_free_context(&m_pContext);
            return false;
        }
    }
    return true;
}

void VideoEncoder::DestroyEncoder() {
    avcodec_free_context(&m_pContext);
    m_input.Close();
    sws_freeContext(m_pConvert);
    m_pConvert = nullptr;
    av_frame_unref(m_pFrame);
    m_bCreated = false;
}

bool VideoEncoder::FillInput(CFrameBufferBase* picture) {
    const int w = m_input.width, h = m_input.height;
    // The encoder gets a frame that owns its buffer, made once and written
    // anew for each picture: a frame pointing into the caller's picture is
    // copied into a freshly allocated buffer on every send.
    if (!m_pFrame->buf[0] || m_pFrame->width != w || m_pFrame->height != h) {
        av_frame_unref(m_pFrame);
        m_pFrame->format = AV_PIX_FMT_YUV420P;
        m_pFrame->width = w;
        m_pFrame->height = h;
        if (!MapFrameBuffer(m_pFrame))
            return false;
    } else if (av_frame_make_writable(m_pFrame) < 0) {
        return false;
    }
    uint8_t* src[4];
    int srcLines[4];
    if (!FillPlanes(src, srcLines, picture->GetAddr(), m_input.format, w, h))
        return false;
    if (m_input.format == COLOR_YV12 || m_input.format == COLOR_YUV420) {
        av_image_copy(m_pFrame->data, m_pFrame->linesize, const_cast<const uint8_t**>(src), srcLines,
                      AV_PIX_FMT_YUV420P, w, h);
        return true;
    }
    return sws_scale(m_pConvert, src, srcLines, 0, h, m_pFrame->data, m_pFrame->linesize) > 0;
}

int VideoEncoder::Encode(CFrameBufferBase* picture, uint8_t* out, uint32_t outCapacity, int* key) {
    if (!m_bCreated || !picture || !out || !key || !FillInput(picture))
        return 0;
    m_pFrame->pts = m_nPictures + 1;
    // Key pictures follow the interval, and come at once when the caller asks
    // for one (a new viewer of the stream, a converter that skipped pictures).
    m_pFrame->pict_type = *key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    int r = avcodec_send_frame(m_pContext, m_pFrame);
    if (r < 0 && r != AVERROR(EAGAIN))
        return 0;
    r = avcodec_receive_packet(m_pContext, m_pPacket);
    if (r < 0)
        return 0;
    int written = WriteLongStartCodes(m_pPacket->data, m_pPacket->size, out, outCapacity);
    int pictType = PictTypeOf(m_pPacket);
    av_packet_unref(m_pPacket);
    if (written < 0)
        return 0;
    ++m_nPictures;
    *key = 0;
    if (pictType == AV_PICTURE_TYPE_I && written >= 5) {
        int nal = out[4] & 0x1f;
        if (nal == 5 || nal == 7 || nal == 8) {
            MC_DEBUG(orv_log_logger__mediacodec_ipp, "Created IDR frame, NALU type = " << nal);
            *key = 1;
        } else {
            MC_DEBUG(orv_log_logger__mediacodec_ipp, "Created non-IDR I-frame, NALU type = " << nal);
        }
    }
    return written;
}

bool VideoEncoder::ChangeEncoderResolution(uint32_t width, uint32_t height) {
    if (!m_bCreated)
        return false;
    if (int(width) == m_pParams->width && int(height) == m_pParams->height)
        return true;
    int keyInterval = m_pParams->keyInterval;
    uint32_t csp = fromUMCColorFormat(m_pParams->format);
    uint32_t fps = static_cast<uint32_t>(m_pParams->frameRate);
    uint32_t bitRate = m_pParams->bitRate;
    DestroyEncoder();
    return CreateEncoder(csp, width, height, fps, bitRate, 0, 0, keyInterval);
}

}  // namespace Ipp
}  // namespace Codecs
