// FLVStreamWriter against libavformat's FLV muxer, in the same run on the
// same frames: a 640x360 H.264 + AAC stream made by ffmpeg, packed into FLV
// in memory by both, best of several rounds on one thread. Prints ns per
// frame of each side and the ratio (muxer / writer; above 1 the writer is
// faster).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "bench_util.h"
#include "flv/flvstream.h"

namespace {

struct Packet {
    int media;
    bool key;
    int64_t ms;
    std::vector<uint8_t> data;
};

std::vector<Packet> Demux(const std::string& path, AVCodecParameters* video, AVCodecParameters* audio) {
    std::vector<Packet> out;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(ctx, nullptr);
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        avcodec_parameters_copy(ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? video : audio,
                                ctx->streams[i]->codecpar);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        AVStream* st = ctx->streams[pkt->stream_index];
        Packet p;
        p.media = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : 1;
        p.key = pkt->flags & AV_PKT_FLAG_KEY;
        p.ms = av_rescale_q(pkt->pts, st->time_base, AVRational{1, 1000});
        p.data.assign(pkt->data, pkt->data + pkt->size);
        out.push_back(std::move(p));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return out;
}

int Discard(void* opaque, uint8_t*, int size) {
    *static_cast<size_t*>(opaque) += size_t(size);
    return size;
}

// libavformat's muxer writing into a memory sink.
double MuxerSeconds(const std::vector<Packet>& packets, const AVCodecParameters* video,
                    const AVCodecParameters* audio, size_t* bytes) {
    AVFormatContext* ctx = nullptr;
    avformat_alloc_output_context2(&ctx, nullptr, "flv", nullptr);
    AVStream* vs = avformat_new_stream(ctx, nullptr);
    avcodec_parameters_copy(vs->codecpar, video);
    vs->codecpar->codec_tag = 0;
    AVStream* as = avformat_new_stream(ctx, nullptr);
    avcodec_parameters_copy(as->codecpar, audio);
    as->codecpar->codec_tag = 0;
    std::vector<uint8_t> iobuf(65536);
    *bytes = 0;
    ctx->pb = avio_alloc_context(iobuf.data(), int(iobuf.size()), 1, bytes, nullptr, &Discard, nullptr);
    AVDictionary* opts = nullptr;
    if (avformat_write_header(ctx, &opts) < 0) {
        std::fprintf(stderr, "muxer refused the streams\n");
        std::exit(1);
    }
    AVPacket* pkt = av_packet_alloc();
    const auto t0 = bench::Clock::now();
    for (const Packet& p : packets) {
        av_new_packet(pkt, int(p.data.size()));
        std::copy(p.data.begin(), p.data.end(), pkt->data);
        pkt->stream_index = p.media;
        AVStream* st = ctx->streams[p.media];
        pkt->pts = pkt->dts = av_rescale_q(p.ms, AVRational{1, 1000}, st->time_base);
        if (p.key)
            pkt->flags |= AV_PKT_FLAG_KEY;
        av_write_frame(ctx, pkt);
        av_packet_unref(pkt);
    }
    av_write_trailer(ctx);
    const double s = bench::Seconds(t0, bench::Clock::now());
    av_packet_free(&pkt);
    avio_context_free(&ctx->pb);
    avformat_free_context(ctx);
    return s;
}

double WriterSeconds(const std::vector<Packet>& packets, size_t* bytes) {
    std::vector<uint8_t> buf(2097152);
    *bytes = 0;
    const auto t0 = bench::Clock::now();
    FLVStreamWriter w(VideoCodecH264, AudioCodecAAC, 44100, "");
    *bytes += size_t(w.open(true, true, buf.data(), int(buf.size())));
    for (const Packet& p : packets) {
        int n = p.media == 0 ? w.putFrame(VideoFrame{p.key ? 1 : 2, p.data.data(), int32_t(p.data.size()),
                                                     uint64_t(p.ms)},
                                          buf.data(), int(buf.size()))
                             : w.putFrame(AudioFrame{p.data.data(), int32_t(p.data.size()), uint64_t(p.ms), 1},
                                          buf.data(), int(buf.size()));
        *bytes += size_t(n);
    }
    return bench::Seconds(t0, bench::Clock::now());
}

}  // namespace

int main() {
    av_log_set_level(AV_LOG_FATAL);  // the muxer's notes on TS interleaving are not the subject here
    char dir[] = "/tmp/bench_flv.XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    const std::string ts = std::string(dir) + "/in.ts";
    int status = 0;
    bench::Shell("ffmpeg -y -hide_banner -loglevel error -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i "
                 "sine=frequency=440:sample_rate=44100 -t 20 -ac 2 -c:v libx264 -preset ultrafast -bf 0 -g 50 "
                 "-c:a aac -f mpegts " + ts + " 2>&1",
                 &status);
    if (status != 0)
        return 1;
    AVCodecParameters* video = avcodec_parameters_alloc();
    AVCodecParameters* audio = avcodec_parameters_alloc();
    const std::vector<Packet> packets = Demux(ts, video, audio);
    double writer = 1e9, muxer = 1e9;
    size_t writerBytes = 0, muxerBytes = 0;
    for (int round = 0; round < 7; ++round) {
        writer = std::min(writer, WriterSeconds(packets, &writerBytes));
        muxer = std::min(muxer, MuxerSeconds(packets, video, audio, &muxerBytes));
    }
    const double n = double(packets.size());
    std::printf("frames: %zu (H.264 640x360 + AAC), FLV bytes: writer %zu, libavformat %zu\n", packets.size(),
                writerBytes, muxerBytes);
    std::printf("FLVStreamWriter: %.0f ns/frame\n", writer / n * 1e9);
    std::printf("libavformat flv: %.0f ns/frame\n", muxer / n * 1e9);
    std::printf("ratio (libavformat / FLVStreamWriter): %.2f (goal >= 1)\n", muxer / writer);
    avcodec_parameters_free(&video);
    avcodec_parameters_free(&audio);
    bench::Shell(std::string("rm -rf ") + dir);
    return 0;
}
