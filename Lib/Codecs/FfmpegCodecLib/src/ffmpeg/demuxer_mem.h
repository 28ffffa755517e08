// Demultiplexes a container fed as bytes in memory: a producer pushes bytes
// with WriteData, a reader thread of the object runs FFmpeg's demuxer over
// them and reports streams and packets to the callback.
//
// Threading: one producer thread calls WriteData (it blocks while the buffer
// is full); the callback runs on the reader thread, outside any lock, and
// must not call Destroy or Delete of the same object. Create, Destroy and
// Delete come from the owner, never concurrently; Destroy returns once the
// reader thread has ended and wakes a producer waiting for space.
#pragma once

#include <memory>
#include <string>

#include <utils/legacy/thread.h>
#include <utils/mutex.h>

#include "ffmpeg/ffmpeg_lib.h"
#include "mediacodec/container.h"

// One producer, one reader; the storage is used linearly, not as a ring.
class SRSWBuffer {
public:
    static constexpr size_t kStorageSize = 524288;

    SRSWBuffer();
    SRSWBuffer(const SRSWBuffer&) = delete;
    SRSWBuffer& operator=(const SRSWBuffer&) = delete;

    // Both sides wake; reads fail and writes return false from now on.
    void Close();
    // Reader side: bytes copied, 0 for size 0, -1 once closed.
    int Read(uint8_t* dst, int size);
    // Writer side: false once closed (also while waiting for space).
    bool Write(const uint8_t* data, uint32_t size);
    size_t StorageSize() const { return static_cast<size_t>(end_ - begin_); }

    class CloseHelper {
    public:
        explicit CloseHelper(SRSWBuffer* buffer) : buffer_(buffer) {}
        ~CloseHelper() { buffer_->Close(); }

    private:
        SRSWBuffer* buffer_;
    };

private:
    utils::ThreadMutex lock_;
    CConditionWait dataReady_;
    CConditionWait spaceReady_;
    std::unique_ptr<uint8_t[]> storage_;
    uint8_t* begin_;
    uint8_t* end_;
    uint8_t* read_;
    uint8_t* write_;
    bool closed_ = false;
};

// FFmpeg input of a forced format over a caller-supplied read callback.
class FfmpegDemuxer {
public:
    FfmpegDemuxer() = default;
    ~FfmpegDemuxer();
    FfmpegDemuxer(const FfmpegDemuxer&) = delete;
    FfmpegDemuxer& operator=(const FfmpegDemuxer&) = delete;

    bool Create(const char* formatName, int bufferSize);
    bool Open(int (*read)(void* opaque, uint8_t* buf, int size), void* opaque);
    bool ReadNextFrame(FfmpegAvPacket* packet);
    int GetStreamCount();
    int GetStreamType(int stream);
    bool GetVideoStreamInfo(int stream, int* codecType);
    bool GetAudioStreamInfo(int stream, int* codecType, AUDIO_FORMAT* format);
    void Close();
    void Destroy();

private:
    const AVInputFormat* inputFormat_ = nullptr;
    AVIOContext* ioContext_ = nullptr;
    AVFormatContext* formatContext_ = nullptr;
    uint8_t* ffmpegBuf_ = nullptr;
    int32_t bufferSize = -1;
    bool isOpened_ = false;
};

struct DemuxerThreadProc {
    std::string formatName;
    SRSWBuffer* buffer;
    CDemuxerMemCallback* callback;

    static uint32_t ThreadProc(void* record);
    static int ReadFrameData(void* buffer, uint8_t* dst, int size);
};

class CDemuxerMem : public CDemuxerMemBase {
public:
    CDemuxerMem();
    ~CDemuxerMem() override;

    bool Create(const char* formatName, CDemuxerMemCallback* callback) override;
    void Destroy() override;
    void Delete() override;
    bool WriteData(const uint8_t* data, uint32_t size) override;

private:
    struct Reader {
        CThread thread;
        std::shared_ptr<SRSWBuffer> buffer;
        std::shared_ptr<DemuxerThreadProc> record;
    };
    std::unique_ptr<Reader> reader_;
    // Guards the buffer pointer against a WriteData that copies it while
    // Destroy drops it.
    utils::ThreadMutex pointerLock_;
};

// Read callback over a file: every call reads from the start of the file.
extern "C" int ReadDataProc(void* path, uint8_t* dst, int size);
