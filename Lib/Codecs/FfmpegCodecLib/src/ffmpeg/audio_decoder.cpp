#include "ffmpeg/audio_decoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ffmpeg/ffmpeg_lib.h"
#include "mc_log.h"

namespace audio_decoder_detail {

const int kMpegSampleRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                  24000, 22050, 16000, 12000, 11025, 8000};

// A configuration larger than this is not a codec configuration.
constexpr uint32_t kMaxExtraData = 1 << 16;

// Builds without the opencore AMR libraries carry FFmpeg's own AMR decoders.
const char* NativeDecoderFor(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_AMR_NB: return "amrnb";
    case AV_CODEC_ID_AMR_WB: return "amrwb";
    default: return nullptr;
    }
}

std::string Hex2(uint8_t b) {
    char s[3];
    std::snprintf(s, sizeof(s), "%02X", b);
    return s;
}

}  // namespace audio_decoder_detail

using namespace audio_decoder_detail;

CAudioDecoder::CAudioDecoder(int codecType, const char* name) : m_nCodecType(codecType) {
    std::memset(m_szName, 0, sizeof(m_szName));
    if (name)
        std::strncpy(m_szName, name, sizeof(m_szName) - 1);
}

CAudioDecoder::~CAudioDecoder() = default;

uint8_t CAudioDecoder::GetMpegIndexFromSampleRate(int sampleRate) {
    for (uint8_t i = 0; i < 12; ++i)
        if (kMpegSampleRates[i] == sampleRate)
            return i;
    MC_WARN(orv_log_logger__ffmpeg, "CAudioDecoder::Decode: wrong mpeg sample rate");
    return 0;
}

void CAudioDecoder::BuildAacConfig(int sampleRate, int channels, uint8_t out[2]) {
    uint8_t index = GetMpegIndexFromSampleRate(sampleRate);
    out[0] = static_cast<uint8_t>(0x10 | (index >> 1));
    out[1] = static_cast<uint8_t>(((index & 1) << 7) | (channels << 3));
}

bool CAudioDecoder::CreateDecoder(int channels, int sampleRate, int& sampleFormat, const uint8_t* extraData,
                                  uint32_t extraLength) {
    FfmpegLibLocker lock;
    AVCodecID codecId = GetFFmpegAudioCodecId(m_nCodecType);
    if (codecId == AV_CODEC_ID_NONE) {
        MC_ERROR(orv_log_logger__ffmpeg, "CAudioDecoder::CreateDecoder: can't find CodecId " << m_nCodecType);
        return false;
    }
    if (m_nCreated == 1) {
        MC_INFO(orv_log_logger__ffmpeg, "CAudioDecoder::CreateDecoder: Already created!");
        return false;
    }
    m_nOpened = 0;
    const char* name = m_szName;
    if (!avcodec_find_decoder_by_name(name) && NativeDecoderFor(codecId))
        name = NativeDecoderFor(codecId);
    const AVCodec* codec = GetMainFfmpegCodecLib().FindCodec(codecId, name, 0);
    if (!codec) {
        MC_ERROR(orv_log_logger__ffmpeg, "CAudioDecoder::CreateDecoder: find decoder failed! CodecId = "
                                             << codecId << ", CodecName = " << m_szName);
        return false;
    }
    m_pContext = avcodec_alloc_context3(nullptr);
    m_pPacket = av_packet_alloc();
    m_pFrame = av_frame_alloc();
    if (!m_pContext || !m_pPacket || !m_pFrame) {
        MC_ERROR(orv_log_logger__ffmpeg, "CAudioDecoder::CreateDecoder: alloc context error!");
        Destroy(0);
        return false;
    }
    m_pContext->codec_id = codecId;
    m_pContext->codec_type = AVMEDIA_TYPE_AUDIO;
    if (channels > 0)
        av_channel_layout_default(&m_pContext->ch_layout, channels);
    m_pContext->sample_rate = sampleRate;

    if (codecId == AV_CODEC_ID_AAC) {
        // A configuration the source supplies (HE-AAC, other profiles) is
        // used as given; otherwise an AAC LC one is built from the format.
        bool supplied = extraData && extraLength > 0;
        if (supplied && extraLength > kMaxExtraData) {
            MC_ERROR(orv_log_logger__ffmpeg,
                     "CAudioDecoder::CreateDecoder: extra data too large: " << extraLength << " bytes");
            Destroy(0);
            return false;
        }
        uint32_t size = supplied ? extraLength : 2;
        auto* extra = static_cast<uint8_t*>(av_mallocz(std::max<uint32_t>(size, 64) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!extra) {
            MC_ERROR(orv_log_logger__ffmpeg, "CAudioDecoder::CreateDecoder: alloc extra data error!");
            Destroy(0);
            return false;
        }
        if (supplied) {
            std::memcpy(extra, extraData, extraLength);
        } else {
            BuildAacConfig(m_pContext->sample_rate, channels, extra);
            MC_DEBUG(orv_log_logger__ffmpeg, "CAudioDecoder: AAC extradata " << Hex2(extra[0]) << " " << Hex2(extra[1]));
        }
        m_pContext->extradata = extra;
        m_pContext->extradata_size = static_cast<int>(size);
    } else if (codecId == AV_CODEC_ID_ADPCM_G726) {
        m_pContext->sample_rate = 8000;
        m_pContext->sample_fmt = AV_SAMPLE_FMT_S16;
        m_pContext->bit_rate = 16000 + 8000 * (m_nCodecType - 5);
        m_pContext->bits_per_coded_sample = m_nCodecType - 3;
    } else if (codecId == AV_CODEC_ID_ADPCM_IMA_WAV) {
        // FFmpeg refuses to open IMA ADPCM without a sample width; the
        // callers' streams are the common 4-bit kind.
        m_pContext->bits_per_coded_sample = 4;
    }
    MC_DEBUG(orv_log_logger__ffmpeg, "CAudioDecoder::CreateDecoder: " << name << ", codecId = " << m_nCodecType
                                                                      << ", initSampleRate = " << sampleRate
                                                                      << ", initChannels = " << channels
                                                                      << ", extraDataLen = "
                                                                      << m_pContext->extradata_size);
    int err = avcodec_open2(m_pContext, codec, nullptr);
    if (err < 0) {
        MC_ERROR(orv_log_logger__ffmpeg, "CAudioDecoder::CreateDecoder: avcodec open error = " << err);
        Destroy(0);
        MC_TRACE(orv_log_logger__ffmpeg, "CAudioDecoder::CreateDecoder: destroy complete");
        return false;
    }
    m_nOpened = 1;
    int packed = av_get_packed_sample_fmt(m_pContext->sample_fmt);
    if (packed < 0 || packed > 9) {
        sampleFormat = 0;
        MC_ERROR(orv_log_logger__ffmpeg, "CAudioDecoder::CreateDecoder: get audio format error!");
        Destroy(0);
        return false;
    }
    sampleFormat = 1 << packed;
    m_nPackedFormat = packed;
    m_nChannels = channels > 0 ? channels : m_pContext->ch_layout.nb_channels;
    MC_DEBUG(orv_log_logger__ffmpeg, "CAudioDecoder::CreateDecoder: codecName = "
                                         << name << ", sampleRate = " << m_pContext->sample_rate
                                         << ", channels = " << m_pContext->ch_layout.nb_channels
                                         << ", sampleFmt = " << sampleFormat);
    m_nCreated = 1;
    return true;
}

void CAudioDecoder::Destroy(uint32_t lock) {
    FfmpegLibLocker locker(lock != 0);
    MC_TRACE(orv_log_logger__ffmpeg, "CAudioDecoder::Destroy()");
    m_nCreated = 0;
    // Frees the configuration bytes too, and closes an opened codec.
    avcodec_free_context(&m_pContext);
    av_packet_free(&m_pPacket);
    av_frame_free(&m_pFrame);
    m_nPackedFormat = -1;
    m_nChannels = 0;
}

int CAudioDecoder::CopyFrame(const AVFrame* frame, uint8_t* out, int space) {
    int channels = frame->ch_layout.nb_channels;
    auto format = static_cast<AVSampleFormat>(frame->format);
    if (channels != m_nChannels || av_get_packed_sample_fmt(format) != m_nPackedFormat) {
        MC_ERROR(orv_log_logger__ffmpeg, "CAudioDecoder::DecodePacket: stream format changed: channels "
                                             << channels << " (opened " << m_nChannels << "), sample format "
                                             << format << " (opened packed " << m_nPackedFormat << ")");
        return -1;
    }
    int needed = av_samples_get_buffer_size(nullptr, channels, frame->nb_samples, format, 1);
    if (needed < 0)
        return -1;
    if (space < needed) {
        MC_WARN(orv_log_logger__ffmpeg, "CAudioDecoder::DecodePacket: output buffer size is too small for the current frame ("
                                            << space << " < " << needed << ")");
        return -1;
    }
    if (!av_sample_fmt_is_planar(format) || channels == 1) {
        std::memcpy(out, frame->data[0], static_cast<size_t>(needed));
        return needed;
    }
    // Planar to interleaved: the owner always gets one block of samples.
    int bytes = av_get_bytes_per_sample(format);
    uint8_t* dst = out;
    for (int i = 0; i < frame->nb_samples; ++i)
        for (int c = 0; c < channels; ++c) {
            std::memcpy(dst, frame->extended_data[c] + static_cast<size_t>(i) * bytes, static_cast<size_t>(bytes));
            dst += bytes;
        }
    return needed;
}

int CAudioDecoder::Decode(const uint8_t* in, uint32_t inLen, int16_t* out, uint32_t outLen, uint32_t& consumed,
                          uint32_t& produced) {
    if (!in || inLen == 0) {
        MC_INFO(orv_log_logger__ffmpeg, "CAudioDecoder::Decode: Nothing to decode!");
        return 2;
    }
    if (!m_nCreated) {
        MC_WARN(orv_log_logger__ffmpeg, "CAudioDecoder::Decode: You should create first!");
        return 2;
    }
    consumed = 0;
    produced = 0;
    if (inLen > static_cast<uint32_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        MC_WARN(orv_log_logger__ffmpeg, "CAudioDecoder::Decode: input too large: " << inLen);
        return 2;
    }
    av_packet_unref(m_pPacket);
    // Not reference counted: the decoder takes its own padded copy.
    m_pPacket->data = const_cast<uint8_t*>(in);
    m_pPacket->size = static_cast<int>(inLen);
    int err = avcodec_send_packet(m_pContext, m_pPacket);
    m_pPacket->data = nullptr;
    m_pPacket->size = 0;
    if (err < 0) {
        MC_WARN(orv_log_logger__ffmpeg, "CAudioDecoder::Decode: Error trying to decode frame. InLen = " << inLen);
        return 2;
    }
    auto* cursor = reinterpret_cast<uint8_t*>(out);
    bool failed = false;
    for (;;) {
        err = avcodec_receive_frame(m_pContext, m_pFrame);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            break;
        if (err < 0) {
            failed = true;
            break;
        }
        int space = static_cast<int>(outLen - produced);
        if (space <= 0)
            MC_WARN(orv_log_logger__ffmpeg, "CAudioDecoder::Decode: nFrameSize<=0");
        int written = CopyFrame(m_pFrame, cursor, space);
        av_frame_unref(m_pFrame);
        if (written < 0) {
            // The frame is dropped; later frames of this input may still fit.
            failed = true;
            continue;
        }
        produced += static_cast<uint32_t>(written);
        cursor += written;
    }
    if (failed && produced == 0) {
        MC_WARN(orv_log_logger__ffmpeg, "CAudioDecoder::Decode: Error trying to decode frame. InLen = " << inLen);
        return 2;
    }
    // The decoder takes whole packets: what it could not use is dropped inside it.
    consumed = inLen;
    return 0;
}
