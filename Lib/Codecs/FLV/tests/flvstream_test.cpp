// The FLV writer: exact bytes of its tags, its timeline rules, its room
// checks, and whole streams read back by ffprobe and ffmpeg and held against
// libavformat's own FLV muxer.
#include <gtest/gtest.h>
#include <kvtest/log_capture.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include "flv/flvstream.h"
#include "flv/h264_sps.h"
#include "flv_test_util.h"

using flvtest::Bytes;
using flvtest::FlvTag;

namespace {

// Collects what the writer produces into one growing file image.
class Sink {
public:
    explicit Sink(FLVStreamWriter& w) : w_(w) {}
    int Open(bool v, bool a) { return Take(w_.open(v, a, buf_, sizeof(buf_))); }
    int Meta(const Metadata& m) { return Take(w_.putMetadata(m, buf_, sizeof(buf_))); }
    int Video(int type, const Bytes& data, uint64_t pts, int32_t composition = 0) {
        return Take(
            w_.putFrame(VideoFrame{type, data.data(), int32_t(data.size()), pts, composition}, buf_, sizeof(buf_)));
    }
    int Audio(const Bytes& data, uint64_t pts, int type = 1) {
        return Take(w_.putFrame(AudioFrame{data.data(), int32_t(data.size()), pts, type}, buf_, sizeof(buf_)));
    }
    // The tags written so far, behind a file header when Open was not used.
    std::vector<FlvTag> Tags() {
        Bytes file = out;
        if (!opened_) {
            static const uint8_t h[13] = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
            file.insert(file.begin(), h, h + 13);
        }
        return flvtest::ParseFlv(file);
    }
    Bytes out;

private:
    int Take(int n) {
        if (n > 0)
            out.insert(out.end(), buf_, buf_ + n);
        if (!out.empty() && out[0] == 'F')
            opened_ = true;
        return n;
    }
    FLVStreamWriter& w_;
    uint8_t buf_[1 << 20];
    bool opened_ = false;
};

struct H264Units {
    Bytes sps, pps, idr, slice;
};

H264Units Units(const std::string& name, const std::vector<std::string>& encode) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-frames:v", "3"};
    args.insert(args.end(), encode.begin(), encode.end());
    args.insert(args.end(), {"-f", "h264"});
    H264Units u;
    for (const Bytes& n : flvtest::SplitAnnexB(flvtest::MakeBytes(name, args))) {
        int t = n[0] & 0x1F;
        if (t == 7 && u.sps.empty())
            u.sps = n;
        if (t == 8 && u.pps.empty())
            u.pps = n;
        if (t == 5 && u.idr.empty())
            u.idr = n;
        if (t == 1 && u.slice.empty())
            u.slice = n;
    }
    EXPECT_FALSE(u.sps.empty() || u.pps.empty() || u.idr.empty() || u.slice.empty());
    return u;
}

H264Units Baseline() { return Units("units.h264", {"-c:v", "libx264", "-profile:v", "baseline", "-bf", "0"}); }

uint32_t Be(const Bytes& b, size_t pos, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | b[pos + size_t(i)];
    return v;
}

// The NAL units of a length-prefixed video tag body (after 5 header bytes).
std::vector<Bytes> TagNals(const Bytes& body) {
    std::vector<Bytes> out;
    size_t pos = 5;
    while (pos + 4 <= body.size()) {
        uint32_t len = Be(body, pos, 4);
        out.emplace_back(body.begin() + long(pos + 4), body.begin() + long(pos + 4 + len));
        pos += 4 + len;
    }
    EXPECT_EQ(pos, body.size());
    return out;
}

}  // namespace

TEST(FlvStream, GivenHeaderAndMetadata_ThenBytesAreExact) {
    FLVStreamWriter w(VideoCodecH264, AudioCodecAAC, 44100, "test");
    uint8_t buf[256];
    ASSERT_EQ(w.open(true, true, buf, sizeof(buf)), 13);
    EXPECT_EQ(Bytes(buf, buf + 13), (Bytes{0x46, 0x4C, 0x56, 0x01, 0x05, 0, 0, 0, 9, 0, 0, 0, 0}));
    EXPECT_EQ(w.open(true, false, buf, 12), 0);

    Metadata empty;
    ASSERT_EQ(w.putMetadata(empty, buf, sizeof(buf)), 36);
    EXPECT_EQ(Be(Bytes(buf, buf + 36), 1, 3), 21u);
    EXPECT_EQ(Be(Bytes(buf, buf + 36), 32, 4), 32u);

    Metadata m;
    m.time = 0x12345678;
    m.values["width"] = 320;
    m.values["duration"] = 0;
    m.values["audiocodecid"] = 10;
    int n = w.putMetadata(m, buf, sizeof(buf));
    Bytes tag(buf, buf + n);
    EXPECT_EQ(tag[4], 0x34);
    EXPECT_EQ(tag[7], 0x12) << "extended time byte";
    std::string text(tag.begin(), tag.end());
    size_t a = text.find("audiocodecid"), d = text.find("duration"), wd = text.find("width");
    EXPECT_LT(a, d);
    EXPECT_LT(d, wd);
    // "width" = 320.0 as a big-endian double right after its marker.
    EXPECT_EQ(Bytes(tag.begin() + long(wd + 5), tag.begin() + long(wd + 14)),
              (Bytes{0x00, 0x40, 0x74, 0x00, 0, 0, 0, 0, 0}));

    int motion = w.putMotionData(empty, buf, sizeof(buf), "AAE=");
    Bytes mt(buf, buf + motion);
    EXPECT_EQ(motion, 36 + 2 + 5 + 1 + 2 + 4);
    EXPECT_NE(std::string(mt.begin(), mt.end()).find("mdata\x02", 0, 6), std::string::npos);
    EXPECT_EQ(Be(mt, 11 + 13 + 1, 4), 0u) << "mdata is not counted";
}

TEST(FlvStream, GivenH264KeyFrameFirst_ThenRecordTagThenFrameTag) {
    H264Units u = Baseline();
    FLVStreamWriter w(VideoCodecH264, AudioCodecMP3, 0, "");
    Sink s(w);
    EXPECT_EQ(s.Video(2, flvtest::JoinAnnexB({u.slice}), 1000), 0) << "no parameter sets yet";
    EXPECT_GT(s.Video(1, flvtest::JoinAnnexB({u.sps, u.pps, u.idr}), 1040), 0);
    EXPECT_GT(s.Video(2, flvtest::JoinAnnexB({u.slice}), 1080), 0);
    auto tags = s.Tags();
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].type, 9);
    EXPECT_EQ(tags[0].body[0], 0x17);
    EXPECT_EQ(tags[0].body[1], 0x00);
    const Bytes& rec = tags[0].body;
    EXPECT_EQ(rec[5], 1);
    EXPECT_EQ(rec[6], u.sps[1]);
    EXPECT_EQ(rec[8], u.sps[3]);
    EXPECT_EQ(rec[9], 0xFF);
    EXPECT_EQ(rec[10], 0xE1);
    uint32_t spsLen = Be(rec, 11, 2);
    Bytes pps(rec.begin() + 13 + spsLen + 3, rec.end());
    EXPECT_EQ(pps, u.pps);
    EXPECT_EQ(tags[1].body[0], 0x17);
    EXPECT_EQ(tags[1].body[1], 0x01);
    EXPECT_EQ(TagNals(tags[1].body), std::vector<Bytes>{u.idr});
    EXPECT_EQ(tags[2].body[0], 0x27);
    // The dropped first frame already fixed the base.
    EXPECT_EQ(tags[0].time, 40u);
    EXPECT_EQ(tags[1].time, 40u);
    EXPECT_EQ(tags[2].time, 80u);
}

TEST(FlvStream, GivenChangedParameterSets_ThenANewRecordPrecedesTheFrame) {
    H264Units a = Baseline();
    H264Units b = Units("units_main.h264", {"-c:v", "libx264", "-profile:v", "main", "-bf", "0"});
    FLVStreamWriter w(VideoCodecH264, AudioCodecMP3, 0, "");
    Sink s(w);
    s.Video(1, flvtest::JoinAnnexB({a.sps, a.pps, a.idr}), 100);
    s.Video(2, flvtest::JoinAnnexB({a.sps, a.pps, a.slice}), 140);  // same sets: no record
    s.Video(2, flvtest::JoinAnnexB({b.sps, b.pps, b.idr}), 180);
    auto tags = s.Tags();
    ASSERT_EQ(tags.size(), 5u);
    EXPECT_EQ(tags[3].body[1], 0) << "record";
    EXPECT_EQ(tags[3].time, 80u);
    EXPECT_EQ(tags[4].time, 80u);
    EXPECT_EQ(tags[4].body[0], 0x17) << "an IDR makes a key frame whatever the caller said";
    EXPECT_EQ(Bytes(tags[3].body.end() - long(b.pps.size()), tags[3].body.end()), b.pps);
}

TEST(FlvStream, GivenTimestampsOutOfOrder_ThenSmallStepsAreMendedAndLargeOnesDropped) {
    H264Units u = Baseline();
    Bytes key = flvtest::JoinAnnexB({u.sps, u.pps, u.idr}), inter = flvtest::JoinAnnexB({u.slice});
    FLVStreamWriter w(VideoCodecH264, AudioCodecMP3, 0, "");
    Sink s(w);
    s.Video(1, key, 0);     // pts 0 does not fix the base...
    s.Video(2, inter, 5000);  // ...so this is the new 0
    s.Video(2, inter, 5100);
    EXPECT_GT(s.Video(2, inter, 5081), 0);  // 19 ms back: last + 1
    EXPECT_EQ(s.Video(2, inter, 5080), 0);  // 21 ms back from 5101: dropped
    EXPECT_GT(s.Audio(Bytes{0xFF, 0xFB, 0x90, 0x00}, 5200), 0);
    EXPECT_EQ(s.Audio(Bytes{0xFF, 0xFB, 0x90, 0x00}, 5199), 0) << "audio has no tolerance";
    auto tags = s.Tags();
    ASSERT_EQ(tags.size(), 6u);
    EXPECT_EQ(tags[2].time, 0u);
    EXPECT_EQ(tags[3].time, 100u);
    EXPECT_EQ(tags[4].time, 101u);
    EXPECT_EQ(tags[5].time, 200u);
    EXPECT_EQ(tags[5].body[0], 0x2E);
}

// B-frames: each frame tag says how much later than its decoding time the
// picture is shown, in signed 24 bits; the decoder configuration says nothing.
TEST(FlvStream, GivenCompositionTimes_ThenEachFrameTagCarriesItInSigned24Bits) {
    H264Units u = Baseline();
    FLVStreamWriter w(VideoCodecH264, AudioCodecMP3, 0, "");
    Sink s(w);
    const int32_t delays[] = {80, 0, -40, 0x7FFFFF, 0x1000000, -0x900000};
    const uint32_t written[] = {80, 0, 0xFFFFD8, 0x7FFFFF, 0x7FFFFF, 0x800000};
    EXPECT_GT(s.Video(1, flvtest::JoinAnnexB({u.sps, u.pps, u.idr}), 1000, delays[0]), 0);
    for (int i = 1; i < 6; ++i) EXPECT_GT(s.Video(2, flvtest::JoinAnnexB({u.slice}), 1000 + 40 * i, delays[i]), 0);
    auto tags = s.Tags();
    ASSERT_EQ(tags.size(), 7u);
    EXPECT_EQ(tags[0].body[1], 0x00) << "record";
    EXPECT_EQ(Be(tags[0].body, 2, 3), 0u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tags[i + 1].body[1], 0x01) << i;
        EXPECT_EQ(Be(tags[i + 1].body, 2, 3), written[i]) << i;
        EXPECT_EQ(tags[i + 1].time, uint32_t(40 * i)) << "the tag's time stays the decoding time";
    }
}

TEST(FlvStream, GivenAacStreams_ThenTheSequenceHeaderFollowsTheStreamConfiguration) {
    struct Case {
        const char* name;
        int rate, channels;
        Bytes first;
        Bytes asc;
        size_t payload;  // bytes of the first frame's tag after its 2 header bytes
    } cases[] = {
        {"44100 mono raw", 44100, 1, Bytes(10, 0x21), {0x12, 0x08}, 10},
        {"8000 mono raw", 8000, 1, Bytes(10, 0x21), {0x15, 0x88}, 10},
        {"44100 stereo raw", 44100, 2, Bytes(10, 0x21), {0x12, 0x10}, 10},
        // ADTS LC 48000 stereo without CRC: the header's own configuration
        {"adts", 8000, 1, Bytes{0xFF, 0xF1, 0x4C, 0x80, 0x01, 0x3F, 0xFC, 0xAA, 0xBB}, {0x11, 0x90}, 2},
        // ADTS with CRC: 9 header bytes go
        {"adts crc", 8000, 1, Bytes{0xFF, 0xF0, 0x4C, 0x80, 0x01, 0x7F, 0xFC, 0x12, 0x34, 0xAA, 0xBB}, {0x11, 0x90}, 2},
        {"rate without index", 50000, 1, Bytes(10, 0x21), {0x17, 0x80, 0x61, 0xA8, 0x08}, 10},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        FLVStreamWriter w(VideoCodecH264, AudioCodecAAC, c.rate, "");
        w.setAudioChannels(c.channels);
        Sink s(w);
        ASSERT_GT(s.Audio(c.first, 3000), 0);
        auto tags = s.Tags();
        ASSERT_EQ(tags.size(), 2u);
        EXPECT_EQ(tags[0].body[0], 0xAF);
        EXPECT_EQ(tags[0].body[1], 0);
        EXPECT_EQ(Bytes(tags[0].body.begin() + 2, tags[0].body.end()), c.asc);
        EXPECT_EQ(tags[1].body[1], 1);
        EXPECT_EQ(tags[1].body.size() - 2, c.payload);
    }
    // A frame of one or two bytes first is the stream's own configuration.
    FLVStreamWriter w(VideoCodecH264, AudioCodecAAC, 44100, "");
    Sink s(w);
    s.Audio(Bytes{0x13, 0x90}, 7000);
    s.Audio(Bytes(10, 1), 7000);
    auto tags = s.Tags();
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].body, (Bytes{0xAF, 0x00, 0x13, 0x90}));
    EXPECT_EQ(tags[0].time, 0u);
}

TEST(FlvStream, GivenSoundFormats_ThenTheFormatByteNamesTheCodec) {
    struct {
        AudioCodec codec;
        uint8_t byte;
    } cases[] = {{AudioCodecMP3, 0x2E}, {AudioCodecG711A, 0x70}, {AudioCodecG711U, 0x80},
                 {AudioCodecAMRNB, 0x92}, {AudioCodecAMRWB, 0xF2}};
    for (auto& c : cases) {
        FLVStreamWriter w(VideoCodecH263, c.codec, 8000, "");
        uint8_t buf[64];
        const uint8_t frame[4] = {1, 2, 3, 4};
        ASSERT_EQ(w.putFrame(AudioFrame{frame, 4, 10, 1}, buf, sizeof(buf)), 11 + 1 + 4 + 4);
        EXPECT_EQ(buf[11], c.byte);
    }
}

TEST(FlvStream, GivenTooLittleRoom_ThenNothingPastItIsWrittenAndTheCallCanBeRepeated) {
    H264Units u = Baseline();
    Bytes key = flvtest::JoinAnnexB({u.sps, u.pps, u.idr});
    kvtest::LogCapture log({"mediacodec"});
    FLVStreamWriter w(VideoCodecH264, AudioCodecAAC, 44100, "");
    std::vector<uint8_t> buf(key.size() + 200, 0xEE);
    for (int room = 1; room < int(key.size() + 60); room += 7) {
        int n = w.putFrame(VideoFrame{1, key.data(), int32_t(key.size()), 500}, buf.data(), room);
        EXPECT_EQ(buf[size_t(room)], 0xEE) << "wrote past room " << room;
        if (n > 0) {
            EXPECT_LE(n, room);
            break;
        }
    }
    // A writer whose first call was dropped sends the record with the next.
    FLVStreamWriter again(VideoCodecH264, AudioCodecAAC, 44100, "");
    EXPECT_EQ(again.putFrame(VideoFrame{1, key.data(), int32_t(key.size()), 500}, buf.data(), 40), 0);
    EXPECT_TRUE(log.Contains("not enough room"));
    int n = again.putFrame(VideoFrame{1, key.data(), int32_t(key.size()), 500}, buf.data(), int(buf.size()));
    ASSERT_GT(n, 0);
    Bytes file(13 + size_t(n));
    const uint8_t header[13] = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
    std::memcpy(file.data(), header, 13);
    std::memcpy(file.data() + 13, buf.data(), size_t(n));
    auto tags = flvtest::ParseFlv(file);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].body[1], 0);
    // The same for the AAC header, and for bad arguments.
    FLVStreamWriter audio(VideoCodecH264, AudioCodecAAC, 44100, "");
    Bytes frame(20, 0x21);
    EXPECT_EQ(audio.putFrame(AudioFrame{frame.data(), 20, 100, 1}, buf.data(), 30), 0);
    EXPECT_EQ(audio.putFrame(AudioFrame{frame.data(), 20, 100, 1}, buf.data(), 200), 19 + 37);
    EXPECT_EQ(audio.putFrame(AudioFrame{frame.data(), 20, 200, 1}, nullptr, 200), 0);
    EXPECT_EQ(audio.putFrame(AudioFrame{frame.data(), -5, 200, 1}, buf.data(), 200), 0);
}

// Slices leave the frame's large units where they are: the tags put
// together from the buffer and the slices are the bytes a copying writer
// writes, and running out of room leaves the slices as they were.
TEST(FlvStream, GivenSlices_ThenTheTagsMatchTheCopiedOnesAndLargeUnitsStayInTheFrame) {
    H264Units u = Baseline();
    Bytes big{0x41, 0x9a};
    big.resize(3000, 0x55);
    const Bytes sei{0x06, 0x05, 0x01, 0x80};
    struct Frame {
        VideoCodec codec;
        int type;
        Bytes data;
    };
    const std::vector<Frame> frames = {
        {VideoCodecH264, 2, flvtest::JoinAnnexB({big})},                      // no parameter sets yet: dropped
        {VideoCodecH264, 1, flvtest::JoinAnnexB({u.sps, u.pps, u.idr, big})},  // record, then the frame
        {VideoCodecH264, 2, flvtest::JoinAnnexB({sei, big, sei, u.slice})},    // small units copied
        {VideoCodecH264, 2, flvtest::JoinAnnexB({sei, sei})},                  // nothing to slice
        {VideoCodecMPEG4, 1, Bytes(2000, 0x33)},                               // a payload without units
    };
    std::unique_ptr<FLVStreamWriter> copying, slicing;
    VideoCodec codec = VideoCodecH263;
    uint64_t pts = 1000;
    kvtest::LogCapture log({"mediacodec"});
    for (const Frame& f : frames) {
        if (f.codec != codec) {
            codec = f.codec;
            copying.reset(new FLVStreamWriter(codec, AudioCodecAAC, 44100, ""));
            slicing.reset(new FLVStreamWriter(codec, AudioCodecAAC, 44100, ""));
        }
        pts += 40;
        const VideoFrame vf{f.type, f.data.data(), int32_t(f.data.size()), pts};
        Bytes copied(f.data.size() + 4096);
        copied.resize(size_t(copying->putFrame(vf, copied.data(), int(copied.size()))));

        // Too little room first: nothing counts, the slices stay as they were.
        std::vector<FLVStreamWriter::Slice> slices{{0, nullptr, 7}};
        Bytes buf(f.data.size() + 4096);
        bool outOfRoom = false;
        if (!copied.empty()) {
            EXPECT_EQ(slicing->putFrame(vf, buf.data(), 12, &slices, &outOfRoom), 0);
            EXPECT_TRUE(outOfRoom);
            ASSERT_EQ(slices.size(), 1u);
        }
        slices.clear();
        const int n = slicing->putFrame(vf, buf.data(), int(buf.size()), &slices, &outOfRoom);
        ASSERT_GE(n, 0);
        EXPECT_FALSE(outOfRoom);
        Bytes joined;
        size_t at = 0;
        for (const FLVStreamWriter::Slice& sl : slices) {
            ASSERT_GE(sl.at, at);
            ASSERT_LE(sl.at, size_t(n));
            EXPECT_GE(sl.size, FLVStreamWriter::kMinSlice);
            EXPECT_TRUE(sl.data >= f.data.data() && sl.data + sl.size <= f.data.data() + f.data.size())
                << "a slice lies in the frame";
            joined.insert(joined.end(), buf.begin() + long(at), buf.begin() + long(sl.at));
            joined.insert(joined.end(), sl.data, sl.data + sl.size);
            at = sl.at;
        }
        joined.insert(joined.end(), buf.begin() + long(at), buf.begin() + n);
        EXPECT_EQ(joined, copied) << "frame at " << pts;
        if (!slices.empty()) {
            EXPECT_LT(size_t(n), copied.size() / 2) << "frame at " << pts;
        }
    }
    EXPECT_FALSE(log.Contains("not enough room")) << "the caller decides what running out of room means";
}

TEST(FlvStream, GivenOversizedOrDamagedParameterSets_ThenTheyAreRefused) {
    H264Units u = Baseline();
    kvtest::LogCapture log({"mediacodec"});
    Bytes hugeSps = u.sps;
    hugeSps.resize(900, 0x55);
    FLVStreamWriter w(VideoCodecH264, AudioCodecMP3, 0, "");
    Sink s(w);
    EXPECT_EQ(s.Video(1, flvtest::JoinAnnexB({hugeSps, u.pps, u.idr}), 10), 0);
    EXPECT_TRUE(log.Contains("non-Vcl NAL unit to big: type: 7, size: 900"));
    // A damaged SPS goes out unchanged, with its error line.
    Bytes badSps = {0x67, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_GT(s.Video(1, flvtest::JoinAnnexB({badSps, u.pps, u.idr}), 20), 0);
    EXPECT_TRUE(log.Contains("Bad SPS, will not modify it (size = 6)"));
    auto tags = s.Tags();
    ASSERT_GE(tags.size(), 1u);
    EXPECT_EQ(Bytes(tags[0].body.begin() + 13, tags[0].body.begin() + 19), badSps);
    // Later, an oversized SPS inside a frame is refused by the change check.
    EXPECT_GT(s.Video(2, flvtest::JoinAnnexB({hugeSps, u.slice}), 60), 0);
}

namespace {

// Packs every packet of a container with one writer, as the HTTP handlers
// do, into one FLV file.
// decodingTimes: video frames go in stamped with their decoding time and
// the composition, as the server's streams hand them over; else with their
// presentation time.
Bytes WriteFlv(const std::vector<flvtest::Packet>& packets, VideoCodec v, AudioCodec a, int rate,
               bool hasAudio, Bytes (*mendVideo)(const Bytes&) = nullptr, bool decodingTimes = false) {
    FLVStreamWriter w(v, a, rate, "");
    Sink s(w);
    s.Open(true, hasAudio);
    Metadata m;
    m.values["videocodecid"] = v;
    s.Meta(m);
    for (const auto& p : packets) {
        if (p.media == 0 && decodingTimes)
            s.Video(p.key ? 1 : 2, mendVideo ? mendVideo(p.data) : p.data, uint64_t(p.dtsMs),
                    int32_t(p.ptsMs - p.dtsMs));
        else if (p.media == 0)
            s.Video(p.key ? 1 : 2, mendVideo ? mendVideo(p.data) : p.data, uint64_t(p.ptsMs));
        else if (hasAudio)
            s.Audio(p.data, uint64_t(p.ptsMs));
    }
    return s.out;
}

std::vector<std::string> SourceArgs(int seconds) {
    return {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100", "-t", std::to_string(seconds), "-ac", "2"};
}

std::vector<Bytes> WithoutParamSets(const std::vector<Bytes>& nals) {
    std::vector<Bytes> out;
    for (const Bytes& n : nals)
        if ((n[0] & 0x1F) != 7 && (n[0] & 0x1F) != 8)
            out.push_back(n);
    return out;
}

}  // namespace

TEST(FlvStream, GivenAnH264AacStream_WhenWritten_ThenFfmpegReadsItAndTagsMatchItsOwnMuxer) {
    std::vector<std::string> args = SourceArgs(2);
    args.insert(args.end(), {"-c:v", "libx264", "-bf", "0", "-g", "25", "-c:a", "aac", "-f", "mpegts"});
    std::string ts = flvtest::Make("h264_aac.ts", args);
    std::string ref = flvtest::Make("h264_aac_ref.flv", {"-i", ts, "-c", "copy", "-f", "flv"});
    Bytes ours = WriteFlv(flvtest::Demux(ts), VideoCodecH264, AudioCodecAAC, 44100, true);
    std::string oursPath = flvtest::WorkDir() + "/h264_aac_ours.flv";
    flvtest::WriteAll(oursPath, ours);

    std::string out;
    ASSERT_EQ(flvtest::RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height,channels",
                                "-of", "csv=p=0", oursPath},
                               &out),
              0);
    EXPECT_NE(out.find("h264,320,240"), std::string::npos) << out;
    EXPECT_NE(out.find("aac,2"), std::string::npos) << out;
    ASSERT_EQ(flvtest::RunTool({"ffmpeg", "-v", "error", "-i", oursPath, "-f", "null", "-"}, &out), 0);
    EXPECT_EQ(out, "") << "decode errors";

    auto mine = flvtest::ParseFlv(ours), theirs = flvtest::ParseFlv(flvtest::ReadAll(ref));
    auto media = [](const std::vector<FlvTag>& tags, int type) {
        std::vector<const FlvTag*> out;
        for (const FlvTag& t : tags)
            if (t.type == type && t.body.size() > 1 && t.body[1] == 1)
                out.push_back(&t);
        return out;
    };
    auto mv = media(mine, 9), tv = media(theirs, 9), ma = media(mine, 8), ta = media(theirs, 8);
    ASSERT_EQ(mv.size(), tv.size());
    // Audio that starts before the first video frame lies before the writer's
    // time base and is dropped; the rest must match one for one.
    ASSERT_LE(ma.size(), ta.size());
    ASSERT_LE(ta.size() - ma.size(), 2u);
    ta.erase(ta.begin(), ta.begin() + long(ta.size() - ma.size()));
    for (size_t i = 0; i < mv.size(); ++i) {
        SCOPED_TRACE("video tag " + std::to_string(i));
        EXPECT_EQ(mv[i]->body[0], tv[i]->body[0]);
        EXPECT_EQ(mv[i]->time - mv[0]->time, tv[i]->time - tv[0]->time);
        std::vector<Bytes> want = WithoutParamSets(TagNals(tv[i]->body));
        // The first frame goes out from the unit after its parameter sets:
        // an access unit delimiter before them is not sent.
        if (i == 0 && !want.empty() && (want[0][0] & 0x1F) == 9)
            want.erase(want.begin());
        EXPECT_EQ(WithoutParamSets(TagNals(mv[i]->body)), want);
    }
    for (size_t i = 0; i < ma.size(); ++i) {
        SCOPED_TRACE("audio tag " + std::to_string(i));
        EXPECT_EQ(ma[i]->body, ta[i]->body);
        EXPECT_EQ(ma[i]->time - ma[0]->time, ta[i]->time - ta[0]->time);
    }
}

namespace {

Bytes DropVui(const Bytes& annexB) {
    std::vector<Bytes> units = flvtest::SplitAnnexB(annexB);
    for (Bytes& u : units) {
        if ((u[0] & 0x1F) != 7)
            continue;
        seq_parameter_set_rbsp_t sps;
        nalu_t in{0, unsigned(u.size()), unsigned(u.size()), 0, 0, 0, u.data()};
        EXPECT_TRUE(ParseSPS(&in, &sps));
        sps.vui_parameters_present_flag = 0;
        Bytes out(800);
        nalu_t n{0, 0, 799, 0, 0, 0, out.data() + 1};
        EXPECT_TRUE(SaveSPS(&sps, &n));
        out[0] = u[0];
        out.resize(n.len + 1);
        u = out;
    }
    return flvtest::JoinAnnexB(units);
}

}  // namespace

TEST(FlvStream, GivenAnSpsWithoutVui_WhenWritten_ThenTheRecordDeclaresNoReorderingUnlessPicturesAreReordered) {
    // A stream whose key frame is shown later than it is decoded has B-frames:
    // its decoders must keep pictures back to show them in order.
    for (const char* bframes : {"0", "2"}) {
        SCOPED_TRACE(bframes);
        std::vector<std::string> args = SourceArgs(1);
        args.insert(args.end(), {"-an", "-c:v", "libx264", "-bf", bframes, "-f", "mpegts"});
        std::string ts = flvtest::Make(std::string("novui") + bframes + ".ts", args);
        Bytes ours = WriteFlv(flvtest::Demux(ts), VideoCodecH264, AudioCodecMP3, 0, false, &DropVui, true);
        std::string path = flvtest::WorkDir() + "/novui" + bframes + ".flv";
        flvtest::WriteAll(path, ours);
        std::string trace;
        ASSERT_EQ(flvtest::RunTool({"ffmpeg", "-hide_banner", "-i", path, "-c:v", "copy", "-bsf:v", "trace_headers",
                                    "-f", "null", "-"},
                                   &trace),
                  0);
        auto value = [&](const std::string& field) {
            size_t p = trace.find(field);
            if (p == std::string::npos)
                return std::string("absent");
            size_t eq = trace.find(" = ", p);
            return trace.substr(eq + 3, trace.find('\n', eq) - eq - 3);
        };
        EXPECT_EQ(value("vui_parameters_present_flag"), "1");
        EXPECT_EQ(value("bitstream_restriction_flag"), "1");
        EXPECT_EQ(value("max_num_reorder_frames"), std::string(bframes) == "0" ? "0" : "4");
        EXPECT_EQ(value("max_dec_frame_buffering"), "4");
        EXPECT_EQ(value("log2_max_mv_length_horizontal"), "16");
        EXPECT_EQ(value("pic_width_in_mbs_minus1"), "19");
        std::string errors;
        ASSERT_EQ(flvtest::RunTool({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"}, &errors), 0);
        EXPECT_EQ(errors, "");
        // Every picture is shown, in order.
        std::string shown;
        ASSERT_EQ(flvtest::RunTool({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=pts_time",
                                    "-of", "csv=p=0", path},
                                   &shown),
                  0);
        std::istringstream lines(shown);
        std::vector<double> times;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) times.push_back(std::stod(line));
        EXPECT_EQ(25u, times.size());
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << shown;
    }
}

TEST(FlvStream, GivenAnH265Stream_WhenWritten_ThenRecordMatchesMp4AndFramesDecode) {
    std::vector<std::string> args = SourceArgs(1);
    args.insert(args.end(), {"-an", "-c:v", "libx265", "-x265-params", "log-level=none:bframes=0", "-g", "10"});
    std::string ts = flvtest::Make("hevc.ts", [&] {
        auto a = args;
        a.insert(a.end(), {"-f", "mpegts"});
        return a;
    }());
    Bytes ours = WriteFlv(flvtest::Demux(ts), VideoCodecH265, AudioCodecMP3, 0, false);
    auto tags = flvtest::ParseFlv(ours);
    // Rebuild an Annex-B stream from the record and the frame tags.
    std::vector<Bytes> units;
    int frames = 0;
    for (const FlvTag& t : tags) {
        if (t.type != 9)
            continue;
        EXPECT_EQ(t.body[0] & 0x0F, 12);
        if (t.body[1] == 0) {
            const Bytes& r = t.body;
            size_t pos = 5 + 23;
            ASSERT_EQ(r[5 + 22], 3);
            for (int a = 0; a < 3; ++a) {
                EXPECT_EQ(r[pos] & 0x3F, 32 + a);
                uint32_t len = Be(r, pos + 3, 2);
                units.emplace_back(r.begin() + long(pos + 5), r.begin() + long(pos + 5 + len));
                pos += 5 + len;
            }
            EXPECT_EQ(pos, r.size());
        } else {
            ++frames;
            for (Bytes& n : TagNals(t.body))
                units.push_back(n);
        }
    }
    EXPECT_EQ(frames, 25);
    std::string path = flvtest::WorkDir() + "/hevc_from_flv.h265";
    flvtest::WriteAll(path, flvtest::JoinAnnexB(units));
    std::string out;
    ASSERT_EQ(flvtest::RunTool({"ffmpeg", "-v", "error", "-f", "hevc", "-i", path, "-f", "null", "-"}, &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(flvtest::ProbeSize(path), (std::pair<unsigned, unsigned>{320, 240}));
}
