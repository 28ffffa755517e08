// What the file and memory muxers share: the output context with at most one
// video and one audio stream, the millisecond time line with strictly rising
// pts per stream, and the MP3 framing figures.
//
// Threading: owned by one muxer, driven by one thread at a time.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <string>

#include "mediacodec/container.h"

namespace ffmpeg_mux {

// Length of the MPEG audio Layer III frame whose header starts at data, 0
// when no valid header is there.
int Mp3FrameLengthAt(const uint8_t* data, int available);

struct MuxerCore {
    // "CMuxerFile" or "CMuxerMem": the class named in log lines.
    explicit MuxerCore(const char* owner) : owner(owner) {}
    ~MuxerCore() { Free(); }
    MuxerCore(const MuxerCore&) = delete;
    MuxerCore& operator=(const MuxerCore&) = delete;

    // Context and streams for the format; fileName may be null (memory
    // output). The video bit rate differs between the two muxers.
    bool Create(const char* formatName, const MUXER_PARAM& param, const char* fileName, int64_t videoBitRate);
    // Frees streams and context (closing a file still open) and resets the
    // time line.
    void Free();

    AVStream* AddVideoStream(int64_t videoBitRate);
    AVStream* AddAudioStream();

    // The first frame or chunk after a header sets the time origin.
    void StartTimeLine(int64_t timeMs);
    // Time relative to the origin in the stream's time base, above last.
    int64_t NextPts(const AVStream* stream, int64_t relativeMs, int64_t last) const;
    // Writes one packet borrowing the bytes; 0 on success.
    int WritePacket(AVStream* stream, const uint8_t* data, int size, bool key, int64_t pts);
    // Writes a checked video frame at the next pts of the time line; a failed
    // write is logged as "<owner>::WriteFrame".
    bool WriteVideoFrame(const uint8_t* data, int size, bool key, int64_t timeMs);
    // Packets may go out: header written and an output open.
    bool CanWrite() const;

    const char* owner;
    MUXER_PARAM params{};
    AVFormatContext* context = nullptr;
    AVStream* video = nullptr;
    AVStream* audio = nullptr;
    AVPacket* packet = nullptr;
    int32_t firstFrame = 1;
    int64_t origin = 0;
    int64_t lastVideoPts = 0;
    int64_t lastAudioPts = 0;
    int32_t mp3FrameLength = 1;
    int32_t mp3FrameDuration = 0;
    bool headerWritten = false;
    bool fileOutput = false;
};

}  // namespace ffmpeg_mux
