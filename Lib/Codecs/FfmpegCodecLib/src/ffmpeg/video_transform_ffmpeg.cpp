#include "ffmpeg/video_transform_ffmpeg.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <utility>

#include "ffmpeg/ffmpeg_lib.h"
#include "mc_log.h"

namespace video_transform_ffmpeg_detail {

// Bytes after the pictures the transform keeps for the scaler: its vector
// code may read a little past the last pixel.
const size_t kScalerPadding = 64;

bool HasCropRoutine(AVPixelFormat fmt) {
    return fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUYV422 || fmt == AV_PIX_FMT_RGB24 ||
           fmt == AV_PIX_FMT_BGR24;
}

bool IsPlanar420(uint32_t csp) {
    return csp == CSP_YV12 || csp == CSP_I420;
}

// The largest even-sized part of out that a picture of w x h fits, keeping
// its shape, centred on even offsets (4:2:0 chroma has a sample per two).
CVideoTransformBase::CROP_RECT FitInside(int w, int h, int outW, int outH) {
    int fitW = outW, fitH = outH;
    if (int64_t(w) * outH > int64_t(h) * outW)
        fitH = int(std::max<int64_t>(2, (int64_t(outW) * h / w) & ~int64_t(1)));
    else
        fitW = int(std::max<int64_t>(2, (int64_t(outH) * w / h) & ~int64_t(1)));
    fitW = std::min(fitW, outW);
    fitH = std::min(fitH, outH);
    return {((outW - fitW) / 2) & ~1, ((outH - fitH) / 2) & ~1, fitW, fitH};
}

void CopyRows(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t rowBytes, size_t rows) {
    for (size_t r = 0; r < rows; ++r)
        std::memcpy(dst + r * rowBytes, src + r * srcStride, rowBytes);
}

}  // namespace video_transform_ffmpeg_detail

using namespace video_transform_ffmpeg_detail;

CFfmpegVideoTransform::~CFfmpegVideoTransform() {
    sws_freeContext(m_scaler);
}

boost::shared_ptr<CVideoTransformBase> CFfmpegVideoTransform::New(uint32_t inCsp, int inWidth, int inHeight,
                                                                  const CROP_RECT& crop, uint32_t outCsp,
                                                                  int outWidth, int outHeight, uint32_t flags) {
    MC_DEBUG(orv_log_logger__ffmpeg, "CFfmpegVideoTransform::New: creating new software transform: "
                                         << "in: w=" << inWidth << ",h=" << inHeight << ",csp=" << inCsp
                                         << " | out: w=" << outWidth << ",h=" << outHeight << ",csp=" << outCsp);
    if (inWidth <= 0 || inHeight <= 0 || inWidth > 0xffff || inHeight > 0xffff || outWidth <= 0 ||
        outHeight <= 0 || outWidth > 0xffff || outHeight > 0xffff) {
        MC_ERROR(orv_log_logger__ffmpeg, "CFfmpegVideoTransform::New: failed: bad picture size");
        return {};
    }
    boost::shared_ptr<CFfmpegVideoTransform> t(new CFfmpegVideoTransform());
    t->m_inPixFmt = GetFFmpegPixelFormat(inCsp);
    t->m_outPixFmt = GetFFmpegPixelFormat(outCsp);
    t->m_inWidth = static_cast<uint16_t>(inWidth);
    t->m_inHeight = static_cast<uint16_t>(inHeight);
    t->m_outWidth = static_cast<uint16_t>(outWidth);
    t->m_outHeight = static_cast<uint16_t>(outHeight);
    t->m_crop = crop;
    t->m_inSwapUV = inCsp == CSP_YV12;
    t->m_outSwapUV = outCsp == CSP_YV12;

    bool cropped = crop.width < inWidth || crop.height < inHeight;
    if ((flags & kLumaOnly) && !cropped && (IsPlanar420(inCsp) || inCsp == CSP_NV12) && IsPlanar420(outCsp)) {
        // Every input here starts with its luma plane, rows of inWidth bytes.
        t->m_lumaOnly = true;
        if (outWidth != inWidth || outHeight != inHeight) {
            t->m_scaler = sws_getContext(inWidth, inHeight, AV_PIX_FMT_GRAY8, outWidth, outHeight, AV_PIX_FMT_GRAY8,
                                         SWS_AREA, nullptr, nullptr, nullptr);
            if (!t->m_scaler) {
                MC_ERROR(orv_log_logger__ffmpeg, "CFfmpegVideoTransform::New: failed");
                return {};
            }
        }
        const size_t luma = size_t(outWidth) * size_t(outHeight);
        const size_t total =
            std::max<size_t>(size_t(t->GetOutFrameLength()), GetRawPictureSize(outCsp, outWidth, outHeight));
        t->m_output.bytes.assign(total, 128);
        std::fill(t->m_output.bytes.begin(), t->m_output.bytes.begin() + std::ptrdiff_t(luma), 0);
        t->m_output.csp = outCsp;
        return t;
    }
    if (cropped) {
        if (!HasCropRoutine(t->m_inPixFmt)) {
            MC_ERROR(orv_log_logger__ffmpeg, "CFfmpegVideoTransform::New: failed: no crop for colour space "
                                                 << inCsp);
            return {};
        }
        t->m_cropBuffer.resize(GetRawPictureSize(inCsp, crop.width, crop.height) + kScalerPadding);
    }
    int srcW = cropped ? crop.width : inWidth;
    int srcH = cropped ? crop.height : inHeight;
    t->m_fit = {0, 0, outWidth, outHeight};
    if ((flags & kKeepShape) && IsPlanar420(outCsp)) t->m_fit = FitInside(srcW, srcH, outWidth, outHeight);
    const bool letterbox = t->m_fit.width != outWidth || t->m_fit.height != outHeight;
    bool cropOnly = outWidth == srcW && outHeight == srcH && outCsp == inCsp;
    if (!cropOnly) {
        if (t->m_inPixFmt == AV_PIX_FMT_NONE || t->m_outPixFmt == AV_PIX_FMT_NONE)
            t->m_scaler = nullptr;
        else
            t->m_scaler = sws_getContext(srcW, srcH, t->m_inPixFmt, t->m_fit.width, t->m_fit.height,
                                         t->m_outPixFmt, SWS_LANCZOS, nullptr, nullptr, nullptr);
        if (!t->m_scaler) {
            MC_ERROR(orv_log_logger__ffmpeg, "CFfmpegVideoTransform::New: failed");
            return {};
        }
        if (av_image_fill_linesizes(t->m_srcLines, t->m_inPixFmt, srcW) < 0) {
            MC_ERROR(orv_log_logger__ffmpeg, "CFfmpegVideoTransform::New: fill src line size failed");
            return {};
        }
        if (t->m_inPixFmt == AV_PIX_FMT_YUYV422 && srcW % 2 != 0)
            t->m_pairBuffer.resize(size_t(t->m_srcLines[0]) * srcH + kScalerPadding);
    }
    if (t->m_outPixFmt == AV_PIX_FMT_NONE || av_image_fill_linesizes(t->m_dstLines, t->m_outPixFmt, outWidth) < 0) {
        MC_ERROR(orv_log_logger__ffmpeg, "CFfmpegVideoTransform::Create: fill dst line size failed");
        return {};
    }
    int outLen = t->GetOutFrameLength();
    if (outLen <= 0) {
        MC_ERROR(orv_log_logger__ffmpeg, "CFfmpegVideoTransform::Create: fill dst line size failed");
        return {};
    }
    // A crop-only transform writes the crop layout straight into the output.
    uint32_t cropLen = GetRawPictureSize(outCsp, outWidth, outHeight);
    t->m_output.bytes.resize(cropLen > uint32_t(outLen) ? cropLen : uint32_t(outLen));
    t->m_output.csp = outCsp;
    if (letterbox) {
        // Video-range black around the picture: luma 16, neutral chroma.
        const size_t luma = size_t(t->m_dstLines[0]) * size_t(outHeight);
        std::fill(t->m_output.bytes.begin(), t->m_output.bytes.end(), 128);
        std::fill(t->m_output.bytes.begin(), t->m_output.bytes.begin() + std::ptrdiff_t(luma), 16);
    }
    return t;
}

int CFfmpegVideoTransform::GetOutFrameLength() const {
    return av_image_get_buffer_size(m_outPixFmt, m_outWidth, m_outHeight, 1);
}

CFrameBufferBase* CFfmpegVideoTransform::Transform(CFrameBufferBase* in) {
    if (!in)
        return nullptr;
    m_output.frameTime = in->frameTime;
    m_output.width = m_outWidth;
    m_output.height = m_outHeight;
    if (m_lumaOnly) {
        size_t stride = 0;
        const uint8_t* luma = in->GetLumaPlane(stride);
        return ScaleLuma(luma, stride, m_output.GetAddr()) ? &m_output : nullptr;
    }
    if (m_cropBuffer.empty()) {
        if (!m_scaler)
            return nullptr;
        return Resize(in->GetAddr(), m_output.GetAddr()) ? &m_output : nullptr;
    }
    if (!m_scaler)
        return Crop(in->GetAddr(), m_output.GetAddr()) ? &m_output : nullptr;
    if (!Crop(in->GetAddr(), m_cropBuffer.data()))
        return nullptr;
    return Resize(m_cropBuffer.data(), m_output.GetAddr()) ? &m_output : nullptr;
}

bool CFfmpegVideoTransform::Resize(const uint8_t* src, uint8_t* dst) {
    int srcW = m_cropBuffer.empty() ? m_inWidth : m_crop.width;
    int srcH = m_cropBuffer.empty() ? m_inHeight : m_crop.height;
    if (!m_pairBuffer.empty())
        src = WholeYuy2Pairs(src, srcW, srcH);
    uint8_t* srcPlanes[4];
    if (av_image_fill_pointers(srcPlanes, m_inPixFmt, srcH, const_cast<uint8_t*>(src), m_srcLines) < 0) {
        MC_WARN(orv_log_logger__ffmpeg, "CFfmpegVideoTransform::Transform: fill src pointers failed");
        return false;
    }
    uint8_t* dstPlanes[4];
    if (av_image_fill_pointers(dstPlanes, m_outPixFmt, m_outHeight, dst, m_dstLines) < 0) {
        MC_WARN(orv_log_logger__ffmpeg, "CFfmpegVideoTransform::Transform: fill dst pointers failed");
        return false;
    }
    if (m_inSwapUV)
        std::swap(srcPlanes[1], srcPlanes[2]);
    if (m_outSwapUV)
        std::swap(dstPlanes[1], dstPlanes[2]);
    if (m_fit.x || m_fit.y) {
        // Planar 4:2:0: chroma at half the offsets.
        dstPlanes[0] += size_t(m_fit.y) * size_t(m_dstLines[0]) + size_t(m_fit.x);
        for (int p = 1; p < 3; ++p) dstPlanes[p] += size_t(m_fit.y / 2) * size_t(m_dstLines[p]) + size_t(m_fit.x / 2);
    }
    int r = sws_scale(m_scaler, srcPlanes, m_srcLines, 0, srcH, dstPlanes, m_dstLines);
    if (r < 0) {
        MC_WARN(orv_log_logger__ffmpeg, "CFfmpegVideoTransform::Transform:  sws_scale failed");
        return false;
    }
    if (m_outPixFmt == AV_PIX_FMT_YUYV422 && m_outWidth % 2 != 0)
        PackYuy2Rows(dst);
    return true;
}

bool CFfmpegVideoTransform::ScaleLuma(const uint8_t* src, size_t stride, uint8_t* dst) {
    if (stride == 0)
        stride = m_inWidth;
    if (!src || stride < m_inWidth || stride > size_t(INT32_MAX)) {
        MC_WARN(orv_log_logger__ffmpeg, "CFfmpegVideoTransform::Transform: bad luma plane");
        return false;
    }
    if (!m_scaler) {
        CopyRows(src, stride, dst, m_inWidth, m_inHeight);
        return true;
    }
    const uint8_t* const srcPlanes[4] = {src, nullptr, nullptr, nullptr};
    const int srcLines[4] = {int(stride), 0, 0, 0};
    uint8_t* const dstPlanes[4] = {dst, nullptr, nullptr, nullptr};
    const int dstLines[4] = {m_outWidth, 0, 0, 0};
    if (sws_scale(m_scaler, srcPlanes, srcLines, 0, m_inHeight, dstPlanes, dstLines) < 0) {
        MC_WARN(orv_log_logger__ffmpeg, "CFfmpegVideoTransform::Transform:  sws_scale failed");
        return false;
    }
    return true;
}

// Widens rows of w x 2 bytes to FFmpeg's whole pairs: the last pair's missing
// second luma repeats its first, its missing V is the previous pair's
// (neutral for a picture one pixel wide).
const uint8_t* CFfmpegVideoTransform::WholeYuy2Pairs(const uint8_t* src, int w, int h) {
    const size_t row = size_t(w) * 2, wide = size_t(m_srcLines[0]);
    for (int r = 0; r < h; ++r) {
        const uint8_t* in = src + r * row;
        uint8_t* out = m_pairBuffer.data() + r * wide;
        std::memcpy(out, in, row);
        out[row] = in[row - 2];
        out[row + 1] = w > 1 ? in[row - 3] : 128;
    }
    return m_pairBuffer.data();
}

// Closes the gap FFmpeg leaves after each row of an odd-width YUY2 output:
// rows of w x 2 bytes, one after the other.
void CFfmpegVideoTransform::PackYuy2Rows(uint8_t* dst) const {
    const size_t row = size_t(m_outWidth) * 2, wide = size_t(m_dstLines[0]);
    for (size_t r = 1; r < m_outHeight; ++r)
        std::memmove(dst + r * row, dst + r * wide, row);
}

bool CFfmpegVideoTransform::Crop(const uint8_t* src, uint8_t* dst) const {
    const size_t W = m_inWidth, H = m_inHeight;
    const size_t x = m_crop.x, y = m_crop.y, w = m_crop.width, h = m_crop.height;
    switch (m_inPixFmt) {
    case AV_PIX_FMT_YUV420P: {
        CopyRows(src + y * W + x, W, dst, w, h);
        // Chroma planes as FFmpeg packs them: odd sizes keep their last
        // half-sample column and row.
        const size_t cw = (W + 1) / 2, ch = (H + 1) / 2;
        const size_t dcw = (w + 1) / 2, dch = (h + 1) / 2;
        const uint8_t* srcU = src + W * H;
        const uint8_t* srcV = srcU + cw * ch;
        uint8_t* dstU = dst + w * h;
        uint8_t* dstV = dstU + dcw * dch;
        const size_t off = (y / 2) * cw + x / 2;
        CopyRows(srcU + off, cw, dstU, dcw, dch);
        CopyRows(srcV + off, cw, dstV, dcw, dch);
        return true;
    }
    case AV_PIX_FMT_YUYV422:
        // Start on a Y0 U Y1 V pair, or U and V change places.
        CopyRows(src + (y * W + (x & ~size_t(1))) * 2, W * 2, dst, w * 2, h);
        return true;
    case AV_PIX_FMT_RGB24:
    case AV_PIX_FMT_BGR24:
        CopyRows(src + (y * W + x) * 3, W * 3, dst, w * 3, h);
        return true;
    default:
        return false;
    }
}
