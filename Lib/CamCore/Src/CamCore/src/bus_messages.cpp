#include "CamCore/bus_messages.h"

#include <boost/ref.hpp>

#include "utils/mbus/msg.h"
#include "utils/mbus/params.h"

namespace cc_msg {

boost::shared_ptr<utils::mbus::Msg> MakeEventJsonCmdMsg(boost::string_view name, Json::Value& value) {
    Json::Value taken;
    taken.swap(value);
    return utils::mbus::MakeMsg(MakeEventJsonCmdMsgType(name), std::move(taken), utils::mbus::MsgParams());
}

namespace event_source {

const char* const kPrefix = "orv.ctrl.event_src.";

boost::shared_ptr<utils::mbus::Msg> Update(const utils::StreamId& camera, boost::optional<unsigned> sensitivity,
                                           boost::optional<bool> recordEnabled) {
    Json::Value payload;
    if (sensitivity) payload["sensitivity"] = Json::UInt(*sensitivity);
    if (recordEnabled) payload["recordEnabled"] = *recordEnabled;
    return utils::mbus::MakeMsg(GetMsgType("update", camera), std::move(payload), utils::mbus::MsgParams());
}

boost::shared_ptr<utils::mbus::Msg> UpdateCachePeriodMsg(unsigned periodMs) {
    return utils::mbus::MakeMsg(std::string(kPrefix) + "mdcache_period", periodMs, utils::mbus::MsgParams());
}

}  // namespace event_source
}  // namespace cc_msg

namespace CamCore {

std::string MakeRestartMsgType(const utils::StreamId& camera, int quality, bool preview) {
    const char* letter = quality == 1 ? "h" : quality == 2 ? "m" : quality == 4 ? "l" : "_";
    return "vid.restart.s#" + std::to_string(camera.AsInt()) + ".q#" + letter + (preview ? "p" : "");
}

}  // namespace CamCore
