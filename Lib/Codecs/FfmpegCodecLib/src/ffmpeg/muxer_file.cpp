#include "ffmpeg/muxer_file.h"

#include "ffmpeg/ffmpeg_lib.h"
#include "mc_log.h"

CMuxerFile::CMuxerFile() = default;

CMuxerFile::~CMuxerFile() = default;

bool CMuxerFile::Create(const char* fileName, const char* formatName, MUXER_PARAM* param) {
    if (!fileName || !formatName || !param) {
        MC_INFO(orv_log_logger__ffmpeg, "CMuxerFile::Create: wrong param!");
        return false;
    }
    m_fileName = fileName;
    if (!m_core.Create(formatName, *param, fileName, 0))
        return false;
    m_nFlushCounter = 0;
    return true;
}

void CMuxerFile::Destroy() {
    m_core.Free();
    m_nFlushCounter = 0;
}

void CMuxerFile::Delete() {
    MC_TRACE(orv_log_logger__ffmpeg, "CMuxerFile: Delete");
    m_core.Free();
    delete this;
}

bool CMuxerFile::WriteHeader() {
    m_core.firstFrame = 1;
    AVFormatContext* ctx = m_core.context;
    if (!ctx) {
        MC_WARN(orv_log_logger__ffmpeg, "CMuxerFile::WriteHeader: failed");
        return false;
    }
    if (m_core.headerWritten) {
        // A second header would write into a container already begun.
        MC_WARN(orv_log_logger__ffmpeg, "CMuxerFile::WriteHeader: header already written");
        return false;
    }
    if (!(ctx->oformat->flags & AVFMT_NOFILE) && !ctx->pb) {
        int err = avio_open(&ctx->pb, m_fileName.c_str(), AVIO_FLAG_WRITE);
        if (err < 0) {
            MC_ERROR(orv_log_logger__ffmpeg, "CMuxerFile::WriteHeader: open " << RedactUrlPasswords(m_fileName)
                                                                              << " failed. Error = " << err);
            return false;
        }
    }
    if (avformat_write_header(ctx, nullptr) < 0) {
        MC_WARN(orv_log_logger__ffmpeg, "CMuxerFile::WriteHeader: failed");
        return false;
    }
    m_core.headerWritten = true;
    return true;
}

bool CMuxerFile::WriteFrame(const uint8_t* data, int size, int key, int64_t timeMs) {
    m_core.StartTimeLine(timeMs);
    if (size < 1 || !data) {
        MC_WARN(orv_log_logger__ffmpeg, "CMuxerFile::WriteFrame: no buffer");
        return false;
    }
    if (!m_core.video)
        return false;
    if (!m_core.CanWrite()) {
        MC_WARN(orv_log_logger__ffmpeg, "CMuxerFile::WriteFrame: no header written or file closed");
        return false;
    }
    return m_core.WriteVideoFrame(data, size, key != 0, timeMs);
}

bool CMuxerFile::WriteSound(const uint8_t* data, int size, int64_t timeMs) {
    if (!m_core.audio) {
        MC_WARN(orv_log_logger__ffmpeg, "CMuxerFile::WriteSound: audio stream not added");
        return false;
    }
    m_core.StartTimeLine(timeMs);
    if (size < 1 || !data) {
        MC_WARN(orv_log_logger__ffmpeg, "CMuxerFile::WriteSound: no buffer");
        return false;
    }
    if (!m_core.CanWrite()) {
        MC_WARN(orv_log_logger__ffmpeg, "CMuxerFile::WriteSound: no header written or file closed");
        return false;
    }
    const bool mp3 = m_core.params.audioCodec == AV_CODEC_ID_MP3;
    AVStream* st = m_core.audio;
    int64_t relative = timeMs - m_core.origin;
    // MP3 chunks run on a continuous clock from the first chunk; other
    // codecs' chunks are one packet stamped with their own time.
    if (!mp3 || m_nAudioClock == 0)
        m_nAudioClock = relative;
    int frameLength = mp3 ? m_core.mp3FrameLength : size;
    int frames = size / frameLength;
    if (mp3 && frames > 0)
        m_nExtraByte = (size % 209 == 105) ? 1 : 0;
    int written = 0;
    for (int i = 0; written < size; ++i) {
        // Real MP3 frames are cut where their headers say; other bytes by
        // the computed length.
        int real = mp3 ? ffmpeg_mux::Mp3FrameLengthAt(data + written, size - written) : 0;
        int packetSize;
        if (real > 0)
            packetSize = real;
        else if (i < frames)
            packetSize = frameLength + (mp3 ? m_nExtraByte : 0);
        else
            break;
        if (written + packetSize > size)
            break;  // never past the end of the chunk
        int64_t pts = m_core.NextPts(st, m_nAudioClock, m_core.lastAudioPts);
        MC_DEBUG(orv_log_logger__ffmpeg, "CMuxerFile::WriteSound: Timebase: " << st->time_base.num << "/"
                                                                             << st->time_base.den << ", PTS " << pts
                                                                             << ", Size: " << packetSize);
        if (m_core.WritePacket(st, data + written, packetSize, true, pts) != 0) {
            MC_ERROR(orv_log_logger__ffmpeg, "CMuxerFile::WriteSound: write_frame error: pts = "
                                                 << pts << ", prevPts = " << m_core.lastAudioPts);
            return false;
        }
        written += packetSize;
        m_core.lastAudioPts = pts;
        if (mp3)
            m_nExtraByte = 1 - m_nExtraByte;
        m_nAudioClock += m_core.mp3FrameDuration;
    }
    MC_TRACE(orv_log_logger__ffmpeg, "CMuxerFile::WriteSound: Input size: " << size << ", Output size: " << written);
    if (written != size)
        MC_WARN(orv_log_logger__ffmpeg, "WARNING: Input/output size mismatch");
    return true;
}

bool CMuxerFile::WriteTrailer() {
    MC_TRACE(orv_log_logger__ffmpeg, "CMuxerFile: WriteTrailer");
    AVFormatContext* ctx = m_core.context;
    if (!m_core.CanWrite() || av_write_trailer(ctx) != 0) {
        MC_WARN(orv_log_logger__ffmpeg, "CMuxerFile::WriteTrailer: failed");
        return false;
    }
    if (!(ctx->oformat->flags & AVFMT_NOFILE))
        avio_closep(&ctx->pb);
    m_core.headerWritten = false;
    return true;
}

int CMuxerFile::GetFileSize() {
    if (!m_core.context || !m_core.context->pb)
        return -1;
    // Bytes handed to the output, including those still in its buffer.
    int64_t onDisk = avio_size(m_core.context->pb);
    int64_t written = avio_tell(m_core.context->pb);
    return static_cast<int>(written > onDisk ? written : onDisk);
}

void CMuxerFile::FlushFile() {
    if (++m_nFlushCounter < 26)
        return;
    m_nFlushCounter = 0;
    if (m_core.CanWrite())
        av_interleaved_write_frame(m_core.context, nullptr);
}
