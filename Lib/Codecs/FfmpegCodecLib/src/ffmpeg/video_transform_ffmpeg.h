// Crop by row copy, then scale and convert with libswscale (Lanczos), with
// kKeepShape into a centred part of the output; or, with kLumaOnly, the
// luma plane alone scaled by area averaging.
// Immutable after New; one thread at a time; Transform allocates nothing.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <vector>

#include "mediacodec/video_transform.h"

struct SwsContext;

class CFfmpegVideoTransform : public CVideoTransformBase {
public:
    ~CFfmpegVideoTransform() override;

    static boost::shared_ptr<CVideoTransformBase> New(uint32_t inCsp, int inWidth, int inHeight,
                                                      const CROP_RECT& crop, uint32_t outCsp, int outWidth,
                                                      int outHeight, uint32_t flags = 0);
    CFrameBufferBase* Transform(CFrameBufferBase* in) override;
    int GetOutFrameLength() const;

private:
    class COutputBuffer : public CFrameBufferBase {
    public:
        uint8_t* GetAddr() override { return bytes.data(); }
        const uint8_t* GetAddr() const override { return bytes.data(); }
        std::vector<uint8_t> bytes;
    };

    CFfmpegVideoTransform() = default;
    bool Resize(const uint8_t* src, uint8_t* dst);
    bool Crop(const uint8_t* src, uint8_t* dst) const;
    bool ScaleLuma(const uint8_t* src, size_t stride, uint8_t* dst);
    const uint8_t* WholeYuy2Pairs(const uint8_t* src, int w, int h);
    void PackYuy2Rows(uint8_t* dst) const;

    AVPixelFormat m_inPixFmt = AV_PIX_FMT_NONE;
    uint16_t m_inWidth = 0;
    uint16_t m_inHeight = 0;
    AVPixelFormat m_outPixFmt = AV_PIX_FMT_NONE;
    uint16_t m_outWidth = 0;
    uint16_t m_outHeight = 0;
    CROP_RECT m_crop{0, 0, 0, 0};
    std::vector<uint8_t> m_cropBuffer;
    // YUY2 of odd width: our rows end on half a pair (w x 2 bytes), FFmpeg's
    // on a whole one; input rows are widened here before scaling.
    std::vector<uint8_t> m_pairBuffer;
    SwsContext* m_scaler = nullptr;
    int m_srcLines[4] = {0, 0, 0, 0};
    int m_dstLines[4] = {0, 0, 0, 0};
    COutputBuffer m_output;
    // YV12 holds V before U: its chroma plane pointers are swapped for FFmpeg.
    bool m_inSwapUV = false;
    bool m_outSwapUV = false;
    // Only the luma plane is written; the chroma planes were set once.
    bool m_lumaOnly = false;
    // kKeepShape: the part of the output the picture is scaled into (the
    // whole output otherwise); the black around it was set once.
    CROP_RECT m_fit{0, 0, 0, 0};
};
