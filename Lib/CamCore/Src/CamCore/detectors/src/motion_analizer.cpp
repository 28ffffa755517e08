#include "detectors/motion_analizer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include <utils/time.h>

#include "md_log.h"

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int64_t kLayerAgeMs = 5000;
constexpr int64_t kLayerLogPeriodMs = 1800000;

}  // namespace

CMotionDetectorAnalizer::CMotionDetectorAnalizer() : clock_(SteadyMs) {}

bool CMotionDetectorAnalizer::Create(const utils::StreamId& id, unsigned w, unsigned h,
                                     const cc_sw_eventsrc::SourceSettings& settings) {
    Destroy();
    streamId = id;
    motionDetected = 0;
    movingCount = 0;
    width = w;
    height = h;
    gridWidth = w / 16;
    gridHeight = h / 16;
    alignedWidth = w & ~15u;
    alignedHeight = h & ~15u;
    blockTotal = gridWidth * gridHeight;
    lastLayerLogTime = clock_();
    ResetSensitivity(settings);
    try {
        changeCounts.reset(new uint32_t[blockTotal]());
        movingBlocks.reset(new uint8_t[blockTotal]());
    } catch (const std::bad_alloc&) {
        Destroy();
        return false;
    }
    if (!MotionLayerNew()) {
        Destroy();
        return false;
    }
    return true;
}

void CMotionDetectorAnalizer::ResetSensitivity(const cc_sw_eventsrc::SourceSettings& settings) {
    const unsigned level = settings.level;
    const unsigned n = gridWidth * gridHeight;
    detectLevel = static_cast<unsigned>(static_cast<float>(level) * 1.67f + 64.0f);
    const float factor = static_cast<float>(static_cast<double>(level) * 0.29999998211860657 / 100.0 +
                                            0.05000000074505806);
    blockCount = static_cast<unsigned>(static_cast<float>(n) * factor / 100.0f);
    if (blockCount == 0) blockCount = 1;
    MD_LOG(Info) << "CMotionDetectorAnalizer::ResetSensitivity: detected level = " << level
                 << ", counted detect level = " << detectLevel << ", block count = " << blockCount;
    const double percent = level * 1.45 / 100.0 + 0.3;
    layerLevelCount = static_cast<unsigned>(n * percent / 100.0);
    MD_LOG(Info) << "CMotionDetectorAnalizer::ResetSensitivity: layer level percent = " << percent
                 << ", layer level count = " << layerLevelCount;
}

void CMotionDetectorAnalizer::Analize(const uint8_t* changeMask, const uint8_t* luma) {
    if (!changeCounts || !movingBlocks) {
        motionDetected = 0;
        movingCount = 0;
        return;
    }
    std::memset(changeCounts.get(), 0, sizeof(uint32_t) * blockTotal);
    if (changeMask) {
        for (unsigned y = 0; y < alignedHeight; ++y) {
            const uint8_t* row = changeMask + size_t(y) * width;
            uint32_t* counts = changeCounts.get() + size_t(y / 16) * gridWidth;
            for (unsigned b = 0; b < gridWidth; ++b) {
                const uint8_t* px = row + size_t(b) * 16;
                uint64_t half[2];
                std::memcpy(half, px, 16);
                if (!(half[0] | half[1])) continue;
                if (((half[0] | half[1]) & 0xFEFEFEFEFEFEFEFEull) == 0) {
                    // Bytes of 0 or 1 (what the detectors write): add eight at a time.
                    counts[b] += unsigned((half[0] * 0x0101010101010101ull) >> 56) +
                                 unsigned((half[1] * 0x0101010101010101ull) >> 56);
                } else {
                    for (unsigned x = 0; x < 16; ++x)
                        if (px[x]) ++counts[b];
                }
            }
        }
    }
    motionDetected = 0;
    movingCount = 0;
    for (unsigned i = 0; i < blockTotal; ++i) {
        if (changeCounts[i] >= detectLevel) {
            movingBlocks[i] = 1;
            motionDetected = 1;
            ++movingCount;
        } else {
            movingBlocks[i] = 0;
        }
    }
    if (movingCount < blockCount) {
        motionDetected = 0;
        movingCount = 0;
        return;
    }
    MotionLayerProcess(luma);
    if (!motionDetected) movingCount = 0;
}

void CMotionDetectorAnalizer::MotionLayerProcess(const uint8_t* luma) {
    if (movingCount > layerLevelCount || !luma || !layers1) return;
    const int64_t now = clock_();
    if (now - lastLayerLogTime > kLayerLogPeriodMs) {
        lastLayerLogTime = now;
        MD_LOG(Debug) << "CMotionDetectorAnalizer::MotionLayerProcess: Motion data ";
    }
    for (unsigned row = 0; row < gridHeight; ++row) {
        for (unsigned column = 0; column < gridWidth; ++column) {
            const unsigned index = row * gridWidth + column;
            if (!movingBlocks[index]) continue;
            MotionLayerBlockCheckAndUpdate(index, column, row, luma, now);
            if (movingCount < blockCount) {
                motionDetected = 0;
                movingCount = 0;
                return;
            }
        }
    }
}

void CMotionDetectorAnalizer::MotionLayerBlockCheckAndUpdate(unsigned index, unsigned column, unsigned row,
                                                             const uint8_t* luma, int64_t now) {
    const uint8_t* origin = luma + size_t(row) * 16 * width + size_t(column) * 16;
    bool young = false;
    MOTION_LAYER_BLOCK* records[3] = {&layers1[index], &layers2[index], &layers3[index]};
    for (MOTION_LAYER_BLOCK* layer : records) {
        if (!layer->active) continue;
        unsigned differing = 0;
        for (unsigned y = 0; y < 16; ++y) {
            const uint8_t* px = origin + size_t(y) * width;
            const uint8_t* stored = layer->pixels + y * 16;
            for (unsigned x = 0; x < 16; ++x)
                if (std::abs(int(px[x]) - int(stored[x])) > 15) ++differing;
        }
        if (differing < detectLevel) {
            if (now - layer->time >= kLayerAgeMs) {
                movingBlocks[index] = 0;
                --movingCount;
                ++layer->hits;
                return;
            }
            young = true;
        }
    }
    if (young) return;
    MOTION_LAYER_BLOCK* target = nullptr;
    for (int i = 2; i >= 0 && !target; --i)
        if (!records[i]->active) target = records[i];
    if (!target) {
        target = records[0];
        for (MOTION_LAYER_BLOCK* r : records)
            if (r->hits < target->hits) target = r;
    }
    target->active = 1;
    target->hits = 0;
    target->time = clock_();
    for (unsigned y = 0; y < 16; ++y) std::memcpy(target->pixels + y * 16, origin + size_t(y) * width, 16);
}

bool CMotionDetectorAnalizer::MotionLayerNew() {
    try {
        layers1.reset(new MOTION_LAYER_BLOCK[blockTotal]);
        layers2.reset(new MOTION_LAYER_BLOCK[blockTotal]);
        layers3.reset(new MOTION_LAYER_BLOCK[blockTotal]);
    } catch (const std::bad_alloc&) {
        MotionLayerDelete();
        return false;
    }
    return true;
}

void CMotionDetectorAnalizer::MotionLayerDelete() {
    layers1.reset();
    layers2.reset();
    layers3.reset();
}

void CMotionDetectorAnalizer::Destroy() {
    changeCounts.reset();
    movingBlocks.reset();
    MotionLayerDelete();
}
