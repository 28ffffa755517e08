// Frame dump files (round trip, refused lengths, cut and empty files) and
// the 3x3 filters against OpenCV's 32-bit filter2D.
#include <cstdio>
#include <random>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <opencv2/imgproc.hpp>

#include <MediaCodec/ResolutionZoomControl.h>

#include "detectors/raw_video_stream.h"
#include "detectors/video_filter33.h"

TEST(FrameDumpFiles, GivenRecords_ThenTheyReadBackAndBadLengthsAreRefused) {
    kvtest::TempDir dir;
    const std::string path = dir.file("dump.raw");
    CWriteVideoStream w;
    EXPECT_FALSE(w.WriteFrame(nullptr, 0, 0));
    ASSERT_TRUE(w.CreateStreamFile(path.c_str()));
    const std::vector<uint8_t> a(1000, 7), b(3, 9);
    ASSERT_TRUE(w.WriteFrame(a.data(), uint32_t(a.size()), -5));
    ASSERT_TRUE(w.WriteFrame(nullptr, 0, 42));
    ASSERT_TRUE(w.WriteFrame(b.data(), uint32_t(b.size()), 1));
    w.CloseStreamFile();
    EXPECT_FALSE(w.WriteFrame(b.data(), 3, 1));

    CReadVideoStream r;
    ASSERT_TRUE(r.OpenStreamFile(path.c_str()));
    std::vector<uint8_t> buffer(1000);
    uint32_t length = 0;
    int32_t value = 0;
    ASSERT_TRUE(r.ReadFrame(buffer.data(), uint32_t(buffer.size()), length, value));
    EXPECT_EQ(1000u, length);
    EXPECT_EQ(-5, value);
    EXPECT_EQ(a, buffer);
    ASSERT_TRUE(r.ReadFrame(buffer.data(), uint32_t(buffer.size()), length, value));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(42, value);
    // A record longer than the buffer is refused before its data is read.
    EXPECT_FALSE(r.ReadFrame(buffer.data(), 2, length, value));
    EXPECT_EQ(3u, length);
    EXPECT_FALSE(r.ReadFrame(buffer.data(), uint32_t(buffer.size()), length, value));
    r.CloseStreamFile();
    EXPECT_FALSE(r.ReadFrame(buffer.data(), 1, length, value));

    struct Bad {
        const char* what;
        std::string bytes;
    } bads[] = {
        {"empty", ""},
        {"cut length", std::string("\x05\x00", 2)},
        {"cut value", std::string("\x05\x00\x00\x00\x01", 5)},
        {"cut data", std::string("\x05\x00\x00\x00\x01\x00\x00\x00\xAA\xBB", 10)},
        {"huge length", std::string("\xFF\xFF\xFF\xFF\x01\x00\x00\x00", 8)},
        {"above 16 MiB", std::string("\x01\x00\x00\x01\x01\x00\x00\x00", 8)},
    };
    std::vector<uint8_t> big(17 << 20);
    for (const Bad& bad : bads) {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bad.bytes.data(), 1, bad.bytes.size(), f);
        std::fclose(f);
        ASSERT_TRUE(r.OpenStreamFile(path.c_str()));
        EXPECT_FALSE(r.ReadFrame(big.data(), uint32_t(big.size()), length, value)) << bad.what;
        r.CloseStreamFile();
    }
    EXPECT_FALSE(r.OpenStreamFile(dir.file("missing").c_str()));
}

TEST(VideoFilters, GivenEachKernel_ThenInnerSamplesEqualOpenCvsFilter2DTruncatedAndClamped) {
    std::mt19937 rng(5);
    const unsigned w = 37, h = 23;
    for (unsigned id = 0; id < 3; ++id) {
        CVideoFilterBase* f = CVideoFilterLoader::LoadFilter(id);
        ASSERT_TRUE(f);
        for (unsigned csp : {1u, 2u, 8u, 16u}) {
            SCOPED_TRACE("filter " + std::to_string(id) + " csp " + std::to_string(csp));
            const bool planar = csp < 8;
            ASSERT_TRUE(f->Create(w, h, csp));
            const size_t size = planar ? w * h + 2 * (w / 2) * (h / 2) : w * h * 3;
            std::vector<uint8_t> src(size), dst(size, 0xEE);
            for (auto& v : src) v = uint8_t(rng() % 256);
            f->Filter(src.data(), dst.data());
            static const int kernels[3][9] = {
                {1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 0, 1, 4, 1, 0, 1, 0}, {0, -1, 0, -1, 9, -1, 0, -1, 0}};
            static const int divisors[3] = {9, 8, 5};
            cv::Mat k(3, 3, CV_32S, const_cast<int*>(kernels[id]));
            cv::Mat kf;
            k.convertTo(kf, CV_32F);
            struct Plane {
                size_t offset;
                unsigned w, h, step;
            };
            std::vector<Plane> planes;
            if (planar) {
                planes = {{0, w, h, 1}, {w * h, w / 2, h / 2, 1}, {w * h + (w / 2) * (h / 2), w / 2, h / 2, 1}};
            } else {
                for (size_t c = 0; c < 3; ++c) planes.push_back({c, w, h, 3});
            }
            for (const Plane& p : planes) {
                cv::Mat in(int(p.h), int(p.w), CV_32S);
                for (unsigned y = 0; y < p.h; ++y)
                    for (unsigned x = 0; x < p.w; ++x)
                        in.at<int>(int(y), int(x)) = src[p.offset + (size_t(y) * p.w + x) * p.step];
                cv::Mat in32, out;
                in.convertTo(in32, CV_32F);
                cv::filter2D(in32, out, CV_32F, kf);  // exact for these small integer sums
                for (unsigned y = 0; y < p.h; ++y)
                    for (unsigned x = 0; x < p.w; ++x) {
                        const uint8_t got = dst[p.offset + (size_t(y) * p.w + x) * p.step];
                        if (p.h < 3 || y == 0 || y + 1 == p.h) {
                            EXPECT_EQ(0xEE, got) << "untouched row " << y;
                        } else if (x == 0 || x + 1 == p.w) {
                            EXPECT_EQ(src[p.offset + (size_t(y) * p.w + x) * p.step], got) << "copied border";
                        } else {
                            int v = int(out.at<float>(int(y), int(x))) / divisors[id];
                            v = v < 0 ? 0 : v > 255 ? 255 : v;
                            ASSERT_EQ(v, got) << "at " << x << "," << y;
                        }
                    }
            }
        }
        f->Delete();
    }
    EXPECT_EQ(nullptr, CVideoFilterLoader::LoadFilter(3));
    FILTER_MATRIX_33 zero{{1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, 0};
    CVideoFilter33 broken(zero);
    EXPECT_FALSE(broken.Create(8, 8, 1));
    CVideoFilter33 fresh(zero);
    std::vector<uint8_t> a(96, 1), b(96, 2);
    fresh.Filter(a.data(), b.data());  // never created: writes nothing
    EXPECT_EQ(std::vector<uint8_t>(96, 2), b);
    CVideoFilterBase* mean = CVideoFilterLoader::LoadFilter(0);
    EXPECT_FALSE(mean->Create(8, 8, 3));
    EXPECT_FALSE(mean->Create(8, 8, 4));
    mean->Delete();
}

TEST(ResolutionZoomControl, GivenWindowsAndSizes_ThenOnlyAcceptedChangesAreStoredAndReported) {
    CResolutionZoomControl z;
    EXPECT_FALSE(z.IsZoomed());
    EXPECT_FALSE(z.CheckResolutionChanging(0, 0));
    unsigned changed = 7;
    struct Step {
        int left, top, width;
        bool ok;
        unsigned changed;
        int right;
    } steps[] = {{0, 0, 100, true, 0, 100}, {25, 25, 50, true, 1, 75}, {25, 25, 50, true, 0, 75},
                 {60, 0, 50, false, 0, 75}, {101, 0, 0, false, 0, 75}, {0, 101, 0, false, 0, 75},
                 {10, 0, -30, true, 1, 20}};
    for (const Step& s : steps) {
        EXPECT_EQ(s.ok, z.SetZoom(s.left, s.top, s.width, &changed)) << s.left << "," << s.top << "," << s.width;
        EXPECT_EQ(s.changed, changed);
        EXPECT_EQ(s.right, z.m_zoomRect.right);
        EXPECT_EQ(100, z.m_zoomRect.bottom);
    }
    EXPECT_TRUE(z.IsZoomed());
    EXPECT_FALSE(z.CheckZoomChanging(10, 0, -30));
    z.ResetZoomRect();
    EXPECT_FALSE(z.IsZoomed());
    z.SetResolution(640, 480, &changed);
    EXPECT_EQ(1u, changed);
    z.SetResolution(640, 480, &changed);
    EXPECT_EQ(0u, changed);
    EXPECT_TRUE(z.CheckResolutionChanging(640, 360));
    EXPECT_EQ(480u, z.m_dwHeight);
}
