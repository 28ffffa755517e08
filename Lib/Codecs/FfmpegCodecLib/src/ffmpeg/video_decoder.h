// Video decoder over libavcodec (H.264, HEVC, MPEG-4 Part 2).
//
// Threading: CreateDecoder and DestroyDecoder take the library lock; Decode
// takes none, so one object is driven by one thread at a time while
// different decoders run in parallel. Delivered pictures come from the
// decoder's own pool and may be released on any thread. An 8-bit 4:2:0
// picture keeps the codec's planes: GetLumaPlane reads them in place, and
// the first GetAddr, from any thread, packs the picture into its pool buffer.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>

#include "mediacodec/video_codec.h"

struct SwsContext;
namespace video_decoder_detail {
class CPictureMemory;
}

class CVideoDecoder : public CVideoDecoderBase {
public:
    CVideoDecoder(AVCodecID codecId, const char* name, uint32_t csp, AVPixelFormat pixFmt);
    ~CVideoDecoder() override;

    void Delete() override { delete this; }
    uint32_t GetColorspaces() override { return m_nCsp; }
    uint32_t GetDefaultColorspace() override { return m_nCsp; }
    bool CreateDecoder(uint32_t csp, uint32_t width, uint32_t height, CFrameBufferStreamCallback* callback) override;
    void DestroyDecoder() override { Destroy(1); }
    int Decode(uint8_t* data, int length, boost::shared_ptr<CFrameBufferBase>& picture) override;
    int Decode(uint8_t* data, int length, boost::shared_ptr<CFrameBufferBase>& picture, int64_t time,
               uint32_t fpsLimit) override;
    bool AllowResolutionChange() override;

    void Destroy(uint32_t lock);
    void InitFramePool(CFrameBufferStreamCallback* callback);
    int DecodeImpl(uint8_t* data, int length, boost::shared_ptr<CFrameBufferBase>& picture, long long* time,
                   uint32_t fpsLimit);
    int CopyOutFrame(boost::shared_ptr<CFrameBufferBase>& picture);
    bool GetFrameFromPool(boost::shared_ptr<CFrameBufferBase>& picture);
    bool ResolutionHasChanged() const;

private:
    struct Stats {
        int64_t lastReportTime;
        int64_t totalTime = 0;
        int64_t maxTime = INT64_MIN;
        int64_t slowThreshold = 30;
        int64_t slowCalls = 0;
        int64_t pictures = 0;
    };
    class StatHelper;

    bool IsRejectedSlice(const uint8_t* data, int length) const;
    int HandleResolutionChange(boost::shared_ptr<CFrameBufferBase>& holder);
    bool ConvertFrame(uint8_t* dst, uint32_t capacity);

    AVCodecID m_nCodecId;
    char m_szName[128];
    uint32_t m_nCsp;
    AVPixelFormat m_nFfmpegPixFmt;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    AVCodecContext* m_pContext = nullptr;
    AVFrame* m_pPicture = nullptr;
    int32_t m_nCreated = 0;
    AVPacket* m_pPacket = nullptr;
    int32_t m_nOpened = 0;
    int64_t m_nLastTime = 0;
    ThreadsafeFramePool m_framePool;
    Stats m_stats;
    CFrameBufferStreamCallback* m_pCallback = nullptr;
    bool m_bAllowResolutionChange = false;
    // Pictures in another layout than the one asked for are converted.
    SwsContext* m_pConvert = nullptr;
    bool m_bConvertLogged = false;
    // The codec's picture buffers; outlives the codec context.
    std::unique_ptr<video_decoder_detail::CPictureMemory> m_pPictureMemory;
};
