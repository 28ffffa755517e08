#include "flv_test_util.h"

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
}

namespace flvtest {

const std::string& WorkDir() {
    static kvtest::TempDir dir;
    return dir.path();
}

int RunTool(const std::vector<std::string>& argv, std::string* output) { return kvtest::Run(argv, output); }

std::string Make(const std::string& name, const std::vector<std::string>& args) {
    static std::mutex m;
    static std::map<std::string, bool> made;
    std::lock_guard<std::mutex> l(m);
    std::string path = WorkDir() + "/" + name;
    if (made[name])
        return path;
    std::vector<std::string> argv = {"-y", "-hide_banner", "-loglevel", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    const bool ok = kvtest::RunFfmpegCached(argv, path, &out);
    EXPECT_TRUE(ok) << "ffmpeg failed for " << name << ": " << out;
    made[name] = ok;
    return path;
}

Bytes MakeBytes(const std::string& name, const std::vector<std::string>& args) { return ReadAll(Make(name, args)); }

std::pair<unsigned, unsigned> ProbeSize(const std::string& path) {
    std::string out;
    int rc = kvtest::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                          "-of", "csv=p=0", path},
                         &out);
    EXPECT_EQ(rc, 0) << out;
    unsigned w = 0, h = 0;
    if (sscanf(out.c_str(), "%u,%u", &w, &h) != 2)
        ADD_FAILURE() << "ffprobe said: " << out;
    return {w, h};
}

Bytes ReadAll(const std::string& path) {
    std::string s = kvtest::ReadFile(path);
    return Bytes(s.begin(), s.end());
}

void WriteAll(const std::string& path, const Bytes& data) {
    kvtest::WriteFile(path, std::string(data.begin(), data.end()));
}

std::vector<Bytes> SplitAnnexB(const Bytes& d) {
    std::vector<Bytes> units;
    size_t i = 0, n = d.size();
    auto startCode = [&](size_t p) { return p + 3 <= n && d[p] == 0 && d[p + 1] == 0 && d[p + 2] == 1; };
    while (i < n && !startCode(i))
        ++i;
    while (i < n) {
        i += 3;
        size_t end = i;
        while (end < n && !startCode(end))
            ++end;
        size_t stop = end;
        while (stop > i && end < n && d[stop - 1] == 0)
            --stop;
        units.emplace_back(d.begin() + long(i), d.begin() + long(stop));
        i = end;
    }
    return units;
}

Bytes JoinAnnexB(const std::vector<Bytes>& units) {
    Bytes out;
    for (const Bytes& u : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

std::vector<FlvTag> ParseFlv(const Bytes& f, size_t* headerSize) {
    std::vector<FlvTag> tags;
    if (f.size() < 13 || f[0] != 'F' || f[1] != 'L' || f[2] != 'V') {
        ADD_FAILURE() << "not an FLV file";
        return tags;
    }
    size_t pos = (size_t(f[5]) << 24 | size_t(f[6]) << 16 | size_t(f[7]) << 8 | f[8]) + 4;
    if (headerSize)
        *headerSize = pos;
    while (pos + 11 <= f.size()) {
        FlvTag t;
        t.type = f[pos];
        uint32_t size = uint32_t(f[pos + 1]) << 16 | uint32_t(f[pos + 2]) << 8 | f[pos + 3];
        t.time = uint32_t(f[pos + 4]) << 16 | uint32_t(f[pos + 5]) << 8 | f[pos + 6] | uint32_t(f[pos + 7]) << 24;
        if (pos + 11 + size + 4 > f.size()) {
            ADD_FAILURE() << "tag at " << pos << " runs past the end";
            break;
        }
        t.body.assign(f.begin() + long(pos + 11), f.begin() + long(pos + 11 + size));
        size_t p = pos + 11 + size;
        uint32_t prev = uint32_t(f[p]) << 24 | uint32_t(f[p + 1]) << 16 | uint32_t(f[p + 2]) << 8 | f[p + 3];
        EXPECT_EQ(prev, size + 11) << "PreviousTagSize of the tag at " << pos;
        tags.push_back(std::move(t));
        pos = p + 4;
    }
    EXPECT_EQ(pos, f.size()) << "trailing bytes";
    return tags;
}

std::vector<Packet> Demux(const std::string& path) {
    std::vector<Packet> out;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return out;
    }
    avformat_find_stream_info(ctx, nullptr);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        AVStream* st = ctx->streams[pkt->stream_index];
        int media = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 0
                    : st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? 1
                                                                     : -1;
        if (media >= 0) {
            Packet p;
            p.media = media;
            p.key = pkt->flags & AV_PKT_FLAG_KEY;
            p.ptsMs = av_rescale_q(pkt->pts, st->time_base, AVRational{1, 1000});
            p.dtsMs = pkt->dts == AV_NOPTS_VALUE ? p.ptsMs : av_rescale_q(pkt->dts, st->time_base, AVRational{1, 1000});
            p.data.assign(pkt->data, pkt->data + pkt->size);
            out.push_back(std::move(p));
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return out;
}

double MetaNumber(const Bytes& file, const std::string& name) {
    Bytes key = {uint8_t(name.size() >> 8), uint8_t(name.size() & 0xFF)};
    key.insert(key.end(), name.begin(), name.end());
    key.push_back(0);  // a number
    for (const FlvTag& t : ParseFlv(file)) {
        if (t.type != 18) continue;
        auto at = std::search(t.body.begin(), t.body.end(), key.begin(), key.end());
        if (at == t.body.end() || size_t(t.body.end() - at) < key.size() + 8) continue;
        uint64_t bits = 0;
        for (size_t i = 0; i < 8; ++i) bits = bits << 8 | *(at + ptrdiff_t(key.size() + i));
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace flvtest
