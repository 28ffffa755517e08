// Audio owners of the core: CAudioDecoderHelper turns compressed audio of any
// chunk size into PCM (raw PCM codecs pass through, 16-bit big-endian is
// swapped); CAudioEncoderHelper turns PCM into one requested output,
// resampling first when the formats differ, keeping what the encoder did not
// take and time-stamping each output; CAudioResamplerHelper converts PCM from
// one format to another or passes it through.
//
// Threading: each helper belongs to one owner and is driven from that owner's
// thread; no locks. Owners call Destroy before letting a helper go; the
// destructors release what is still there as well.
#pragma once

#include <cstdint>
#include <vector>

#include <cc_streams/audio_output_params.h>
#include <mediacodec/audio_codec.h>

class CAudioDecoderHelper {
public:
    CAudioDecoderHelper() = default;
    virtual ~CAudioDecoderHelper() { Destroy(); }
    CAudioDecoderHelper(const CAudioDecoderHelper&) = delete;
    CAudioDecoderHelper& operator=(const CAudioDecoderHelper&) = delete;

    // sampleFormat: in for raw codecs, out (the decoder's format) otherwise.
    bool Create(int codec, int channels, int sampleRate, int& sampleFormat, const uint8_t* extraData,
                uint32_t extraLength, uint32_t minOutputLength);
    // The PCM is in m_pPcmBuf, m_dwPcmLen bytes (0 when nothing came out).
    bool Decode(const uint8_t* data, uint32_t length);
    void Destroy();

    CAudioDecoderBase* m_pDecoder = nullptr;
    uint8_t* m_pPcmBuf = nullptr;
    uint32_t m_dwPcmBufLen = 0;
    uint32_t m_dwPcmLen = 0;
    uint8_t* m_pInBuf = nullptr;
    uint32_t m_dwInBufSize = 0;
    uint32_t m_dwInLen = 0;
    bool m_bRaw = false;
    bool m_bSwapBytes = false;
};

class CAudioEncoderHelper {
public:
    CAudioEncoderHelper() = default;
    virtual ~CAudioEncoderHelper() { Destroy(); }
    CAudioEncoderHelper(const CAudioEncoderHelper&) = delete;
    CAudioEncoderHelper& operator=(const CAudioEncoderHelper&) = delete;

    bool Create(const cc_stream::AudioOutputEncodedParams& params, const AUDIO_FORMAT& input);
    // The owner wrote length bytes of PCM in m_inFormat into m_pSoundBuf
    // (at most m_dwMaxSoundIn; 0 flushes what waits). time: the PCM's time
    // in ms or 0; on return the output's time. Output in m_pCompressedBuf.
    bool Encode(uint32_t length, int64_t& time);
    void Destroy();

    AUDIO_FORMAT m_inFormat{0, 0, 0};
    AUDIO_FORMAT m_encFormat{0, 0, 0};
    uint32_t m_dwFrameSize = 0;
    CAudioEncoderBase* m_pEncoder = nullptr;
    CAudioResamplerBase* m_pResampler = nullptr;
    uint32_t m_dwMaxSoundIn = 0;
    uint32_t m_dwMaxResampleOut = 0;
    uint32_t m_dwMaxSoundToEncode = 0;
    uint8_t* m_pResampleBuf = nullptr;
    uint8_t* m_pSoundBuf = nullptr;
    uint8_t* m_pLeftBuf = nullptr;
    uint8_t* m_pCompressedBuf = nullptr;
    uint32_t m_dwCompressedLen = 0;
    uint32_t m_dwLeftLen = 0;
    uint32_t m_dwPendingSamples = 0;
    uint32_t m_dwMaxCompressed = 0;
    int64_t m_llLastTime = 0;
};

class CAudioResamplerHelper {
public:
    CAudioResamplerHelper() = default;
    ~CAudioResamplerHelper() { Destroy(); }
    CAudioResamplerHelper(const CAudioResamplerHelper&) = delete;
    CAudioResamplerHelper& operator=(const CAudioResamplerHelper&) = delete;

    bool Create(const AUDIO_FORMAT* input, const AUDIO_FORMAT* output, uint32_t maxInputLength);
    static bool NeedAudioResampler(const AUDIO_FORMAT* a, const AUDIO_FORMAT* b);
    // Equal formats hand the input back unchanged.
    bool Resample(const uint8_t* input, uint32_t length, const uint8_t*& output, uint32_t& outputLength);
    void Destroy();

    bool m_bNeedResample = false;
    CAudioResamplerBase* m_pResampler = nullptr;
    std::vector<uint8_t> m_outBuf;
};
