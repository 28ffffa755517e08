// Plain-function packet source over a media file: one video stream (H.264
// and HEVC rewritten to Annex B) and one audio stream. A handle belongs to
// one thread.
#pragma once

#include <cstdint>

struct AVPacket;
struct avpkt_source;

struct avpkt_video_info {
    int32_t codecId;  // FFmpeg codec id
    int32_t width;
    int32_t height;
};

struct avpkt_audio_info {
    int32_t codecId;
    int32_t channels;
    int32_t sampleRate;
    int32_t sampleFormat;  // FFmpeg sample-format number
};

// Results of avpkt_source_get.
enum {
    AVPKT_SOURCE_EOF = 0,
    AVPKT_SOURCE_ERROR = 1,
    AVPKT_SOURCE_VIDEO = 2,
    AVPKT_SOURCE_AUDIO = 3,
    AVPKT_SOURCE_OTHER = 4,
};

extern "C" {
// Null when the file cannot be opened or holds no video stream.
avpkt_source* avpkt_source_new_from_file(const char* path);
void avpkt_source_delete(avpkt_source* source);
int avpkt_source_video_info(avpkt_source* source, avpkt_video_info* info);
int avpkt_source_audio_info(avpkt_source* source, avpkt_audio_info* info);
// times[0] decoding, times[1] presentation time in ms for video and audio.
int avpkt_source_get(avpkt_source* source, AVPacket* packet, int64_t* times);
}
