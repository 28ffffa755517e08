// The core's one way to make video encoders, audio encoders, audio decoders
// and audio resamplers: it checks what the codec library made against the
// request, applies the server's video limits (10500 kbit/s, 30 frames per
// second), sizes the buffers audio encoding needs, and releases what it made
// when a later step fails.
//
// Threading: the loader holds no state; any number of threads may call it at
// once. Every object returned belongs to the caller and is driven from the
// caller's thread; it is released with DestroyEncoder/DestroyDecoder/Destroy,
// then Delete.
#pragma once

#include <cstdint>
#include <string>

#include <orvlog/logger.h>

#include <cc_streams/audio_output_params.h>
#include <mediacodec/audio_codec.h>
#include <mediacodec/video_codec.h>

// The core library's main logger ("ccdll"); the codec helpers and much of the
// core log through it or through loggers below it ("ccdll.archive...").
ORV_LOG_DECLARE_LOGGER(ccdll);

// Leading part of every video encoder request.
struct VIDEO_ENCODER_INFO {
    int32_t codec;
    uint32_t encMode;      // 0: the encoder's own default
    int32_t keyInterv;     // frames between key frames
    uint32_t bitrateKbps;  // the encoder receives bitrateKbps x 1024 bit/s
    uint32_t fps;
};

enum : uint32_t {
    kMaxEncoderBitrateKbps = 10500,
    kMaxEncoderFps = 30,
    kDefaultEncoderFps = 25,  // what a request without a frame rate gets
};

// Bits per sample of a sample-format id; 0 for an unknown id.
uint32_t AudioBitsPerSample(uint32_t sampleFormat);

class CCodecLoader {
public:
    virtual ~CCodecLoader() = default;

    // Lowers info->bitrateKbps and info->fps to the server's limits in the
    // caller's record, and replaces colourSpace by the encoder's default when
    // the encoder does not take it (also when creation then fails). A frame
    // rate of 0 becomes kDefaultEncoderFps in the caller's record. Virtual
    // so that a core may wrap encoder creation.
    virtual CVideoEncoderBase* NewAndCreateVideoEncoder(VIDEO_ENCODER_INFO* info, uint32_t width, uint32_t height,
                                                        uint32_t& colourSpace, const std::string& accelerationName);

    static bool NeedAudioResampler(const AUDIO_FORMAT* input, const AUDIO_FORMAT* output);
    CAudioResamplerBase* NewAudioResampler(const AUDIO_FORMAT* input, const AUDIO_FORMAT* output,
                                           uint32_t maxInputLength, uint32_t& maxOutputLength);
    // Writes the encoder's input sample format into params->format.
    CAudioEncoderBase* NewAndCreateAudioEncoder(cc_stream::AudioOutputEncodedParams* params, const AUDIO_FORMAT* input,
                                                uint32_t& maxSoundIn, uint32_t& maxResampleOut,
                                                uint32_t& maxCompressed, CAudioResamplerBase*& resampler);
    // The decoder writes its output sample format into sampleFormat.
    CAudioDecoderBase* NewAndCreateAudioDecoder(int codec, int channels, int sampleRate, int& sampleFormat,
                                                const uint8_t* extraData, uint32_t extraLength);
};

int GetDefaultEncoderMode(int codec);
