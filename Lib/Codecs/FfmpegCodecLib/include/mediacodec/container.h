// Abstract muxers and demuxers of the codec library, and the records and
// callbacks they exchange with their owners.
//
// Threading: one object is driven by one thread at a time. A memory demuxer
// runs a reader thread of its own and calls its callback there.
#pragma once

#include <cstdint>

#include <mediacodec/audio_codec.h>

struct DEMUXER_PACKET {
    uint8_t* data;       // owned by the demuxer, valid during the callback
    uint32_t size;
    int32_t streamIndex;
    int64_t pts;         // INT64_MIN: unknown
    int64_t dts;
    uint32_t key;        // 1 key frame
};

struct MUXER_PARAM {
    int32_t videoCodec;
    int32_t audioCodec;
    int32_t width;
    int32_t height;
    int32_t sampleRate;
    int32_t channels;
    int32_t audioBitRate;
    int32_t duration;  // s
};

class MediaCodecCallback {
public:
    virtual ~MediaCodecCallback() = default;
};

class CDemuxerFileCallback {
public:
    virtual ~CDemuxerFileCallback() = default;
    virtual void OnPacket(DEMUXER_PACKET* packet) = 0;
};

class CDemuxerMemCallback {
public:
    virtual ~CDemuxerMemCallback() = default;
    virtual void OnVideoStream(int streamIndex, int videoCodec) = 0;
    virtual void OnAudioStream(int streamIndex, int audioCodec, AUDIO_FORMAT* format) = 0;
    virtual void OnPacket(DEMUXER_PACKET* packet) = 0;
};

class CMuxerFileBase {
public:
    virtual ~CMuxerFileBase() = default;
    virtual void Delete() = 0;
    virtual bool WriteHeader() = 0;
    virtual bool WriteFrame(const uint8_t* data, int size, int key, int64_t time) = 0;
    virtual bool WriteSound(const uint8_t* data, int size, int64_t time) = 0;
    virtual bool WriteTrailer() = 0;
    // Bytes written so far, -1 when no file is open.
    virtual int GetFileSize() = 0;
};

class CMuxerMemBase {
public:
    virtual ~CMuxerMemBase() = default;
    virtual void Delete() = 0;
    virtual bool BeginWriteBuf() = 0;
    virtual int GetWriteBuf(uint8_t*& data) = 0;
    virtual void FreeWriteBuf(uint8_t* data) = 0;
    virtual bool WriteHeader() = 0;
    virtual bool WriteFrame(const uint8_t* data, int size, int key, int64_t time) = 0;
    virtual bool WriteSound(const uint8_t* data, int size, int64_t time) = 0;
    virtual bool WriteTrailer() = 0;
};

// Released by deleting it (no Delete operation).
class CDemuxerFileBase {
public:
    virtual ~CDemuxerFileBase() = default;
    virtual bool Open(const char* path, CDemuxerFileCallback* callback) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
    virtual bool ReadNextFrame() = 0;
    virtual int GetStreamCount() = 0;
    // 1 video, 2 audio, 0 other.
    virtual int GetStreamType(int streamIndex) = 0;
    virtual bool GetVideoStreamInfo(int streamIndex, int* videoCodec) = 0;
    virtual bool GetAudioStreamInfo(int streamIndex, int* audioCodec, AUDIO_FORMAT* format) = 0;
};

class CDemuxerMemBase {
public:
    virtual ~CDemuxerMemBase() = default;
    virtual bool Create(const char* inputFormatLongName, CDemuxerMemCallback* callback) = 0;
    virtual void Destroy() = 0;
    virtual void Delete() = 0;
    virtual bool WriteData(const uint8_t* data, uint32_t length) = 0;
};
