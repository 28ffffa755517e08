// Block motion analysis of one picture: which 16 x 16 blocks move, and
// whether the picture as a whole shows motion. While few blocks move, each
// moving block is compared with up to three remembered looks of it, so that
// a change that then stays put stops counting 5 s after it was stored.
//
// Threading: no lock of its own; the detector engine calls everything under
// its analysis lock. Analize allocates nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <utils/entity_id.h>

#include "detectors/md_settings.h"

struct MOTION_LAYER_BLOCK {
    int32_t active = 0;
    int32_t hits = 0;
    int64_t time = 0;  // ms of the analyser's clock when stored
    uint8_t pixels[256];
};

class CMotionDetectorAnalizer {
public:
    // Milliseconds of a clock that never steps back; tests replace it.
    typedef std::function<int64_t()> Clock;

    CMotionDetectorAnalizer();
    ~CMotionDetectorAnalizer() { Destroy(); }
    CMotionDetectorAnalizer(const CMotionDetectorAnalizer&) = delete;
    CMotionDetectorAnalizer& operator=(const CMotionDetectorAnalizer&) = delete;

    bool Create(const utils::StreamId& streamId, unsigned width, unsigned height,
                const cc_sw_eventsrc::SourceSettings& settings);
    void ResetSensitivity(const cc_sw_eventsrc::SourceSettings& settings);
    // changeMask and luma: height rows of width bytes; a null mask is no change.
    void Analize(const uint8_t* changeMask, const uint8_t* luma);
    void MotionLayerProcess(const uint8_t* luma);
    void MotionLayerBlockCheckAndUpdate(unsigned index, unsigned column, unsigned row, const uint8_t* luma,
                                        int64_t now);
    bool MotionLayerNew();
    void MotionLayerDelete();
    void Destroy();

    void SetClock(Clock clock) { clock_ = std::move(clock); }

    utils::StreamId streamId;
    unsigned width = 0, height = 0;
    unsigned gridWidth = 0, gridHeight = 0;
    unsigned movingCount = 0;
    unsigned layerLevelCount = 0;
    unsigned detectLevel = 0;
    unsigned blockCount = 1;
    unsigned alignedWidth = 0, alignedHeight = 0;
    unsigned blockTotal = 0;
    std::unique_ptr<uint32_t[]> changeCounts;
    std::unique_ptr<uint8_t[]> movingBlocks;
    int32_t motionDetected = 0;
    std::unique_ptr<MOTION_LAYER_BLOCK[]> layers1, layers2, layers3;
    int64_t lastLayerLogTime = 0;

private:
    Clock clock_;
};
