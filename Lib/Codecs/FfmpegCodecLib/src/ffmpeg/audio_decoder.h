// Audio decoder over libavcodec: AMR, AAC, MP3, G.726, G.711, 16-bit PCM and
// IMA ADPCM into interleaved samples.
//
// Threading: CreateDecoder and DestroyDecoder take the library lock; Decode
// takes none, so one object is driven by one thread at a time while
// different decoders run in parallel.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "mediacodec/audio_codec.h"

class CAudioDecoder : public CAudioDecoderBase {
public:
    CAudioDecoder(int codecType, const char* name);
    ~CAudioDecoder() override;

    void Delete() override { delete this; }
    bool CreateDecoder(int channels, int sampleRate, int& sampleFormat, const uint8_t* extraData,
                       uint32_t extraLength) override;
    void DestroyDecoder() override { Destroy(1); }
    uint32_t GetMinOutBufLen() override { return 384000; }
    int Decode(const uint8_t* in, uint32_t inLen, int16_t* out, uint32_t outLen, uint32_t& consumed,
               uint32_t& produced) override;

    void Destroy(uint32_t lock);
    // Index of the rate in the MPEG-4 sampling-frequency table; 0 when absent.
    static uint8_t GetMpegIndexFromSampleRate(int sampleRate);
    // The 2-byte AAC LC AudioSpecificConfig for the rate and channel count.
    static void BuildAacConfig(int sampleRate, int channels, uint8_t out[2]);

private:
    // Copies (or converts) the frame to the output; bytes written, or -1.
    int CopyFrame(const AVFrame* frame, uint8_t* out, int space);

    int32_t m_nCodecType;
    char m_szName[128];
    int32_t m_nCreated = 0;
    AVCodecContext* m_pContext = nullptr;
    AVPacket* m_pPacket = nullptr;
    AVFrame* m_pFrame = nullptr;
    int32_t m_nOpened = 0;
    // What the owner was told at creation; frames that differ are refused.
    int m_nChannels = 0;
    int m_nPackedFormat = -1;
};
