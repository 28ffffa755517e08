// The software motion detector of one camera stream. A worker thread pulls
// decoded pictures from the stream's raw reader (through the frame source),
// lets a subclass turn each picture into a per-pixel change mask, blanks the
// stream's exclusion zones, runs the block analyser and publishes the result:
// the packed motion grid (fetched by time stamp), the stream's motion store
// and, while recordEnabled is set, the motion callback.
//
// Threading: CreateAndRun, Reset and Destroy come from the owner's thread
// (the motion detector manager's bus context); PackDetectionData and
// GetDetectionData from any thread. The callback runs on the worker thread.
// Destroy cancels the reader, wakes any wait and joins the worker without a
// time-out; the owner calls it before releasing the detector. analysisLock
// and gridLock are never held together.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <utils/entity_id.h>
#include <utils/legacy/thread.h>
#include <utils/mutex.h>

#include "detectors/md_settings.h"
#include "detectors/motion_analizer.h"
#include "detectors/motion_zones.h"

class CFrameBufferBase;
class CDataPacketBase;
class MotionDetectorFrameSourceBase;

class CMotionDetectorBase {
public:
    CMotionDetectorBase();
    virtual ~CMotionDetectorBase();
    CMotionDetectorBase(const CMotionDetectorBase&) = delete;
    CMotionDetectorBase& operator=(const CMotionDetectorBase&) = delete;

    virtual int GetFrameTypeMode() = 0;  // 0 raw decoded pictures; 1 encoded (refused)
    virtual int GetCodecId() = 0;
    virtual bool OnCreate() = 0;
    virtual void OnDestroy() = 0;
    virtual void OnProcessNextFrame(CFrameBufferBase* frame, uint8_t* changeMask) = 0;

    bool CreateAndRun(const cc_sw_eventsrc::MdSessionParams& params);
    void Reset(const cc_sw_eventsrc::SourceSettings& settings);
    void Destroy();
    // Appends {u32 columns, u32 rows, bits} (little-endian) when the last
    // grid's frame time differs from lastTime, and sets lastTime to it. False,
    // with nothing written and lastTime kept, when the grid is not newer or
    // the packet has no room for all of it.
    bool PackDetectionData(CDataPacketBase* packet, int64_t& lastTime);
    bool GetDetectionData(int64_t& lastTime, unsigned& gridWidth, unsigned& gridHeight, std::vector<uint8_t>& grid);

    bool IsRunning() const { return running.load(); }
    // The clock that ages the analyser's background layers (tests).
    void SetLayerClock(CMotionDetectorAnalizer::Clock clock) { analizer.SetClock(std::move(clock)); }
    // Back-off of a worker whose frame source failed (tests shorten it).
    void SetRetryDelays(int firstMs, int maxMs) {
        retryFirstMs_ = firstMs;
        retryMaxMs_ = maxMs;
    }

protected:
    bool InitializeMd();
    bool AllocFramesMemory();
    void CleanAll();
    static uint32_t ProcessorThread(void* detector);
    void ProcessorLoop();
    void ProcessResultData(CFrameBufferBase* frame);

    CMotionZoneManager* zoneManager = nullptr;
    cc_sw_eventsrc::SourceSettings settings;
    unsigned decodeFps = 4;
    int64_t lastMotionTime = 0;
    boost::shared_ptr<MotionDetectorFrameSourceBase> frameSource;
    std::vector<uint8_t> changeMask;
    std::atomic<bool> running{false};
    CMotionDetectorAnalizer analizer;
    MotionMaskPtr excludeMask;
    utils::ThreadMutex analysisLock;
    utils::StreamId streamId;
    utils::ThreadMutex gridLock;
    // The grid's size as published with it; the analyser's own fields belong
    // to the worker thread, which changes them when the picture size changes.
    unsigned gridColumns = 0, gridRows = 0;
    std::vector<uint8_t> motionGrid;
    boost::function<void()> motionCallback;
    std::shared_ptr<cc_stream::MediaReaderRaw> reader;
    CThread thread;

private:
    bool WaitRetry(int delayMs);
    CConditionWait stopEvent_;
    int retryFirstMs_ = 1000;
    int retryMaxMs_ = 30000;
};
