#include "mediacodec/video_transform.h"

#include "ffmpeg/ffmpeg_lib.h"
#include "mc_log.h"

bool CVideoTransformBase::CheckSize(int width, int height) {
    if (width < 8 || width > 4096) {
        MC_WARN(orv_log_logger__mediacodec, "CVideoTransformBase::Create: wrong nRequestWidth = " << width);
        return false;
    }
    if (height < 8 || height > 4096) {
        MC_WARN(orv_log_logger__mediacodec, "CVideoTransformBase::Create: wrong nRequestHeight = " << height);
        return false;
    }
    return true;
}

boost::shared_ptr<CVideoTransformBase> CVideoTransformBase::New(uint32_t inCsp, int inWidth, int inHeight,
                                                                const ZOOM_RECT* zoom, uint32_t outCsp,
                                                                int outWidth, int outHeight, uint32_t flags) {
    if (!CheckSize(outWidth, outHeight))
        return {};
    CROP_RECT crop{0, 0, inWidth, inHeight};
    if (zoom && !(zoom->right - zoom->left > 99 && zoom->bottom - zoom->top > 99)) {
        // 64-bit products: a large picture times a bad percentage must not wrap.
        int64_t x = int64_t(inWidth) * zoom->left / 100;
        int64_t y = int64_t(inHeight) * zoom->top / 100;
        int64_t w = int64_t(inWidth) * zoom->right / 100 - x;
        int64_t h = inWidth != 0 ? w * inHeight / inWidth : 0;
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > inWidth || y + h > inHeight) {
            MC_ERROR(orv_log_logger__mediacodec, "CVideoTransformBase::New: invalid zoom dimensions: "
                                                     << "{ " << "x: " << x << ", y: " << y << ", w: " << w
                                                     << ", h: " << h << " }");
            return {};
        }
        crop = CROP_RECT{int32_t(x), int32_t(y), int32_t(w), int32_t(h)};
    }
    if (outWidth == inWidth && outHeight == inHeight && outCsp == inCsp && crop.x == 0 && crop.y == 0 &&
        crop.width == inWidth && crop.height == inHeight)
        return boost::shared_ptr<CVideoTransformBase>(new CVideoTransformDummy());
    return NewFFmpegVideoTransform(inCsp, inWidth, inHeight, crop, outCsp, outWidth, outHeight, flags);
}
