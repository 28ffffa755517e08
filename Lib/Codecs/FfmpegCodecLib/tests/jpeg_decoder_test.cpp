// The JPEG/MJPEG decoder: output colour spaces and sizes, and bad images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "ipp/ipp_codecs.h"
#include "media_fixture.h"
#include "mediacodec/media_codec.h"

namespace {

using DecoderPtr = mctest::VideoDecoderPtr;

DecoderPtr MakeJpeg(uint32_t csp, uint32_t w, uint32_t h) {
    return mctest::MakeVideoDecoder(7, csp, w, h);
}

double MeanAbsDiff(const uint8_t* a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < b.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(b.size());
}

const std::string& MjpegClip(const std::string& pixFmt) {
    static std::map<std::string, std::string> clips;
    auto& path = clips[pixFmt];
    if (path.empty())
        path = mctest::MakeClip("clip_" + pixFmt + ".mjpeg", "320x240", 5,
                                {"-c:v", "mjpeg", "-pix_fmt", pixFmt, "-f", "mjpeg"});
    return path;
}

TEST(JpegDecoder, GivenEachOutputColourSpaceAndChroma_ThenPicturesMatchFfmpegsConversion) {
    struct Case {
        uint32_t csp;
        const char* pixFmt;
        size_t size;
    };
    const Case outputs[] = {{CSP_I420, "yuv420p", 320 * 240 * 3 / 2},
                            {CSP_BGR24, "bgr24", 320 * 240 * 3},
                            {CSP_YUY2, "yuyv422", 320 * 240 * 2}};
    for (const char* chroma : {"yuvj420p", "yuvj422p", "yuvj444p"}) {
        const std::string& path = MjpegClip(chroma);
        auto packets = mctest::VideoPackets(path);
        ASSERT_EQ(packets.size(), 5u);
        for (const Case& c : outputs) {
            auto theirs = mctest::RawFrames(path, c.pixFmt, c.size, {"-sws_flags", "neighbor"});
            DecoderPtr d = MakeJpeg(c.csp, 320, 240);
            EXPECT_EQ(d->GetColorspaces(), uint32_t(CSP_BGR24));
            for (size_t i = 0; i < packets.size(); ++i) {
                boost::shared_ptr<CFrameBufferBase> pic;
                auto bytes = packets[i].data;
                ASSERT_EQ(d->Decode(bytes.data(), int(bytes.size()), pic), VIDEO_DECODE_OK);
                EXPECT_LT(MeanAbsDiff(pic->GetAddr(), theirs[i]), 2.0) << chroma << " -> " << c.pixFmt;
            }
        }
    }
}

TEST(JpegDecoder, GivenYv12_ThenPlanesAreThoseOfI420Swapped) {
    auto packets = mctest::VideoPackets(MjpegClip("yuvj420p"));
    DecoderPtr i420 = MakeJpeg(CSP_I420, 320, 240);
    DecoderPtr yv12 = MakeJpeg(CSP_YV12, 320, 240);
    boost::shared_ptr<CFrameBufferBase> a, b;
    auto bytes = packets[0].data;
    ASSERT_EQ(i420->Decode(bytes.data(), int(bytes.size()), a), VIDEO_DECODE_OK);
    ASSERT_EQ(yv12->Decode(bytes.data(), int(bytes.size()), b), VIDEO_DECODE_OK);
    const size_t y = 320 * 240, c = y / 4;
    EXPECT_EQ(0, std::memcmp(a->GetAddr(), b->GetAddr(), y));
    EXPECT_EQ(0, std::memcmp(a->GetAddr() + y, b->GetAddr() + y + c, c));
    EXPECT_EQ(0, std::memcmp(a->GetAddr() + y + c, b->GetAddr() + y, c));
}

TEST(JpegDecoder, GivenLargerImage_ThenItIsScaledToTheCreatedSize) {
    std::string big = mctest::MakeClip("big.jpg", "1280x720", 1, {"-c:v", "mjpeg", "-f", "image2"});
    auto packets = mctest::VideoPackets(big);
    ASSERT_EQ(packets.size(), 1u);
    MediaCodec_Create(nullptr);
    DecoderPtr d(MediaCodec_VideoDecoder(6, ""));
    ASSERT_TRUE(d->CreateDecoder(CSP_BGR24, 640, 480, nullptr));
    EXPECT_TRUE(d->CreateDecoder(CSP_I420, 320, 240, nullptr));  // already created: unchanged
    boost::shared_ptr<CFrameBufferBase> pic;
    auto bytes = packets[0].data;
    ASSERT_EQ(d->Decode(bytes.data(), int(bytes.size()), pic, 5000, 0), VIDEO_DECODE_OK);
    EXPECT_EQ(pic->frameTime, 5000);
    auto theirs = mctest::RawFrames(big, "bgr24", 640 * 480 * 3, {"-vf", "scale=640:480", "-sws_flags", "neighbor"});
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_LT(MeanAbsDiff(pic->GetAddr(), theirs[0]), 3.0);
    EXPECT_FALSE(d->AllowResolutionChange());
}

TEST(JpegDecoder, GivenTruncatedCorruptOrForeignInput_ThenResultCodesAndTheDecoderStaysUsable) {
    auto packets = mctest::VideoPackets(MjpegClip("yuvj420p"));
    DecoderPtr d = MakeJpeg(CSP_BGR24, 320, 240);
    boost::shared_ptr<CFrameBufferBase> pic;
    auto good = packets[0].data;

    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    EXPECT_EQ(d->Decode(truncated.data(), int(truncated.size()), pic), VIDEO_DECODE_NO_PICTURE);
    std::vector<uint8_t> foreign(1000, 0x42);
    EXPECT_EQ(d->Decode(foreign.data(), int(foreign.size()), pic), VIDEO_DECODE_FAILED);
    std::vector<uint8_t> headerOnly{0xff, 0xd8, 0xff, 0xd9};
    EXPECT_EQ(d->Decode(headerOnly.data(), int(headerOnly.size()), pic), VIDEO_DECODE_FAILED);
    EXPECT_EQ(d->Decode(good.data(), 0, pic), VIDEO_DECODE_FAILED);
    for (size_t step : {3u, 17u, 101u}) {
        std::vector<uint8_t> corrupt = good;
        for (size_t k = 20; k < corrupt.size(); k += step)
            corrupt[k] ^= 0x5a;
        int r = d->Decode(corrupt.data(), int(corrupt.size()), pic);
        EXPECT_TRUE(r == VIDEO_DECODE_OK || r == VIDEO_DECODE_FAILED) << r;
    }
    EXPECT_EQ(d->Decode(good.data(), int(good.size()), pic), VIDEO_DECODE_OK);
}

TEST(JpegDecoder, GivenEightHeldPictures_ThenThePoolIsExhausted) {
    auto packets = mctest::VideoPackets(MjpegClip("yuvj420p"));
    DecoderPtr d = MakeJpeg(CSP_I420, 320, 240);
    std::vector<boost::shared_ptr<CFrameBufferBase>> held(8);
    auto bytes = packets[0].data;
    for (auto& p : held)
        ASSERT_EQ(d->Decode(bytes.data(), int(bytes.size()), p), VIDEO_DECODE_OK);
    boost::shared_ptr<CFrameBufferBase> more;
    EXPECT_EQ(d->Decode(bytes.data(), int(bytes.size()), more), VIDEO_DECODE_POOL_EXHAUSTED);
}

TEST(JpegDecoder, GivenUnsupportedTypeOrSettings_ThenCreateFails) {
    Codecs::Ipp::VideoDecoder h263(Codecs::Video::H263);
    EXPECT_FALSE(h263.CreateDecoder(CSP_I420, 320, 240, nullptr));
    EXPECT_EQ(h263.GetColorspaces(), 0u);
    boost::shared_ptr<CFrameBufferBase> pic;
    uint8_t byte = 0xff;
    EXPECT_EQ(h263.Decode(&byte, 1, pic), VIDEO_DECODE_POOL_EXHAUSTED);  // nothing set up
    for (uint32_t csp : {uint32_t(CSP_RGB24), uint32_t(CSP_BGRA), uint32_t(CSP_NV12), 3u}) {
        Codecs::Ipp::VideoDecoder d(Codecs::Video::MJPEG);
        EXPECT_FALSE(d.CreateDecoder(csp, 320, 240, nullptr)) << csp;
    }
    Codecs::Ipp::VideoDecoder huge(Codecs::Video::MJPEG);
    EXPECT_FALSE(huge.CreateDecoder(CSP_I420, 4097, 240, nullptr));
    EXPECT_FALSE(huge.CreateDecoder(CSP_I420, 0, 240, nullptr));
    EXPECT_EQ(Codecs::Ipp::colorFormatToUMC(CSP_YV12), Codecs::Ipp::COLOR_YV12);
    EXPECT_EQ(Codecs::Ipp::fromUMCColorFormat(Codecs::Ipp::COLOR_YUV420), uint32_t(CSP_I420));
    EXPECT_EQ(Codecs::Ipp::fromUMCColorFormat(Codecs::Ipp::ColorFormat(7)), 0u);
}

}  // namespace
