#include "ffmpeg/muxer_mem.h"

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

void CMuxerMem::DropOutput() {
    if (m_core.context && m_core.context->pb) {
        uint8_t* bytes = nullptr;
        avio_close_dyn_buf(m_core.context->pb, &bytes);
        av_free(bytes);
        m_core.context->pb = nullptr;
    }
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
    if (avio_open_dyn_buf(&m_core.context->pb) < 0) {
        m_core.context->pb = nullptr;
        MC_ERROR(orv_log_logger__ffmpeg, "CMuxerMem::BeginWriteBuf: failed!");
        return false;
    }
    m_core.context->pb->seekable = 0;
    return true;
}

int CMuxerMem::GetWriteBuf(uint8_t*& buffer) {
    buffer = nullptr;
    if (!m_core.context || !m_core.context->pb)
        return 0;
    uint8_t* bytes = nullptr;
    int count = avio_close_dyn_buf(m_core.context->pb, &bytes);
    m_core.context->pb = nullptr;
    if (count <= 0) {
        av_free(bytes);
        return 0;
    }
    buffer = bytes;
    return count;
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
    int64_t pts = m_core.NextPts(m_core.video, timeMs - m_core.origin, m_core.lastVideoPts);
    if (m_core.WritePacket(m_core.video, data, size, key != 0, pts) != 0) {
        MC_ERROR(orv_log_logger__ffmpeg, "CMuxerMem::WriteFrame: write_frame error: pts = "
                                             << pts << ", prevPts = " << m_core.lastVideoPts);
        return false;
    }
    m_core.lastVideoPts = pts;
    return true;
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
    for (int i = 0; i < frames; ++i) {
        int64_t relative = timeMs - m_core.origin + static_cast<int64_t>(i) * m_core.mp3FrameDuration;
        int64_t pts = m_core.NextPts(st, relative, m_core.lastAudioPts);
        if (m_core.WritePacket(st, data + static_cast<size_t>(i) * frameLength, frameLength, true, pts) != 0) {
            MC_ERROR(orv_log_logger__ffmpeg, "CMuxerMem::WriteSound: write_frame error: pts = "
                                                 << pts << ", prevPts = " << m_core.lastAudioPts);
            return false;
        }
        m_core.lastAudioPts = pts;
    }
    return true;
}
