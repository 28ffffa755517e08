#include "ffmpeg/audio_resampler.h"

extern "C" {
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "ffmpeg/ffmpeg_lib.h"
#include "mc_log.h"

bool CAudioResampler::ConvertToFFmpegAudioLayout(int channels, AVChannelLayout* layout) {
    if (channels == 1) {
        *layout = AV_CHANNEL_LAYOUT_MONO;
        return true;
    }
    if (channels == 2) {
        *layout = AV_CHANNEL_LAYOUT_STEREO;
        return true;
    }
    return false;
}

int CAudioResampler::ToFFmpegSampleFormat(uint32_t id) {
    for (int n = 0; n <= 9; ++n)
        if (id == (1u << n))
            return n;
    return -1;
}

int CAudioResampler::BitsPerSample(uint32_t id) {
    switch (id) {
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

void CAudioResampler::FreeConverter() {
    swr_free(&m_pConvert);
}

bool CAudioResampler::Create(const AUDIO_FORMAT* inFormat, const AUDIO_FORMAT* outFormat, uint32_t inLen,
                             uint32_t& outLen) {
    if (!inFormat || !outFormat) {
        MC_WARN(orv_log_logger__ffmpeg, "CAudioResampler::Create: missing input params!");
        return false;
    }
    FfmpegLibLocker lock;
    m_inFormat = *inFormat;
    m_outFormat = *outFormat;
    int inFmt = ToFFmpegSampleFormat(inFormat->sampleFormat);
    int outFmt = ToFFmpegSampleFormat(outFormat->sampleFormat);
    AVChannelLayout inLayout{}, outLayout{};
    bool layouts = ConvertToFFmpegAudioLayout(static_cast<int>(inFormat->channels), &inLayout) &&
                   ConvertToFFmpegAudioLayout(static_cast<int>(outFormat->channels), &outLayout);
    // Buffers are single blocks: a planar format only fits one channel.
    bool planarStereo = (inFmt >= 0 && av_sample_fmt_is_planar(static_cast<AVSampleFormat>(inFmt)) &&
                         inFormat->channels > 1) ||
                        (outFmt >= 0 && av_sample_fmt_is_planar(static_cast<AVSampleFormat>(outFmt)) &&
                         outFormat->channels > 1);
    if (inLen == 0 || inFmt < 0 || outFmt < 0 || !layouts || planarStereo) {
        MC_WARN(orv_log_logger__ffmpeg, "CAudioResampler::Create: incorrect format params!");
        return false;
    }
    FreeConverter();
    int err = swr_alloc_set_opts2(&m_pConvert, &outLayout, static_cast<AVSampleFormat>(outFmt),
                                  static_cast<int>(outFormat->sampleRate), &inLayout,
                                  static_cast<AVSampleFormat>(inFmt), static_cast<int>(inFormat->sampleRate), 0,
                                  nullptr);
    if (err < 0 || !m_pConvert) {
        MC_ERROR(orv_log_logger__ffmpeg, "CAudioResampler::Create: resampler alloc error!");
        FreeConverter();
        return false;
    }
    err = swr_init(m_pConvert);
    if (err != 0) {
        MC_ERROR(orv_log_logger__ffmpeg, "CAudioResampler::Create: resampler init error: " << err);
        FreeConverter();
        return false;
    }
    uint32_t inBytes = static_cast<uint32_t>(av_get_bytes_per_sample(static_cast<AVSampleFormat>(inFmt)));
    uint32_t outBytes = static_cast<uint32_t>(av_get_bytes_per_sample(static_cast<AVSampleFormat>(outFmt)));
    if (inBytes == 0 || inFormat->channels == 0 || inFormat->sampleRate == 0) {
        MC_ERROR(orv_log_logger__ffmpeg, "CAudioResampler::Create: wrong input format");
        FreeConverter();
        return false;
    }
    uint32_t inFrame = inBytes * inFormat->channels;
    uint32_t outFrame = outBytes * outFormat->channels;
    // Room for twice the expected output plus 10000 samples and 16 KiB, or
    // the proportional size plus 32 KiB, whichever is larger (32-bit sums).
    uint32_t inSamples = inLen / inFrame + (inLen % inFrame ? 1 : 0);
    uint32_t outSamples = (inSamples * outFormat->sampleRate + inFormat->sampleRate) / inFormat->sampleRate;
    uint32_t a = (2 * outSamples + 10000) * outFrame;
    uint32_t b = (a > 4 * outFrame ? a : 4 * outFrame) + 16384;
    if (b & 0x80000000u) {
        MC_ERROR(orv_log_logger__ffmpeg, "CAudioResampler::Create: Out buffer sizes too large");
        FreeConverter();
        return false;
    }
    uint32_t outBits = static_cast<uint32_t>(BitsPerSample(outFormat->sampleFormat));
    uint32_t inBits = static_cast<uint32_t>(BitsPerSample(inFormat->sampleFormat));
    uint32_t c = (outFormat->channels * outFormat->sampleRate * outBits / 8) * inLen /
                     (inFormat->sampleRate * inFormat->channels * inBits / 8) +
                 32768;
    m_nInLen = inLen;
    m_nOutLen = b > c ? b : c;
    outLen = m_nOutLen;
    m_nInFrameSize = static_cast<int32_t>(inFrame);
    m_nOutFrameSize = static_cast<int32_t>(outFrame);
    return true;
}

void CAudioResampler::Destroy() {
    FfmpegLibLocker lock;
    FreeConverter();
}

bool CAudioResampler::Resample(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t& outLen) {
    if (!m_pConvert || !out || m_nInFrameSize <= 0 || m_nOutFrameSize <= 0 || (!in && inLen)) {
        MC_WARN(orv_log_logger__ffmpeg, "CAudioResampler::Resample: error!");
        return false;
    }
    int inSamples = static_cast<int>(inLen / static_cast<uint32_t>(m_nInFrameSize));
    int capacity = static_cast<int>(m_nOutLen / static_cast<uint32_t>(m_nOutFrameSize));
    const uint8_t* inPlanes[1] = {in};
    uint8_t* outPlanes[1] = {out};
    int converted = swr_convert(m_pConvert, outPlanes, capacity, in ? inPlanes : nullptr, inSamples);
    if (converted < 0) {
        MC_WARN(orv_log_logger__ffmpeg, "CAudioResampler::Resample: error!");
        return false;
    }
    outLen = static_cast<uint32_t>(converted) * static_cast<uint32_t>(m_nOutFrameSize);
    return true;
}
