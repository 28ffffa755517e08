#include "ffmpeg/muxer_core.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include "ffmpeg/ffmpeg_lib.h"
#include "mc_log.h"

namespace ffmpeg_mux {

namespace {
const AVRational kTimeBase1kHz = {1, 1000};
}

int Mp3FrameLengthAt(const uint8_t* p, int available) {
    if (available < 4)
        return 0;
    uint32_t h = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    if ((h & 0xFFE00000u) != 0xFFE00000u)
        return 0;
    int version = (h >> 19) & 3;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    int layer = (h >> 17) & 3;    // 1 Layer III
    int bitrateIndex = (h >> 12) & 15;
    int rateIndex = (h >> 10) & 3;
    int padding = (h >> 9) & 1;
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    static const int kBitrates[2][15] = {
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    };
    static const int kRates[3][3] = {{11025, 12000, 8000}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    bool mpeg1 = version == 3;
    int bitrate = kBitrates[mpeg1 ? 1 : 0][bitrateIndex] * 1000;
    int rate = kRates[version == 0 ? 0 : (mpeg1 ? 2 : 1)][rateIndex];
    return (mpeg1 ? 144 : 72) * bitrate / rate + padding;
}

bool MuxerCore::Create(const char* formatName, const MUXER_PARAM& param, const char* fileName,
                       int64_t videoBitRate) {
    const std::string who = std::string(owner) + "::Create: ";
    const AVOutputFormat* format = GetMainFfmpegCodecLib().FindOutFormat(formatName);
    if (!format) {
        if (fileName)
            MC_WARN(orv_log_logger__ffmpeg, who << "FindOutFormat(" << formatName << ") failed!");
        else
            MC_ERROR(orv_log_logger__ffmpeg, who << "FindOutFormat(" << formatName << ") failed!");
        return false;
    }
    MC_TRACE(orv_log_logger__ffmpeg, who << "format " << (format->long_name ? format->long_name : format->name));
    params = param;
    fileOutput = fileName != nullptr;
    if (params.audioCodec == AV_CODEC_ID_MP3) {
        // The frame length divides every chunk: refuse figures that make it 0.
        int64_t length = params.sampleRate > 0 ? 144LL * params.audioBitRate / params.sampleRate : 0;
        if (length < 1 || length > 65535) {
            MC_ERROR(orv_log_logger__ffmpeg, who << "wrong MP3 parameters: sample rate " << params.sampleRate
                                                 << ", bit rate " << params.audioBitRate);
            return false;
        }
    }
    int err = avformat_alloc_output_context2(&context, format, nullptr, fileName);
    if (err < 0) {
        MC_ERROR(orv_log_logger__ffmpeg, who << "avformat_alloc_output_context2 failed!");
        Free();
        return false;
    }
    if (!context) {
        MC_ERROR(orv_log_logger__ffmpeg, who << "context failed!");
        return false;
    }
    packet = av_packet_alloc();
    if (!packet) {
        MC_ERROR(orv_log_logger__ffmpeg, who << "context failed!");
        Free();
        return false;
    }
    if (params.duration > 0)
        context->duration = static_cast<int64_t>(params.duration) * 1000000;
    if (params.videoCodec != 0) {
        if (!AddVideoStream(videoBitRate)) {
            if (fileName)
                MC_WARN(orv_log_logger__ffmpeg, who << "AddVideoStream failed");
            else
                MC_ERROR(orv_log_logger__ffmpeg, who << "av_new_stream");
            Free();
            return false;
        }
        if (fileName)
            MC_TRACE(orv_log_logger__ffmpeg, who << "add video stream!");
    }
    if (params.audioCodec != 0) {
        if (!AddAudioStream()) {
            if (fileName)
                MC_WARN(orv_log_logger__ffmpeg, who << "AddAudioStream failed");
            else
                MC_ERROR(orv_log_logger__ffmpeg, who << "AddAudioStream failed");
            Free();
            return false;
        }
        MC_TRACE(orv_log_logger__ffmpeg, who << "add audio stream!");
    }
    if (fileName)
        av_dump_format(context, 0, fileName, 1);
    firstFrame = 1;
    if (params.audioCodec == AV_CODEC_ID_MP3) {
        // MPEG-1 Layer III: 1152 samples a frame.
        mp3FrameLength = static_cast<int32_t>(144LL * params.audioBitRate / params.sampleRate);
        mp3FrameDuration = 1152000 / params.sampleRate;
    } else {
        mp3FrameLength = 1;
        mp3FrameDuration = 0;
    }
    MC_TRACE(orv_log_logger__ffmpeg, who << "success!");
    return true;
}

void MuxerCore::Free() {
    if (context) {
        // A file left open without a trailer is closed; a memory buffer
        // belongs to its muxer.
        if (fileOutput && context->pb && !(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
    context = nullptr;
    video = nullptr;
    audio = nullptr;
    av_packet_free(&packet);
    firstFrame = 1;
    headerWritten = false;
}

AVStream* MuxerCore::AddVideoStream(int64_t videoBitRate) {
    AVStream* st = avformat_new_stream(context, nullptr);
    if (!st) {
        MC_ERROR(orv_log_logger__ffmpeg, owner << "::AddVideoStream: Could not alloc stream");
        return nullptr;
    }
    st->id = 0;
    st->time_base = AVRational{1, 25};
    if (params.duration > 0)
        st->duration = av_rescale_q(static_cast<int64_t>(params.duration) * 1000000, AV_TIME_BASE_Q, st->time_base);
    AVCodecParameters* p = st->codecpar;
    p->codec_id = static_cast<AVCodecID>(params.videoCodec);
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->width = params.width > 0 ? params.width : 0;
    p->height = params.height > 0 ? params.height : 0;
    p->format = AV_PIX_FMT_YUV420P;
    p->video_delay = 0;
    p->bit_rate = videoBitRate;
    video = st;
    return st;
}

AVStream* MuxerCore::AddAudioStream() {
    AVStream* st = avformat_new_stream(context, nullptr);
    if (!st) {
        MC_ERROR(orv_log_logger__ffmpeg, owner << "::AddAudioStream: Could not alloc stream");
        return nullptr;
    }
    st->id = 1;
    AVCodecParameters* p = st->codecpar;
    p->codec_id = static_cast<AVCodecID>(params.audioCodec);
    p->codec_type = AVMEDIA_TYPE_AUDIO;
    p->format = AV_SAMPLE_FMT_S16;
    p->bit_rate = params.audioBitRate;
    p->sample_rate = params.sampleRate;
    if (params.channels > 0)
        av_channel_layout_default(&p->ch_layout, params.channels);
    if (params.audioCodec == AV_CODEC_ID_MP3)
        p->frame_size = 1152;
    if (params.sampleRate > 0)
        st->time_base = AVRational{1, params.sampleRate};
    audio = st;
    return st;
}

void MuxerCore::StartTimeLine(int64_t timeMs) {
    if (!firstFrame)
        return;
    origin = timeMs;
    firstFrame = 0;
    lastVideoPts = 0;
    lastAudioPts = 0;
}

int64_t MuxerCore::NextPts(const AVStream* stream, int64_t relativeMs, int64_t last) const {
    int64_t pts = av_rescale_q(relativeMs, kTimeBase1kHz, stream->time_base);
    return pts > last ? pts : last + 1;
}

bool MuxerCore::CanWrite() const {
    return context && headerWritten && (context->pb || (context->oformat->flags & AVFMT_NOFILE));
}

int MuxerCore::WritePacket(AVStream* stream, const uint8_t* data, int size, bool key, int64_t pts) {
    av_packet_unref(packet);
    // Not reference counted: FFmpeg copies what it has to keep.
    packet->data = const_cast<uint8_t*>(data);
    packet->size = size;
    packet->stream_index = stream->index;
    packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    packet->pts = pts;
    packet->dts = AV_NOPTS_VALUE;
    int err = av_interleaved_write_frame(context, packet);
    av_packet_unref(packet);
    return err;
}

bool MuxerCore::WriteVideoFrame(const uint8_t* data, int size, bool key, int64_t timeMs) {
    int64_t pts = NextPts(video, timeMs - origin, lastVideoPts);
    if (WritePacket(video, data, size, key, pts) != 0) {
        MC_ERROR(orv_log_logger__ffmpeg,
                 owner << "::WriteFrame: write_frame error: pts = " << pts << ", prevPts = " << lastVideoPts);
        return false;
    }
    lastVideoPts = pts;
    return true;
}

}  // namespace ffmpeg_mux
