// Audio encoder over libavcodec (AAC, MP3, 16-bit PCM in practice), one
// codec frame per call. Callers hand interleaved samples; codecs that take
// planar samples get them converted here.
//
// Threading: CreateEncoder and DestroyEncoder take the library lock; Encode
// takes none, so one object is driven by one thread at a time.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <deque>

#include "mediacodec/audio_codec.h"

class CAudioEncoder : public CAudioEncoderBase {
public:
    CAudioEncoder(AVCodecID codecId, const char* name);
    ~CAudioEncoder() override;

    // The sample formats (bit set) an encoder of the FFmpeg codec id takes;
    // 0 for a codec this class cannot create.
    static uint32_t AcceptedInputFormats(int codecId);

    void Delete() override { delete this; }
    uint32_t GetSupportInputFormats() override;
    uint32_t GetDefaultInputFormat() override;
    bool CreateEncoder(const AUDIO_FORMAT* inFormat, uint32_t bitRate) override;
    uint32_t GetMinOutputBufLen() override { return 16384; }
    uint32_t GetMinInputBufLen() override { return 0; }
    bool IsCreated() override { return m_nCreated != 0; }
    void DestroyEncoder() override { Destroy(1); }
    int Encode(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t outLen, uint32_t& consumed,
               uint32_t& produced, uint32_t& pending) override;

    bool OpenEncoder(AVCodecID codecId, const AUDIO_FORMAT* format);
    void Destroy(uint32_t lock);

private:
    bool FillFrame(const uint8_t* in, uint32_t inLen, int samples);
    void DropQueued();

    int32_t m_nCodecId;
    char m_szName[128];
    uint32_t m_nBitRate = 0;
    int32_t m_nCreated = 0;
    AVCodecContext* m_pContext = nullptr;
    AVFrame* m_pFrame = nullptr;
    int64_t m_nTotalSamples = 0;
    int64_t m_nEndOfLastPacket = 0;
    int32_t m_nOpened = 0;
    // The caller's interleaved format; the codec's may be its planar form.
    AVSampleFormat m_inputFormat = AV_SAMPLE_FMT_NONE;
    // Packets the codec gave beyond the one a call hands out.
    std::deque<AVPacket*> m_queued;
};
