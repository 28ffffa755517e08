#include "event_storage/ch_handler.h"

#include <unordered_set>

#include <boost/ref.hpp>

#include <cc_jsoncmd/CcMessages.h>
#include <utils/mbus/msgbus.h>
#include <utils/time.h>

namespace cc_msg {
namespace event_source {

std::string MotionUpdate(const utils::StreamId& stream, StreamQuality quality) {
    return GetMsgType("mdcache_upd", stream) + ".q#" + QualityLetter(quality);
}

}  // namespace event_source
}  // namespace cc_msg

namespace cc_eventsrc {

ORV_LOG_DEFINE_LOGGER(ccdll_events)

namespace {

const std::unordered_set<std::string> kDetectorEventTypes = {"motion", "sound", "alert", "call", "videoloss"};
const std::unordered_set<std::string> kMotionLikeEventTypes = {"motion", "alert", "call"};

void PostJson(utils::mbus::MsgBus& bus, const std::string& type, Json::Value& data) {
    Json::Value payload;
    payload.swap(data);
    bus.Post(type, std::move(payload), utils::mbus::MsgParams());
}

}  // namespace

void BaseChHandler::SendJsonEventImpl(device_db::event::Event& event) {
    if (!event.data.isObject()) event.data = Json::Value(Json::objectValue);
    event.data["cloud_fmt"] = true;
    event.data["type"] = event.type;
    event.data["ts"] = Json::Int64(event.time_ms);
    PostJson(*bus_, cc_msg::MakeTypeWithStreamId(event.type, stream_), event.data);
}

bool StreamChHandler::IsDetectorEvent(const std::string& type) { return kDetectorEventTypes.count(type) != 0; }

StreamChHandler::StreamChHandler(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const utils::StreamId& stream,
                                 const Params& params)
    : BaseChHandler(bus, stream), enabled_(params.enabled) {
    if (!enabled_) enabled_ = std::make_shared<AtomicBool>(true);
    if (params.throttle)
        for (const std::string& type : kDetectorEventTypes)
            throttle_[type] = Throttle{0, type == "videoloss" ? 15000 : 5000};
    if (params.motionQuality) motionUpdateType_ = cc_msg::event_source::MotionUpdate(stream, *params.motionQuality);
}

void StreamChHandler::Handle(device_db::event::Event& event) {
    if (!enabled_->load()) return;
    if (event.type == "orv.alarm_input") event.type = "alert";
    if (!kDetectorEventTypes.count(event.type)) {
        if (!event.data.isObject()) event.data = Json::Value(Json::objectValue);
        event.data["camera"] = stream_.AsInt();
        SendJsonEventImpl(event);
        return;
    }
    if (!motionUpdateType_.empty() && kMotionLikeEventTypes.count(event.type) && !motionBusy_.exchange(true)) {
        const int64_t now = utils::GetMonotonicTimeInMs();
        if (now >= nextMotionUpdate_.load()) {
            bus_->Post(motionUpdateType_, utils::mbus::MsgParams());
            nextMotionUpdate_ = now + 1000;
        }
        motionBusy_ = false;
    }
    {
        utils::LockGuard<utils::ThreadMutex> lock(mutex_);
        auto it = throttle_.find(event.type);
        if (it != throttle_.end()) {
            const int64_t now = utils::GetMonotonicTimeInMs();
            if (now < it->second.nextAllowed) return;
            it->second.nextAllowed = now + it->second.holdOff;
        }
    }
    if (!event.data.isObject()) event.data = Json::Value(Json::objectValue);
    event.data["time"] = Json::Int64(event.time_ms);
    PostJson(*bus_, cc_msg::MakeStreamDetectMsgType(stream_, event.type), event.data);
}

void DeviceChHandler::Handle(device_db::event::Event& event) {
    if (!event.data.isObject()) event.data = Json::Value(Json::objectValue);
    if (!event.data["event_data"].isObject()) event.data["event_data"] = Json::Value(Json::objectValue);
    event.data["event_data"]["dvr"] = device_.AsInt();
    SendJsonEventImpl(event);
}

std::shared_ptr<StreamChHandler> MakeHandler(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                             const utils::StreamId& stream,
                                             const boost::optional<StreamQuality>& motionQuality) {
    StreamChHandler::Params p;
    p.enabled = std::make_shared<AtomicBool>(true);
    p.throttle = true;
    p.motionQuality = motionQuality;
    return std::make_shared<StreamChHandler>(bus, stream, p);
}

}  // namespace cc_eventsrc
