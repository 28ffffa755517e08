#include "detectors/motion_detectors_yuv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cc_streams/frame_buffer.h>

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
        blurColumns_.assign(size_t(width_) + 2, 0);
        stripLive_.assign((size_t(height_) + 7) / 8, 0);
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
    if (!initialized_ || width_ == 0 || height_ == 0 || !luma) return;
    UpdateMotionHistory(luma, frameTime, changeMask);
}

void CMotionDetectorPlanarYUV_CV::BlurRow(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                                          unsigned width, uint16_t* columns, uint8_t* out) {
    if (width == 0) return;
    // Column sums first (at most 1020), kept one entry right of their pixel.
    unsigned x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x));
        const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(c, zero)),
                                         _mm_slli_epi16(_mm_unpacklo_epi8(b, zero), 1));
        const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(c, zero)),
                                         _mm_slli_epi16(_mm_unpackhi_epi8(b, zero), 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + 1 + x), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + 9 + x), hi);
    }
#endif
    for (; x < width; ++x) columns[x + 1] = uint16_t(above[x] + 2 * row[x] + below[x]);
    columns[0] = columns[width > 1 ? 2 : 1];
    columns[width + 1] = columns[width > 1 ? width - 1 : 1];
    // Then across (at most 4080), rounded.
    x = 0;
#if defined(__SSE2__)
    const __m128i eight = _mm_set1_epi16(8);
    for (; x + 16 <= width; x += 16) {
        __m128i sums[2];
        for (int half = 0; half < 2; ++half) {
            const uint16_t* c = columns + x + 8 * half;
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 1));
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 2));
            const __m128i sum = _mm_add_epi16(_mm_add_epi16(l, r), _mm_add_epi16(_mm_slli_epi16(m, 1), eight));
            sums[half] = _mm_srli_epi16(sum, 4);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(sums[0], sums[1]));
    }
#endif
    for (; x < width; ++x) out[x] = uint8_t((columns[x] + 2 * columns[x + 1] + columns[x + 2] + 8) >> 4);
}

namespace {

// One row of the silhouette: 1 where the blurred pictures differ by more
// than threshold, else 0. With counts, adds the row's changed pixels of each
// whole 8-pixel block to counts[block] (blocks that end inside the row).
// True when any pixel of the row changed.
bool SilhouetteRow(const uint8_t* prev, const uint8_t* cur, uint8_t* sil, unsigned width, uint8_t threshold,
                   uint8_t* counts) {
    unsigned x = 0;
    bool changed = false;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    __m128i any = zero;
    const __m128i limit = _mm_set1_epi8(char(threshold));
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + x));
        const __m128i diff = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
        // Above the threshold exactly where the saturated excess is not 0.
        const __m128i still = _mm_cmpeq_epi8(_mm_subs_epu8(diff, limit), zero);
        const __m128i bits = _mm_andnot_si128(still, one);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sil + x), bits);
        any = _mm_or_si128(any, bits);
        if (counts) {
            const __m128i sums = _mm_sad_epu8(bits, zero);  // one sum per 8 bytes
            counts[x / 8] = uint8_t(counts[x / 8] + _mm_cvtsi128_si32(sums));
            counts[x / 8 + 1] = uint8_t(counts[x / 8 + 1] + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        }
    }
    changed = _mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) != 0xFFFF;
#endif
    for (; x < width; ++x) {
        const int d = std::abs(int(prev[x]) - int(cur[x]));
        sil[x] = d > threshold ? 1 : 0;
        changed = changed || sil[x];
        if (counts && sil[x] && x / 8 < width / 8) ++counts[x / 8];
    }
    return changed;
}

#if defined(__SSE2__)
// Four pixels of the history (keep: all ones where the silhouette is 0);
// returns all ones where the new history is above 0.
inline __m128i HistoryQuad(float* mhi, __m128i keep, __m128 stamp, __m128 bound) {
    __m128 v = _mm_loadu_ps(mhi);
    v = _mm_and_ps(v, _mm_cmpge_ps(v, bound));
    const __m128 k = _mm_castsi128_ps(keep);
    v = _mm_or_ps(_mm_and_ps(k, v), _mm_andnot_ps(k, stamp));
    _mm_storeu_ps(mhi, v);
    return _mm_castps_si128(_mm_cmpgt_ps(v, _mm_setzero_ps()));
}
#endif

// One row of the motion history, as OpenCV's updateMotionHistory keeps it: a
// changed pixel takes the time stamp, an unchanged one older than the bound
// drops to 0. With a mask, writes 1 where the history is above 0, else 0.
// True when any pixel's history is above 0.
bool HistoryRow(const uint8_t* sil, float* mhi, uint8_t* mask, unsigned width, float stamp, float bound) {
    unsigned x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    const __m128 stamp4 = _mm_set1_ps(stamp), bound4 = _mm_set1_ps(bound);
    __m128i any = zero;
    for (; x + 16 <= width; x += 16) {
        const __m128i keep8 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sil + x)), zero);
        const __m128i keepLo = _mm_unpacklo_epi8(keep8, keep8);
        const __m128i keepHi = _mm_unpackhi_epi8(keep8, keep8);
        const __m128i a0 = HistoryQuad(mhi + x, _mm_unpacklo_epi16(keepLo, keepLo), stamp4, bound4);
        const __m128i a1 = HistoryQuad(mhi + x + 4, _mm_unpackhi_epi16(keepLo, keepLo), stamp4, bound4);
        const __m128i a2 = HistoryQuad(mhi + x + 8, _mm_unpacklo_epi16(keepHi, keepHi), stamp4, bound4);
        const __m128i a3 = HistoryQuad(mhi + x + 12, _mm_unpackhi_epi16(keepHi, keepHi), stamp4, bound4);
        const __m128i above = _mm_packs_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
        any = _mm_or_si128(any, above);
        if (mask) _mm_storeu_si128(reinterpret_cast<__m128i*>(mask + x), _mm_and_si128(above, one));
    }
    bool live = _mm_movemask_epi8(any) != 0;
#else
    bool live = false;
#endif
    for (; x < width; ++x) {
        float v = mhi[x];
        v = sil[x] ? stamp : v < bound ? 0.0f : v;
        mhi[x] = v;
        live = live || v > 0.0f;
        if (mask) mask[x] = v > 0.0f ? 1 : 0;
    }
    return live;
}

}  // namespace

void CMotionDetectorPlanarYUV_CV::UpdateMotionHistory(const uint8_t* luma, int64_t t, uint8_t* changeMask) {
    const bool first = firstFrame_ != 0;
    if (first) {
        firstFrame_ = 0;
        baseTime_ = t;
    } else if (t < baseTime_) {
        baseTime_ = t;
    }
    // Blur, difference, threshold, shadow removal and history in one sweep of
    // 8-row strips, so that each strip is still in the cache when the next
    // step reads it. The first picture is its own predecessor.
    const double timestamp = double(t - baseTime_);
    const float stamp = float(timestamp);
    const float bound = float(timestamp - historyDuration_);
    const unsigned width = unsigned(width_), height = unsigned(height_);
    for (unsigned y0 = 0; y0 < height; y0 += 8) {
        const unsigned y1 = std::min(height, y0 + 8);
        const bool blockRow = y1 <= shadeAlignedHeight_;
        uint8_t* counts = nullptr;
        if (blockRow) {
            counts = shadeCounts_.data() + size_t(y0 / 8) * shadeGridWidth_;
            std::fill(counts, counts + shadeGridWidth_, 0);
        }
        for (unsigned y = y0; y < y1; ++y) {
            const uint8_t* row = luma + size_t(y) * width;
            const unsigned above = y > 0 ? y - 1 : (height > 1 ? 1 : 0);
            const unsigned below = y + 1 < height ? y + 1 : (height > 1 ? height - 2 : 0);
            uint8_t* blurred = currentFrame_.ptr<uint8_t>(int(y));
            BlurRow(luma + size_t(above) * width, row, luma + size_t(below) * width, width, blurColumns_.data(),
                    blurred);
            if (first) std::memcpy(previousFrame_.ptr<uint8_t>(int(y)), blurred, width);
        }
        bool changed = false;
        for (unsigned y = y0; y < y1; ++y)
            changed = SilhouetteRow(previousFrame_.ptr<uint8_t>(int(y)), currentFrame_.ptr<uint8_t>(int(y)),
                                    silhouette_.ptr<uint8_t>(int(y)), width, uint8_t(diffThreshold_), counts) ||
                      changed;
        if (blockRow)
            for (unsigned column = 0; column < shadeGridWidth_; ++column)
                if (counts[column] > 21) ShadeBlockCheck(column, y0 / 8);
        // A strip with no change and an empty history keeps it empty.
        uint8_t& live = stripLive_[y0 / 8];
        if (!changed && !live) {
            if (changeMask) std::memset(changeMask + size_t(y0) * width, 0, size_t(y1 - y0) * width);
            continue;
        }
        bool anyLive = false;
        for (unsigned y = y0; y < y1; ++y)
            anyLive = HistoryRow(silhouette_.ptr<uint8_t>(int(y)), motionHistory_.ptr<float>(int(y)),
                                 changeMask ? changeMask + size_t(y) * width : nullptr, width, stamp, bound) ||
                      anyLive;
        live = anyLive ? 1 : 0;
    }
    cv::swap(previousFrame_, currentFrame_);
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
    for (int y = y0; y < y0 + 8; ++y) std::memset(silhouette_.ptr<uint8_t>(y) + x0, 0, 8);
}
