// The library's JPEG/MJPEG decoder and H.264 encoder. They keep the
// behaviour, parameter set and result codes of the original media kit;
// underneath, FFmpeg's mjpeg decoder, libswscale and libx264 do the work.
//
// Threading: no library-wide lock; each object owns its codec state and is
// driven by one thread at a time. Decoded pictures may be released on any
// thread.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <vector>

#include "mediacodec/video_codec.h"

struct SwsContext;

namespace Codecs {
namespace Ipp {

// Colour formats of the kit: 0 planar Y V U, 2 packed YUY2, 5 planar Y U V,
// 12 packed B G R; -1 unsupported.
enum ColorFormat : int {
    COLOR_NONE = -1,
    COLOR_YV12 = 0,
    COLOR_YUY2 = 2,
    COLOR_YUV420 = 5,
    COLOR_BGR = 12,
};

int IppCodecLib_Init();
ColorFormat colorFormatToUMC(uint32_t csp);
uint32_t fromUMCColorFormat(ColorFormat format);

// A picture description of the kit: format, size and where its bytes lie.
struct VideoData {
    int Init(int width, int height, ColorFormat format);
    uint32_t GetMappingSize() const;
    void Close();

    int width = 0;
    int height = 0;
    ColorFormat format = COLOR_NONE;
};

class VideoDecoder : public CVideoDecoderBase {
public:
    explicit VideoDecoder(Codecs::Video::Type type);
    ~VideoDecoder() override;

    void Delete() override { delete this; }
    uint32_t GetColorspaces() override { return m_nCsp; }
    uint32_t GetDefaultColorspace() override { return m_nCsp; }
    bool CreateDecoder(uint32_t csp, uint32_t width, uint32_t height, CFrameBufferStreamCallback* callback) override;
    void DestroyDecoder() override;
    using CVideoDecoderBase::Decode;
    int Decode(uint8_t* data, int length, boost::shared_ptr<CFrameBufferBase>& picture) override;

    bool InitFrames(uint32_t csp, uint32_t width, uint32_t height);
    bool InitDecoder(uint32_t csp, uint32_t width, uint32_t height);

private:
    int GetFrame(uint8_t* data, int length, uint8_t* out);
    bool WritePicture(uint8_t* out);

    Codecs::Video::Type m_type;
    uint32_t m_nRequestedCsp = 0;
    bool m_bCreated = false;
    const AVCodec* m_pCodec = nullptr;  // the decoder of the type; null: unsupported type
    AVCodecContext* m_pContext = nullptr;
    AVPacket* m_pPacket = nullptr;
    AVFrame* m_pFrame = nullptr;
    VideoData m_output;
    SwsContext* m_pScaler = nullptr;
    uint32_t m_nCsp = 0;
    ThreadsafeFramePool m_framePool;
};

// The encoder's fixed H.264 parameter set plus what re-creation needs.
struct H264EncoderParams {
    int profile = 66;
    int level = 0;  // 0: the lowest that the picture size, rate and bit rate fit (x264's choice)
    bool cabac = false;
    int keyInterval = 25;
    int idrInterval = 1;
    int bFrames = 0;
    int refs = 1;
    int searchRange = 8;    // motion search range, pixels each way
    bool splitInter = false;  // inter macroblocks are not split below 16x16
    int deblockOffset = 2;  // the deblocking filter's alpha and beta offsets
    int width = 0;
    int height = 0;
    ColorFormat format = COLOR_NONE;
    double frameRate = 0;
    uint32_t bitRate = 0;
};

class VideoEncoder : public CVideoEncoderBase {
public:
    explicit VideoEncoder(Codecs::Video::Type type);
    ~VideoEncoder() override;

    void Delete() override { delete this; }
    uint32_t GetColorspaces() override { return CSP_I420; }
    uint32_t GetEncodeModes() override { return 1; }
    uint32_t GetDefaultColorspace() override { return CSP_I420; }
    uint32_t GetMaxOutFrameLength(uint32_t width, uint32_t height) override { return width * height * 4; }
    bool CreateEncoder(uint32_t csp, uint32_t width, uint32_t height, uint32_t fps, uint32_t bitRate,
                       uint32_t reserved, uint32_t encodeMode, int keyInterval) override;
    bool IsCreated() override { return m_bCreated; }
    uint32_t GetCurrentEncodeMode() override { return 1; }
    uint32_t GetCurrentColorspace() override { return m_nCurrentCsp; }
    void DestroyEncoder() override;
    int Encode(CFrameBufferBase* picture, uint8_t* out, uint32_t outCapacity, int* key) override;
    bool ChangeEncoderResolution(uint32_t width, uint32_t height) override;

    bool InitFrames(uint32_t csp, uint32_t width, uint32_t height);
    bool InitEncoder(uint32_t csp, uint32_t width, uint32_t height, uint32_t fps, uint32_t bitRate,
                     int keyInterval);
    bool SetH264Params(int keyInterval);

private:
    bool FillInput(CFrameBufferBase* picture);

    Codecs::Video::Type m_type;
    uint32_t m_nCurrentCsp = 0;
    bool m_bCreated = false;
    int64_t m_nPictures = 0;
    const AVCodec* m_pCodec = nullptr;  // null: unsupported type
    H264EncoderParams* m_pParams = nullptr;
    AVCodecContext* m_pContext = nullptr;
    VideoData m_input;
    AVFrame* m_pFrame = nullptr;
    AVPacket* m_pPacket = nullptr;
    // Converts pictures other than I420/YV12 into the input frame.
    SwsContext* m_pConvert = nullptr;
};

}  // namespace Ipp
}  // namespace Codecs
