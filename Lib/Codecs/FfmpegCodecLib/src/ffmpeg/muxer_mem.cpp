#include "ffmpeg/muxer_mem.h"

#include <cstring>

#include "ffmpeg/ffmpeg_lib.h"
#include "mc_log.h"

CMuxerMem::~CMuxerMem() = default;

bool CMuxerMem::Create(const char* formatName, MUXER_PARAM* param) {
    if (!formatName || !param) {
        MC_INFO(orv_log_logger__ffmpeg, "CMuxerMem::Create: wrong param!");
        return false;
    }
    return m_core.Create(formatName, *param, nullptr, 1048576);
}

namespace muxer_mem_detail {

constexpr int kIoBufferSize = 32768;

int WriteOutput(void* opaque, uint8_t* data, int size) {
    auto* out = static_cast<CMuxerMem::Output*>(opaque);
    if (size <= 0)
        return 0;
    size_t end = out->pos + static_cast<size_t>(size);
    if (end > out->bytes.size())
        out->bytes.resize(end);
    std::memcpy(out->bytes.data() + out->pos, data, static_cast<size_t>(size));
    out->pos = end;
    return size;
}

int64_t SeekOutput(void* opaque, int64_t offset, int whence) {
    auto* out = static_cast<CMuxerMem::Output*>(opaque);
    int64_t base;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return static_cast<int64_t>(out->bytes.size());
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(out->pos); break;
    case SEEK_END: base = static_cast<int64_t>(out->bytes.size()); break;
    default: return AVERROR(EINVAL);
    }
    int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(out->bytes.size()))
        return AVERROR(EINVAL);
    out->pos = static_cast<size_t>(target);
    return target;
}

}  // namespace muxer_mem_detail

void CMuxerMem::DropOutput() {
    if (m_core.context && m_core.context->pb) {
        av_freep(&m_core.context->pb->buffer);
        avio_context_free(&m_core.context->pb);
    }
    m_output.reset();
}

void CMuxerMem::Destroy() {
    DropOutput();
    m_core.Free();
}

void CMuxerMem::Delete() {
    MC_TRACE(orv_log_logger__ffmpeg, "CMuxerMem: Delete");
    Destroy();
    delete this;
}

bool CMuxerMem::BeginWriteBuf() {
    if (!m_core.context) {
        MC_ERROR(orv_log_logger__ffmpeg, "CMuxerMem::BeginWriteBuf: failed!");
        return false;
    }
    DropOutput();
    m_output.reset(new Output);
    auto* buffer = static_cast<uint8_t*>(av_malloc(muxer_mem_detail::kIoBufferSize));
    AVIOContext* pb = buffer ? avio_alloc_context(buffer, muxer_mem_detail::kIoBufferSize, 1, m_output.get(), nullptr,
                                                  muxer_mem_detail::WriteOutput, muxer_mem_detail::SeekOutput)
                             : nullptr;
    if (!pb) {
        av_free(buffer);
        m_output.reset();
        MC_ERROR(orv_log_logger__ffmpeg, "CMuxerMem::BeginWriteBuf: failed!");
        return false;
    }
    pb->seekable = 0;
    m_core.context->pb = pb;
    return true;
}

int CMuxerMem::GetWriteBuf(uint8_t*& buffer) {
    buffer = nullptr;
    if (!m_core.context || !m_core.context->pb || !m_output)
        return 0;
    avio_flush(m_core.context->pb);
    size_t count = m_output->bytes.size();
    uint8_t* bytes = nullptr;
    if (count > 0 && count <= static_cast<size_t>(INT32_MAX)) {
        bytes = static_cast<uint8_t*>(av_malloc(count));
        if (bytes)
            std::memcpy(bytes, m_output->bytes.data(), count);
    }
    DropOutput();
    if (!bytes)
        return 0;
    buffer = bytes;
    return static_cast<int>(count);
}

void CMuxerMem::FreeWriteBuf(uint8_t* buffer) {
    av_free(buffer);
}

bool CMuxerMem::WriteHeader() {
    m_core.firstFrame = 1;
    AVFormatContext* ctx = m_core.context;
    if (!ctx || !ctx->pb)
        return false;
    if (m_core.headerWritten) {
        MC_ERROR(orv_log_logger__ffmpeg, "CMuxerMem::WriteHeader: header already written");
        return false;
    }
    av_dump_format(ctx, m_core.video ? m_core.video->index : 0, "", 1);
    if (avformat_write_header(ctx, nullptr) < 0) {
        MC_ERROR(orv_log_logger__ffmpeg, "CMuxerMem::WriteHeader: failed");
        return false;
    }
    m_core.headerWritten = true;
    return true;
}

bool CMuxerMem::WriteTrailer() {
    if (!m_core.CanWrite())
        return false;
    if (av_write_trailer(m_core.context) != 0) {
        MC_ERROR(orv_log_logger__ffmpeg, "CMuxerMem::WriteTrailer: failed");
        return false;
    }
    m_core.headerWritten = false;
    return true;
}

bool CMuxerMem::WriteFrame(const uint8_t* data, int size, int key, int64_t timeMs) {
    m_core.StartTimeLine(timeMs);
    if (size < 1 || !data) {
        MC_ERROR(orv_log_logger__ffmpeg, "CMuxerMem::WriteFrame: no buffer");
        return false;
    }
    if (!m_core.video || !m_core.CanWrite())
        return false;
    return m_core.WriteVideoFrame(data, size, key != 0, timeMs);
}

bool CMuxerMem::WriteSound(const uint8_t* data, int size, int64_t timeMs) {
    if (!m_core.audio) {
        MC_ERROR(orv_log_logger__ffmpeg, "CMuxerMem::WriteSound: audio stream not added");
        return false;
    }
    m_core.StartTimeLine(timeMs);
    if (size < 1 || !data) {
        MC_ERROR(orv_log_logger__ffmpeg, "CMuxerMem::WriteSound: no buffer");
        return false;
    }
    if (!m_core.CanWrite())
        return false;
    const bool mp3 = m_core.params.audioCodec == AV_CODEC_ID_MP3;
    int frameLength = mp3 ? m_core.mp3FrameLength : size;
    int frames = size / frameLength;
    AVStream* st = m_core.audio;
    int written = 0;
    for (int i = 0; written < size; ++i) {
        // Real MP3 frames are cut where their headers say; other bytes by
        // the computed length.
        int real = mp3 ? ffmpeg_mux::Mp3FrameLengthAt(data + written, size - written) : 0;
        int packetSize = real > 0 ? real : frameLength;
        if ((real <= 0 && i >= frames) || written + packetSize > size)
            break;
        int64_t relative = timeMs - m_core.origin + static_cast<int64_t>(i) * m_core.mp3FrameDuration;
        int64_t pts = m_core.NextPts(st, relative, m_core.lastAudioPts);
        if (m_core.WritePacket(st, data + written, packetSize, true, pts) != 0) {
            MC_ERROR(orv_log_logger__ffmpeg, "CMuxerMem::WriteSound: write_frame error: pts = "
                                                 << pts << ", prevPts = " << m_core.lastAudioPts);
            return false;
        }
        m_core.lastAudioPts = pts;
        written += packetSize;
    }
    return true;
}
