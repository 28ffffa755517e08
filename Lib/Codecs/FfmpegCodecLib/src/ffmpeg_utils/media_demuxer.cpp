#include "mediacodec/codec_utils/media_demuxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <deque>
#include <vector>

#include <utils/frame_block.h>

#include "ffmpeg/ffmpeg_lib.h"
#include "ffmpeg_utils/annexb_writer.h"
#include "mediacodec/codec_utils/avpkt_source.h"

struct avpkt_source {
    AVFormatContext* format;
    int32_t videoIndex;
    int32_t audioIndex;
    AVBSFContext* filter;
};

namespace media_demuxer_detail {

int64_t ToMs(int64_t t, AVRational tb) {
    if (t == AV_NOPTS_VALUE)
        return INT64_MIN;
    if (tb.num == 1 && tb.den == 1000)
        return t;
    // A damaged file can carry a zero time base or a time far out of range;
    // converting such a value to an integer is undefined, so it reads as no time.
    const double ms = std::trunc(double(t) * ((double(tb.num) / double(tb.den)) * 1000.0));
    if (!std::isfinite(ms) || ms <= -9.2e18 || ms >= 9.2e18)
        return INT64_MIN;
    return static_cast<int64_t>(ms);
}

bool MakeFilter(avpkt_source* s, const AVStream* st, const char* name) {
    const AVBitStreamFilter* f = av_bsf_get_by_name(name);
    if (!f || av_bsf_alloc(f, &s->filter) < 0)
        return false;
    if (avcodec_parameters_copy(s->filter->par_in, st->codecpar) < 0)
        return false;
    s->filter->time_base_in = st->time_base;
    return av_bsf_init(s->filter) >= 0;
}

}  // namespace media_demuxer_detail

using namespace media_demuxer_detail;

namespace media_demuxer_detail {

// filter: H.264 and HEVC go through FFmpeg's mp4toannexb filters.
avpkt_source* OpenSource(const char* path, bool filter) {
    if (!path)
        return nullptr;
    auto* s = static_cast<avpkt_source*>(av_mallocz(sizeof(avpkt_source)));
    if (!s)
        return nullptr;
    s->videoIndex = -1;
    s->audioIndex = -1;
    // A media file is read from the local file system only, and only as a
    // media container: playlists and concatenation lists, which name further
    // files or URLs, are refused.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist",
                "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mpegts,mpeg,flv,avi,asf,h264,hevc,m4v,mjpeg,jpeg_pipe,image2,wav,mp3,aac,ogg",
                0);
    // A still picture is the named file only, never a numbered sequence.
    av_dict_set(&options, "pattern_type", "none", 0);
    const int opened = avformat_open_input(&s->format, path, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        av_free(s);
        return nullptr;
    }
    bool ok = avformat_find_stream_info(s->format, nullptr) >= 0;
    for (unsigned i = 0; ok && i < s->format->nb_streams; ++i) {
        const AVStream* st = s->format->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        s->videoIndex = static_cast<int32_t>(i);
        if (st->codecpar->codec_id == AV_CODEC_ID_H264) {
            if (filter) ok = MakeFilter(s, st, "h264_mp4toannexb");
            break;
        }
        if (st->codecpar->codec_id == AV_CODEC_ID_HEVC) {
            if (filter) ok = MakeFilter(s, st, "hevc_mp4toannexb");
            break;
        }
    }
    if (!ok || s->videoIndex < 0) {
        avpkt_source_delete(s);
        return nullptr;
    }
    for (unsigned i = 0; i < s->format->nb_streams; ++i)
        if (s->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            s->audioIndex = static_cast<int32_t>(i);
            break;
        }
    return s;
}

}  // namespace media_demuxer_detail

extern "C" {

avpkt_source* avpkt_source_new_from_file(const char* path) { return OpenSource(path, true); }

void avpkt_source_delete(avpkt_source* s) {
    if (!s)
        return;
    av_bsf_free(&s->filter);
    avformat_close_input(&s->format);
    av_free(s);
}

int avpkt_source_video_info(avpkt_source* s, avpkt_video_info* info) {
    if (!s || s->videoIndex < 0)
        return -1;
    if (info) {
        const AVCodecParameters* p = s->format->streams[s->videoIndex]->codecpar;
        info->codecId = p->codec_id;
        bool sized = p->width > 0 && p->height > 0;
        info->width = sized ? p->width : 0;
        info->height = sized ? p->height : 0;
    }
    return 0;
}

int avpkt_source_audio_info(avpkt_source* s, avpkt_audio_info* info) {
    if (!s || s->audioIndex < 0)
        return -1;
    if (info) {
        const AVCodecParameters* p = s->format->streams[s->audioIndex]->codecpar;
        info->codecId = p->codec_id;
        info->channels = p->ch_layout.nb_channels;
        info->sampleRate = p->sample_rate;
        info->sampleFormat = p->format;
    }
    return 0;
}

int avpkt_source_get(avpkt_source* s, AVPacket* pkt, int64_t* times) {
    int r = av_read_frame(s->format, pkt);
    if (r < 0)
        return r == AVERROR_EOF ? AVPKT_SOURCE_EOF : AVPKT_SOURCE_ERROR;
    int result;
    if (pkt->stream_index == s->videoIndex) {
        if (s->filter) {
            if (av_bsf_send_packet(s->filter, pkt) < 0 || av_bsf_receive_packet(s->filter, pkt) < 0) {
                av_packet_unref(pkt);
                return AVPKT_SOURCE_ERROR;
            }
        }
        result = AVPKT_SOURCE_VIDEO;
    } else if (pkt->stream_index == s->audioIndex) {
        result = AVPKT_SOURCE_AUDIO;
    } else {
        return AVPKT_SOURCE_OTHER;
    }
    if (times) {
        if (pkt->stream_index < 0 || unsigned(pkt->stream_index) >= s->format->nb_streams) {
            times[0] = times[1] = -1;
        } else {
            AVRational tb = s->format->streams[pkt->stream_index]->time_base;
            times[0] = ToMs(pkt->dts, tb);
            times[1] = ToMs(pkt->pts, tb);
        }
    }
    return result;
}

}  // extern "C"

namespace codec_utils {

namespace media_demuxer_detail {

// One packet waiting to be handed out: in its AVPacket, or written out as
// Annex B into a block of its own.
struct PackHolder {
    PacketSlice::MediaType type = PacketSlice::Video;
    PacketTime time{INT64_MIN, INT64_MIN};
    bool key = false;
    AVPacket* packet = av_packet_alloc();
    utils::FrameBlock block;
    const uint8_t* data = nullptr;
    int32_t size = 0;
    PackHolder() = default;
    ~PackHolder() { av_packet_free(&packet); }
    PackHolder(const PackHolder&) = delete;
    PackHolder& operator=(const PackHolder&) = delete;
    int64_t SortTime() const { return time.dts < 0 ? time.pts : time.dts; }
};

using HolderPtr = std::unique_ptr<PackHolder>;

}  // namespace media_demuxer_detail

using media_demuxer_detail::HolderPtr;
using media_demuxer_detail::PackHolder;

class MediaDemuxer::Private {
public:
    explicit Private(const std::string& p) : path(p) {}
    ~Private() {
        Close();
        av_packet_free(&scratch);
    }

    void Close() {
        Recycle(std::move(current));
        while (!videoQueue.empty()) {
            Recycle(std::move(videoQueue.front()));
            videoQueue.pop_front();
        }
        while (!audioQueue.empty()) {
            Recycle(std::move(audioQueue.front()));
            audioQueue.pop_front();
        }
        if (source) {
            avpkt_source_delete(source);
            source = nullptr;
        }
    }

    // A holder handed out or dropped goes back for the next packets.
    void Recycle(HolderPtr h) {
        if (!h) return;
        av_packet_unref(h->packet);
        h->block.reset();
        if (spare.size() < kSpare) spare.push_back(std::move(h));
    }

    HolderPtr TakeHolder() {
        if (spare.empty()) return std::make_unique<PackHolder>();
        HolderPtr h = std::move(spare.back());
        spare.pop_back();
        return h;
    }

    // 1 a packet was queued, 0 one of another stream was dropped, -1 end or error.
    int TryReadPack() {
        if (!scratch && !(scratch = av_packet_alloc()))
            return -1;
        int64_t times[2] = {INT64_MIN, INT64_MIN};
        const int r = avpkt_source_get(source, scratch, times);
        if (r != AVPKT_SOURCE_VIDEO && r != AVPKT_SOURCE_AUDIO) {
            av_packet_unref(scratch);
            return r == AVPKT_SOURCE_OTHER ? 0 : -1;
        }
        HolderPtr h = TakeHolder();
        if (!h->packet)
            return -1;
        h->type = r == AVPKT_SOURCE_VIDEO ? PacketSlice::Video : PacketSlice::Audio;
        h->time = PacketTime{times[0], times[1]};
        h->key = h->type == PacketSlice::Video && (scratch->flags & AV_PKT_FLAG_KEY);
        if (h->type == PacketSlice::Video && rewrite) {
            // Written out once, into the block that goes on with it.
            size_t size = 0;
            if (scratch->size <= 0 || !annexB.Measure(scratch->data, size_t(scratch->size), &size) ||
                size > size_t(INT32_MAX)) {
                av_packet_unref(scratch);
                Recycle(std::move(h));
                return -1;
            }
            boost::shared_ptr<unsigned char[]> block = blocks->Take(size);
            if (!block) {
                av_packet_unref(scratch);
                Recycle(std::move(h));
                return -1;
            }
            annexB.Write(scratch->data, size_t(scratch->size), block.get());
            av_packet_unref(scratch);
            h->data = block.get();
            h->size = int32_t(size);
            h->block = std::move(block);
        } else {
            av_packet_move_ref(h->packet, scratch);
            h->data = h->packet->data;
            h->size = h->packet->size > 0 ? h->packet->size : 0;
        }
        (h->type == PacketSlice::Video ? videoQueue : audioQueue).push_back(std::move(h));
        return 1;
    }
    bool FillDone() const {
        if (!videoQueue.empty() && (!hasAudio || !audioQueue.empty()))
            return true;
        return videoQueue.size() >= videoLimit || audioQueue.size() > 256;
    }

    void Fill() {
        int zeroReads = 0;
        while (!FillDone()) {
            int r = TryReadPack();
            if (r < 0)
                break;
            if (r == 0) {
                if (++zeroReads >= 1000)
                    break;
                continue;
            }
            zeroReads = 0;
        }
    }

    HolderPtr Select() {
        std::deque<HolderPtr>* from = nullptr;
        if (!videoQueue.empty() && audioQueue.empty())
            from = &videoQueue;
        else if (videoQueue.empty() && !audioQueue.empty())
            from = &audioQueue;
        else if (!videoQueue.empty())
            from = videoQueue.back()->SortTime() <= audioQueue.back()->SortTime() ? &videoQueue : &audioQueue;
        if (!from)
            return nullptr;
        HolderPtr h = std::move(from->front());
        from->pop_front();
        return h;
    }

    static constexpr size_t kSpare = 64;
    std::string path;
    avpkt_source* source = nullptr;
    HolderPtr current;
    std::deque<HolderPtr> videoQueue;
    std::deque<HolderPtr> audioQueue;
    std::vector<HolderPtr> spare;
    AVPacket* scratch = nullptr;
    bool hasAudio = false;
    size_t videoLimit = 32;
    // Length-prefixed H.264 and HEVC are rewritten here, not by FFmpeg's filter.
    bool rewrite = false;
    AnnexBWriter annexB;
    boost::shared_ptr<utils::FrameBlockPool> blocks = utils::FrameBlockPool::Create();
};

MediaDemuxer::MediaDemuxer(const std::string& path) : d(std::make_unique<Private>(path)) {}

MediaDemuxer::~MediaDemuxer() = default;

bool MediaDemuxer::Open() {
    d->Close();
    d->rewrite = false;
    d->source = ::media_demuxer_detail::OpenSource(d->path.c_str(), false);
    if (!d->source)
        return false;
    const AVCodecParameters* v = d->source->format->streams[d->source->videoIndex]->codecpar;
    const bool h26x = v->codec_id == AV_CODEC_ID_H264 || v->codec_id == AV_CODEC_ID_HEVC;
    if (h26x && v->extradata_size > 0 && v->extradata[0] == 1) {
        d->rewrite = d->annexB.Setup(v->codec_id == AV_CODEC_ID_HEVC, v->extradata, size_t(v->extradata_size));
        // A record this side cannot read: FFmpeg's filter, as before, or no file.
        if (!d->rewrite &&
            !::media_demuxer_detail::MakeFilter(d->source, d->source->format->streams[d->source->videoIndex],
                                              v->codec_id == AV_CODEC_ID_HEVC ? "hevc_mp4toannexb" : "h264_mp4toannexb")) {
            d->Close();
            return false;
        }
    }
    d->hasAudio = avpkt_source_audio_info(d->source, nullptr) == 0;
    d->videoLimit = d->hasAudio ? 32 : 1;
    return true;
}

void MediaDemuxer::Close() {
    d->Close();
}

std::optional<cc_stream::VideoParams> MediaDemuxer::GetVideoInfo() const {
    avpkt_video_info info{};
    if (!d->source || avpkt_source_video_info(d->source, &info) != 0)
        return std::nullopt;
    return cc_stream::VideoParams(GetVideoTypeFromFFmpegId(info.codecId), info.width, info.height);
}

std::optional<cc_stream::AudioParams> MediaDemuxer::GetAudioInfo() const {
    avpkt_audio_info info{};
    if (!d->source || avpkt_source_audio_info(d->source, &info) != 0)
        return std::nullopt;
    return cc_stream::AudioParams(GetAudioTypeFromFFmpegId(info.codecId), static_cast<uint32_t>(info.sampleRate),
                                  static_cast<uint32_t>(info.channels), GetSampleFormatId(info.sampleFormat));
}

std::optional<PacketSlice> MediaDemuxer::GetNextPacket() {
    if (!d->source)
        return std::nullopt;
    d->Recycle(std::move(d->current));
    d->Fill();
    d->current = d->Select();
    if (!d->current)
        return std::nullopt;
    const PackHolder& h = *d->current;
    PacketSlice slice;
    slice.type = h.type;
    slice.data = h.data;
    slice.size = h.size;
    slice.time = h.time;
    slice.key = h.key;
    slice.block = h.block;
    return slice;
}

}  // namespace codec_utils
