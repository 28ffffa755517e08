// Reads a media file packet by packet on the caller's thread: H.264 comes
// out in Annex B form, every timestamp in milliseconds.
//
// Threading: everything, the callback included, runs on the caller's
// thread; one thread at a time per object.
#pragma once

#include <memory>
#include <string>

#include "ffmpeg/ffmpeg_lib.h"
#include "mediacodec/container.h"

class FfmepgFileDemuxer {
public:
    FfmepgFileDemuxer();
    ~FfmepgFileDemuxer();
    FfmepgFileDemuxer(const FfmepgFileDemuxer&) = delete;
    FfmepgFileDemuxer& operator=(const FfmepgFileDemuxer&) = delete;

    bool Open(const char* path);
    bool IsOpen() const;
    void Close();
    bool ReadNextFrame(FfmpegAvPacket* packet);
    int GetStreamCount();
    int GetStreamType(int stream);
    bool GetVideoStreamInfo(int stream, int* codecType);
    bool GetAudioStreamInfo(int stream, int* codecType, AUDIO_FORMAT* format);

    class Private;

private:
    std::unique_ptr<Private> d_;
};

class CDemuxerFile : public CDemuxerFileBase {
public:
    CDemuxerFile();
    ~CDemuxerFile() override;

    bool Open(const char* path, CDemuxerFileCallback* callback) override;
    bool IsOpen() const override;
    void Close() override;
    bool ReadNextFrame() override;
    int GetStreamCount() override;
    int GetStreamType(int stream) override;
    bool GetVideoStreamInfo(int stream, int* codecType) override;
    bool GetAudioStreamInfo(int stream, int* codecType, AUDIO_FORMAT* format) override;

private:
    struct Record {
        FfmepgFileDemuxer demuxer;
        FfmpegAvPacket packet;
        CDemuxerFileCallback* callback = nullptr;
    };
    std::unique_ptr<Record> r_;
};
