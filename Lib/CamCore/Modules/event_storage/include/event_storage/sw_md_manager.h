// The core's software motion detectors, one per camera at most. A camera's
// control source posts "sw.start" / "sw.stop" (see sw_eventsrc.h); while it
// is started and its high-quality stream is connected, a detector reads the
// decoded pictures of the camera's stream nearest to 320 x 240 and raises
// "motion" through a channel handler of its own. "update" commands change
// the stored settings and re-apply them (and the zones) to the detector.
//
// Threading: the bus handlers run on the context "SwMdMgr", so starts and
// stops are serialised; the public operations may come from any thread.
// Lock order: the detector mutex, then a controller's or the settings mutex.
// A detector whose start failed (no reader yet, a failed start) is tried
// again after 1 s, doubling up to 30 s, while its stream stays connected.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <cc_streams/media_reader_manager.h>
#include <detectors/md_settings.h>
#include <detectors/motion_zones.h>
#include <utils/entity_id.h>
#include <utils/mbus/msgbus.h>
#include <utils/mutex.h>

class CMotionDetectorBase;
class CDataPacketBase;

namespace cc_sw_eventsrc {

// Owns one detector: type 0 CMotionDetectorPlanarYUV_CV, type 1
// CMotionDetectorPlanarYUV; throws std::runtime_error "invalid md type" or
// "failed to start md". Destruction destroys the detector.
class MdWrapper {
public:
    explicit MdWrapper(const MdSessionParams& params);
    ~MdWrapper();
    void Update(const SourceSettings& settings);
    bool PackDetectionData(CDataPacketBase* packet, int64_t& lastTime);
    bool GetDetectionData(int64_t& lastTime, unsigned& columns, unsigned& rows, std::vector<uint8_t>& bits);

private:
    boost::shared_ptr<CMotionDetectorBase> detector_;
};

class MotionDetectorManager {
public:
    // Where the streams and their readers come from (the core's).
    struct Streams {
        std::function<cc_stream::MediaStream*(const utils::StreamId&, const cc_stream::Size&)> nearest;
        std::function<std::shared_ptr<cc_stream::MediaReaderRaw>(const cc_stream::StreamKey&)> rawReader;
    };
    static const char* const kContextName;  // "SwMdMgr"

    // Throws std::runtime_error when the context or subscriptions fail.
    MotionDetectorManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus, Streams streams);
    ~MotionDetectorManager();

    SourceSettings GetSettings(const utils::StreamId& stream) const;
    void SetSettings(const utils::StreamId& stream, const SourceSettings& settings);
    CMotionZoneManager* GetMotionZoneManager() { return &zones_; }
    bool HasSwDetector(const utils::StreamId& stream) const;
    bool PackDetectionData(const utils::StreamId& stream, StreamQuality quality, CDataPacketBase* packet,
                           int64_t& lastTime);
    bool GetDetectionData(const utils::StreamId& stream, StreamQuality quality, int64_t& lastTime,
                          unsigned& columns, unsigned& rows, std::vector<uint8_t>& bits);
    void StopAndDeleteDetectors();
    // Takes "sw.start", "sw.stop" and "update" again after StopAndDeleteDetectors.
    void Resume();

    // Tests: the retry delays of a failed start (1 s to 30 s).
    void SetRetryDelays(int firstMs, int maxMs);

    class Controller;

private:
    utils::mbus::HandlerResult HandleStart(const boost::shared_ptr<utils::mbus::Msg>& msg);
    utils::mbus::HandlerResult HandleStop(const boost::shared_ptr<utils::mbus::Msg>& msg);
    utils::mbus::HandlerResult HandleUpdate(const boost::shared_ptr<utils::mbus::Msg>& msg);
    void ApplyUpdate(const utils::StreamId& stream, const Json::Value& data);
    std::vector<utils::mbus::SbsParams> Subscriptions();

    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    Streams streams_;
    mutable utils::ThreadMutex settingsMutex_;
    std::map<utils::StreamId, SourceSettings> settings_;
    mutable utils::ThreadMutex detectorMutex_;
    CMotionZoneManager zones_;
    std::map<utils::StreamId, std::shared_ptr<Controller>> controllers_;
    std::vector<utils::mbus::SbsId> sbs_;
    std::shared_ptr<std::pair<int, int>> retry_ = std::make_shared<std::pair<int, int>>(1000, 30000);
};

}  // namespace cc_sw_eventsrc
