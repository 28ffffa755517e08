// The RTP reader held, picture by picture, to two depayloaders it did not
// write: GStreamer's rtph264depay/rtph265depay (gst_depay.py) and
// libavformat's RTP demuxer (over an SDP), given a trace's packets in
// sequence order. A trace goes to the library from a camera of our own over
// TCP or UDP, its packets cut and paused by a seeded schedule. Every
// picture handed on must hold the NAL units a reference gives for one of
// its pictures (parameter sets aside: the SDP's go before a key frame
// without them) and decode without error in libavcodec (from a key frame
// on, as the stream waits after a dropped one); every picture of the
// references that is not handed on must be counted as dropped. The
// differential test runs the corpus through it, the fuzzer (fuzz/) traces
// it changed.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "rtp_camera.h"

namespace rtpdiff {

using namespace rtpcam;

using Units = std::vector<Bytes>;

struct Trace {
    std::string name;
    VideoCodec codec = VideoCodec::kH264;
    std::string fmtp;
    std::vector<Bytes> packets;  // as they come
    std::vector<int> delaysMs;   // a slow camera's pauses, before each packet
    std::vector<int> paceMs;     // a captured camera's: the pauses it made
    std::map<Units, uint32_t> truth;  // the pictures as the camera made them, and their RTP times
    // Whether each of the trace's faults is one a reader can tell (packets
    // lost, repeated, reordered or packed otherwise, fragments cut, units
    // no camera may send): then every picture handed on decodes, and only
    // packets missing from the numbers are counted missing. Bytes, numbers,
    // times, markers or sources changed otherwise can make pictures no
    // reader can tell from whole ones.
    bool intact = true;
    // Whether the packets' sequence numbers and the pictures' RTP times are
    // the camera's: where they lie, a reader cannot know how many pictures
    // a gap took, nor count each one left out.
    bool numbered = true;
};

inline uint16_t Seq(const Bytes& p) { return uint16_t(p[2] << 8 | p[3]); }
inline uint32_t Time(const Bytes& p) { return uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7]; }

inline std::string CorpusPath(const std::string& name) {
    return std::string(KVTEST_SOURCE_DIR) + "/Lib/Platform/rtspfeed/tests/reader/corpus/" + name;
}

// A trace file (capture_rtp.py's format): its packets, each after the
// microseconds since the first and its size; beside it, NAME.fmtp says the
// codec and the SDP's fmtp parameters.
inline Trace ReadTrace(const std::string& path) {
    const std::string data = kvtest::ReadFile(path);
    Trace t;
    t.name = path.substr(path.rfind('/') + 1);
    std::string fmtp = kvtest::ReadFile(path + ".fmtp");
    while (!fmtp.empty() && (fmtp.back() == '\n' || fmtp.back() == ' ')) fmtp.pop_back();
    t.codec = fmtp.compare(0, 4, "H265") == 0 ? VideoCodec::kH265 : VideoCodec::kH264;
    const size_t space = fmtp.find(' ');
    t.fmtp = space == std::string::npos ? "" : fmtp.substr(space + 1);
    uint32_t lastUs = 0;
    for (size_t at = 7; at + 6 <= data.size();) {
        const uint32_t us = uint32_t(uint8_t(data[at])) << 24 | uint32_t(uint8_t(data[at + 1])) << 16 |
                            uint32_t(uint8_t(data[at + 2])) << 8 | uint8_t(data[at + 3]);
        const size_t n = size_t(uint8_t(data[at + 4])) << 8 | uint8_t(data[at + 5]);
        t.packets.emplace_back(data.begin() + long(at + 6), data.begin() + long(at + 6 + n));
        t.paceMs.push_back(int((us - lastUs) / 1000));
        lastUs = us;
        at += 6 + n;
    }
    // The capture ended where it ended: up to the last picture's end.
    while (!t.packets.empty() && (t.packets.back()[1] & 0x80) == 0) t.packets.pop_back();
    t.paceMs.resize(t.packets.size());
    return t;
}

// Writes a trace as ReadTrace reads it (its pace, where it has one).
inline void WriteTrace(const std::string& path, const Trace& t) {
    std::string bytes = "KVRTP1\n";
    uint32_t us = 0;
    for (size_t i = 0; i < t.packets.size(); ++i) {
        const Bytes& p = t.packets[i];
        us += uint32_t(i < t.paceMs.size() ? t.paceMs[i] * 1000 : 0);
        for (int shift = 24; shift >= 0; shift -= 8) bytes += char(us >> shift);
        bytes += char(p.size() >> 8);
        bytes += char(p.size() & 0xff);
        bytes.append(p.begin(), p.end());
    }
    kvtest::WriteFile(path, bytes);
    kvtest::WriteFile(path + ".fmtp", std::string(t.codec == VideoCodec::kH264 ? "H264" : "H265") +
                                          (t.fmtp.empty() ? "" : " " + t.fmtp) + "\n");
}

// The packets by extended sequence number, each once: what RFC 3550's
// reordering makes of them, which the references are given (none shorter
// than an RTP header).
inline std::vector<Bytes> InOrder(const std::vector<Bytes>& packets) {
    std::map<int64_t, Bytes> sorted;
    int64_t ext = 0;
    bool first = true;
    uint16_t last = 0;
    for (const Bytes& p : packets) {
        if (p.size() < 12) continue;
        ext = first ? Seq(p) : ext + int16_t(uint16_t(Seq(p) - last));
        first = false;
        last = Seq(p);
        sorted.emplace(ext, p);
    }
    std::vector<Bytes> out;
    for (auto& e : sorted) out.push_back(e.second);
    return out;
}

// A picture: its NAL units, parameter sets and delimiters left out.
inline Units PictureUnits(VideoCodec codec, const std::string& annexB) {
    Units out;
    for (Bytes& u : SplitAnnexB(annexB)) {
        const int t = NalType(codec, u);
        const bool aside = codec == VideoCodec::kH264 ? (t == 7 || t == 8 || t == 9) : (t >= 32 && t <= 35);
        if (!aside) out.push_back(std::move(u));
    }
    return out;
}

// What a reference gave: each picture's RTP time and units.
using Reference = std::vector<std::pair<uint32_t, Units>>;

inline Reference GstReference(const Trace& t) {
    const std::string dir = std::string(::testing::TempDir()) + "/rtpdiff_" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    const std::string trace = dir + "/trace", out = dir + "/gst";
    WriteTrace(trace, t);
    std::string log;
    const int rc = kvtest::Run({kvtest::DebianPython(),
                                std::string(KVTEST_SOURCE_DIR) + "/Lib/Platform/rtspfeed/tests/reader/gst_depay.py",
                                trace, t.codec == VideoCodec::kH264 ? "H264" : "H265", t.fmtp, out},
                               &log);
    EXPECT_EQ(rc, 0) << log;
    Reference ref;
    std::istringstream lines(kvtest::ReadFile(out));
    for (std::string time, hex; lines >> time >> hex;) {
        std::string annexB;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) annexB += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        ref.emplace_back(uint32_t(std::stoul(time)), PictureUnits(t.codec, annexB));
    }
    return ref;
}

struct Feed {
    const std::string* sdp;
    size_t sdpAt = 0;
    const std::vector<Bytes>* packets;
    size_t next = 0;
};

inline Reference LavfReference(const Trace& t) {
    const std::string sdp = std::string("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=trace\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                        "m=video 5000 RTP/AVP 96\r\na=rtpmap:96 ") +
                            (t.codec == VideoCodec::kH264 ? "H264" : "H265") + "/90000\r\n" +
                            (t.fmtp.empty() ? "" : "a=fmtp:96 " + t.fmtp + "\r\n");
    const std::vector<Bytes> packets = InOrder(t.packets);
    Feed feed{&sdp, 0, &packets, 0};
    const int kIo = 65536;
    AVIOContext* sdpIo = avio_alloc_context(
        static_cast<uint8_t*>(av_malloc(kIo)), kIo, 0, &feed,
        [](void* o, uint8_t* buf, int size) {
            Feed* f = static_cast<Feed*>(o);
            const size_t n = std::min(size_t(size), f->sdp->size() - f->sdpAt);
            if (n == 0) return int(AVERROR_EOF);
            std::memcpy(buf, f->sdp->data() + f->sdpAt, n);
            f->sdpAt += n;
            return int(n);
        },
        nullptr, nullptr);
    AVIOContext* packetIo = avio_alloc_context(
        static_cast<uint8_t*>(av_malloc(kIo)), kIo, 1, &feed,
        [](void* o, uint8_t* buf, int size) {
            Feed* f = static_cast<Feed*>(o);
            if (f->next == f->packets->size()) return int(AVERROR_EOF);
            const Bytes& p = (*f->packets)[f->next++];
            const size_t n = std::min(size_t(size), p.size());
            std::memcpy(buf, p.data(), n);
            return int(n);
        },
        [](void*, uint8_t*, int size) { return size; }, nullptr);
    AVFormatContext* ic = avformat_alloc_context();
    ic->pb = sdpIo;
    ic->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "sdp_flags", "custom_io", 0);
    Reference ref;
    const int err = avformat_open_input(&ic, "trace", av_find_input_format("sdp"), &opts);
    av_dict_free(&opts);
    EXPECT_EQ(err, 0);
    if (err == 0) {
        ic->pb = packetIo;
        const uint32_t first = Time(packets.front());
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(ic, pkt) >= 0) {
            ref.emplace_back(uint32_t(first + pkt->pts),
                             PictureUnits(t.codec, std::string(reinterpret_cast<char*>(pkt->data), size_t(pkt->size))));
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        avformat_close_input(&ic);
    }
    for (AVIOContext* io : {sdpIo, packetIo}) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    return ref;
}

inline std::atomic<int> decodeErrors{0};
inline void CountErrors(void*, int level, const char*, va_list) {
    if (level <= AV_LOG_ERROR) ++decodeErrors;
}

// Whether a reference's picture `theirs` is ours: the same units, or ours
// after units that are no slice (a reference may hand on a lost picture's
// SEI with the next one).
inline bool SamePicture(VideoCodec codec, const Units& ours, const Units& theirs) {
    if (ours == theirs) return true;
    if (ours.empty() || theirs.size() <= ours.size()) return false;
    const size_t extra = theirs.size() - ours.size();
    return std::equal(ours.begin(), ours.end(), theirs.begin() + long(extra)) &&
           std::none_of(theirs.begin(), theirs.begin() + long(extra), [&](const Bytes& u) { return IsSlice(codec, u); });
}

// The decoder's errors over the pictures handed on, each from a key frame
// on (as the stream waits for one after a dropped key frame or a gap);
// parameter sets handed on alone go to the decoder with the picture after
// them.
inline int DecodeErrors(VideoCodec codec, const std::vector<Viewer::Frame>& frames) {
    const AVCodec* decoder = avcodec_find_decoder(codec == VideoCodec::kH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    AVCodecContext* ctx = avcodec_alloc_context3(decoder);
    if (avcodec_open2(ctx, decoder, nullptr) < 0) return -1;
    decodeErrors = 0;
    av_log_set_callback(&CountErrors);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    bool waiting = true;
    std::string sets;
    for (const Viewer::Frame& f : frames) {
        if (PictureUnits(codec, f.bytes).empty()) {
            sets += f.bytes;
            continue;
        }
        if (f.afterDroppedKey) waiting = true;
        if (waiting && !f.key) continue;
        waiting = false;
        const std::string bytes = sets + f.bytes;
        sets.clear();
        av_new_packet(pkt, int(bytes.size()));
        std::memcpy(pkt->data, bytes.data(), bytes.size());
        if (avcodec_send_packet(ctx, pkt) < 0) ++decodeErrors;
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, picture) == 0) av_frame_unref(picture);
    }
    av_log_set_callback(&av_log_default_callback);
    av_frame_free(&picture);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return decodeErrors;
}

// Crafted traces: a clip's packets as a network or camera changes them.
// Small packets (mtu) make pictures of several, fragments among them.
inline Trace Crafted(const std::string& name, VideoCodec codec, uint16_t firstSeq, uint32_t firstTime,
                     const std::function<void(Clip&, std::vector<Packet>&, std::vector<int>&)>& change = nullptr,
                     size_t mtu = 1200) {
    Clip clip = EncodeClip(codec, 50, 25);
    Trace t;
    t.name = name;
    t.codec = codec;
    t.fmtp = FmtpOf(clip);
    std::vector<Packet> packets = Packetize(clip, firstSeq, firstTime, mtu);
    if (change) change(clip, packets, t.delaysMs);
    for (Packet& p : packets) t.packets.push_back(p.bytes);
    for (size_t i = 0; i < clip.pictures.size(); ++i)
        t.truth.emplace(PictureUnits(codec, AnnexB(clip.pictures[i])), uint32_t(firstTime + 3600 * i));
    return t;
}

// The corpus: the captured traces under corpus/, then the crafted ones.
inline std::vector<Trace> Corpus() {
    std::vector<Trace> corpus;
    for (const char* name : {"gst_h264.rtp", "gst_h265.rtp", "ffmpeg_h264.rtp", "ffmpeg_h265.rtp"})
        corpus.push_back(ReadTrace(CorpusPath(name)));
    std::mt19937 random(7);
    const auto some = [&random](double chance) { return std::uniform_real_distribution<double>(0, 1)(random) < chance; };
    corpus.push_back(Crafted("loss", VideoCodec::kH264, 1000, 90000, [&](Clip&, std::vector<Packet>& p, std::vector<int>&) {
        for (size_t i = 5; i + 5 < p.size(); ++i)
            if (some(0.06)) p.erase(p.begin() + long(i));
    }, 100));
    corpus.push_back(Crafted("reordering", VideoCodec::kH264, 1000, 90000, [&](Clip&, std::vector<Packet>& p, std::vector<int>&) {
        for (size_t i = 1; i + 3 < p.size(); ++i)
            if (some(0.05)) std::swap(p[i], p[i + (some(0.5) ? 1 : 2)]);
    }, 100));
    corpus.push_back(Crafted("duplication", VideoCodec::kH265, 1000, 90000, [&](Clip&, std::vector<Packet>& p, std::vector<int>&) {
        for (size_t i = 1; i + 1 < p.size(); ++i)
            if (some(0.04)) p.insert(p.begin() + long(i + 1 + random() % 3 % (p.size() - i - 1)), p[i]);
    }, 100));
    corpus.push_back(Crafted("sequence_wrap", VideoCodec::kH264, 65500, 90000));
    corpus.push_back(Crafted("time_wrap", VideoCodec::kH265, 1000, 0xffffffffu - 3600 * 20));
    corpus.push_back(Crafted("slow", VideoCodec::kH264, 1000, 90000, [](Clip&, std::vector<Packet>& p, std::vector<int>& d) {
        p.resize(size_t(PacketsOf(p, 8).back() + 1));
        d.assign(p.size(), 0);
        for (size_t i = 1; i < p.size(); ++i)
            if (p[i].picture != p[i - 1].picture) d[i] = 250;
    }));
    corpus.push_back(Crafted("fragment_cut", VideoCodec::kH264, 1000, 90000, [](Clip&, std::vector<Packet>& p, std::vector<int>&) {
        const size_t end = PacketsOf(p, 25).back();
        p[end].bytes.resize(12);
        p[end].bytes.insert(p[end].bytes.end(), {0x06, 0x05, 0x01, 0x00, 0x80});
        p[end].bytes[1] |= 0x80;
    }));
    corpus.push_back(Crafted("marker_everywhere", VideoCodec::kH264, 1000, 90000, [](Clip&, std::vector<Packet>& p, std::vector<int>&) {
        for (Packet& q : p) q.bytes[1] |= 0x80;
    }));
    corpus.push_back(Crafted("start_code_in_unit", VideoCodec::kH264, 1000, 90000, [](Clip& c, std::vector<Packet>& p, std::vector<int>&) {
        c.pictures[5].insert(c.pictures[5].begin(), Bytes{0x06, 0x05, 0x08, 0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x00, 0x21, 0x80});
        p = Packetize(c);
    }));
    corpus.push_back(Crafted("temporal_id_0", VideoCodec::kH265, 1000, 90000, [](Clip&, std::vector<Packet>& p, std::vector<int>&) {
        for (size_t i : PacketsOf(p, 25))
            if (((p[i].bytes[12] >> 1) & 0x3f) == 49) p[i].bytes[13] &= 0xf8;
    }));
    return corpus;
}

// How a trace goes to the library.
struct Delivery {
    bool udp = false;
    uint32_t seed = 1;
    bool ownPace = false;  // a captured camera's pauses as it made them
};

// What one delivery came to, beside the failures it reported.
struct Outcome {
    size_t frames = 0;   // pictures handed on
    size_t differ = 0;   // of them, no reference's and not the camera's
    size_t own = 0;      // of them, the camera's where both references damaged it
    int errors = 0;      // the decoder's
    size_t leftOut = 0;  // the references' pictures (RTP times) not handed on
    unsigned dropped = 0;
    bool lastCame = false;
};

// Both references of a trace.
struct References {
    Reference gst, lavf;
};
inline References ReferencesOf(const Trace& t) { return {GstReference(t), LavfReference(t)}; }

// The units of the picture the references give at the trace's last RTP
// time.
inline Units LastPicture(const Trace& t, const References& refs) {
    const uint32_t lastTime = Time(InOrder(t.packets).back());
    Units last;
    for (const Reference* r : {&refs.gst, &refs.lavf})
        for (const auto& p : *r)
            if (p.first == lastTime) last = p.second;
    return last;
}

// Plays t to the library as d says, waits until the pictures handed on
// say that everything came (isLast: the trace's last picture, say), and holds what came to the references' pictures, reporting
// each failure; prints the delivery's line of the corpus's table.
inline Outcome Deliver(const Trace& t, const References& refs, const Delivery& d,
                       const std::function<bool(const std::vector<Viewer::Frame>&)>& isLast) {
    Outcome o;
    // Whether every packet the camera sent is in the trace (however it is
    // ordered or repeated): then no picture may be lost to missing packets.
    const std::vector<Bytes> sorted = InOrder(t.packets);
    bool whole = true;
    for (size_t i = 1; i < sorted.size(); ++i) whole = whole && Seq(sorted[i]) == uint16_t(Seq(sorted[i - 1]) + 1);
    // The references' pictures (parameter sets alone are none).
    std::set<uint32_t> times;
    for (const Reference* r : {&refs.gst, &refs.lavf})
        for (const auto& p : *r)
            if (!p.second.empty()) times.insert(p.first);
    const auto known = [&](const Units& u) {
        for (const Reference* r : {&refs.gst, &refs.lavf})
            for (const auto& p : *r)
                if (SamePicture(t.codec, u, p.second)) return true;
        return false;
    };
    Schedule schedule;
    schedule.seed = d.seed;
    if (d.udp) {
        // Pauses often enough that the socket's buffer never overflows.
        schedule.pauseChance = 0.3;
        schedule.maxPauseMs = 4;
    }
    RtspCamera camera(t.codec, t.fmtp, d.udp);
    Viewer viewer(camera.Url(), d.udp);
    if (!camera.WaitForPlay()) {
        ADD_FAILURE() << "the library never played the camera";
        return o;
    }
    if (d.ownPace) schedule.pauseChance = 0;
    camera.Send(t.packets, schedule, d.ownPace ? t.paceMs : t.delaysMs);
    o.lastCame = kvtest::WaitUntil([&] { return isLast(viewer.Frames()); });
    EXPECT_TRUE(o.lastCame) << "the last picture never came";
    viewer.Close();
    const std::vector<Viewer::Frame> frames = viewer.Frames();
    o.frames = frames.size();
    // Each picture handed on: a reference's, or (where both references
    // damaged it, a packet of it lost) the camera's own, which the trace
    // knows.
    std::set<Units> handedOn;
    std::set<uint32_t> handedOnTimes;
    for (const Viewer::Frame& f : frames) {
        const Units u = PictureUnits(t.codec, f.bytes);
        if (u.empty()) continue;  // parameter sets, which the pictures after them may need
        handedOn.insert(u);
        const auto truth = t.truth.find(u);
        if (truth != t.truth.end()) handedOnTimes.insert(truth->second);
        if (known(u)) continue;
        if (truth != t.truth.end()) ++o.own;
        else ++o.differ;
    }
    for (const Reference* r : {&refs.gst, &refs.lavf})
        for (const auto& p : *r)
            for (const Units& u : handedOn)
                if (SamePicture(t.codec, u, p.second)) handedOnTimes.insert(p.first);
    for (const uint32_t time : times) o.leftOut += handedOnTimes.count(time) ? 0 : 1;
    o.errors = DecodeErrors(t.codec, frames);
    o.dropped = viewer.DroppedTotal();
    std::ostringstream causes;
    for (const auto& c : viewer.Dropped()) causes << " \"" << c.first << "\": " << c.second << ";";
    std::cout << "| " << t.name << " | " << (d.udp ? "UDP" : "TCP") << " " << d.seed << (d.ownPace ? " paced" : "")
              << " | " << t.packets.size() << " | " << refs.gst.size() << " | " << refs.lavf.size() << " | "
              << o.frames << " | " << o.differ << " | " << o.own << " | " << o.errors << " | " << o.leftOut << " | "
              << o.dropped << causes.str() << " |\n";
    EXPECT_EQ(o.differ, 0u) << "pictures no reference gives";
    if (t.intact) {
        EXPECT_EQ(o.errors, 0) << "decoder errors";
    }
    if (whole && t.intact) {
        const std::map<std::string, unsigned> dropped = viewer.Dropped();
        EXPECT_EQ(0u, dropped.count("packets of the camera's video are missing")) << "nothing went missing";
    }
    if (t.numbered) {
        EXPECT_LE(o.leftOut, o.dropped) << "pictures of the references left out and not counted";
    }
    return o;
}

}  // namespace rtpdiff
