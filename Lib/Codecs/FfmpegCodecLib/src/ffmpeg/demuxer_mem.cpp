#include "ffmpeg/demuxer_mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mc_log.h"

SRSWBuffer::SRSWBuffer() : storage_(new uint8_t[kStorageSize]) {
    begin_ = storage_.get();
    end_ = begin_ + kStorageSize;
    read_ = begin_;
    write_ = begin_;
}

void SRSWBuffer::Close() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    closed_ = true;
    dataReady_.SetCondition();
    spaceReady_.SetCondition();
}

int SRSWBuffer::Read(uint8_t* dst, int size) {
    lock_.Lock();
    if (closed_) {
        lock_.Unlock();
        return -1;
    }
    if (size <= 0) {
        lock_.Unlock();
        return 0;
    }
    for (;;) {
        // Reset before looking, so a set between the look and the wait is kept.
        dataReady_.ResetCondition();
        if (write_ != read_)
            break;
        spaceReady_.SetCondition();
        lock_.Unlock();
        dataReady_.WaitCondition();
        lock_.Lock();
        if (closed_) {
            lock_.Unlock();
            return -1;
        }
    }
    spaceReady_.SetCondition();
    size_t k = std::min(static_cast<size_t>(size), static_cast<size_t>(write_ - read_));
    std::memcpy(dst, read_, k);
    read_ += k;
    lock_.Unlock();
    return static_cast<int>(k);
}

bool SRSWBuffer::Write(const uint8_t* data, uint32_t size) {
    while (size > 0) {
        lock_.Lock();
        if (closed_) {
            lock_.Unlock();
            return false;
        }
        for (;;) {
            spaceReady_.ResetCondition();
            if (write_ < end_) {
                dataReady_.SetCondition();
                break;
            }
            if (read_ == end_) {
                // Everything written was read: start again at the beginning.
                read_ = begin_;
                write_ = begin_;
                dataReady_.SetCondition();
                break;
            }
            dataReady_.SetCondition();
            lock_.Unlock();
            spaceReady_.WaitCondition();
            lock_.Lock();
            if (closed_) {
                lock_.Unlock();
                return false;
            }
        }
        size_t n = std::min(static_cast<size_t>(end_ - write_), static_cast<size_t>(size));
        std::memcpy(write_, data, n);
        write_ += n;
        // The reader may be waiting for exactly these bytes.
        dataReady_.SetCondition();
        lock_.Unlock();
        data += n;
        size -= static_cast<uint32_t>(n);
    }
    return true;
}

FfmpegDemuxer::~FfmpegDemuxer() {
    MC_TRACE(orv_log_logger__ffmpeg, "FfmpegDemuxer::~FfmpegDemuxer(): this=" << static_cast<const void*>(this));
    Destroy();
}

bool FfmpegDemuxer::Create(const char* formatName, int size) {
    Destroy();
    if (!formatName || size <= 0)
        return false;
    inputFormat_ = GetMainFfmpegCodecLib().FindInFormat(formatName);
    if (!inputFormat_) {
        MC_WARN(orv_log_logger__ffmpeg, "FfmpegDemuxer::Create: FindInFormat(" << formatName << ") FAILED!");
        return false;
    }
    ffmpegBuf_ = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(size)));
    if (!ffmpegBuf_) {
        inputFormat_ = nullptr;
        return false;
    }
    bufferSize = size;
    return true;
}

bool FfmpegDemuxer::Open(int (*read)(void*, uint8_t*, int), void* opaque) {
    Close();
    if (!inputFormat_ || !ffmpegBuf_)
        return false;
    formatContext_ = avformat_alloc_context();
    if (!formatContext_) {
        MC_ERROR(orv_log_logger__ffmpeg, "FfmpegDemuxer::Open: avformat_alloc_context() FAILED!");
        return false;
    }
    // The I/O context borrows the read buffer; FFmpeg may swap it for one
    // of its own, which is then freed with the context.
    ioContext_ = avio_alloc_context(ffmpegBuf_, bufferSize, 0, opaque, read, nullptr, nullptr);
    if (!ioContext_) {
        avformat_free_context(formatContext_);
        formatContext_ = nullptr;
        MC_ERROR(orv_log_logger__ffmpeg, "FfmpegDemuxer::Open: avio_alloc_context() FAILED!");
        return false;
    }
    ffmpegBuf_ = nullptr;
    formatContext_->flags |= AVFMT_FLAG_CUSTOM_IO;
    formatContext_->pb = ioContext_;
    if (avformat_open_input(&formatContext_, "", inputFormat_, nullptr) < 0) {
        // The context is freed by the failed open.
        formatContext_ = nullptr;
        MC_ERROR(orv_log_logger__ffmpeg, "FfmpegDemuxer::Open: avformat_open_input() FAILED!");
        return false;
    }
    isOpened_ = true;
    return true;
}

void FfmpegDemuxer::Close() {
    if (formatContext_)
        avformat_close_input(&formatContext_);
    isOpened_ = false;
    if (ioContext_) {
        av_freep(&ioContext_->buffer);
        avio_context_free(&ioContext_);
    }
}

void FfmpegDemuxer::Destroy() {
    Close();
    av_freep(&ffmpegBuf_);
    inputFormat_ = nullptr;
    bufferSize = -1;
}

bool FfmpegDemuxer::ReadNextFrame(FfmpegAvPacket* packet) {
    if (!isOpened_)
        return false;
    packet->Release();
    if (av_read_frame(formatContext_, packet->GetAvPacket()) < 0)
        return false;
    packet->SetValid(true);
    return true;
}

int FfmpegDemuxer::GetStreamCount() {
    return isOpened_ ? static_cast<int>(formatContext_->nb_streams) : 0;
}

int FfmpegDemuxer::GetStreamType(int stream) {
    return GetStreamTypeOf(isOpened_ ? formatContext_ : nullptr, stream);
}

bool FfmpegDemuxer::GetVideoStreamInfo(int stream, int* codecType) {
    return GetVideoStreamInfoOf(isOpened_ ? formatContext_ : nullptr, stream, codecType);
}

bool FfmpegDemuxer::GetAudioStreamInfo(int stream, int* codecType, AUDIO_FORMAT* format) {
    // A stream that names no sample format is taken as 16-bit.
    return GetAudioStreamInfoOf(isOpened_ ? formatContext_ : nullptr, stream, codecType, format, SAMPLE_FMT_S16);
}

int DemuxerThreadProc::ReadFrameData(void* buffer, uint8_t* dst, int size) {
    int n = static_cast<SRSWBuffer*>(buffer)->Read(dst, size);
    // FFmpeg reads -1 as an I/O error; a closed buffer is the end of the input.
    return n < 0 ? AVERROR_EOF : n;
}

uint32_t DemuxerThreadProc::ThreadProc(void* arg) {
    auto* record = static_cast<DemuxerThreadProc*>(arg);
    SRSWBuffer::CloseHelper closer(record->buffer);
    FfmpegDemuxer demuxer;
    if (!demuxer.Create(record->formatName.c_str(), static_cast<int>(record->buffer->StorageSize()))) {
        MC_ERROR(orv_log_logger__ffmpeg, "DemuxerThreadProc: FAILED to create ffmpeg demuxer!");
        return 0;
    }
    if (!demuxer.Open(ReadFrameData, record->buffer)) {
        MC_ERROR(orv_log_logger__ffmpeg, "DemuxerThreadProc: FAILED to open demuxer stream!");
        return 0;
    }
    int count = demuxer.GetStreamCount();
    if (count == 0) {
        MC_WARN(orv_log_logger__ffmpeg, "DemuxerThreadProc: empty container!");
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        int type = demuxer.GetStreamType(i);
        if (type == 1) {
            int codec = -1;
            demuxer.GetVideoStreamInfo(i, &codec);
            if (record->callback)
                record->callback->OnVideoStream(i, codec);
        } else if (type == 2) {
            AUDIO_FORMAT format{};
            int codec = -1;
            demuxer.GetAudioStreamInfo(i, &codec, &format);
            if (record->callback)
                record->callback->OnAudioStream(i, codec, &format);
        }
    }
    for (;;) {
        FfmpegAvPacket packet;
        if (!demuxer.ReadNextFrame(&packet)) {
            MC_ERROR(orv_log_logger__ffmpeg, "DemuxerThreadProc: FAILED to read next frame!");
            break;
        }
        DEMUXER_PACKET out{};
        packet.GetDemuxerPacket(&out);
        if (record->callback)
            record->callback->OnPacket(&out);
    }
    return 0;
}

CDemuxerMem::CDemuxerMem() : reader_(new Reader) {}

CDemuxerMem::~CDemuxerMem() {
    CDemuxerMem::Destroy();
}

bool CDemuxerMem::Create(const char* formatName, CDemuxerMemCallback* callback) {
    Destroy();
    auto buffer = std::make_shared<SRSWBuffer>();
    auto record = std::make_shared<DemuxerThreadProc>();
    record->formatName = formatName ? formatName : "";
    record->buffer = buffer.get();
    record->callback = callback;
    {
        utils::LockGuard<utils::ThreadMutex> lock(pointerLock_);
        reader_->buffer = buffer;
        reader_->record = record;
    }
    if (!reader_->thread.CreateThread(&DemuxerThreadProc::ThreadProc, record.get())) {
        MC_ERROR(orv_log_logger__ffmpeg, "CDemuxerMem::Create(): FAILED to create decoder thread!");
        buffer->Close();
        return false;
    }
    return true;
}

void CDemuxerMem::Destroy() {
    std::shared_ptr<SRSWBuffer> buffer;
    {
        utils::LockGuard<utils::ThreadMutex> lock(pointerLock_);
        buffer = reader_->buffer;
    }
    if (buffer)
        buffer->Close();
    reader_->thread.WaitThread();
    utils::LockGuard<utils::ThreadMutex> lock(pointerLock_);
    reader_->buffer.reset();
    reader_->record.reset();
}

void CDemuxerMem::Delete() {
    Destroy();
    delete this;
}

bool CDemuxerMem::WriteData(const uint8_t* data, uint32_t size) {
    std::shared_ptr<SRSWBuffer> buffer;
    {
        utils::LockGuard<utils::ThreadMutex> lock(pointerLock_);
        buffer = reader_->buffer;
    }
    if (!buffer)
        return false;
    if (size == 0)
        return true;
    if (!data)
        return false;
    return buffer->Write(data, size);
}

extern "C" int ReadDataProc(void* path, uint8_t* dst, int size) {
    if (!path || !dst || size < 0)
        return -1;
    FILE* f = std::fopen(static_cast<const char*>(path), "rb");
    if (!f)
        return -1;
    size_t n = std::fread(dst, 1, static_cast<size_t>(size), f);
    std::fclose(f);
    return static_cast<int>(n);
}
