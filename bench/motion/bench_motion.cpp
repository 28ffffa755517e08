// The motion-history detector alone at 720 x 576 (change mask with shadow
// removal, then the block analysis) against two peers in the same run on the
// same pictures: OpenCV's MOG2 background subtractor and OpenCV's bare chain
// of blur, difference, threshold and motion history. Pictures: a textured
// grey scene, still half the time, a box moving the other half. Prints
// pictures per CPU second of each and the ratios (targets: >= 3x MOG2,
// >= 0.8x the bare chain).
#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/optflow/motempl.hpp>
#include <opencv2/video/background_segm.hpp>

#include "detectors/motion_analizer.h"
#include "detectors/motion_detectors_yuv.h"

namespace {

const int kW = 720, kH = 576, kFrames = 400;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::vector<std::vector<uint8_t>> Pictures() {
    std::mt19937 rng(3);
    std::vector<uint8_t> scene(size_t(kW) * kH);
    for (auto& v : scene) v = uint8_t(96 + rng() % 64);
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < kFrames; ++i) {
        std::vector<uint8_t> p = scene;
        if ((i / 50) % 2 == 1) {
            const int x0 = 40 + (i % 50) * 12, y0 = 250;
            for (int y = y0; y < y0 + 64; ++y)
                for (int x = x0; x < x0 + 64 && x < kW; ++x) p[size_t(y) * kW + x] = 240;
        }
        out.push_back(std::move(p));
    }
    return out;
}

using Contender = std::function<void(const std::vector<uint8_t>&, int64_t)>;

// Pictures per CPU second of each contender. Each handles all pictures once
// per round and the rounds take turns, so that a change in the machine's
// load during the run weighs on all of them alike.
std::vector<double> PerCpuSecond(const std::vector<std::vector<uint8_t>>& pictures,
                                 const std::vector<Contender>& contenders) {
    const int rounds = 3;
    std::vector<double> cpu(contenders.size(), 0.0);
    for (int round = 0; round < rounds; ++round)
        for (size_t c = 0; c < contenders.size(); ++c) {
            const double start = CpuSeconds();
            for (size_t i = 0; i < pictures.size(); ++i)
                contenders[c](pictures[i], int64_t(round * kFrames + int(i)) * 200);
            cpu[c] += CpuSeconds() - start;
        }
    std::vector<double> rates;
    for (double seconds : cpu) rates.push_back(double(rounds) * double(pictures.size()) / seconds);
    return rates;
}

}  // namespace

int main() {
    const auto pictures = Pictures();
    cv::setNumThreads(1);

    CMotionDetectorPlanarYUV_CV detector;
    detector.CreateForSize(kW, kH);
    CMotionDetectorAnalizer analizer;
    analizer.Create(utils::StreamId(1), kW, kH, cc_sw_eventsrc::SourceSettings());
    std::vector<uint8_t> mask(size_t(kW) * kH);
    int moving = 0;
    auto ours = [&](const std::vector<uint8_t>& p, int64_t t) {
        detector.ProcessLuma(p.data(), t, mask.data());
        analizer.Analize(mask.data(), p.data());
        moving += analizer.motionDetected;
    };

    cv::Ptr<cv::BackgroundSubtractorMOG2> mog2 = cv::createBackgroundSubtractorMOG2();
    cv::Mat fg;
    auto mog = [&](const std::vector<uint8_t>& p, int64_t) {
        mog2->apply(cv::Mat(kH, kW, CV_8UC1, const_cast<uint8_t*>(p.data())), fg);
    };

    cv::Mat prev, cur, sil, mhi = cv::Mat::zeros(kH, kW, CV_32FC1);
    bool first = true;
    auto bare = [&](const std::vector<uint8_t>& p, int64_t t) {
        cv::GaussianBlur(cv::Mat(kH, kW, CV_8UC1, const_cast<uint8_t*>(p.data())), cur, cv::Size(3, 3), -1.0);
        if (first) {
            cur.copyTo(prev);
            first = false;
        }
        cv::absdiff(prev, cur, sil);
        cv::threshold(sil, sil, 15, 1.0, cv::THRESH_BINARY);
        cv::motempl::updateMotionHistory(sil, mhi, double(t), 500.0);
        cv::swap(prev, cur);
    };
    const std::vector<double> rates = PerCpuSecond(pictures, {ours, mog, bare});

    std::printf("motion detector 720x576: %.0f pictures per CPU second (%d with motion of %d)\n", rates[0],
                moving / 3, kFrames);
    std::printf("OpenCV MOG2:               %.0f pictures per CPU second\n", rates[1]);
    std::printf("OpenCV bare chain:         %.0f pictures per CPU second\n", rates[2]);
    std::printf("ratio detector / MOG2:       %.2f (target >= 3)\n", rates[0] / rates[1]);
    std::printf("ratio detector / bare chain: %.2f (target >= 0.8)\n", rates[0] / rates[2]);
    return 0;
}
