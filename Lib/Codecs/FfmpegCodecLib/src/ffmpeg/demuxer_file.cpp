#include "ffmpeg/demuxer_file.h"

extern "C" {
#include <libavcodec/bsf.h>
}

#include <cmath>

#include "mc_log.h"

namespace demuxer_file_detail {

// Milliseconds from the stream's time base; unset, or out of range, stays unset.
int64_t ToMilliseconds(int64_t value, AVRational tb) {
    if (value == AV_NOPTS_VALUE)
        return AV_NOPTS_VALUE;
    if (tb.num == 1 && tb.den == 1000)
        return value;
    if (tb.den == 0)
        return AV_NOPTS_VALUE;
    double ms = (double(tb.num) / double(tb.den)) * (double(value) * 1000.0);
    if (!(ms > -9.2e18 && ms < 9.2e18))
        return AV_NOPTS_VALUE;
    return static_cast<int64_t>(std::trunc(ms));
}

}  // namespace demuxer_file_detail

using namespace demuxer_file_detail;

class FfmepgFileDemuxer::Private {
public:
    ~Private() { Close(); }

    bool Open(const std::string& path);
    void Close();
    bool ReadNextFrame(FfmpegAvPacket* packet);

    std::string path_;
    AVFormatContext* formatContext_ = nullptr;
    AVBSFContext* filter_ = nullptr;
    int32_t filteredStream_ = -1;
};

bool FfmepgFileDemuxer::Private::Open(const std::string& path) {
    Close();
    path_ = path;
    if (avformat_open_input(&formatContext_, path_.c_str(), nullptr, nullptr) < 0) {
        formatContext_ = nullptr;
        MC_WARN(orv_log_logger__ffmpeg, "FfmepgFileDemuxer avformat_open_input error");
        return false;
    }
    if (avformat_find_stream_info(formatContext_, nullptr) < 0) {
        avformat_close_input(&formatContext_);
        MC_WARN(orv_log_logger__ffmpeg, "FfmepgFileDemuxer avformat_find_stream_info error");
        return false;
    }
    for (unsigned i = 0; i < formatContext_->nb_streams; ++i) {
        const AVStream* st = formatContext_->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || st->codecpar->codec_id != AV_CODEC_ID_H264)
            continue;
        MC_TRACE(orv_log_logger__ffmpeg, "FfmepgFileDemuxer cretate filter");
        const AVBitStreamFilter* f = av_bsf_get_by_name("h264_mp4toannexb");
        bool ok = f && av_bsf_alloc(f, &filter_) >= 0 &&
                  avcodec_parameters_copy(filter_->par_in, st->codecpar) >= 0;
        if (ok) {
            filter_->time_base_in = st->time_base;
            ok = av_bsf_init(filter_) >= 0;
        }
        if (!ok) {
            filteredStream_ = -1;
            av_bsf_free(&filter_);
            avformat_close_input(&formatContext_);
            MC_WARN(orv_log_logger__ffmpeg, "FfmepgFileDemuxer cretate filter error");
            return false;
        }
        filteredStream_ = static_cast<int32_t>(i);
        break;
    }
    return true;
}

void FfmepgFileDemuxer::Private::Close() {
    filteredStream_ = -1;
    av_bsf_free(&filter_);
    avformat_close_input(&formatContext_);
}

bool FfmepgFileDemuxer::Private::ReadNextFrame(FfmpegAvPacket* packet) {
    if (!formatContext_)
        return false;
    for (;;) {
        packet->Release();
        AVPacket* pkt = packet->GetAvPacket();
        if (av_read_frame(formatContext_, pkt) < 0)
            return false;
        packet->SetValid(true);
        if (pkt->stream_index != filteredStream_ || !filter_)
            break;
        int err = av_bsf_send_packet(filter_, pkt);
        if (err >= 0) {
            err = av_bsf_receive_packet(filter_, pkt);
            if (err == AVERROR(EAGAIN))
                continue;  // the filter wants more input before it gives out a packet
        }
        if (err < 0) {
            MC_WARN(orv_log_logger__ffmpeg, "FfmepgFileDemuxer filter filter error");
            return false;
        }
        break;
    }
    AVPacket* pkt = packet->GetAvPacket();
    if (pkt->stream_index < 0 || static_cast<unsigned>(pkt->stream_index) >= formatContext_->nb_streams)
        return true;
    AVRational tb = formatContext_->streams[pkt->stream_index]->time_base;
    pkt->dts = ToMilliseconds(pkt->dts, tb);
    pkt->pts = ToMilliseconds(pkt->pts, tb);
    return true;
}

FfmepgFileDemuxer::FfmepgFileDemuxer() : d_(new Private) {}

FfmepgFileDemuxer::~FfmepgFileDemuxer() = default;

bool FfmepgFileDemuxer::Open(const char* path) {
    if (!path) {
        MC_WARN(orv_log_logger__ffmpeg, "FfmepgFileDemuxer avformat_open_input error");
        return false;
    }
    return d_->Open(std::string(path));
}

bool FfmepgFileDemuxer::IsOpen() const {
    return d_->formatContext_ != nullptr;
}

void FfmepgFileDemuxer::Close() {
    d_->Close();
}

bool FfmepgFileDemuxer::ReadNextFrame(FfmpegAvPacket* packet) {
    return d_->ReadNextFrame(packet);
}

int FfmepgFileDemuxer::GetStreamCount() {
    return d_->formatContext_ ? static_cast<int>(d_->formatContext_->nb_streams) : 0;
}

int FfmepgFileDemuxer::GetStreamType(int stream) {
    return GetStreamTypeOf(d_->formatContext_, stream);
}

bool FfmepgFileDemuxer::GetVideoStreamInfo(int stream, int* codecType) {
    return GetVideoStreamInfoOf(d_->formatContext_, stream, codecType);
}

bool FfmepgFileDemuxer::GetAudioStreamInfo(int stream, int* codecType, AUDIO_FORMAT* format) {
    return GetAudioStreamInfoOf(d_->formatContext_, stream, codecType, format, 0);
}

CDemuxerFile::CDemuxerFile() : r_(new Record) {}

CDemuxerFile::~CDemuxerFile() {
    r_->packet.Release();
}

bool CDemuxerFile::Open(const char* path, CDemuxerFileCallback* callback) {
    r_->callback = callback;
    r_->packet.Release();
    return r_->demuxer.Open(path);
}

bool CDemuxerFile::IsOpen() const {
    return r_->demuxer.IsOpen();
}

void CDemuxerFile::Close() {
    r_->demuxer.Close();
    r_->packet.Release();
}

bool CDemuxerFile::ReadNextFrame() {
    if (!r_->demuxer.ReadNextFrame(&r_->packet))
        return false;
    if (r_->callback) {
        DEMUXER_PACKET packet{};
        r_->packet.GetDemuxerPacket(&packet);
        r_->callback->OnPacket(&packet);
    }
    return true;
}

int CDemuxerFile::GetStreamCount() {
    return r_->demuxer.GetStreamCount();
}

int CDemuxerFile::GetStreamType(int stream) {
    return r_->demuxer.GetStreamType(stream);
}

bool CDemuxerFile::GetVideoStreamInfo(int stream, int* codecType) {
    return r_->demuxer.GetVideoStreamInfo(stream, codecType);
}

bool CDemuxerFile::GetAudioStreamInfo(int stream, int* codecType, AUDIO_FORMAT* format) {
    return r_->demuxer.GetAudioStreamInfo(stream, codecType, format);
}
