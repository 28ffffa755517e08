// Abstract audio encoder, decoder and resampler of the codec library.
//
// Threading: one object is driven by one thread at a time. Objects are
// released with their Destroy operation, then Delete.
#pragma once

#include <cstdint>

#include <mediacodec/codec_types.h>

struct AUDIO_FORMAT {
    uint32_t sampleRate;   // Hz
    uint32_t channels;
    uint32_t sampleFormat;  // SAMPLE_FMT_ bit
};

class CAudioEncoderBase {
public:
    virtual ~CAudioEncoderBase() = default;
    virtual void Delete() = 0;
    virtual uint32_t GetSupportInputFormats() = 0;
    virtual uint32_t GetDefaultInputFormat() = 0;
    virtual bool CreateEncoder(const AUDIO_FORMAT* inFormat, uint32_t bitRate) = 0;
    virtual uint32_t GetMinOutputBufLen() = 0;
    virtual uint32_t GetMinInputBufLen() = 0;
    virtual bool IsCreated() = 0;
    virtual void DestroyEncoder() = 0;
    // 1 on success (also when nothing came out), 0 on failure; consumed and
    // produced in bytes, pending in samples per channel.
    virtual int Encode(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t outLen,
                       uint32_t& consumed, uint32_t& produced, uint32_t& pending) = 0;
};

class CAudioDecoderBase {
public:
    virtual ~CAudioDecoderBase() = default;
    virtual void Delete() = 0;
    virtual bool CreateDecoder(int channels, int sampleRate, int& sampleFormat,
                               const uint8_t* extraData, uint32_t extraLength) = 0;
    virtual void DestroyDecoder() = 0;
    virtual uint32_t GetMinOutBufLen() = 0;
    // 0 on success, 2 on failure; lengths in bytes, samples interleaved in
    // the reported sample format.
    virtual int Decode(const uint8_t* in, uint32_t inLen, int16_t* out, uint32_t outLen,
                       uint32_t& consumed, uint32_t& produced) = 0;
};

class CAudioResamplerBase {
public:
    virtual ~CAudioResamplerBase() = default;
    virtual void Delete() = 0;
    virtual bool Create(const AUDIO_FORMAT* inFormat, const AUDIO_FORMAT* outFormat, uint32_t inLen,
                        uint32_t& outLen) = 0;
    virtual void Destroy() = 0;
    virtual bool Resample(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t& outLen) = 0;
    virtual AUDIO_FORMAT GetInputFormat() const = 0;
    virtual AUDIO_FORMAT GetOutputFormat() const = 0;
};
