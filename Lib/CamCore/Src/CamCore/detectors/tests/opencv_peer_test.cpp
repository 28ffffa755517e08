// The motion-history detector's change masks against an OpenCV peer
// (python3-opencv, contrib's updateMotionHistory) on ffmpeg's decode of the
// same clip: a moving box, a blinking one and a darkened region. Equal bit
// for bit. And the detector's own blur against OpenCV's GaussianBlur.
#include <cstdio>
#include <cstring>
#include <random>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include "detectors/motion_detectors_yuv.h"
#include "md_stream_fixture.h"

TEST(MotionHistoryAgainstOpenCv, GivenTheSamePictures_ThenTheChangeMasksAreEqualBitForBit) {
    kvtest::TempDir dir;
    const int w = 320, h = 240, n = 60;
    const auto pictures = mdtest::DecodeClip(
        dir,
        "color=c=0x808080:s=320x240:r=25:d=3[g];color=c=white:s=40x40:r=25:d=3[b];"
        "[g]split[a][s];[s]crop=64:64:200:150,eq=brightness=-0.1[d];[a][d]overlay=200:150:enable='gte(t,1)'[gd];"
        "[gd][b]overlay=x='20+t*60':y='40+t*20':enable='lt(mod(t,0.8),0.6)'",
        w, h, n);
    ASSERT_EQ(size_t(n), pictures.size());
    CMotionDetectorPlanarYUV_CV detector;
    ASSERT_TRUE(detector.CreateForSize(w, h));
    FILE* luma = std::fopen(dir.file("luma.raw").c_str(), "wb");
    FILE* times = std::fopen(dir.file("times.txt").c_str(), "w");
    ASSERT_TRUE(luma && times);
    std::vector<uint8_t> ours;
    std::vector<uint8_t> mask(size_t(w) * h);
    for (int i = 0; i < n; ++i) {
        const int64_t t = 5000 + i * 40 + (i == 30 ? -100 : 0);  // one time going back
        std::fwrite(pictures[i].data(), 1, mask.size(), luma);
        std::fprintf(times, "%lld\n", (long long)t);
        detector.ProcessLuma(pictures[i].data(), t, mask.data());
        ours.insert(ours.end(), mask.begin(), mask.end());
    }
    std::fclose(luma);
    std::fclose(times);
    std::string out;
    ASSERT_EQ(0, kvtest::Run({kvtest::DebianPython(), kvtest::SourceDir() + "/tests/support/peers/motion_history_peer.py",
                              std::to_string(w), std::to_string(h), dir.file("luma.raw"), dir.file("times.txt"),
                              dir.file("masks.raw")},
                             &out))
        << out;
    std::vector<uint8_t> theirs(ours.size() + 1);
    FILE* f = std::fopen(dir.file("masks.raw").c_str(), "rb");
    ASSERT_TRUE(f);
    theirs.resize(std::fread(theirs.data(), 1, theirs.size(), f));
    std::fclose(f);
    ASSERT_EQ(ours.size(), theirs.size());
    size_t changed = 0, differing = 0, first = ours.size();
    for (size_t i = 0; i < ours.size(); ++i) {
        changed += ours[i] != 0;
        if (ours[i] != theirs[i]) {
            ++differing;
            first = std::min(first, i);
        }
    }
    EXPECT_GT(changed, 1000u);
    EXPECT_EQ(0u, differing) << "first at picture " << first / mask.size() << ", pixel " << first % mask.size();
}

TEST(MotionHistoryAgainstOpenCv, GivenPicturesOfAnySize_ThenTheBlurEqualsGaussianBlurBitForBit) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{720, 576}, {33, 17}, {17, 9}, {16, 16}, {2, 2}, {1, 5}, {5, 1}, {1, 1}};
    std::mt19937 rng(7);
    for (const Size& s : sizes) {
        for (int fill = 0; fill < 3; ++fill) {
            // Noise, then all white (the largest sums), then all black.
            std::vector<uint8_t> picture(size_t(s.w) * s.h);
            for (auto& v : picture) v = fill == 0 ? uint8_t(rng()) : fill == 1 ? 255 : 0;
            cv::Mat theirs;
            cv::GaussianBlur(cv::Mat(s.h, s.w, CV_8UC1, picture.data()), theirs, cv::Size(3, 3), -1.0, 0,
                             cv::BORDER_REFLECT_101);
            std::vector<uint16_t> columns(size_t(s.w) + 2);
            std::vector<uint8_t> ours(size_t(s.w));
            for (int y = 0; y < s.h; ++y) {
                const int above = y > 0 ? y - 1 : (s.h > 1 ? 1 : 0);
                const int below = y + 1 < s.h ? y + 1 : (s.h > 1 ? s.h - 2 : 0);
                CMotionDetectorPlanarYUV_CV::BlurRow(&picture[size_t(above) * s.w], &picture[size_t(y) * s.w],
                                                     &picture[size_t(below) * s.w], unsigned(s.w), columns.data(),
                                                     ours.data());
                ASSERT_EQ(0, std::memcmp(ours.data(), theirs.ptr<uint8_t>(y), ours.size()))
                    << s.w << "x" << s.h << " fill " << fill << " row " << y;
            }
        }
    }
}
