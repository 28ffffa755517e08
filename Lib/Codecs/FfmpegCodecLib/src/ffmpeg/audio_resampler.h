// Converts interleaved PCM between sample rates, mono and stereo, and sample
// formats with libswresample.
//
// Threading: Create and Destroy take the library lock; Resample takes none,
// so one object is driven by one thread at a time.
#pragma once

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "mediacodec/audio_codec.h"

struct SwrContext;

class CAudioResampler : public CAudioResamplerBase {
public:
    CAudioResampler() = default;
    ~CAudioResampler() override = default;

    void Delete() override { delete this; }
    bool Create(const AUDIO_FORMAT* inFormat, const AUDIO_FORMAT* outFormat, uint32_t inLen,
                uint32_t& outLen) override;
    void Destroy() override;
    bool Resample(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t& outLen) override;
    AUDIO_FORMAT GetInputFormat() const override { return m_inFormat; }
    AUDIO_FORMAT GetOutputFormat() const override { return m_outFormat; }

    // Mono and stereo only; false for any other count.
    static bool ConvertToFFmpegAudioLayout(int channels, AVChannelLayout* layout);
    static int ToFFmpegSampleFormat(uint32_t id);  // -1: none
    static int BitsPerSample(uint32_t id);         // 0: unknown

private:
    void FreeConverter();

    SwrContext* m_pConvert = nullptr;
    uint32_t m_nInLen = 0;
    uint32_t m_nOutLen = 0;
    int32_t m_nInFrameSize = 0;
    int32_t m_nOutFrameSize = 0;
    AUDIO_FORMAT m_inFormat{};
    AUDIO_FORMAT m_outFormat{};
};
