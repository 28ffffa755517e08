// The video transform against ffmpeg's own scaling and cropping.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ffmpeg/video_transform_ffmpeg.h"
#include "media_fixture.h"
#include "mediacodec/media_codec.h"

namespace {

using Zoom = CVideoTransformBase::ZOOM_RECT;

// ffmpeg's answer for a raw picture put through a filter chain.
std::vector<uint8_t> FfmpegRaw(const std::vector<uint8_t>& in, const std::string& inFmt, int w, int h,
                               const std::string& filter, const std::string& outFmt, size_t outSize,
                               const std::string& swsFlags = "lanczos") {
    std::string src = mctest::WorkDir() + "/transform_in.raw";
    kvtest::WriteFile(src, std::string(in.begin(), in.end()));
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    std::string out = mctest::WorkDir() + "/transform_out.raw";
    mctest::Ffmpeg({"-f", "rawvideo", "-pix_fmt", inFmt, "-s", size, "-i", src, "-vf", filter, "-sws_flags",
                    swsFlags, "-pix_fmt", outFmt, "-f", "rawvideo", out});
    std::string bytes = kvtest::ReadFile(out);
    EXPECT_EQ(bytes.size(), outSize);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> ToYv12(std::vector<uint8_t> p, int w, int h) {
    const size_t y = size_t(w) * h, c = size_t((w + 1) / 2) * ((h + 1) / 2);
    std::swap_ranges(p.begin() + y, p.begin() + y + c, p.begin() + y + c);
    return p;
}

TEST(VideoTransform, GivenSizes_ThenCheckSizeAcceptsEightTo4096) {
    struct Case {
        int w, h;
        bool ok;
    };
    const Case cases[] = {{8, 8, true},      {4096, 4096, true}, {7, 100, false},
                          {4097, 100, false}, {100, 4097, false}, {0, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(MediaCodec_VideoTransformCheckSize(c.w, c.h), c.ok) << c.w << "x" << c.h;
    EXPECT_FALSE(MediaCodec_VideoTransform(CSP_I420, 640, 480, nullptr, CSP_I420, 4, 4));
}

TEST(VideoTransform, GivenNothingToChange_ThenTheInputComesBack) {
    const Zoom whole[] = {{0, 0, 100, 100}, {0, 0, 100, 50}};
    mctest::VecFrame in(std::vector<uint8_t>(1280 * 720 * 3 / 2));
    auto t = MediaCodec_VideoTransform(CSP_I420, 1280, 720, nullptr, CSP_I420, 1280, 720);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Transform(&in), &in);
    EXPECT_EQ(t->GetColorspaces(), 27u);
    for (Zoom z : whole) {
        auto tz = MediaCodec_VideoTransform(CSP_I420, 1280, 720, &z, CSP_I420, 1280, 720);
        ASSERT_TRUE(tz);
        EXPECT_EQ(tz->Transform(&in), &in);
    }
}

TEST(VideoTransform, GivenZoomWindows_ThenTheCropIsCutAsComputedOrRefused) {
    struct Case {
        Zoom zoom;
        int x, y, w, h;
        bool ok;
    };
    const Case cases[] = {
        {{50, 50, 100, 100}, 640, 360, 640, 360, true},
        {{60, 60, 100, 100}, 768, 432, 512, 288, true},
        {{50, 80, 100, 100}, 640, 576, 640, 360, false},
        {{-10, 0, 50, 50}, 0, 0, 0, 0, false},
        {{0, 0, 200, 50}, 0, 0, 0, 0, false},
    };
    auto source = mctest::SourcePictures(1280, 720, 1, "yuv420p")[0];
    for (const Case& c : cases) {
        Zoom zoom = c.zoom;
        auto t = MediaCodec_VideoTransform(CSP_I420, 1280, 720, &zoom, CSP_I420, c.w ? c.w : 64, c.h ? c.h : 64);
        ASSERT_EQ(bool(t), c.ok) << c.zoom.left << "," << c.zoom.top;
        if (!t)
            continue;
        mctest::VecFrame in(source);
        in.frameTime = 1234;
        CFrameBufferBase* out = t->Transform(&in);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->frameTime, 1234);
        EXPECT_EQ(out->width, uint32_t(c.w));
        std::string crop = "crop=" + std::to_string(c.w) + ":" + std::to_string(c.h) + ":" + std::to_string(c.x) +
                           ":" + std::to_string(c.y);
        auto theirs = FfmpegRaw(source, "yuv420p", 1280, 720, crop, "yuv420p", size_t(c.w) * c.h * 3 / 2);
        EXPECT_EQ(0, std::memcmp(out->GetAddr(), theirs.data(), theirs.size()));
    }
}

TEST(VideoTransform, GivenOddCrop_ThenChromaKeepsItsLastHalfSamples) {
    // 640x480 with zoom {1,1,100,100}: x 6, y 4, 634 x 475.
    Zoom z{1, 1, 100, 100};
    auto source = mctest::SourcePictures(640, 480, 1, "yuv420p")[0];
    auto t = MediaCodec_VideoTransform(CSP_I420, 640, 480, &z, CSP_I420, 634, 475);
    ASSERT_TRUE(t);
    mctest::VecFrame in(source);
    CFrameBufferBase* out = t->Transform(&in);
    ASSERT_NE(out, nullptr);
    const size_t size = 634 * 475 + 2 * 317 * 238;
    auto theirs = FfmpegRaw(source, "yuv420p", 640, 480, "crop=634:475:6:4:exact=1", "yuv420p", size);
    EXPECT_EQ(0, std::memcmp(out->GetAddr(), theirs.data(), size));

    // And scaled from the odd crop.
    auto scaled = MediaCodec_VideoTransform(CSP_I420, 640, 480, &z, CSP_BGR24, 320, 240);
    ASSERT_TRUE(scaled);
    out = scaled->Transform(&in);
    ASSERT_NE(out, nullptr);
    auto theirsScaled = FfmpegRaw(source, "yuv420p", 640, 480, "crop=634:475:6:4:exact=1,scale=320:240", "bgr24", 320 * 240 * 3);
    double sum = 0;
    for (size_t i = 0; i < theirsScaled.size(); ++i)
        sum += std::abs(int(out->GetAddr()[i]) - int(theirsScaled[i]));
    EXPECT_LT(sum / theirsScaled.size(), 1.0);
}

TEST(VideoTransform, GivenLanczosScaleAndConversion_ThenOutputMatchesFfmpeg) {
    struct Case {
        uint32_t outCsp;
        const char* outFmt;
        int w, h;
        size_t size;
    };
    const Case cases[] = {{CSP_I420, "yuv420p", 384, 216, 384 * 216 * 3 / 2},
                          {CSP_BGR24, "bgr24", 1280, 720, 1280 * 720 * 3},
                          {CSP_RGB24, "rgb24", 640, 360, 640 * 360 * 3},
                          {CSP_BGRA, "bgra", 320, 180, 320 * 180 * 4},
                          {CSP_NV12, "nv12", 384, 216, 384 * 216 * 3 / 2},
                          {CSP_YUY2, "yuyv422", 384, 216, 384 * 216 * 2}};
    auto source = mctest::SourcePictures(1280, 720, 1, "yuv420p")[0];
    for (const Case& c : cases) {
        auto t = MediaCodec_VideoTransform(CSP_I420, 1280, 720, nullptr, c.outCsp, c.w, c.h);
        ASSERT_TRUE(t) << c.outFmt;
        mctest::VecFrame in(source);
        CFrameBufferBase* out = t->Transform(&in);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->GetCsp(), c.outCsp);
        std::string scale = "scale=" + std::to_string(c.w) + ":" + std::to_string(c.h);
        auto theirs = FfmpegRaw(source, "yuv420p", 1280, 720, scale, c.outFmt, c.size);
        int worst = 0;
        for (size_t i = 0; i < c.size; ++i)
            worst = std::max(worst, std::abs(int(out->GetAddr()[i]) - int(theirs[i])));
        EXPECT_LE(worst, 1) << c.outFmt;
    }
    EXPECT_EQ(nullptr, MediaCodec_VideoTransform(CSP_I420, 1280, 720, nullptr, CSP_BGR24, 64, 64)->Transform(nullptr));
}

// A picture whose luma plane lies elsewhere with rows wider than the picture,
// as a decoder's own planes do; its packed bytes are all 0xff, so a read of
// them instead of the plane shows.
class StridedLumaFrame : public CFrameBufferBase {
public:
    StridedLumaFrame(const std::vector<uint8_t>& packed, uint32_t c, int w, int h, size_t stride)
        : bytes_(packed.size(), 0xff), plane_(stride * size_t(h), 0xee), stride_(stride) {
        csp = c;
        for (int y = 0; y < h; ++y)
            std::memcpy(plane_.data() + size_t(y) * stride, packed.data() + size_t(y) * size_t(w), size_t(w));
    }
    uint8_t* GetAddr() override { return bytes_.data(); }
    const uint8_t* GetAddr() const override { return bytes_.data(); }
    const uint8_t* GetLumaPlane(size_t& stride) const override {
        stride = stride_;
        return plane_.data();
    }

private:
    std::vector<uint8_t> bytes_, plane_;
    size_t stride_;
};

TEST(VideoTransform, GivenLumaOnly_ThenTheLumaIsScaledAsFfmpegsAreaFilterDoesAndTheChromaIsGrey) {
    struct Case {
        uint32_t inCsp;
        int inW, inH;
        uint32_t outCsp;
        int w, h;
    };
    // All three inputs start with the luma plane; only that is read.
    const Case cases[] = {{CSP_I420, 1280, 720, CSP_I420, 720, 576},
                          {CSP_YV12, 640, 480, CSP_YV12, 320, 240},
                          {CSP_NV12, 640, 480, CSP_I420, 720, 576},
                          {CSP_I420, 640, 480, CSP_YV12, 640, 480}};
    for (const Case& c : cases) {
        auto source = mctest::SourcePictures(c.inW, c.inH, 1, "yuv420p")[0];
        auto t = MediaCodec_VideoTransform(c.inCsp, c.inW, c.inH, nullptr, c.outCsp, c.w, c.h,
                                           CVideoTransformBase::kLumaOnly);
        ASSERT_TRUE(t) << c.inCsp << " " << c.inW;
        mctest::VecFrame in(source, c.inCsp);
        CFrameBufferBase* out = t->Transform(&in);
        ASSERT_NE(out, nullptr);
        ASSERT_NE(out, &in);
        EXPECT_EQ(out->GetCsp(), c.outCsp);
        const size_t luma = size_t(c.w) * c.h, chroma = 2 * size_t((c.w + 1) / 2) * ((c.h + 1) / 2);
        std::vector<uint8_t> inLuma(source.begin(), source.begin() + std::ptrdiff_t(c.inW) * c.inH);
        auto theirs = FfmpegRaw(inLuma, "gray", c.inW, c.inH, "scale=" + std::to_string(c.w) + ":" + std::to_string(c.h),
                                "gray", luma, "area");
        EXPECT_EQ(0, std::memcmp(out->GetAddr(), theirs.data(), luma)) << c.inCsp << " " << c.inW;
        const uint8_t* chromaBytes = out->GetAddr() + luma;
        EXPECT_EQ(chroma, size_t(std::count(chromaBytes, chromaBytes + chroma, 128))) << c.inCsp << " " << c.inW;
        // The same luma read in place from rows wider than the picture.
        StridedLumaFrame strided(source, c.inCsp, c.inW, c.inH, size_t(c.inW) + 48);
        out = t->Transform(&strided);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(0, std::memcmp(out->GetAddr(), theirs.data(), luma)) << "strided " << c.inCsp << " " << c.inW;
    }
    // Where the flag does not apply, the whole picture is converted.
    Zoom z{50, 50, 100, 100};
    auto source = mctest::SourcePictures(640, 480, 1, "yuv420p")[0];
    mctest::VecFrame in(source);
    auto zoomed = MediaCodec_VideoTransform(CSP_I420, 640, 480, &z, CSP_I420, 320, 240, CVideoTransformBase::kLumaOnly);
    auto packed = MediaCodec_VideoTransform(CSP_I420, 640, 480, nullptr, CSP_BGR24, 320, 240, CVideoTransformBase::kLumaOnly);
    ASSERT_TRUE(zoomed && packed);
    const uint8_t* crop = zoomed->Transform(&in)->GetAddr();
    EXPECT_EQ(0, std::memcmp(crop + 320 * 240, source.data() + 640 * 480 + 120 * 320 + 160, 160));
    EXPECT_NE(nullptr, packed->Transform(&in));
}

TEST(VideoTransform, GivenYv12_ThenPlaneOrderSurvivesScalingAndConversion) {
    auto i420 = mctest::SourcePictures(640, 480, 1, "yuv420p")[0];
    auto yv12 = ToYv12(i420, 640, 480);
    mctest::VecFrame inI420(i420), inYv12(yv12);

    auto a = MediaCodec_VideoTransform(CSP_I420, 640, 480, nullptr, CSP_BGR24, 320, 240);
    auto b = MediaCodec_VideoTransform(CSP_YV12, 640, 480, nullptr, CSP_BGR24, 320, 240);
    std::vector<uint8_t> fromI420(a->Transform(&inI420)->GetAddr(), a->Transform(&inI420)->GetAddr() + 320 * 240 * 3);
    EXPECT_EQ(0, std::memcmp(b->Transform(&inYv12)->GetAddr(), fromI420.data(), fromI420.size()));

    auto s1 = MediaCodec_VideoTransform(CSP_I420, 640, 480, nullptr, CSP_I420, 320, 240);
    auto s2 = MediaCodec_VideoTransform(CSP_YV12, 640, 480, nullptr, CSP_YV12, 320, 240);
    auto s3 = MediaCodec_VideoTransform(CSP_YV12, 640, 480, nullptr, CSP_I420, 640, 480);
    CFrameBufferBase* o1 = s1->Transform(&inI420);
    std::vector<uint8_t> scaledYv12 = ToYv12(std::vector<uint8_t>(o1->GetAddr(), o1->GetAddr() + 320 * 240 * 3 / 2), 320, 240);
    EXPECT_EQ(0, std::memcmp(s2->Transform(&inYv12)->GetAddr(), scaledYv12.data(), scaledYv12.size()));
    EXPECT_EQ(0, std::memcmp(s3->Transform(&inYv12)->GetAddr(), i420.data(), i420.size()));
}

TEST(VideoTransform, GivenFormatsWithoutACropRoutine_ThenZoomIsRefusedButScalingWorks) {
    Zoom z{50, 50, 100, 100};
    EXPECT_FALSE(MediaCodec_VideoTransform(CSP_BGRA, 640, 480, &z, CSP_BGRA, 320, 240));
    EXPECT_FALSE(MediaCodec_VideoTransform(CSP_NV12, 640, 480, &z, CSP_I420, 320, 240));
    EXPECT_FALSE(MediaCodec_VideoTransform(3, 640, 480, nullptr, CSP_I420, 320, 240));
    EXPECT_FALSE(MediaCodec_VideoTransform(CSP_I420, 0, 480, nullptr, CSP_I420, 320, 240));
    auto t = MediaCodec_VideoTransform(CSP_NV12, 640, 480, nullptr, CSP_I420, 320, 240);
    ASSERT_TRUE(t);
    mctest::VecFrame in(std::vector<uint8_t>(640 * 480 * 3 / 2, 128));
    EXPECT_NE(t->Transform(&in), nullptr);
    // Crops of packed formats, straight and scaled.
    for (uint32_t csp : {uint32_t(CSP_YUY2), uint32_t(CSP_BGR24), uint32_t(CSP_RGB24)}) {
        auto crop = MediaCodec_VideoTransform(csp, 640, 480, &z, csp, 320, 240);
        auto scaled = MediaCodec_VideoTransform(csp, 640, 480, &z, CSP_I420, 160, 120);
        ASSERT_TRUE(crop && scaled) << csp;
        mctest::VecFrame packed(std::vector<uint8_t>(640 * 480 * 3, 77));
        EXPECT_EQ(crop->Transform(&packed)->GetAddr()[0], 77);
        EXPECT_NE(scaled->Transform(&packed), nullptr);
    }
}

// A picture whose last byte lies right before a page that may not be touched:
// any read past the picture's layout faults at once.
class GuardedFrame : public CFrameBufferBase {
public:
    explicit GuardedFrame(const std::vector<uint8_t>& picture) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t bytes = picture.size();
        length_ = (bytes + page - 1) / page * page + page;
        base_ = static_cast<uint8_t*>(mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(base_, MAP_FAILED);
        EXPECT_EQ(0, mprotect(base_ + length_ - page, page, PROT_NONE));
        addr_ = base_ + length_ - page - bytes;
        std::memcpy(addr_, picture.data(), picture.size());
    }
    ~GuardedFrame() override { munmap(base_, length_); }
    uint8_t* GetAddr() override { return addr_; }
    const uint8_t* GetAddr() const override { return addr_; }

private:
    uint8_t* base_ = nullptr;
    uint8_t* addr_ = nullptr;
    size_t length_ = 0;
};

double MeanDiff(const uint8_t* a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < b.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / b.size();
}

TEST(VideoTransform, GivenOddSizes_ThenPlanesAreReadAndWrittenInOurLayoutOnly) {
    const int w = 641, h = 481;
    const size_t ours = size_t(w) * 2, theirs = size_t(w + 1) * 2;  // YUY2 row bytes
    // The test source comes in even sizes only: scaled to the odd one.
    const std::string raw = mctest::WorkDir() + "/odd_source.raw";
    mctest::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=642x482", "-frames:v", "1", "-vf", "scale=641:481",
                    "-pix_fmt", "yuv420p", "-f", "rawvideo", raw});
    const std::string bytes = kvtest::ReadFile(raw);
    ASSERT_EQ(size_t(w) * h + 2 * 321 * 241, bytes.size());
    const std::vector<uint8_t> source(bytes.begin(), bytes.end());
    mctest::VecFrame in(source);

    // To YUY2 of odd width: our rows end on half a pair, FFmpeg's on a whole one.
    auto toYuy2 = MediaCodec_VideoTransform(CSP_I420, w, h, nullptr, CSP_YUY2, w, h);
    ASSERT_TRUE(toYuy2);
    CFrameBufferBase* out = toYuy2->Transform(&in);
    ASSERT_NE(out, nullptr);
    auto ffYuy2 = FfmpegRaw(source, "yuv420p", w, h, "scale=641:481", "yuyv422", theirs * h);
    std::vector<uint8_t> yuy2, ffRows;
    for (int r = 0; r < h; ++r) {
        yuy2.insert(yuy2.end(), out->GetAddr() + r * ours, out->GetAddr() + (r + 1) * ours);
        ffRows.insert(ffRows.end(), ffYuy2.begin() + r * theirs, ffYuy2.begin() + r * theirs + ours);
    }
    EXPECT_LT(MeanDiff(yuy2.data(), ffRows), 0.5);

    // Back from our rows, whole and through an odd crop (635 x 476 at 6, 4), and
    // from the 4:2:0 source, each read from a guarded block.
    struct Case {
        uint32_t csp;
        const std::vector<uint8_t>* picture;
        const std::vector<uint8_t>* ffPicture;
        const char* ffFormat;
        bool zoom;
        const char* filter;
    } cases[] = {
        {CSP_YUY2, &yuy2, &ffYuy2, "yuyv422", false, "scale=320:240"},
        {CSP_YUY2, &yuy2, &ffYuy2, "yuyv422", true, "crop=635:476:6:4:exact=1,scale=320:240"},
        {CSP_I420, &source, &source, "yuv420p", false, "scale=320:240"},
        {CSP_I420, &source, &source, "yuv420p", true, "crop=635:476:6:4:exact=1,scale=320:240"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ffFormat) + " " + c.filter);
        Zoom z{1, 1, 100, 100};
        auto t = MediaCodec_VideoTransform(c.csp, w, h, c.zoom ? &z : nullptr, CSP_BGR24, 320, 240);
        ASSERT_TRUE(t);
        GuardedFrame guarded(*c.picture);
        CFrameBufferBase* bgr = t->Transform(&guarded);
        ASSERT_NE(bgr, nullptr);
        auto ff = FfmpegRaw(*c.ffPicture, c.ffFormat, w, h, c.filter, "bgr24", 320 * 240 * 3);
        EXPECT_LT(MeanDiff(bgr->GetAddr(), ff), 1.0);
    }
}

}  // namespace

// A picture that keeps its shape: scaled to fit and centred on black, as
// ffmpeg's scale and pad filters make it; a picture of the output's shape
// fills it, and a packed output ignores the flag.
TEST(VideoTransform, GivenKeepShape_ThenThePictureFitsInsideCentredOnBlack) {
    struct Case {
        uint32_t outCsp;
        int inW, inH, w, h;
        int fitW, fitH, x, y;  // where the picture goes
    };
    const Case cases[] = {{CSP_I420, 640, 360, 640, 480, 640, 360, 0, 60},   // bands above and below
                          {CSP_YV12, 640, 480, 640, 360, 480, 360, 80, 0},   // bands left and right
                          {CSP_I420, 352, 288, 640, 480, 586, 480, 26, 0},   // even sizes and offsets
                          {CSP_I420, 320, 240, 640, 480, 640, 480, 0, 0}};   // the same shape
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inW) + "x" + std::to_string(c.inH) + " in " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        auto source = mctest::SourcePictures(c.inW, c.inH, 1, "yuv420p")[0];
        auto t = MediaCodec_VideoTransform(CSP_I420, c.inW, c.inH, nullptr, c.outCsp, c.w, c.h,
                                           CVideoTransformBase::kKeepShape);
        ASSERT_TRUE(t);
        mctest::VecFrame in(source);
        CFrameBufferBase* out = t->Transform(&in);
        ASSERT_NE(out, nullptr);
        const size_t size = size_t(c.w) * c.h * 3 / 2;
        auto theirs = FfmpegRaw(source, "yuv420p", c.inW, c.inH,
                                "scale=" + std::to_string(c.fitW) + ":" + std::to_string(c.fitH) + ",pad=" +
                                    std::to_string(c.w) + ":" + std::to_string(c.h) + ":" + std::to_string(c.x) + ":" +
                                    std::to_string(c.y) + ":black",
                                "yuv420p", size);
        if (c.outCsp == CSP_YV12) theirs = ToYv12(theirs, c.w, c.h);
        std::vector<uint8_t> ours(out->GetAddr(), out->GetAddr() + size);
        // (Scaling by an uneven ratio rounds a little differently.)
        EXPECT_LT(MeanDiff(ours.data(), theirs), 1.5);
        if (c.fitW != c.w || c.fitH != c.h) {
            // Corners in the bands: black, exactly.
            EXPECT_EQ(16, ours[0]);
            EXPECT_EQ(16, ours[size_t(c.w) * c.h - 1]);
        }
    }
    auto packed = MediaCodec_VideoTransform(CSP_I420, 640, 360, nullptr, CSP_BGR24, 640, 480,
                                            CVideoTransformBase::kKeepShape);
    auto stretched = MediaCodec_VideoTransform(CSP_I420, 640, 360, nullptr, CSP_BGR24, 640, 480);
    ASSERT_TRUE(packed && stretched);
    mctest::VecFrame in(mctest::SourcePictures(640, 360, 1, "yuv420p")[0]);
    std::vector<uint8_t> a(packed->Transform(&in)->GetAddr(), packed->Transform(&in)->GetAddr() + 640 * 480 * 3);
    EXPECT_EQ(0, std::memcmp(a.data(), stretched->Transform(&in)->GetAddr(), a.size()));
}
