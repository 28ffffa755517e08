#include "MediaCodec/CodecLoader.h"

#include <mediacodec/media_codec.h>

#include "cc_log.h"

ORV_LOG_DEFINE_LOGGER(ccdll)

uint32_t AudioBitsPerSample(uint32_t sampleFormat) {
    switch (sampleFormat) {
    case 1:
    case 32: return 8;
    case 2:
    case 64: return 16;
    case 4:
    case 8:
    case 128:
    case 256: return 32;
    case 16:
    case 512: return 64;
    default: return 0;
    }
}

namespace {

const char* SampleFormatName(int format) {
    switch (format) {
    case 0: return "none";
    case 1: return "U8";
    case 2: return "S16";
    case 4: return "S32";
    case 8: return "FLT32";
    case 16: return "DBL64";
    default: return "unknown";
    }
}

}  // namespace

CVideoEncoderBase* CCodecLoader::NewAndCreateVideoEncoder(VIDEO_ENCODER_INFO* info, uint32_t width, uint32_t height,
                                                          uint32_t& colourSpace,
                                                          const std::string& accelerationName) {
    CVideoEncoderBase* encoder = MediaCodec_VideoEncoder(info->codec, accelerationName);
    if (!encoder) {
        CC_LOG(Error) << "CCodecLoader::NewAndCreateVideoEncoder: New video encoder error!";
        return nullptr;
    }
    if (!encoder->CheckEncodeMode(info->encMode)) {
        CC_LOG(Error) << "CCodecLoader::NewAndCreateVideoEncoder: Check encode mode error!";
        encoder->Delete();
        return nullptr;
    }
    if (!encoder->CheckInputColorspace(colourSpace))
        colourSpace = encoder->GetDefaultColorspace();
    if (info->bitrateKbps > kMaxEncoderBitrateKbps) {
        CC_LOG(Warning) << "CCodecLoader::NewAndCreateVideoEncoder:  WARNING too big bitrate = " << info->bitrateKbps
                        << ". Will use " << kMaxEncoderBitrateKbps;
        info->bitrateKbps = kMaxEncoderBitrateKbps;
    }
    if (info->fps > kMaxEncoderFps) {
        CC_LOG(Warning) << "CCodecLoader::NewAndCreateVideoEncoder: WARNING too big FPS = " << info->fps
                        << ". Will use " << kMaxEncoderFps;
        info->fps = kMaxEncoderFps;
    }
    if (info->fps == 0) {
        // Encoders divide by the frame rate: a missing one takes the default.
        CC_LOG(Warning) << "CCodecLoader::NewAndCreateVideoEncoder: WARNING zero FPS. Will use " << kDefaultEncoderFps;
        info->fps = kDefaultEncoderFps;
    }
    CC_LOG(Debug) << "CCodecLoader::NewAndCreateVideoEncoder:  bitrate = " << info->bitrateKbps
                  << ", fps = " << info->fps;
    if (encoder->CreateEncoder(colourSpace, width, height, info->fps, info->bitrateKbps * 1024, 0, info->encMode,
                               info->keyInterv))
        return encoder;
    CC_LOG(Error) << "CCodecLoader::NewAndCreateVideoEncoder: Create encoder error! CSP = " << colourSpace
                  << ", width = " << width << ", height = " << height << ", bitrateKbps = " << info->bitrateKbps
                  << ", encMode = " << info->encMode << ", keyInterv = " << info->keyInterv;
    encoder->Delete();
    return nullptr;
}

bool CCodecLoader::NeedAudioResampler(const AUDIO_FORMAT* input, const AUDIO_FORMAT* output) {
    return input->sampleFormat != output->sampleFormat || input->sampleRate != output->sampleRate ||
           input->channels != output->channels;
}

CAudioResamplerBase* CCodecLoader::NewAudioResampler(const AUDIO_FORMAT* input, const AUDIO_FORMAT* output,
                                                     uint32_t maxInputLength, uint32_t& maxOutputLength) {
    CC_LOG(Trace) << "CCodecLoader::NewAudioResampler: begin!";
    CAudioResamplerBase* resampler = MediaCodec_AudioResampler();
    if (!resampler) {
        CC_LOG(Error) << "CCodecLoader::NewAudioResampler: Load error!";
        return nullptr;
    }
    if (resampler->Create(input, output, maxInputLength, maxOutputLength)) {
        CC_LOG(Trace) << "CCodecLoader::NewAudioResampler: end!";
        return resampler;
    }
    CC_LOG(Error) << "CCodecLoader::NewAudioResampler: Create error!";
    resampler->Delete();
    return nullptr;
}

CAudioEncoderBase* CCodecLoader::NewAndCreateAudioEncoder(cc_stream::AudioOutputEncodedParams* params,
                                                          const AUDIO_FORMAT* input, uint32_t& maxSoundIn,
                                                          uint32_t& maxResampleOut, uint32_t& maxCompressed,
                                                          CAudioResamplerBase*& resampler) {
    CC_LOG(Trace) << "CCodecLoader::NewAndCreateAudioEncoder: codec = " << Codecs::Audio::ToString(params->codec)
                  << " (" << params->codec << "), bitrate = " << params->bitRate
                  << ", inSampleRate = " << input->sampleRate << ", outSampleRate = " << params->format.sampleRate
                  << ", channels=" << input->channels;
    resampler = nullptr;
    if (input->sampleRate == 0 || input->channels == 0) {
        CC_LOG(Info) << "CCodecLoader::NewAndCreateAudioEncoder: check audio format!";
        return nullptr;
    }
    CAudioEncoderBase* encoder = MediaCodec_AudioEncoder(params->codec);
    if (!encoder) {
        CC_LOG(Warning) << "CCodecLoader::NewAndCreateAudioEncoder: NewAudioEncoder error!";
        return nullptr;
    }
    params->format.sampleFormat = input->sampleFormat;
    if (!(encoder->GetSupportInputFormats() & params->format.sampleFormat))
        params->format.sampleFormat = encoder->GetDefaultInputFormat();
    if (!encoder->CreateEncoder(&params->format, params->bitRate)) {
        CC_LOG(Warning) << "CCodecLoader::NewAndCreateAudioEncoder: encoder create failed!";
        encoder->Delete();
        return nullptr;
    }
    const uint32_t bits = AudioBitsPerSample(params->format.sampleFormat);
    uint32_t inputLength = encoder->GetMinInputBufLen();
    if (inputLength == 0)
        inputLength = params->format.channels * params->format.sampleRate * bits / 8;

    maxResampleOut = 0;
    const bool needResample = NeedAudioResampler(input, &params->format);
    if (needResample) {
        resampler = NewAudioResampler(input, &params->format, inputLength, maxResampleOut);
        if (!resampler) {
            CC_LOG(Warning) << "CCodecLoader::NewAndCreateAudioEncoder: Can't create audio resampler!";
            encoder->DestroyEncoder();
            encoder->Delete();
            return nullptr;
        }
        CC_LOG(Debug) << "CCodecLoader::NewAndCreateAudioEncoder: resampler = " << static_cast<void*>(resampler);
    }
    maxSoundIn = inputLength;

    const uint32_t length = resampler ? maxResampleOut : inputLength;
    const uint32_t bitsPerSecond = params->format.channels * params->format.sampleRate * bits;
    const uint32_t seconds = bitsPerSecond < 8 ? 0 : length / (bitsPerSecond / 8) + 1;
    maxCompressed = params->bitRate * seconds / 8;
    if (maxCompressed < encoder->GetMinOutputBufLen())
        maxCompressed = encoder->GetMinOutputBufLen();
    CC_LOG(Trace) << "CCodecLoader::NewAndCreateAudioEncoder: inputLen = " << inputLength
                  << ", needResample = " << (needResample ? 1 : 0) << ", minCompressSecCount = " << seconds
                  << ",maxCompressedLen = " << maxCompressed;
    return encoder;
}

CAudioDecoderBase* CCodecLoader::NewAndCreateAudioDecoder(int codec, int channels, int sampleRate,
                                                          int& sampleFormat, const uint8_t* extraData,
                                                          uint32_t extraLength) {
    CAudioDecoderBase* decoder = MediaCodec_AudioDecoder(codec);
    if (!decoder) {
        CC_LOG(Error) << "CCodecLoader::NewAndCreateAudioDecoder: Load decoder error!";
        return nullptr;
    }
    if (decoder->CreateDecoder(channels, sampleRate, sampleFormat, extraData, extraLength)) {
        CC_LOG(Trace) << "CCodecLoader::NewAndCreateAudioDecoder: Decoder = " << Codecs::Audio::ToString(codec)
                      << ", Fmt = " << SampleFormatName(sampleFormat) << ", channels = " << channels;
        return decoder;
    }
    CC_LOG(Error) << "CCodecLoader::NewAndCreateAudioDecoder: Create decoder error!";
    decoder->Delete();
    return nullptr;
}

int GetDefaultEncoderMode(int codec) {
    if (static_cast<unsigned>(codec) <= 8)
        return 1;
    if (codec == 32000)
        return 8;
    CC_LOG(Warning) << "CCodecLoader::GetDefaultEncoderMode: Unexpected codec param " << codec;
    return 0;
}
