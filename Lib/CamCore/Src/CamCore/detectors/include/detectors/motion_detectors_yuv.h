// The two software motion detectors over the luma plane of planar YUV:
// plain frame difference (a pixel changed when its luma moved by more than
// 20) and motion history as OpenCV computes it (blur, difference above 15,
// shadows removed per 8 x 8 block, changes remembered for 500 ms of frame
// time), in one sweep per picture of its own, with the same results.
// Both run on their detector's worker thread only.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "detectors/motion_detector_base.h"

class CMotionDetectorPlanarYUV : public CMotionDetectorBase {
public:
    CMotionDetectorPlanarYUV() = default;
    ~CMotionDetectorPlanarYUV() override;
    int GetFrameTypeMode() override { return 0; }
    int GetCodecId() override { return 0; }
    bool OnCreate() override;
    void OnDestroy() override;
    void OnProcessNextFrame(CFrameBufferBase* frame, uint8_t* changeMask) override;

private:
    std::vector<uint8_t> planes_[2];
    int current_ = 0;
    int firstFrame_ = 1;
    unsigned planeSize_ = 0;
};

class CMotionDetectorPlanarYUV_CV : public CMotionDetectorBase {
public:
    CMotionDetectorPlanarYUV_CV() = default;
    ~CMotionDetectorPlanarYUV_CV() override;
    int GetFrameTypeMode() override { return 0; }
    int GetCodecId() override { return 0; }
    bool OnCreate() override;
    void OnDestroy() override;
    void OnProcessNextFrame(CFrameBufferBase* frame, uint8_t* changeMask) override;

    // One picture through the history, on a luma plane of the created size;
    // the change mask (one byte per pixel) is the history above 0. Public
    // for the checks against OpenCV's own chain.
    void ProcessLuma(const uint8_t* luma, int64_t frameTime, uint8_t* changeMask);
    bool CreateForSize(int width, int height);
    // One row of the 3 x 3 Gaussian blur of an 8-bit picture, equal to
    // OpenCV's GaussianBlur with its default sigma and mirrored borders:
    // weights 1 2 1 by 1 2 1, the sum rounded half up after division by 16.
    // above and below: the neighbouring rows (the row itself mirrored at an
    // edge); columns: width + 2 entries of scratch. Public for the checks
    // against OpenCV.
    static void BlurRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, unsigned width,
                        uint16_t* columns, uint8_t* out);

private:
    void UpdateMotionHistory(const uint8_t* luma, int64_t frameTime, uint8_t* changeMask);
    void ShadeBlockCheck(unsigned column, unsigned row);

    int initialized_ = 0;
    int width_ = 0, height_ = 0;
    double historyDuration_ = 500.0;
    int diffThreshold_ = 15;
    cv::Mat previousFrame_, currentFrame_, silhouette_, motionHistory_;
    int firstFrame_ = 1;
    int64_t baseTime_ = 0;
    unsigned shadeBlockTotal_ = 0, shadeGridWidth_ = 0, shadeGridHeight_ = 0;
    unsigned shadeAlignedWidth_ = 0, shadeAlignedHeight_ = 0;
    std::vector<uint8_t> shadeCounts_;
    std::vector<uint16_t> blurColumns_;
    // Per strip of 8 rows: 1 while some of its history is above 0.
    std::vector<uint8_t> stripLive_;
};
