#include "detectors/motion_detectors_yuv.h"

#include <cstdlib>
#include <cstring>

#include <cc_streams/frame_buffer.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/optflow/motempl.hpp>

#include "detectors/motion_frame_source.h"
#include "md_log.h"

// ---------------------------------------------------------------- frame difference

CMotionDetectorPlanarYUV::~CMotionDetectorPlanarYUV() { Destroy(); }

bool CMotionDetectorPlanarYUV::OnCreate() {
    current_ = 0;
    firstFrame_ = 1;
    planeSize_ = unsigned(uint16_t(frameSource->GetWidth())) * unsigned(uint16_t(frameSource->GetHeight()));
    planes_[0].assign(planeSize_, 0);
    planes_[1].assign(planeSize_, 0);
    return true;
}

void CMotionDetectorPlanarYUV::OnDestroy() {
    planes_[0] = std::vector<uint8_t>();
    planes_[1] = std::vector<uint8_t>();
    planeSize_ = 0;
}

void CMotionDetectorPlanarYUV::OnProcessNextFrame(CFrameBufferBase* frame, uint8_t* changeMask) {
    if (!planeSize_ || !changeMask) return;
    const int c = current_;
    std::memcpy(planes_[c].data(), frame->GetAddr(), planeSize_);
    current_ = c ^ 1;
    if (firstFrame_) {
        firstFrame_ = 0;
        std::memset(changeMask, 0, planeSize_);
        return;
    }
    const uint8_t* now = planes_[c].data();
    const uint8_t* before = planes_[c ^ 1].data();
    for (unsigned i = 0; i < planeSize_; ++i) changeMask[i] = std::abs(int(now[i]) - int(before[i])) > 20 ? 1 : 0;
}

// ---------------------------------------------------------------- motion history

CMotionDetectorPlanarYUV_CV::~CMotionDetectorPlanarYUV_CV() { Destroy(); }

bool CMotionDetectorPlanarYUV_CV::OnCreate() {
    return CreateForSize(frameSource->GetWidth(), frameSource->GetHeight());
}

bool CMotionDetectorPlanarYUV_CV::CreateForSize(int width, int height) {
    MD_LOG(Trace) << "CMotionDetectorCV::Create: wWidth = " << width << ", wHeight = " << height;
    width_ = uint16_t(width);
    height_ = uint16_t(height);
    try {
        motionHistory_ = cv::Mat::zeros(height_, width_, CV_32FC1);
        previousFrame_ = cv::Mat::zeros(height_, width_, CV_8UC1);
        silhouette_ = cv::Mat::zeros(height_, width_, CV_8UC1);
        currentFrame_ = cv::Mat::zeros(height_, width_, CV_8UC1);
    } catch (const cv::Exception& e) {
        MD_LOG(Error) << "CMotionDetectorCV::Create: process result image result allocation error: " << e.what();
        return false;
    }
    shadeGridWidth_ = unsigned(width_) / 8;
    shadeGridHeight_ = unsigned(height_) / 8;
    shadeBlockTotal_ = shadeGridWidth_ * shadeGridHeight_;
    shadeAlignedWidth_ = shadeGridWidth_ * 8;
    shadeAlignedHeight_ = shadeGridHeight_ * 8;
    shadeCounts_.assign(shadeBlockTotal_, 0);
    firstFrame_ = 1;
    initialized_ = 1;
    return true;
}

void CMotionDetectorPlanarYUV_CV::OnDestroy() { initialized_ = 0; }

void CMotionDetectorPlanarYUV_CV::OnProcessNextFrame(CFrameBufferBase* frame, uint8_t* changeMask) {
    if (!initialized_) return;
    ProcessLuma(frame->GetAddr(), frame->frameTime, changeMask);
}

void CMotionDetectorPlanarYUV_CV::ProcessLuma(const uint8_t* luma, int64_t frameTime, uint8_t* changeMask) {
    if (!initialized_ || width_ == 0 || height_ == 0) return;
    try {
        UpdateMotionHistory(luma, frameTime);
    } catch (const cv::Exception& e) {
        // A picture OpenCV refuses changes nothing; the history stays as it was.
        MD_LOG(Error) << "CMotionDetectorCV::ProcessNextFrame: " << streamId << ": " << e.what();
        return;
    }
    if (!changeMask) return;
    // 255 where the history is above 0, then 1: OpenCV's vector code.
    cv::Mat mask(height_, width_, CV_8UC1, changeMask);
    cv::compare(motionHistory_, 0.0, mask, cv::CMP_GT);
    cv::bitwise_and(mask, cv::Scalar(1), mask);
}

void CMotionDetectorPlanarYUV_CV::UpdateMotionHistory(const uint8_t* luma, int64_t t) {
    const cv::Mat plane(height_, width_, CV_8UC1, const_cast<uint8_t*>(luma));
    cv::GaussianBlur(plane, currentFrame_, cv::Size(3, 3), -1.0, 0, cv::BORDER_REFLECT_101);
    if (firstFrame_) {
        currentFrame_.copyTo(previousFrame_);
        firstFrame_ = 0;
        baseTime_ = t;
    } else if (t < baseTime_) {
        baseTime_ = t;
    }
    cv::absdiff(previousFrame_, currentFrame_, silhouette_);
    cv::threshold(silhouette_, silhouette_, diffThreshold_, 1.0, cv::THRESH_BINARY);
    RemoveShadesDetection();
    cv::motempl::updateMotionHistory(silhouette_, motionHistory_, double(t - baseTime_), historyDuration_);
    cv::swap(previousFrame_, currentFrame_);
}

void CMotionDetectorPlanarYUV_CV::RemoveShadesDetection() {
    std::fill(shadeCounts_.begin(), shadeCounts_.end(), 0);
    // The silhouette holds 0 or 1: eight pixels add up in one multiplication.
    for (unsigned y = 0; y < shadeAlignedHeight_; ++y) {
        const uint8_t* row = silhouette_.ptr<uint8_t>(int(y));
        uint8_t* counts = shadeCounts_.data() + size_t(y / 8) * shadeGridWidth_;
        for (unsigned b = 0; b < shadeGridWidth_; ++b) {
            uint64_t eight;
            std::memcpy(&eight, row + size_t(b) * 8, 8);
            if (eight) counts[b] = uint8_t(counts[b] + ((eight * 0x0101010101010101ull) >> 56));
        }
    }
    for (unsigned row = 0; row < shadeGridHeight_; ++row)
        for (unsigned column = 0; column < shadeGridWidth_; ++column)
            if (shadeCounts_[row * shadeGridWidth_ + column] > 21) ShadeBlockCheck(column, row);
}

void CMotionDetectorPlanarYUV_CV::ShadeBlockCheck(unsigned column, unsigned row) {
    const int x0 = int(column * 8), y0 = int(row * 8);
    unsigned sumCur = 0, sumPrev = 0;
    for (int y = y0; y < y0 + 8; ++y) {
        const uint8_t* cur = currentFrame_.ptr<uint8_t>(y) + x0;
        const uint8_t* prev = previousFrame_.ptr<uint8_t>(y) + x0;
        for (int x = 0; x < 8; ++x) {
            sumCur += cur[x];
            sumPrev += prev[x];
        }
    }
    const int meanCur = int(sumCur / 64), meanPrev = int(sumPrev / 64);
    if (std::abs(meanCur - meanPrev) > 50) return;
    int32_t sum = 0;
    for (int y = y0; y < y0 + 8; ++y) {
        const uint8_t* cur = currentFrame_.ptr<uint8_t>(y) + x0;
        const uint8_t* prev = previousFrame_.ptr<uint8_t>(y) + x0;
        for (int x = 0; x < 8; ++x) sum += std::abs(int(cur[x]) * meanPrev - int(prev[x]) * meanCur);
    }
    if (sum > 223999) return;
    silhouette_(cv::Rect(x0, y0, 8, 8)).setTo(0);
}
