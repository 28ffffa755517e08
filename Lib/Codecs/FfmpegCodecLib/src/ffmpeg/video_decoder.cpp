#include "ffmpeg/video_decoder.h"

#include <boost/make_shared.hpp>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "ffmpeg/ffmpeg_lib.h"
#include "mc_log.h"

namespace video_decoder_detail {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* PixFmtName(int fmt) {
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(fmt));
    return name ? name : "none";
}

bool IsSliceNal(uint8_t header) {
    int type = header & 0x1f;
    return type >= 1 && type <= 5;
}

// Layouts that are byte for byte what the decoder delivers without conversion.
bool SameLayout(int have, AVPixelFormat want) {
    if (have == want)
        return true;
    return want == AV_PIX_FMT_YUV420P && have == AV_PIX_FMT_YUVJ420P;
}

// Copies with stores that bypass the cache: the picture goes to a pool buffer
// the decoder will not read again, and filling the cache with it would evict
// the reference pictures the decoder reads next.
void StreamCopy(uint8_t* dst, const uint8_t* src, size_t n) {
#if defined(__SSE2__)
    size_t head = (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15;
    if (head > n)
        head = n;
    std::memcpy(dst, src, head);
    dst += head;
    src += head;
    n -= head;
    for (; n >= 64; n -= 64, dst += 64, src += 64) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
    }
#endif
    std::memcpy(dst, src, n);
}

void StreamFence() {
#if defined(__SSE2__)
    // Streamed stores must be visible before the picture is handed on.
    _mm_sfence();
#endif
}

// Whether the picture is 8-bit 4:2:0 planar whose packed layout fits in
// `capacity` bytes.
bool Packs420(const AVFrame* pic, uint32_t capacity) {
    if (pic->format != AV_PIX_FMT_YUV420P && pic->format != AV_PIX_FMT_YUVJ420P)
        return false;
    if (pic->width <= 0 || pic->height <= 0)
        return false;
    int need = av_image_get_buffer_size(static_cast<AVPixelFormat>(pic->format), pic->width, pic->height, 1);
    if (need < 0 || static_cast<uint32_t>(need) > capacity)
        return false;
    const int widths[3] = {pic->width, (pic->width + 1) >> 1, (pic->width + 1) >> 1};
    for (int i = 0; i < 3; ++i)
        if (!pic->data[i] || pic->linesize[i] < widths[i])
            return false;
    return true;
}

// Packs an 8-bit 4:2:0 planar picture at alignment 1 (Y, then U, then V),
// exactly as av_image_copy_to_buffer does; false when Packs420 says no, so
// the caller takes the general path.
bool CopyPacked420(const AVFrame* pic, uint8_t* dst, uint32_t capacity) {
    if (!Packs420(pic, capacity))
        return false;
    const int w = pic->width;
    const int h = pic->height;
    const int widths[3] = {w, (w + 1) >> 1, (w + 1) >> 1};
    const int heights[3] = {h, (h + 1) >> 1, (h + 1) >> 1};
    for (int i = 0; i < 3; ++i) {
        const uint8_t* src = pic->data[i];
        size_t rowBytes = static_cast<size_t>(widths[i]);
        if (pic->linesize[i] == widths[i]) {
            StreamCopy(dst, src, rowBytes * static_cast<size_t>(heights[i]));
            dst += rowBytes * static_cast<size_t>(heights[i]);
        } else {
            for (int y = 0; y < heights[i]; ++y, src += pic->linesize[i], dst += rowBytes)
                StreamCopy(dst, src, rowBytes);
        }
    }
    StreamFence();
    return true;
}

// A decoded picture left where the codec wrote it: the luma plane is read in
// place, and the packed layout GetAddr promises is made on the first call,
// into the pool buffer the picture was given. A reader that scales the luma
// plane alone then costs no copy of the picture at all.
class CDecodedPicture : public CFrameBufferBase {
public:
    CDecodedPicture(AVFrame* frame, boost::shared_ptr<CFrameBufferBase> packed, uint32_t capacity)
        : m_frame(frame), m_packed(std::move(packed)), m_capacity(capacity) {}
    ~CDecodedPicture() override { av_frame_free(&m_frame); }

    uint8_t* GetAddr() override {
        Pack();
        return m_packed->GetAddr();
    }
    const uint8_t* GetAddr() const override {
        Pack();
        return m_packed->GetAddr();
    }
    const uint8_t* GetLumaPlane(size_t& stride) const override {
        stride = static_cast<size_t>(m_frame->linesize[0]);
        return m_frame->data[0];
    }

private:
    void Pack() const {
        std::call_once(m_packOnce, [this] { CopyPacked420(m_frame, m_packed->GetAddr(), m_capacity); });
    }

    AVFrame* m_frame;
    boost::shared_ptr<CFrameBufferBase> m_packed;
    uint32_t m_capacity;
    mutable std::once_flag m_packOnce;
};

// Memory for the codec's 4:2:0 pictures: one block per picture holding its
// three planes, starting on a 2 MiB boundary and marked for transparent huge
// pages. A camera's decoder writes a new picture every 40 ms while reading
// the previous one; over 4 KiB pages a 1080p picture takes some 800
// page-table walks, and the idle time between pictures leaves them missing
// the caches.
// Layout and padding are libavcodec's own (aligned dimensions, line sizes,
// plane ends padded), so a picture decodes byte for byte as with the
// default buffers. Other layouts keep the default buffers.
class CPictureMemory {
public:
    ~CPictureMemory() { av_buffer_pool_uninit(&m_pool); }

    static int GetBuffer(AVCodecContext* ctx, AVFrame* frame, int flags) {
        auto* self = static_cast<CPictureMemory*>(ctx->opaque);
        if (!self || (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) ||
            !(ctx->codec->capabilities & AV_CODEC_CAP_DR1) || ctx->hw_frames_ctx)
            return avcodec_default_get_buffer2(ctx, frame, flags);
        return self->Get(ctx, frame);
    }

private:
    // libavcodec's plane alignment and the padding it leaves after a plane.
    static constexpr size_t kAlign = 64;
    static constexpr size_t kPlanePad = 16 + kAlign - 1;

    int Get(AVCodecContext* ctx, AVFrame* frame) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_pool || frame->format != m_format || frame->width != m_width || frame->height != m_height) {
            int rc = Layout(ctx, frame);
            if (rc < 0)
                return rc;
        }
        AVBufferRef* block = av_buffer_pool_get(m_pool);
        if (!block)
            return AVERROR(ENOMEM);
        frame->buf[0] = block;
        for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
            frame->data[i] = i < 3 ? block->data + m_offset[i] : nullptr;
            frame->linesize[i] = i < 3 ? m_linesize[i] : 0;
        }
        frame->extended_data = frame->data;
        return 0;
    }

    int Layout(AVCodecContext* ctx, const AVFrame* frame) {
        const AVPixelFormat fmt = static_cast<AVPixelFormat>(frame->format);
        int w = frame->width;
        int h = frame->height;
        int strideAlign[AV_NUM_DATA_POINTERS];
        avcodec_align_dimensions2(ctx, &w, &h, strideAlign);
        int linesize[4];
        for (bool unaligned = true; unaligned;) {
            int rc = av_image_fill_linesizes(linesize, fmt, w);
            if (rc < 0)
                return rc;
            // Widen by the lowest set bit until every line size is aligned.
            w += w & ~(w - 1);
            unaligned = false;
            for (int i = 0; i < 4; ++i)
                unaligned |= strideAlign[i] > 0 && linesize[i] % strideAlign[i] != 0;
        }
        ptrdiff_t lines[4] = {linesize[0], linesize[1], linesize[2], linesize[3]};
        size_t planes[4];
        int rc = av_image_fill_plane_sizes(planes, fmt, h, lines);
        if (rc < 0)
            return rc;
        size_t total = 0;
        for (int i = 0; i < 3; ++i) {
            m_offset[i] = total;
            m_linesize[i] = linesize[i];
            total += (planes[i] + kPlanePad + kAlign - 1) & ~(kAlign - 1);
        }
        // Pictures taken from the old pool stay valid until released.
        av_buffer_pool_uninit(&m_pool);
        m_pool = av_buffer_pool_init2(total, nullptr, &CPictureMemory::Allocate, nullptr);
        if (!m_pool)
            return AVERROR(ENOMEM);
        m_format = frame->format;
        m_width = frame->width;
        m_height = frame->height;
        return 0;
    }

    // Zeroed like the default buffers (fresh anonymous pages).
    static AVBufferRef* Allocate(void*, size_t size) { return NewMappedBuffer(size); }

    std::mutex m_lock;
    AVBufferPool* m_pool = nullptr;
    int m_format = -1;
    int m_width = 0;
    int m_height = 0;
    size_t m_offset[3] = {};
    int m_linesize[3] = {};
};

}  // namespace video_decoder_detail

using namespace video_decoder_detail;

class CVideoDecoder::StatHelper {
public:
    explicit StatHelper(Stats& stats) : stats_(stats), start_(NowMs()) {}
    ~StatHelper() {
        int64_t now = NowMs();
        if (picture_) {
            int64_t d = now - start_;
            stats_.totalTime += d;
            if (d > stats_.maxTime)
                stats_.maxTime = d;
            if (d > stats_.slowThreshold)
                ++stats_.slowCalls;
            ++stats_.pictures;
        }
        int64_t elapsed = now - stats_.lastReportTime;
        if (elapsed >= 20000) {
            stats_.lastReportTime = now;
            int64_t fps = static_cast<int64_t>(stats_.pictures * 1000.0 / elapsed);
            double avg = stats_.pictures ? double(stats_.totalTime) / double(stats_.pictures) : 0.0;
            MC_DEBUG(orv_log_logger__ffmpeg, "CVideoDecoder::StatHelper: fps: "
                                                 << fps << ", t: av: " << avg << ", max: " << stats_.maxTime
                                                 << ", trig: " << stats_.slowCalls << " in " << stats_.pictures);
            stats_.totalTime = 0;
            stats_.maxTime = INT64_MIN;
            stats_.slowCalls = 0;
            stats_.pictures = 0;
        }
    }
    void MarkPicture() { picture_ = true; }

private:
    Stats& stats_;
    int64_t start_;
    bool picture_ = false;
};

CVideoDecoder::CVideoDecoder(AVCodecID codecId, const char* name, uint32_t csp, AVPixelFormat pixFmt)
    : m_nCodecId(codecId), m_nCsp(csp), m_nFfmpegPixFmt(pixFmt), m_pPacket(av_packet_alloc()) {
    std::memset(m_szName, 0, sizeof(m_szName));
    if (name)
        std::strncpy(m_szName, name, sizeof(m_szName) - 1);
    m_stats.lastReportTime = NowMs();
}

CVideoDecoder::~CVideoDecoder() {
    // Owners call DestroyDecoder first; a codec left open is closed anyway.
    if (m_nCreated || m_pContext || m_pPicture)
        Destroy(1);
    av_packet_free(&m_pPacket);
    sws_freeContext(m_pConvert);
}

bool CVideoDecoder::AllowResolutionChange() {
    m_bAllowResolutionChange = true;
    return true;
}

void CVideoDecoder::Destroy(uint32_t lock) {
    FfmpegLibLocker locker(lock != 0);
    m_nCreated = 0;
    if (m_pContext) {
        // avcodec_free_context closes an opened codec as well.
        avcodec_free_context(&m_pContext);
    }
    m_nOpened = 0;
    av_frame_free(&m_pPicture);
    m_framePool.Clear();
}

void CVideoDecoder::InitFramePool(CFrameBufferStreamCallback* callback) {
    m_framePool.Init(8, GetRawPictureSize(m_nCsp, m_nWidth, m_nHeight), callback);
}

bool CVideoDecoder::CreateDecoder(uint32_t csp, uint32_t width, uint32_t height,
                                  CFrameBufferStreamCallback* callback) {
    MC_DEBUG(orv_log_logger__ffmpeg, "CVideoDecoder::CreateDecoder: width = " << width << " height = " << height);
    FfmpegLibLocker locker;
    if (m_nCreated) {
        MC_DEBUG(orv_log_logger__ffmpeg, "CVideoDecoder::CreateDecoder: Already created!");
        return false;
    }
    if (csp != m_nCsp) {
        MC_ERROR(orv_log_logger__ffmpeg,
                 "CVideoDecoder::CreateDecoder: unexpected colorspace: " << csp << " " << m_nCsp);
        return false;
    }
    if (width > unsigned(kMaxPictureDimension) || height > unsigned(kMaxPictureDimension)) {
        MC_ERROR(orv_log_logger__ffmpeg, "CVideoDecoder::CreateDecoder: picture size " << width << "x" << height
                                                                                       << " above the limit "
                                                                                       << kMaxPictureDimension);
        return false;
    }
    m_nOpened = 0;
    const AVCodec* codec = GetMainFfmpegCodecLib().FindCodec(m_nCodecId, m_szName, 0);
    if (!codec) {
        MC_ERROR(orv_log_logger__ffmpeg, "CVideoDecoder::CreateDecoder: find decoder failed! CodecId = "
                                             << m_nCodecId << ", CodecName = " << m_szName);
        return false;
    }
    m_pContext = avcodec_alloc_context3(codec);
    if (!m_pContext) {
        MC_ERROR(orv_log_logger__ffmpeg, "CVideoDecoder::CreateDecoder: alloc context error!");
        Destroy(0);
        return false;
    }
    m_pContext->codec_id = m_nCodecId;
    m_pContext->codec_type = AVMEDIA_TYPE_VIDEO;
    m_pContext->pix_fmt = m_nFfmpegPixFmt;
    if (!m_pPictureMemory)
        m_pPictureMemory = std::make_unique<CPictureMemory>();
    m_pContext->opaque = m_pPictureMemory.get();
    m_pContext->get_buffer2 = &CPictureMemory::GetBuffer;
    // One decoding thread (the context's default count): no frame threading,
    // so libavcodec need not warn that our picture callback is not marked
    // safe for it.
    m_pContext->thread_type = FF_THREAD_SLICE;
    m_pContext->width = static_cast<int>(width);
    m_pContext->height = static_cast<int>(height);
    // FFmpeg refuses larger pictures before it allocates anything for them.
    m_pContext->max_pixels = int64_t(kMaxPictureDimension) * kMaxPictureDimension;
    m_nWidth = static_cast<int32_t>(width);
    m_nHeight = static_cast<int32_t>(height);
    m_pCallback = callback;
    int r = avcodec_open2(m_pContext, codec, nullptr);
    if (r < 0) {
        MC_ERROR(orv_log_logger__ffmpeg, "CVideoDecoder::CreateDecoder: avcodec open error = " << r);
        Destroy(0);
        return false;
    }
    m_nOpened = 1;
    if (m_pContext->pix_fmt != m_nFfmpegPixFmt)
        MC_WARN(orv_log_logger__ffmpeg, "CVideoDecoder::CreateDecoder: decoder out pixFormat = "
                                            << PixFmtName(m_pContext->pix_fmt) << " not equal m_nFfmpegPixFmt = "
                                            << PixFmtName(m_nFfmpegPixFmt));
    m_pPicture = av_frame_alloc();
    if (!m_pPicture) {
        MC_ERROR(orv_log_logger__ffmpeg, "CVideoDecoder::CreateDecoder:Frame alloc error!");
        Destroy(0);
        return false;
    }
    InitFramePool(callback);
    m_nCreated = 1;
    m_nLastTime = 0;
    return true;
}

int CVideoDecoder::Decode(uint8_t* data, int length, boost::shared_ptr<CFrameBufferBase>& picture) {
    return DecodeImpl(data, length, picture, nullptr, 0);
}

int CVideoDecoder::Decode(uint8_t* data, int length, boost::shared_ptr<CFrameBufferBase>& picture, int64_t time,
                          uint32_t fpsLimit) {
    long long t = time;
    return DecodeImpl(data, length, picture, &t, fpsLimit);
}

bool CVideoDecoder::GetFrameFromPool(boost::shared_ptr<CFrameBufferBase>& picture) {
    return m_framePool.GetFrameBuffer(picture);
}

bool CVideoDecoder::ResolutionHasChanged() const {
    return m_pPicture && (m_pPicture->width != m_nWidth || m_pPicture->height != m_nHeight);
}

bool CVideoDecoder::IsRejectedSlice(const uint8_t* data, int length) const {
    if (m_nCodecId == AV_CODEC_ID_HEVC)
        return true;
    if (length >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && IsSliceNal(data[3]))
        return true;
    if (length >= 5 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1 && IsSliceNal(data[4]))
        return true;
    return false;
}

int CVideoDecoder::DecodeImpl(uint8_t* data, int length, boost::shared_ptr<CFrameBufferBase>& picture,
                              long long* time, uint32_t fpsLimit) {
    StatHelper stat(m_stats);
    if (length < 1 || !data) {
        MC_WARN(orv_log_logger__ffmpeg, "CVideoDecoder::Decode: Zero input len!");
        return VIDEO_DECODE_FAILED;
    }
    if (!m_nCreated) {
        MC_WARN(orv_log_logger__ffmpeg, "CVideoDecoder::Decode: You should create first!");
        return VIDEO_DECODE_FAILED;
    }
    boost::shared_ptr<CFrameBufferBase> holder;
    if (!GetFrameFromPool(holder)) {
        MC_ERROR(orv_log_logger__ffmpeg, "CVideoDecoder::Decode: frame pool is out of frames!");
        return VIDEO_DECODE_POOL_EXHAUSTED;
    }

    av_packet_unref(m_pPacket);
    m_pPacket->data = data;
    m_pPacket->size = length;
    // The packet's time rides through the codec as its pts: with B-frames a
    // picture comes out after packets of later pictures, and must carry its
    // own time rather than that of the packet that completed it.
    m_pPacket->pts = time ? *time : AV_NOPTS_VALUE;

    bool copied = false;
    long long pictureTime = time ? *time : 0;
    int sent = avcodec_send_packet(m_pContext, m_pPacket);
    m_pPacket->data = nullptr;
    m_pPacket->size = 0;
    int failure = sent < 0 ? sent : 0;
    if (sent >= 0) {
        // Each picture the input completes; a later one overwrites an earlier.
        for (;;) {
            int r = avcodec_receive_frame(m_pContext, m_pPicture);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                break;
            if (r < 0) {
                failure = r;
                break;
            }
            stat.MarkPicture();
            bool deliver = true;
            long long t = pictureTime;
            if (time) {
                if (m_pPicture->pts != AV_NOPTS_VALUE)
                    t = m_pPicture->pts;
                else if (m_pPicture->best_effort_timestamp != AV_NOPTS_VALUE)
                    t = m_pPicture->best_effort_timestamp;
                if (fpsLimit != 0 && t - m_nLastTime < static_cast<long long>(1000 / (fpsLimit + 1)))
                    deliver = false;
                else
                    m_nLastTime = t;
            }
            if (deliver) {
                if (ResolutionHasChanged() && m_bAllowResolutionChange) {
                    int rc = HandleResolutionChange(holder);
                    if (rc != VIDEO_DECODE_OK) {
                        av_frame_unref(m_pPicture);
                        return rc;
                    }
                }
                int rc = CopyOutFrame(holder);
                if (rc != VIDEO_DECODE_OK) {
                    av_frame_unref(m_pPicture);
                    return rc;
                }
                copied = true;
                pictureTime = t;
            }
            av_frame_unref(m_pPicture);
        }
    }
    if (!copied) {
        if (failure < 0) {
            if (IsRejectedSlice(data, length)) {
                MC_DEBUG(orv_log_logger__ffmpeg, "CVideoDecoder::Decode: nUsedLen<0, inputLen = "
                                                     << length << ", nUsedLen = " << failure);
                return VIDEO_DECODE_FAILED;
            }
        }
        return VIDEO_DECODE_NO_PICTURE;
    }
    picture.swap(holder);
    if (time)
        picture->frameTime = pictureTime;
    return VIDEO_DECODE_OK;
}

int CVideoDecoder::HandleResolutionChange(boost::shared_ptr<CFrameBufferBase>& holder) {
    int w = m_pPicture->width;
    int h = m_pPicture->height;
    if (w <= 0 || h <= 0 || w > kMaxPictureDimension || h > kMaxPictureDimension) {
        MC_ERROR(orv_log_logger__ffmpeg, "CVideoDecoder::Decode: resolution change to "
                                             << w << "x" << h << " refused: above the limit "
                                             << kMaxPictureDimension);
        return VIDEO_DECODE_FAILED;
    }
    MC_DEBUG(orv_log_logger__ffmpeg, "CVideoDecoder::Decode: resolution changed"
                                         << " from " << m_nWidth << "x" << m_nHeight << " to " << w << "x" << h
                                         << ", reiniting the pool");
    m_nWidth = w;
    m_nHeight = h;
    m_pContext->width = w;
    m_pContext->height = h;
    uint32_t size = GetRawPictureSize(m_nCsp, m_nWidth, m_nHeight);
    m_framePool.Clear();
    m_framePool.Init(8, size, m_pCallback);
    holder.reset();
    if (!GetFrameFromPool(holder)) {
        MC_ERROR(orv_log_logger__ffmpeg,
                 "CVideoDecoder::Decode: frame pool is out of frames after resolution change!");
        return VIDEO_DECODE_POOL_EXHAUSTED;
    }
    return VIDEO_DECODE_OK;
}

bool CVideoDecoder::ConvertFrame(uint8_t* dst, uint32_t capacity) {
    AVPixelFormat want = m_nFfmpegPixFmt;
    int w = m_pPicture->width;
    int h = m_pPicture->height;
    int need = av_image_get_buffer_size(want, w, h, 1);
    if (need < 0 || static_cast<uint32_t>(need) > capacity)
        return false;
    m_pConvert = sws_getCachedContext(m_pConvert, w, h, static_cast<AVPixelFormat>(m_pPicture->format), w, h, want,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_pConvert)
        return false;
    uint8_t* planes[4];
    int lines[4];
    if (av_image_fill_arrays(planes, lines, dst, want, w, h, 1) < 0)
        return false;
    return sws_scale(m_pConvert, m_pPicture->data, m_pPicture->linesize, 0, h, planes, lines) > 0;
}

int CVideoDecoder::CopyOutFrame(boost::shared_ptr<CFrameBufferBase>& picture) {
    if (ResolutionHasChanged()) {
        MC_ERROR(orv_log_logger__ffmpeg, "CVideoDecoder::CopyOutFrame: error w:h changed"
                                             << " from " << m_nWidth << ":" << m_nHeight << " to "
                                             << m_pPicture->width << ":" << m_pPicture->height);
        return VIDEO_DECODE_SIZE_CHANGED;
    }
    uint32_t capacity = GetRawPictureSize(m_nCsp, m_nWidth, m_nHeight);
    if (!SameLayout(m_pPicture->format, m_nFfmpegPixFmt)) {
        // 4:2:2, 4:4:4, high bit depth and the like reach the owner in the
        // layout it asked for.
        if (!m_bConvertLogged) {
            m_bConvertLogged = true;
            MC_WARN(orv_log_logger__ffmpeg, "CVideoDecoder::CopyOutFrame: converting "
                                                << PixFmtName(m_pPicture->format) << " to "
                                                << PixFmtName(m_nFfmpegPixFmt));
        }
        if (!ConvertFrame(picture->GetAddr(), capacity)) {
            MC_ERROR(orv_log_logger__ffmpeg, "CVideoDecoder::CopyOutFrame: failed to convert "
                                                 << PixFmtName(m_pPicture->format) << " to "
                                                 << PixFmtName(m_nFfmpegPixFmt));
            return VIDEO_DECODE_FAILED;
        }
    } else if (m_pPicture->buf[0] && Packs420(m_pPicture, capacity)) {
        AVFrame* lent = av_frame_clone(m_pPicture);
        if (!lent) {
            MC_ERROR(orv_log_logger__ffmpeg, "CVideoDecoder::CopyOutFrame: out of memory");
            return VIDEO_DECODE_FAILED;
        }
        picture = boost::make_shared<CDecodedPicture>(lent, picture, capacity);
    } else if (!CopyPacked420(m_pPicture, picture->GetAddr(), capacity)) {
        int r = av_image_copy_to_buffer(picture->GetAddr(), static_cast<int>(capacity), m_pPicture->data,
                                        m_pPicture->linesize, static_cast<AVPixelFormat>(m_pPicture->format),
                                        m_pPicture->width, m_pPicture->height, 1);
        if (r < 0) {
            char err[64] = {0};
            av_strerror(r, err, sizeof(err));
            MC_ERROR(orv_log_logger__ffmpeg, "failed to copy frame: " << err);
            int need = av_image_get_buffer_size(static_cast<AVPixelFormat>(m_pPicture->format), m_pPicture->width,
                                                m_pPicture->height, 1);
            if (need < 0 || static_cast<uint32_t>(need) > capacity)
                MC_ERROR(orv_log_logger__ffmpeg, "note that ffmpeg expects: " << need
                                                                              << " bytes in the output buffer"
                                                                              << ", frame pool supplies " << capacity);
            return VIDEO_DECODE_FAILED;
        }
    }
    picture->width = static_cast<uint32_t>(m_pPicture->width);
    picture->height = static_cast<uint32_t>(m_pPicture->height);
    return VIDEO_DECODE_OK;
}
