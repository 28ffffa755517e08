// The FFmpeg video decoder against ffmpeg's own decoding of the same files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "ffmpeg/ffmpeg_lib.h"
#include "ffmpeg/video_decoder.h"
#include "media_fixture.h"
#include "mediacodec/media_codec.h"

namespace {

using mctest::MakeClip;

using DecoderPtr = mctest::VideoDecoderPtr;

DecoderPtr MakeDecoder(int type, uint32_t w, uint32_t h) {
    return mctest::MakeVideoDecoder(type, 2, w, h);
}

// MD5 of every picture the decoder delivers for the packets.
std::vector<std::string> DecodeAll(CVideoDecoderBase& d, const std::vector<mctest::Packet>& packets, uint32_t w,
                                   uint32_t h) {
    std::vector<std::string> md5s;
    for (const auto& p : packets) {
        boost::shared_ptr<CFrameBufferBase> pic;
        std::vector<uint8_t> bytes = p.data;
        int r = d.Decode(bytes.data(), static_cast<int>(bytes.size()), pic);
        EXPECT_TRUE(r == VIDEO_DECODE_OK || r == VIDEO_DECODE_NO_PICTURE) << r;
        if (r == VIDEO_DECODE_OK) {
            EXPECT_EQ(pic->width, w);
            EXPECT_EQ(pic->height, h);
            md5s.push_back(mctest::Md5Hex(pic->GetAddr(), w * h * 3 / 2));
        }
    }
    return md5s;
}

struct ClipCase {
    const char* name;
    int type;
    std::vector<std::string> encode;
};

class DecoderMatchesFfmpeg : public ::testing::TestWithParam<ClipCase> {};

TEST_P(DecoderMatchesFfmpeg, GivenClip_WhenDecoded_ThenPicturesMatchFramemd5) {
    const ClipCase& c = GetParam();
    std::string path = MakeClip(c.name, "320x240", 30, c.encode);
    auto packets = mctest::VideoPackets(path);
    ASSERT_GE(packets.size(), 30u);
    DecoderPtr d = MakeDecoder(c.type, 320, 240);
    ASSERT_TRUE(d);
    auto ours = DecodeAll(*d, packets, 320, 240);
    auto theirs = mctest::FrameMd5(path);
    // Pictures still inside the decoder at the end are not asked for.
    ASSERT_GE(ours.size(), 24u);
    ASSERT_GE(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], theirs[i]) << c.name << " picture " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Containers, DecoderMatchesFfmpeg,
    ::testing::Values(ClipCase{"h264.mp4", 8, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}},
                      ClipCase{"h264.ts", 8, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}},
                      ClipCase{"h264.mkv", 8, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}},
                      ClipCase{"h264.flv", 8, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}},
                      ClipCase{"raw.h264", 8, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "h264"}},
                      ClipCase{"raw.hevc", 9, {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-f", "hevc"}},
                      ClipCase{"hevc.mp4", 9, {"-c:v", "libx265", "-pix_fmt", "yuv420p"}},
                      ClipCase{"part2.m4v", 4, {"-c:v", "mpeg4", "-f", "m4v"}},
                      ClipCase{"part2.avi", 4, {"-c:v", "mpeg4"}}),
    [](const ::testing::TestParamInfo<ClipCase>& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

const std::string& H264Clip() {
    static std::string path = MakeClip("h264_small.h264", "320x240", 30,
                                       {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "0", "-f", "h264"});
    return path;
}

TEST(VideoDecoder, GivenBadCalls_ThenResultCodesAndNoCrash) {
    MediaCodec_Create(nullptr);
    DecoderPtr d(MediaCodec_VideoDecoder(8, ""));
    uint8_t byte = 0;
    boost::shared_ptr<CFrameBufferBase> pic;
    EXPECT_EQ(d->Decode(&byte, 1, pic), VIDEO_DECODE_FAILED);  // not created
    ASSERT_TRUE(d->CreateDecoder(2, 320, 240, nullptr));
    EXPECT_FALSE(d->CreateDecoder(2, 320, 240, nullptr));  // already created
    EXPECT_EQ(d->Decode(&byte, 0, pic), VIDEO_DECODE_FAILED);
    EXPECT_EQ(d->Decode(nullptr, 10, pic), VIDEO_DECODE_FAILED);

    // Parameter sets alone: no picture, no failure.
    auto packets = mctest::VideoPackets(H264Clip());
    ASSERT_FALSE(packets.empty());
    const auto& first = packets[0].data;
    size_t idr = 0;
    for (size_t i = 0; i + 4 < first.size(); ++i)
        if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && (first[i + 3] & 0x1f) == 5) {
            idr = i;
            break;
        }
    ASSERT_GT(idr, 0u);
    std::vector<uint8_t> headers(first.begin(), first.begin() + idr);
    EXPECT_EQ(d->Decode(headers.data(), int(headers.size()), pic), VIDEO_DECODE_NO_PICTURE);

    // A coded slice that references nothing valid is refused.
    uint8_t bad[] = {0, 0, 0, 1, 0x65, 0xff, 0xff, 0xff, 0xff, 0x00, 0x13, 0x37};
    DecoderPtr fresh = MakeDecoder(8, 320, 240);
    EXPECT_EQ(fresh->Decode(bad, sizeof(bad), pic), VIDEO_DECODE_FAILED);
    // Without any start code: more data needed.
    uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(fresh->Decode(junk, sizeof(junk), pic), VIDEO_DECODE_NO_PICTURE);
    // Still usable afterwards.
    EXPECT_FALSE(DecodeAll(*fresh, packets, 320, 240).empty());
}

TEST(VideoDecoder, GivenTruncatedAndCorruptPackets_ThenNeverACrash) {
    auto packets = mctest::VideoPackets(H264Clip());
    DecoderPtr d = MakeDecoder(8, 320, 240);
    std::srand(7);
    int delivered = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        std::vector<uint8_t> bytes = packets[i].data;
        if (i % 3 == 1)
            bytes.resize(bytes.size() / 2);
        if (i % 3 == 2)
            for (size_t k = 8; k < bytes.size(); k += 7)
                bytes[k] = static_cast<uint8_t>(std::rand());
        boost::shared_ptr<CFrameBufferBase> pic;
        int r = d->Decode(bytes.data(), int(bytes.size()), pic);
        EXPECT_TRUE(r == 0 || r == 2 || r == 3) << r;
        delivered += r == 0;
    }
    EXPECT_GT(delivered, 0);
}

TEST(VideoDecoder, GivenRateLimit_ThenEarlyPicturesAreDroppedWithoutMovingTheClock) {
    auto packets = mctest::VideoPackets(H264Clip());
    DecoderPtr d = MakeDecoder(8, 320, 240);
    const int64_t times[] = {10000, 10100, 10200, 10050};
    const int expected[] = {VIDEO_DECODE_OK, VIDEO_DECODE_NO_PICTURE, VIDEO_DECODE_OK, VIDEO_DECODE_NO_PICTURE};
    for (int i = 0; i < 4; ++i) {
        boost::shared_ptr<CFrameBufferBase> pic;
        auto bytes = packets[i].data;
        EXPECT_EQ(d->Decode(bytes.data(), int(bytes.size()), pic, times[i], 5), expected[i]) << i;
        if (expected[i] == VIDEO_DECODE_OK) {
            EXPECT_EQ(pic->frameTime, times[i]);
        }
    }
    // Limit 0 delivers everything.
    boost::shared_ptr<CFrameBufferBase> pic;
    auto bytes = packets[4].data;
    EXPECT_EQ(d->Decode(bytes.data(), int(bytes.size()), pic, 10201, 0), VIDEO_DECODE_OK);
}

TEST(VideoDecoder, GivenAllEightPicturesHeld_ThenTheNextDecodeReportsAnEmptyPool) {
    auto packets = mctest::VideoPackets(H264Clip());
    DecoderPtr d = MakeDecoder(8, 320, 240);
    std::vector<boost::shared_ptr<CFrameBufferBase>> held;
    size_t i = 0;
    while (held.size() < 8 && i < packets.size()) {
        boost::shared_ptr<CFrameBufferBase> pic;
        auto bytes = packets[i++].data;
        if (d->Decode(bytes.data(), int(bytes.size()), pic) == VIDEO_DECODE_OK)
            held.push_back(pic);
    }
    ASSERT_EQ(held.size(), 8u);
    boost::shared_ptr<CFrameBufferBase> pic;
    auto bytes = packets[i].data;
    EXPECT_EQ(d->Decode(bytes.data(), int(bytes.size()), pic), VIDEO_DECODE_POOL_EXHAUSTED);
    held.pop_back();
    EXPECT_EQ(d->Decode(bytes.data(), int(bytes.size()), pic), VIDEO_DECODE_OK);
    // Pictures outlive their decoder.
    d.reset();
    EXPECT_EQ(held[0]->width, 320u);
}

// An H.264 picture is handed out in the codec's own planes, rows wider than
// the picture: its luma plane is read there, and its packed bytes, made on
// first use, are ffmpeg's even when that use comes after the decoder is gone.
TEST(VideoDecoder, GivenDecodedPictures_ThenLumaPlaneInPlaceAndPackedBytesOutliveTheDecoder) {
    const int w = 330, h = 240;
    const std::string clip = MakeClip("h264_330.h264", "330x240", 10,
                                       {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "0", "-f", "h264"});
    auto packets = mctest::VideoPackets(clip);
    auto theirs = mctest::FrameMd5(clip);
    const size_t bytes = w * h + 2 * (w / 2) * (h / 2);
    DecoderPtr d = MakeDecoder(8, w, h);
    std::vector<boost::shared_ptr<CFrameBufferBase>> held;
    for (size_t i = 0; held.size() < 4 && i < packets.size(); ++i) {
        boost::shared_ptr<CFrameBufferBase> pic;
        auto bytes = packets[i].data;
        if (d->Decode(bytes.data(), int(bytes.size()), pic) == VIDEO_DECODE_OK)
            held.push_back(pic);
    }
    ASSERT_EQ(held.size(), 4u);
    ASSERT_GE(theirs.size(), 4u);
    // The first two are packed while the decoder lives, the others after.
    for (size_t n = 0; n < 2; ++n)
        EXPECT_EQ(mctest::Md5Hex(held[n]->GetAddr(), bytes), theirs[n]) << n;
    d.reset();
    for (size_t n = 0; n < held.size(); ++n) {
        size_t stride = 0;
        const uint8_t* luma = held[n]->GetLumaPlane(stride);
        EXPECT_GT(stride, size_t(w)) << n;
        std::vector<uint8_t> rows;
        for (int y = 0; y < h; ++y)
            rows.insert(rows.end(), luma + y * stride, luma + y * stride + w);
        const uint8_t* packed = held[n]->GetAddr();
        EXPECT_EQ(mctest::Md5Hex(packed, bytes), theirs[n]) << n;
        EXPECT_EQ(0, std::memcmp(rows.data(), packed, rows.size())) << n;
    }
}

// Holds every picture it is given and lets the oldest go when asked.
class HoldingCallback : public CFrameBufferStreamCallback {
public:
    bool FreeBuffer() override {
        ++asked;
        if (held.empty())
            return false;
        held.erase(held.begin());
        return true;
    }
    void Clear() override { held.clear(); }
    std::vector<boost::shared_ptr<CFrameBufferBase>> held;
    int asked = 0;
};

TEST(VideoDecoder, GivenAPoolCallback_WhenThePoolRunsDry_ThenTheCallbackFreesAPicture) {
    auto packets = mctest::VideoPackets(H264Clip());
    HoldingCallback callback;
    MediaCodec_Create(nullptr);
    DecoderPtr d(MediaCodec_VideoDecoder(8, ""));
    ASSERT_TRUE(d->CreateDecoder(2, 320, 240, &callback));
    int delivered = 0;
    for (auto& p : packets) {
        boost::shared_ptr<CFrameBufferBase> pic;
        auto bytes = p.data;
        int r = d->Decode(bytes.data(), int(bytes.size()), pic);
        ASSERT_NE(r, VIDEO_DECODE_POOL_EXHAUSTED);
        if (r == VIDEO_DECODE_OK) {
            callback.held.push_back(pic);
            ++delivered;
        }
    }
    EXPECT_EQ(delivered, int(packets.size()));
    EXPECT_GT(callback.asked, 0);
    EXPECT_LE(callback.held.size(), 8u);
}

std::vector<mctest::Packet> SizeChangeStream() {
    std::string a = MakeClip("small.h264", "320x240", 10, {"-c:v", "libx264", "-bf", "0", "-f", "h264"});
    std::string b = MakeClip("large.h264", "640x480", 10, {"-c:v", "libx264", "-bf", "0", "-f", "h264"});
    auto packets = mctest::VideoPackets(a);
    auto more = mctest::VideoPackets(b);
    packets.insert(packets.end(), more.begin(), more.end());
    return packets;
}

TEST(VideoDecoder, GivenSizeChangeMidStream_ThenRefusedUnlessAllowed) {
    auto packets = SizeChangeStream();
    for (bool allow : {false, true}) {
        DecoderPtr d = MakeDecoder(8, 320, 240);
        if (allow) {
            EXPECT_TRUE(d->AllowResolutionChange());
        }
        int changed = 0, large = 0;
        for (const auto& p : packets) {
            boost::shared_ptr<CFrameBufferBase> pic;
            auto bytes = p.data;
            int r = d->Decode(bytes.data(), int(bytes.size()), pic);
            changed += r == VIDEO_DECODE_SIZE_CHANGED;
            if (r == VIDEO_DECODE_OK && pic->width == 640) {
                ++large;
                EXPECT_EQ(pic->height, 480u);
            }
        }
        EXPECT_EQ(changed > 0, !allow);
        EXPECT_EQ(large > 0, allow);
    }
}

// Pictures of the old size still held when the stream changes size keep
// their bytes while the decoder lays out and fills pictures of the new one.
TEST(VideoDecoder, GivenPicturesHeldAcrossASizeChange_ThenBothSizesMatchFfmpeg) {
    auto packets = SizeChangeStream();
    auto small = mctest::FrameMd5(MakeClip("small.h264", "320x240", 10, {"-c:v", "libx264", "-bf", "0", "-f", "h264"}));
    auto large = mctest::FrameMd5(MakeClip("large.h264", "640x480", 10, {"-c:v", "libx264", "-bf", "0", "-f", "h264"}));
    DecoderPtr d = MakeDecoder(8, 320, 240);
    ASSERT_TRUE(d->AllowResolutionChange());
    std::vector<boost::shared_ptr<CFrameBufferBase>> held;
    std::vector<std::string> ours;
    for (const auto& p : packets) {
        boost::shared_ptr<CFrameBufferBase> pic;
        auto bytes = p.data;
        if (d->Decode(bytes.data(), int(bytes.size()), pic) != VIDEO_DECODE_OK)
            continue;
        if (pic->width == 320) {
            held.push_back(pic);
            if (held.size() > 3)
                held.erase(held.begin());
        } else {
            ours.push_back(mctest::Md5Hex(pic->GetAddr(), 640 * 480 * 3 / 2));
        }
    }
    ASSERT_EQ(held.size(), 3u);
    ASSERT_EQ(small.size(), 10u);
    for (size_t n = 0; n < held.size(); ++n)
        EXPECT_EQ(mctest::Md5Hex(held[n]->GetAddr(), 320 * 240 * 3 / 2), small[7 + n]) << n;
    ASSERT_GE(ours.size(), 8u);
    ASSERT_GE(large.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], large[i]) << "large picture " << i;
}

TEST(VideoDecoder, GivenPicturesBeyondTheSizeCap_ThenRefusedWithoutAllocating) {
    MediaCodec_Create(nullptr);
    DecoderPtr d(MediaCodec_VideoDecoder(8, ""));
    EXPECT_FALSE(d->CreateDecoder(2, 5000, 100, nullptr));
    EXPECT_FALSE(d->CreateDecoder(2, 100, 4097, nullptr));
    ASSERT_TRUE(d->CreateDecoder(2, 4096, 16, nullptr));
    d->DestroyDecoder();

    std::string wide = MakeClip("wide.h264", "4112x16", 3, {"-c:v", "libx264", "-bf", "0", "-f", "h264"});
    DecoderPtr small = MakeDecoder(8, 320, 240);
    small->AllowResolutionChange();
    for (const auto& p : mctest::VideoPackets(wide)) {
        boost::shared_ptr<CFrameBufferBase> pic;
        auto bytes = p.data;
        EXPECT_NE(small->Decode(bytes.data(), int(bytes.size()), pic), VIDEO_DECODE_OK);
    }
}

TEST(VideoDecoder, GivenOtherChromaFormatsAndBitDepths_ThenPicturesArriveAsI420) {
    struct Case {
        const char* name;
        const char* pixFmt;
    };
    const Case cases[] = {{"c422.mkv", "yuv422p"}, {"c444.mkv", "yuv444p"}, {"c420p10.mkv", "yuv420p10le"}};
    for (const Case& c : cases) {
        std::string path = MakeClip(c.name, "320x240", 5, {"-c:v", "libx264", "-bf", "0", "-pix_fmt", c.pixFmt});
        auto theirs = mctest::RawFrames(path, "yuv420p", 320 * 240 * 3 / 2, {"-sws_flags", "bilinear"});
        DecoderPtr d = MakeDecoder(8, 320, 240);
        size_t n = 0;
        for (const auto& p : mctest::VideoPackets(path)) {
            boost::shared_ptr<CFrameBufferBase> pic;
            auto bytes = p.data;
            int r = d->Decode(bytes.data(), int(bytes.size()), pic);
            ASSERT_TRUE(r == VIDEO_DECODE_OK || r == VIDEO_DECODE_NO_PICTURE) << c.name << " " << r;
            if (r != VIDEO_DECODE_OK)
                continue;
            ASSERT_LT(n, theirs.size());
            int worst = 0;
            for (size_t k = 0; k < theirs[n].size(); ++k)
                worst = std::max(worst, std::abs(int(pic->GetAddr()[k]) - int(theirs[n][k])));
            EXPECT_LE(worst, 3) << c.name << " picture " << n;
            ++n;
        }
        EXPECT_GT(n, 0u) << c.name;
    }
}

TEST(VideoDecoder, GivenOddPictureSize_ThenTheBufferHoldsTheWholePicture) {
    // Motion JPEG carries odd sizes; the FFmpeg decoder is made for it directly.
    std::string path = MakeClip("odd.mjpeg", "320x240", 3,
                                {"-vf", "scale=321:241", "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-f", "mjpeg"});
    auto theirs = mctest::FrameMd5(path);
    std::unique_ptr<CVideoDecoderBase> d(NewFFmpegVideoDecoder(7, 2, "", 0));
    ASSERT_TRUE(d->CreateDecoder(2, 321, 241, nullptr));
    size_t n = 0;
    const size_t need = 321 * 241 + 2 * 161 * 121;
    for (const auto& p : mctest::VideoPackets(path)) {
        boost::shared_ptr<CFrameBufferBase> pic;
        auto bytes = p.data;
        ASSERT_EQ(d->Decode(bytes.data(), int(bytes.size()), pic), VIDEO_DECODE_OK);
        ASSERT_LT(n, theirs.size());
        EXPECT_EQ(mctest::Md5Hex(pic->GetAddr(), need), theirs[n]) << n;
        ++n;
    }
    EXPECT_EQ(n, 3u);
    d->DestroyDecoder();
    // DestroyDecoder on a decoder never created changes nothing.
    std::unique_ptr<CVideoDecoderBase> idle(NewFFmpegVideoDecoder(8, 2, "", 0));
    idle->DestroyDecoder();
    EXPECT_TRUE(idle->CreateDecoder(2, 64, 64, nullptr));
    idle->DestroyDecoder();
}

}  // namespace
