// Video encoder over libavcodec (FLV1, MPEG-4 Part 2, H.263, MJPEG, HEVC,
// and H.264 when built for it directly).
//
// Threading: CreateEncoder, DestroyEncoder and ChangeEncoderResolution take
// the library lock; Encode takes none. One object, one thread at a time.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <vector>

#include "mediacodec/video_codec.h"

class CVideoEncoder : public CVideoEncoderBase {
public:
    CVideoEncoder(int codecId, const char* name, uint32_t csp, int pixFmt);
    ~CVideoEncoder() override;

    void Delete() override { delete this; }
    uint32_t GetColorspaces() override { return m_nCsp; }
    uint32_t GetEncodeModes() override { return 1; }
    uint32_t GetDefaultColorspace() override { return m_nDefaultCsp; }
    uint32_t GetMaxOutFrameLength(uint32_t width, uint32_t height) override;
    bool CreateEncoder(uint32_t csp, uint32_t width, uint32_t height, uint32_t fps, uint32_t bitRate,
                       uint32_t reserved, uint32_t encodeMode, int keyInterval) override;
    bool IsCreated() override { return m_nCreated != 0; }
    uint32_t GetCurrentEncodeMode() override { return m_nCurrentMode; }
    uint32_t GetCurrentColorspace() override { return m_nCurrentCsp; }
    void DestroyEncoder() override { Destroy(1); }
    int Encode(CFrameBufferBase* picture, uint8_t* out, uint32_t outCapacity, int* key) override;
    bool ChangeEncoderResolution(uint32_t width, uint32_t height) override;

    bool OpenEncoder(int codecId, const char* name, uint32_t fps, uint32_t bitRate, int keyInterval);
    void Destroy(uint32_t lock);
    void ClearOpenOpts();
    void InitCommon(uint32_t fps, uint32_t bitRate, int keyInterval);
    void InitSoftAny(uint32_t fps, uint32_t bitRate);
    void InitSoftH264(uint32_t fps, uint32_t bitRate);
    void InitSoftNotH264(uint32_t fps, uint32_t bitRate);
    void InitSoftMJPEG();
    void FillFrame(CFrameBufferBase* picture);
    const uint8_t* FullRange(const uint8_t* picture);

    // What the last OpenEncoder set on the codec context (for checks).
    const AVCodecContext* GetContext() const { return m_pContext; }

private:
    AVCodecID m_nCodecId;
    char m_szName[128];
    uint32_t m_nCsp;
    uint32_t m_nDefaultCsp = 2;
    AVPixelFormat m_nPixFmt;
    uint32_t m_nBitRate = 0;
    uint32_t m_nFps = 0;
    uint32_t m_nReserved = 0;
    int32_t m_nKeyInterval = 0;
    int32_t m_nCreated = 0;
    AVFrame* m_pPicture = nullptr;
    AVCodecContext* m_pContext = nullptr;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nCurrentCsp = 0;
    uint32_t m_nCurrentMode = 0;
    int64_t m_nNextPts = 1;
    int32_t m_nOpened = 0;
    AVDictionary* m_pOpts = nullptr;
    AVPacket* m_pPacket = nullptr;
    std::vector<uint8_t> m_fullRange;  // the picture in full range, for JPEG
};
