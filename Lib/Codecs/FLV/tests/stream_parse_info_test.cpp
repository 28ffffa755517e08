// Picture sizes of real streams against ffprobe, and the parsers' answers to
// damaged and unusual frames.
#include <gtest/gtest.h>

#include "flv/h264_sps.h"
#include "flv/hevc.h"
#include "flv/stream_parse_info.h"
#include "flv_test_util.h"

using flvtest::Bytes;

namespace {

enum class Kind { H264, H265, Mpeg4, Jpeg };

bool ParseSize(Kind kind, const Bytes& d, unsigned* w, unsigned* h, bool* key = nullptr) {
    STREAM_PARSE_INFO info{0, 0, false};
    bool ok = false;
    switch (kind) {
        case Kind::H264: ok = ParseH264Frame(d.data(), unsigned(d.size()), &info); break;
        case Kind::Mpeg4: ok = ParseMPEG4Frame(d.data(), unsigned(d.size()), &info); break;
        case Kind::Jpeg: ok = ParseJPEGFrame(d.data(), unsigned(d.size()), &info); break;
        case Kind::H265: return hevc::GetPictureSizeFromBitstream(d.data(), unsigned(d.size()), *w, *h);
    }
    *w = info.width;
    *h = info.height;
    if (key)
        *key = info.key;
    return ok;
}

std::vector<std::string> Src(const std::string& size, const std::string& pixFmt = "yuv420p") {
    return {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-frames:v", "2", "-pix_fmt", pixFmt};
}

std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(StreamParseInfo, GivenStreamsOfManyKinds_WhenParsed_ThenSizeAgreesWithFfprobe) {
    struct Case {
        const char* name;
        Kind kind;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"baseline.h264", Kind::H264, Cat(Src("352x288"), {"-c:v", "libx264", "-profile:v", "baseline", "-f", "h264"})},
        {"main_cropped.h264", Kind::H264, Cat(Src("1920x1080"), {"-c:v", "libx264", "-profile:v", "main", "-preset", "ultrafast", "-f", "h264"})},
        {"high_odd.h264", Kind::H264, Cat(Src("350x198"), {"-c:v", "libx264", "-profile:v", "high", "-f", "h264"})},
        {"high422.h264", Kind::H264, Cat(Src("322x242", "yuv422p"), {"-c:v", "libx264", "-f", "h264"})},
        {"high444.h264", Kind::H264, Cat(Src("326x246", "yuv444p"), {"-c:v", "libx264", "-f", "h264"})},
        {"interlaced.h264", Kind::H264, Cat(Src("720x576"), {"-c:v", "libx264", "-flags", "+ildct+ilme", "-x264-params", "interlaced=1", "-f", "h264"})},
        {"interlaced_cropped.h264", Kind::H264, Cat(Src("1920x1080"), {"-c:v", "libx264", "-preset", "ultrafast", "-x264-params", "interlaced=1", "-f", "h264"})},
        {"scaling.h264", Kind::H264, Cat(Src("320x240"), {"-c:v", "libx264", "-x264-params", "cqm=jvt", "-f", "h264"})},
        {"main.h265", Kind::H265, Cat(Src("1920x1080"), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=none", "-f", "hevc"})},
        {"odd422.h265", Kind::H265, Cat(Src("350x198", "yuv422p"), {"-c:v", "libx265", "-x265-params", "log-level=none", "-f", "hevc"})},
        {"odd444.h265", Kind::H265, Cat(Src("346x194", "yuv444p"), {"-c:v", "libx265", "-x265-params", "log-level=none", "-f", "hevc"})},
        {"cif.m4v", Kind::Mpeg4, Cat(Src("352x288"), {"-c:v", "mpeg4", "-f", "m4v"})},
        {"odd.m4v", Kind::Mpeg4, Cat(Src("350x198"), {"-c:v", "mpeg4", "-f", "m4v"})},
        {"frame.jpg", Kind::Jpeg, Cat(Src("640x480", "yuvj420p"), {"-c:v", "mjpeg", "-frames:v", "1", "-f", "mjpeg"})},
        {"progressive.jpg", Kind::Jpeg, Cat(Src("330x250", "yuvj444p"), {"-c:v", "mjpeg", "-frames:v", "1", "-f", "mjpeg"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = flvtest::Make(c.name, c.args);
        auto expected = flvtest::ProbeSize(path);
        Bytes data = flvtest::ReadAll(path);
        unsigned w = 0, h = 0;
        bool key = false;
        ASSERT_TRUE(ParseSize(c.kind, data, &w, &h, &key));
        EXPECT_EQ(w, expected.first);
        EXPECT_EQ(h, expected.second);
        if (c.kind == Kind::Mpeg4 || c.kind == Kind::Jpeg) {
            EXPECT_TRUE(key);
        }
    }
}

TEST(StreamParseInfo, GivenDamagedOrPartialH264_ThenParseFailsOrSkipsGarbage) {
    Bytes stream = flvtest::MakeBytes("garbage.h264", Cat(Src("176x144"), {"-c:v", "libx264", "-f", "h264"}));
    auto units = flvtest::SplitAnnexB(stream);
    Bytes sps, slices;
    std::vector<Bytes> sliceUnits;
    for (const Bytes& u : units) {
        if ((u[0] & 0x1F) == 7)
            sps = u;
        if ((u[0] & 0x1F) == 5 || (u[0] & 0x1F) == 1)
            sliceUnits.push_back(u);
    }
    ASSERT_FALSE(sps.empty());
    unsigned w = 0, h = 0;

    Bytes garbage = {0x12, 0x34, 0x00, 0x56};
    Bytes withGarbage = garbage;
    Bytes spsUnit = flvtest::JoinAnnexB({sps});
    withGarbage.insert(withGarbage.end(), spsUnit.begin(), spsUnit.end());
    EXPECT_TRUE(ParseSize(Kind::H264, withGarbage, &w, &h));
    EXPECT_EQ(w, 176u);
    EXPECT_EQ(h, 144u);

    EXPECT_FALSE(ParseSize(Kind::H264, flvtest::JoinAnnexB(sliceUnits), &w, &h));

    Bytes cut = flvtest::JoinAnnexB({Bytes(sps.begin(), sps.begin() + 5)});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ParseSize(Kind::H264, cut, &w, &h));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not decode Sequence header"), std::string::npos);

    // Impossible sizes from a damaged SPS: a crop window as large as the
    // picture, and a width far beyond any level.
    auto rewritten = [&](void (*change)(seq_parameter_set_rbsp_t*)) {
        seq_parameter_set_rbsp_t rec;
        nalu_t in{0, unsigned(sps.size()), unsigned(sps.size()), 0, 0, 0, sps.data()};
        EXPECT_TRUE(ParseSPS(&in, &rec));
        change(&rec);
        Bytes out(800);
        nalu_t n{0, 0, 799, 0, 0, 0, out.data() + 1};
        EXPECT_TRUE(SaveSPS(&rec, &n));
        out[0] = sps[0];
        out.resize(n.len + 1);
        return flvtest::JoinAnnexB({out});
    };
    Bytes wholeCrop = rewritten([](seq_parameter_set_rbsp_t* r) {
        r->frame_cropping_flag = 1;
        r->frame_cropping_rect_left_offset = 44;  // 88 of 176 columns...
        r->frame_cropping_rect_right_offset = 44;  // ...and the other 88
    });
    Bytes huge = rewritten([](seq_parameter_set_rbsp_t* r) { r->pic_width_in_mbs_minus1 = 1000000; });
    Bytes almost = rewritten([](seq_parameter_set_rbsp_t* r) {
        r->frame_cropping_flag = 1;
        r->frame_cropping_rect_right_offset = 87;
    });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ParseSize(Kind::H264, wholeCrop, &w, &h));
    EXPECT_FALSE(ParseSize(Kind::H264, huge, &w, &h));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ParseSize(Kind::H264, almost, &w, &h));
    EXPECT_EQ(w, 2u);
}

TEST(StreamParseInfo, GivenJpegMarkerLayouts_ThenFirstStartOfFrameGivesTheSize) {
    const Bytes sof0 = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03};
    Bytes app0 = {0xFF, 0xE0, 0x00, 0x10};
    app0.resize(2 + 16, 0);
    const Bytes dqt = {0xFF, 0xDB, 0x00, 0x03, 0x00};
    const Bytes dht = {0xFF, 0xC4, 0x00, 0x04, 0x00, 0x00};
    const Bytes sof2 = {0xFF, 0xC2, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x20, 0x03};
    const Bytes sos = {0xFF, 0xDA, 0x00, 0x08, 0, 0, 0, 0, 0, 0};
    auto jpeg = [](std::initializer_list<Bytes> parts) {
        Bytes out = {0xFF, 0xD8};
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* name;
        Bytes data;
        bool ok;
        unsigned w, h;
    } cases[] = {
        {"app0 dqt sof0", jpeg({app0, dqt, sof0}), true, 640, 480},
        {"dht then sof2", jpeg({dht, sof2}), true, 32, 16},
        {"sos before sof", jpeg({dqt, sos, sof0}), false, 0, 0},
        {"no soi", Bytes{0xFF, 0x00, 0xFF, 0xC0, 0, 0x11, 8, 1, 0xE0, 2, 0x80}, false, 0, 0},
        {"segment past the end", jpeg({Bytes{0xFF, 0xE1, 0xFF, 0xFF, 0, 0}}), false, 0, 0},
        {"sof cut short", jpeg({Bytes{0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01}}), false, 0, 0},
        {"zero width", jpeg({Bytes{0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x00, 0x00, 0x03}}), false, 0, 0},
        {"not a marker", jpeg({Bytes{0x12, 0x34, 0x56, 0x78, 0x9A}}), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned w = 0, h = 0;
        bool key = false;
        EXPECT_EQ(ParseSize(Kind::Jpeg, c.data, &w, &h, &key), c.ok);
        if (c.ok) {
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
            EXPECT_TRUE(key);
        }
    }
}

TEST(StreamParseInfo, GivenMpeg4Objects_ThenVolGivesSizeAndVopGivesKeyAndResult) {
    Bytes stream = flvtest::MakeBytes("objects.m4v", Cat(Src("352x288"), {"-c:v", "mpeg4", "-f", "m4v"}));
    // Header objects: everything before the first VOP start code.
    size_t vop = 0;
    for (size_t i = 0; i + 4 <= stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB6) {
            vop = i;
            break;
        }
    ASSERT_GT(vop, 0u);
    Bytes headers(stream.begin(), stream.begin() + long(vop));
    auto with = [&](const Bytes& tail) {
        Bytes out = headers;
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    const Bytes iVop = {0, 0, 1, 0xB6, 0x10, 0x00};
    const Bytes pVop = {0, 0, 1, 0xB6, 0x50, 0x00};
    unsigned w = 0, h = 0;
    bool key = false;

    EXPECT_TRUE(ParseSize(Kind::Mpeg4, with(iVop), &w, &h, &key));
    EXPECT_EQ(w, 352u);
    EXPECT_EQ(h, 288u);
    EXPECT_TRUE(key);

    EXPECT_TRUE(ParseSize(Kind::Mpeg4, with(pVop), &w, &h, &key));
    EXPECT_FALSE(key);

    EXPECT_FALSE(ParseSize(Kind::Mpeg4, headers, &w, &h));
    EXPECT_EQ(w, 352u) << "the layer is read even without a VOP";

    // A layer with start code 00 00 01 21 is not read.
    Bytes layer21 = headers;
    for (size_t i = 0; i + 4 <= layer21.size(); ++i)
        if (layer21[i] == 0 && layer21[i + 1] == 0 && layer21[i + 2] == 1 && layer21[i + 3] == 0x20)
            layer21[i + 3] = 0x21;
    layer21.insert(layer21.end(), iVop.begin(), iVop.end());
    EXPECT_TRUE(ParseSize(Kind::Mpeg4, layer21, &w, &h, &key));
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);

    // Objects above 256 KiB in all are refused.
    Bytes huge = {0, 0, 1, 0xB2};
    huge.resize(300000, 0x55);
    huge.insert(huge.end(), iVop.begin(), iVop.end());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ParseSize(Kind::Mpeg4, with(huge), &w, &h));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("buffer overflow, invalid video stream?"), std::string::npos);

    Bytes noObject = {0x11, 0x22, 0x33};
    w = h = 7;
    EXPECT_FALSE(ParseSize(Kind::Mpeg4, noObject, &w, &h));
    EXPECT_EQ(w, 0u);
}

TEST(StreamParseInfo, GivenH263Pictures_ThenShortHeaderTellsIntraFromInter) {
    Bytes stream = flvtest::MakeBytes("pictures.h263", Cat(Src("352x288"), {"-c:v", "h263", "-g", "10", "-f", "h263"}));
    size_t second = 0;
    for (size_t i = 1; i + 3 <= stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && (stream[i + 2] & 0xFC) == 0x80) {
            second = i;
            break;
        }
    ASSERT_GT(second, 0u);
    EXPECT_EQ(MP4AV_Mpeg4GetVopType(stream.data(), unsigned(second)), 1);
    EXPECT_EQ(MP4AV_Mpeg4GetVopType(stream.data() + second, unsigned(stream.size() - second)), 2);
}

TEST(StreamParseInfo, GivenHevcBuffers_ThenOnlyAnSpsGivesASize) {
    Bytes stream = flvtest::MakeBytes(
        "au.h265", Cat(Src("1920x1080"), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=none", "-f", "hevc"}));
    std::vector<Bytes> slices;
    for (const Bytes& u : flvtest::SplitAnnexB(stream))
        if (((u[0] >> 1) & 0x3F) < 32)
            slices.push_back(u);
    unsigned w = 1, h = 1;
    EXPECT_FALSE(hevc::GetPictureSizeFromBitstream(flvtest::JoinAnnexB(slices).data(),
                                                   unsigned(flvtest::JoinAnnexB(slices).size()), w, h));
    EXPECT_EQ(w, 1u) << "untouched on failure";
    EXPECT_FALSE(hevc::GetPictureSizeFromBitstream(nullptr, 10, w, h));

    // 4:2:0 coded 1920x1088 with a bottom window of 4 chroma rows: 1080.
    ASSERT_TRUE(hevc::GetPictureSizeFromBitstream(stream.data(), unsigned(stream.size()), w, h));
    EXPECT_EQ(w, 1920u);
    EXPECT_EQ(h, 1080u);
}
