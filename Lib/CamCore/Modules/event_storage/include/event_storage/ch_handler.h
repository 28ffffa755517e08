// Channel handlers: the last step of an event's road. A stream handler drops
// events while its gate is closed, renames "orv.alarm_input" to "alert",
// throttles the detector types ("motion", "sound", "alert", "call": 5000 ms;
// "videoloss": 15000 ms, on the monotonic clock) and posts them on the
// stream's detector topic "orv.stream.detect.s#<n>.<type>"; any other type
// goes out as a cloud-format JSON event "<type>.s#<n>". Motion-like events
// ("motion", "alert", "call") also refresh the cached detector state, at most
// once a second. The device handler posts every event as a JSON event of
// the device.
//
// Threading: Handle may be called from any thread; a handler locks only its
// throttle table, and its gate is an atomic flag switched from outside.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <cc_streams/stream_params.h>
#include <device_db/event.h>
#include <orvlog/logger.h>
#include <utils/entity_id.h>
#include <utils/mutex.h>

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace cc_msg {
namespace event_source {
// "orv.ctrl.event_src.mdcache_upd.s#<n>.q#<letter>".
std::string MotionUpdate(const utils::StreamId& stream, StreamQuality quality);
}  // namespace event_source
}  // namespace cc_msg

namespace cc_eventsrc {

ORV_LOG_DECLARE_LOGGER(ccdll_events);

typedef std::atomic<bool> AtomicBool;

class ChHandler {
public:
    virtual ~ChHandler() = default;
    // Takes the event over: its data is null once something was posted.
    virtual void Handle(device_db::event::Event& event) = 0;
};

class BaseChHandler : public ChHandler {
public:
    BaseChHandler(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const utils::StreamId& stream)
        : bus_(bus), stream_(stream) {}

protected:
    void SendJsonEventImpl(device_db::event::Event& event);

    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    utils::StreamId stream_;
};

class StreamChHandler : public BaseChHandler {
public:
    struct Params {
        std::shared_ptr<AtomicBool> enabled;
        bool throttle = true;
        boost::optional<StreamQuality> motionQuality;
    };

    StreamChHandler(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const utils::StreamId& stream,
                    const Params& params);
    void Handle(device_db::event::Event& event) override;

    static bool IsDetectorEvent(const std::string& type);

private:
    struct Throttle {
        int64_t nextAllowed = 0;
        int64_t holdOff = 0;
    };

    std::shared_ptr<AtomicBool> enabled_;
    utils::ThreadMutex mutex_;
    std::unordered_map<std::string, Throttle> throttle_;
    std::string motionUpdateType_;
    std::atomic<int64_t> nextMotionUpdate_{0};
    std::atomic<bool> motionBusy_{false};
};

class DeviceChHandler : public BaseChHandler {
public:
    DeviceChHandler(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const utils::EntityId& device)
        : BaseChHandler(bus, utils::StreamId()), device_(device) {}
    void Handle(device_db::event::Event& event) override;

private:
    utils::EntityId device_;
};

// A throttling stream handler whose gate is always open (the core's own
// detectors).
std::shared_ptr<StreamChHandler> MakeHandler(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                             const utils::StreamId& stream,
                                             const boost::optional<StreamQuality>& motionQuality);

}  // namespace cc_eventsrc
