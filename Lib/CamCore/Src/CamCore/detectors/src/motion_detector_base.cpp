#include "detectors/motion_detector_base.h"

#include <algorithm>
#include <cstring>

#include <NetworkKernel/DataPacket.h>
#include <cc_streams/frame_buffer.h>
#include <cc_streams/media_reader_raw.h>
#include <cc_streams/media_stream.h>

#include "detectors/motion_frame_source.h"
#include "md_log.h"

namespace {

void PutLe32(uint8_t* out, uint32_t v) {
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v >> 16);
    out[3] = uint8_t(v >> 24);
}

}  // namespace

CMotionDetectorBase::CMotionDetectorBase() = default;

CMotionDetectorBase::~CMotionDetectorBase() = default;

bool CMotionDetectorBase::CreateAndRun(const cc_sw_eventsrc::MdSessionParams& params) {
    MD_LOG(Trace) << "CMotionDetectorBase::Create begin";
    Destroy();
    streamId = params.streamId;
    {
        CMutexLocker lock(&analysisLock);
        settings = params.settings;
    }
    zoneManager = params.zoneManager;
    motionCallback = params.callback;
    if (!zoneManager || !params.reader || !streamId.IsValid() || motionCallback.empty()) {
        MD_LOG(Error) << "CMotionDetectorBase::Create: invalid params for id: " << streamId;
        return false;
    }
    const int mode = GetFrameTypeMode();
    if (mode == 1) {
        MD_LOG(Warning) << "CMotionDetectorBase::Create: FTM_ENCODED_FRAMES temporary not supported!";
        CleanAll();
        return false;
    }
    if (mode != 0) {
        MD_LOG(Error) << "CMotionDetectorBase::Create: GetFrameTypeMode() error!";
        CleanAll();
        return false;
    }
    frameSource = MotionDetectorFrameSourceBase::New(params.reader);
    if (!frameSource) {
        MD_LOG(Error) << "CMotionDetectorBase::Create: failed to get frame source, " << streamId;
        CleanAll();
        return false;
    }
    MD_LOG(Trace) << "CMotionDetectorBase::Create:" << " width = " << frameSource->GetWidth()
                  << " height = " << frameSource->GetHeight();
    reader = params.reader;
    stopEvent_.ResetCondition();
    running = true;
    if (!thread.CreateThread(&CMotionDetectorBase::ProcessorThread, this)) {
        MD_LOG(Error) << "CMotionDetectorBase::Create: Create processor loop thread error!";
        running = false;
        CleanAll();
        return false;
    }
    MD_LOG(Trace) << "CMotionDetectorBase::Create success";
    return true;
}

void CMotionDetectorBase::Reset(const cc_sw_eventsrc::SourceSettings& newSettings) {
    if (!running) return;
    MD_LOG(Debug) << "CMotionDetectorBase::Reset begin";
    CMutexLocker lock(&analysisLock);
    settings = newSettings;
    const auto source = frameSource;
    if (zoneManager && source)
        zoneManager->GetExcludeZones(streamId, uint16_t(source->GetWidth()), uint16_t(source->GetHeight()),
                                     excludeMask);
    analizer.ResetSensitivity(settings);
}

void CMotionDetectorBase::Destroy() {
    const bool wasRunning = running.load();
    if (reader) reader->Cancel();
    if (wasRunning) MD_LOG(Trace) << "CMotionDetectorBase::Destroy begin";
    running = false;
    stopEvent_.SetCondition();
    boost::shared_ptr<MotionDetectorFrameSourceBase> source;
    {
        // The worker replaces its source after a failure; it does so under this lock.
        CMutexLocker lock(&analysisLock);
        source = frameSource;
    }
    if (source) source->ResetWait();
    MD_LOG(Trace) << "CMotionDetectorBase::Destroy wait processor";
    thread.WaitThread();
    {
        CMutexLocker lock(&analysisLock);
        excludeMask.reset();
        frameSource.reset();
    }
    if (wasRunning) MD_LOG(Trace) << "CMotionDetectorBase::Destroy end";
    reader.reset();
}

bool CMotionDetectorBase::PackDetectionData(CDataPacketBase* packet, int64_t& lastTime) {
    CMutexLocker lock(&gridLock);
    if (lastMotionTime == lastTime || !packet) return false;
    const uint32_t n = uint32_t(motionGrid.size());
    if (!packet->CheckWrite(int(8 + n))) return false;
    uint8_t* out = packet->Data() + packet->m_dwDataLen;
    PutLe32(out, gridColumns);
    PutLe32(out + 4, gridRows);
    if (n) std::memcpy(out + 8, motionGrid.data(), n);
    packet->m_dwDataLen += 8 + n;
    lastTime = lastMotionTime;
    return true;
}

bool CMotionDetectorBase::GetDetectionData(int64_t& lastTime, unsigned& gridWidth, unsigned& gridHeight,
                                           std::vector<uint8_t>& grid) {
    CMutexLocker lock(&gridLock);
    if (lastMotionTime == lastTime) return false;
    lastTime = lastMotionTime;
    gridWidth = gridColumns;
    gridHeight = gridRows;
    grid = motionGrid;
    return true;
}

bool CMotionDetectorBase::AllocFramesMemory() {
    const size_t n = size_t(frameSource->GetWidth()) * size_t(frameSource->GetHeight());
    changeMask.assign(n, 0);
    return true;
}

bool CMotionDetectorBase::InitializeMd() {
    const int width = frameSource->GetWidth();
    const int height = frameSource->GetHeight();
    AllocFramesMemory();
    {
        CMutexLocker lock(&analysisLock);
        if (!analizer.Create(streamId, unsigned(width), unsigned(height), settings)) {
            MD_LOG(Error) << "CMotionDetectorBase::Create: Analizer create error!";
            return false;
        }
    }
    {
        CMutexLocker lock(&gridLock);
        motionGrid.assign((analizer.blockTotal + 7) / 8, 0);
        gridColumns = analizer.gridWidth;
        gridRows = analizer.gridHeight;
    }
    {
        CMutexLocker lock(&analysisLock);
        zoneManager->GetExcludeZones(streamId, uint16_t(width), uint16_t(height), excludeMask);
    }
    if (!OnCreate()) {
        MD_LOG(Error) << "CMotionDetectorBase::Create: OnCreate() error!";
        return false;
    }
    return true;
}

void CMotionDetectorBase::CleanAll() {
    MD_LOG(Trace) << "CMotionDetectorBase::CleanAll: OnDestroy";
    OnDestroy();
    changeMask.clear();
    {
        CMutexLocker lock(&gridLock);
        motionGrid.clear();
        gridColumns = gridRows = 0;
    }
    MD_LOG(Trace) << "CMotionDetectorBase::CleanAll: analize";
    {
        CMutexLocker lock(&analysisLock);
        analizer.Destroy();
    }
    MD_LOG(Trace) << "CMotionDetectorBase::CleanAll() finished!";
}

uint32_t CMotionDetectorBase::ProcessorThread(void* detector) {
    static_cast<CMotionDetectorBase*>(detector)->ProcessorLoop();
    return 0;
}

bool CMotionDetectorBase::WaitRetry(int delayMs) {
    uint32_t timedOut = 0;
    stopEvent_.WaitCondition(delayMs, &timedOut);
    return running.load();
}

void CMotionDetectorBase::ProcessorLoop() {
    if (!reader) {
        MD_LOG(Warning) << "CMotionDetectorBase::ProcessorLoop: reader not exists";
        running = false;
    }
    int retryMs = retryFirstMs_;
    while (running) {
        bool formatChanged = false;
        CFrameBufferBase* frame = frameSource ? frameSource->GetNewFrame(decodeFps, formatChanged) : nullptr;
        bool failed = !frame;
        if (!failed && formatChanged) {
            CleanAll();
            failed = !InitializeMd();
        }
        if (failed) {
            if (!running || !reader || reader->IsCancelled()) break;
            // A picture that cannot be converted or analysed ends this pass
            // over the stream; the next one starts from a fresh source.
            MD_LOG(Error) << "CMotionDetectorBase::ProcessorLoop: the picture source of " << streamId
                          << " failed, retrying in " << retryMs << " ms";
            CleanAll();
            if (!WaitRetry(retryMs)) break;
            retryMs = std::min(retryMs * 2, retryMaxMs_);
            boost::shared_ptr<MotionDetectorFrameSourceBase> fresh = MotionDetectorFrameSourceBase::New(reader);
            CMutexLocker lock(&analysisLock);
            frameSource = fresh;
            continue;
        }
        retryMs = retryFirstMs_;
        reader->UpdateDecodedFps(decodeFps);
        OnProcessNextFrame(frame, changeMask.empty() ? nullptr : changeMask.data());
        ProcessResultData(frame);
        decodeFps = analizer.motionDetected ? 8 : 4;
    }
    MD_LOG(Trace) << "CMotionDetectorBase::ProcessorLoop: Stop!";
    running = false;
    CleanAll();
}

void CMotionDetectorBase::ProcessResultData(CFrameBufferBase* frame) {
    bool motion = false;
    bool record = false;
    {
        CMutexLocker lock(&analysisLock);
        if (excludeMask) {
            const size_t n = std::min(excludeMask->size(), changeMask.size());
            const uint8_t* mask = excludeMask->data();
            for (size_t i = 0; i < n; ++i)
                if (!mask[i]) changeMask[i] = 0;
        }
        analizer.Analize(changeMask.empty() ? nullptr : changeMask.data(), frame->GetAddr());
        motion = analizer.motionDetected != 0;
        record = settings.recordEnabled;
    }
    if (!motion) return;
    cc_stream::CMotionStore* store = nullptr;
    if (reader && reader->GetClient())
        if (cc_stream::MediaStream* stream = reader->GetClient()->GetMediaStream()) store = &stream->GetMotionStore();
    {
        CMutexLocker lock(&gridLock);
        std::fill(motionGrid.begin(), motionGrid.end(), 0);
        const unsigned total = analizer.blockTotal;
        for (unsigned i = 0; i < total && i / 8 < motionGrid.size(); ++i)
            if (analizer.movingBlocks[i]) motionGrid[i / 8] |= uint8_t(0x80 >> (i % 8));
        if (store)
            store->SetMotionData(analizer.movingBlocks.get(), uint16_t(analizer.gridWidth),
                                 uint16_t(analizer.gridHeight), frame->frameTime);
        lastMotionTime = frame->frameTime;
    }
    if (record && motionCallback) motionCallback();
}
