#include "ffmpeg/audio_encoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/samplefmt.h>
}

#include <cstring>

#include "ffmpeg/ffmpeg_lib.h"
#include "mc_log.h"

namespace audio_encoder_detail {

AVSampleFormat ToFFmpegSampleFormat(uint32_t id) {
    for (int n = 0; n <= 9; ++n)
        if (id == (1u << n))
            return static_cast<AVSampleFormat>(n);
    return AV_SAMPLE_FMT_NONE;
}

// The input format itself when the codec takes it, else its planar form
// when the codec takes that (FFmpeg's AAC and LAME want planar samples).
AVSampleFormat CodecFormatFor(const AVCodec* codec, AVSampleFormat input) {
    if (!codec->sample_fmts || input == AV_SAMPLE_FMT_NONE)
        return input;
    AVSampleFormat planar = av_get_planar_sample_fmt(input);
    bool planarOk = false;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == input)
            return input;
        if (*f == planar)
            planarOk = true;
    }
    return planarOk ? planar : input;
}

}  // namespace audio_encoder_detail

using namespace audio_encoder_detail;

CAudioEncoder::CAudioEncoder(AVCodecID codecId, const char* name) : m_nCodecId(codecId) {
    std::memset(m_szName, 0, sizeof(m_szName));
    if (name)
        std::strncpy(m_szName, name, sizeof(m_szName) - 1);
}

CAudioEncoder::~CAudioEncoder() {
    DropQueued();
}

uint32_t CAudioEncoder::AcceptedInputFormats(int codecId) {
    switch (codecId) {
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_MULAW:  // G.711 is coded from 16-bit samples
    case AV_CODEC_ID_PCM_ALAW: return SAMPLE_FMT_S16;
    case AV_CODEC_ID_MP3: return SAMPLE_FMT_S16 | SAMPLE_FMT_S32;
    case AV_CODEC_ID_AAC: return SAMPLE_FMT_FLT;
    default: return 0;
    }
}

uint32_t CAudioEncoder::GetSupportInputFormats() {
    return AcceptedInputFormats(m_nCodecId);
}

uint32_t CAudioEncoder::GetDefaultInputFormat() {
    switch (m_nCodecId) {
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_MULAW:
    case AV_CODEC_ID_PCM_ALAW:
    case AV_CODEC_ID_MP3: return SAMPLE_FMT_S16;
    case AV_CODEC_ID_AAC: return SAMPLE_FMT_FLT;
    default: return 0;
    }
}

bool CAudioEncoder::CreateEncoder(const AUDIO_FORMAT* inFormat, uint32_t bitRate) {
    FfmpegLibLocker lock;
    if (m_nCreated == 1) {
        MC_INFO(orv_log_logger__ffmpeg, "CAudioEncoder::CreateEncoder: Already created!");
        return false;
    }
    if (!inFormat || !(inFormat->sampleFormat & GetSupportInputFormats())) {
        MC_WARN(orv_log_logger__ffmpeg, "CAudioEncoder::CreateEncoder: Unsupported input format!");
        return false;
    }
    m_nBitRate = bitRate;
    if (OpenEncoder(static_cast<AVCodecID>(m_nCodecId), inFormat)) {
        m_nCreated = 1;
        return true;
    }
    MC_ERROR(orv_log_logger__ffmpeg, "CAudioEncoder::CreateEncoder: Open encoder error!");
    Destroy(0);
    return false;
}

bool CAudioEncoder::OpenEncoder(AVCodecID codecId, const AUDIO_FORMAT* format) {
    m_nOpened = 0;
    const AVCodec* codec = GetMainFfmpegCodecLib().FindCodec(codecId, m_szName, 1);
    if (!codec) {
        MC_ERROR(orv_log_logger__ffmpeg, "CAudioEncoder::OpenEncoder: find codec " << codecId << ", " << m_szName
                                                                                   << "error!");
        return false;
    }
    m_pContext = avcodec_alloc_context3(nullptr);
    if (!m_pContext) {
        MC_ERROR(orv_log_logger__ffmpeg, "CAudioEncoder::OpenEncoder: alloc context error!");
        return false;
    }
    if (m_nBitRate == 0)
        m_nBitRate = 196608;
    m_inputFormat = ToFFmpegSampleFormat(format->sampleFormat);
    m_pContext->codec_id = codecId;
    m_pContext->codec_type = AVMEDIA_TYPE_AUDIO;
    m_pContext->bit_rate = m_nBitRate;
    m_pContext->sample_rate = static_cast<int>(format->sampleRate);
    m_pContext->sample_fmt = CodecFormatFor(codec, m_inputFormat);
    int channels = static_cast<int>(format->channels);
    if (channels == 1)
        m_pContext->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    else if (channels == 2 || channels <= 0)
        m_pContext->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    else
        av_channel_layout_default(&m_pContext->ch_layout, channels);
    if (m_pContext->sample_rate > 0)
        m_pContext->time_base = AVRational{1, m_pContext->sample_rate};
    m_pContext->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    // LAME's bit reservoir holds each finished frame back until later ones
    // are coded: at 32 kbit/s the sound came out up to 250 ms after its
    // samples went in (a live view's sound that far behind its pictures),
    // without it under 100 ms.
    AVDictionary* options = nullptr;
    if (std::strcmp(codec->name, "libmp3lame") == 0)
        av_dict_set(&options, "reservoir", "0", 0);
    const int opened = avcodec_open2(m_pContext, codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
        MC_ERROR(orv_log_logger__ffmpeg, "CAudioEncoder::OpenEncoder: avcodec open error. sampleRate = "
                                             << format->sampleRate << ", channels = " << format->channels
                                             << ", sampleFormat = " << format->sampleFormat);
        return false;
    }
    m_nOpened = 1;
    m_pFrame = av_frame_alloc();
    if (!m_pFrame) {
        MC_ERROR(orv_log_logger__ffmpeg, "CAudioEncoder::OpenEncoder: alloc frame error!");
        return false;
    }
    return true;
}

void CAudioEncoder::Destroy(uint32_t lock) {
    FfmpegLibLocker locker(lock != 0);
    m_nCreated = 0;
    av_frame_free(&m_pFrame);
    avcodec_free_context(&m_pContext);
    m_nOpened = 0;
    DropQueued();
}

void CAudioEncoder::DropQueued() {
    for (AVPacket* p : m_queued)
        av_packet_free(&p);
    m_queued.clear();
}

bool CAudioEncoder::FillFrame(const uint8_t* in, uint32_t inLen, int samples) {
    AVFrame* f = m_pFrame;
    int channels = m_pContext->ch_layout.nb_channels;
    if (m_pContext->sample_fmt == m_inputFormat) {
        // Same layout: the frame points into the caller's bytes.
        av_frame_unref(f);
        f->nb_samples = samples;
        f->format = m_pContext->sample_fmt;
        if (av_channel_layout_copy(&f->ch_layout, &m_pContext->ch_layout) < 0)
            return false;
        return avcodec_fill_audio_frame(f, channels, m_pContext->sample_fmt, in, static_cast<int>(inLen), 1) >= 0;
    }
    // Interleaved to planar, into a buffer of the frame's own.
    if (!f->buf[0] || f->nb_samples != samples) {
        av_frame_unref(f);
        f->nb_samples = samples;
        f->format = m_pContext->sample_fmt;
        if (av_channel_layout_copy(&f->ch_layout, &m_pContext->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0)
            return false;
    } else if (av_frame_make_writable(f) < 0) {
        return false;
    }
    int bytes = av_get_bytes_per_sample(m_pContext->sample_fmt);
    const uint8_t* src = in;
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < channels; ++c) {
            std::memcpy(f->extended_data[c] + static_cast<size_t>(i) * bytes, src, static_cast<size_t>(bytes));
            src += bytes;
        }
    return true;
}

int CAudioEncoder::Encode(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t outLen, uint32_t& consumed,
                          uint32_t& produced, uint32_t& pending) {
    if (!m_nCreated) {
        MC_WARN(orv_log_logger__ffmpeg, "CAudioEncoder::Encode: not created!");
        return 0;
    }
    int channels = m_pContext->ch_layout.nb_channels;
    int64_t samples = m_pContext->frame_size;
    if (samples == 0) {
        // No frame size (PCM): the whole input is one frame, counted in the
        // caller's samples (G.711 codes 16-bit input into 8-bit output).
        int bits = av_get_bytes_per_sample(m_inputFormat) * 8 * channels;
        samples = bits > 0 ? static_cast<int64_t>(inLen) * 8 / bits : 0;
    }
    int64_t needed = static_cast<int64_t>(av_get_bytes_per_sample(m_inputFormat)) * samples * channels;
    if (needed <= 0 || needed > INT32_MAX || !in) {
        MC_WARN(orv_log_logger__ffmpeg, "CAudioEncoder::Encode: input param error!");
        return 0;
    }
    consumed = 0;
    produced = 0;
    if (inLen < needed) {
        pending = static_cast<uint32_t>(m_nTotalSamples - m_nEndOfLastPacket);
        return 1;
    }
    if (!FillFrame(in, inLen, static_cast<int>(samples))) {
        MC_ERROR(orv_log_logger__ffmpeg, "CAudioEncoder::Encode: fill frame failed!");
        return 0;
    }
    m_pFrame->pts = m_nTotalSamples;
    int err = avcodec_send_frame(m_pContext, m_pFrame);
    if (err < 0) {
        MC_ERROR(orv_log_logger__ffmpeg, "CAudioEncoder::Encode: encoding failed: " << err);
        return 0;
    }
    for (;;) {
        AVPacket* p = av_packet_alloc();
        if (!p || avcodec_receive_packet(m_pContext, p) < 0) {
            av_packet_free(&p);
            break;
        }
        m_queued.push_back(p);
    }
    consumed += static_cast<uint32_t>(needed);
    m_nTotalSamples += samples;
    if (!m_queued.empty()) {
        AVPacket* p = m_queued.front();
        m_queued.pop_front();
        uint32_t size = static_cast<uint32_t>(p->size);
        if (size > outLen) {
            MC_ERROR(orv_log_logger__ffmpeg, "CAudioEncoder::Encode: CRITICAL ERROR pkt.size > dwOutBufLen");
            size = outLen;
        }
        if (out && size)
            std::memcpy(out, p->data, size);
        produced += size;
        m_nEndOfLastPacket = p->pts + p->duration;
        av_packet_free(&p);
    }
    pending = static_cast<uint32_t>(m_nTotalSamples - m_nEndOfLastPacket);
    return 1;
}
