// Bus messages the facade posts, shared with the core modules that post or
// subscribe the same types. The type makers themselves (run, event and
// event-source families) come from the bus-message module. Every message maker
// uses default message parameters (broadcast, no delay, not mutable).
// Stateless; any thread.
#pragma once

#include <string>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>
#include <json/value.h>

#include <cc_jsoncmd/CcMessages.h>

#include "utils/entity_id.h"

namespace utils {
namespace mbus {
class Msg;
}
}  // namespace utils

namespace cc_msg {

// Takes the value over: the caller's value is null afterwards.
boost::shared_ptr<utils::mbus::Msg> MakeEventJsonCmdMsg(boost::string_view name, Json::Value& value);

namespace event_source {

extern const char* const kPrefix;  // "orv.ctrl.event_src."

boost::shared_ptr<utils::mbus::Msg> Update(const utils::StreamId& camera, boost::optional<unsigned> sensitivity,
                                           boost::optional<bool> recordEnabled);
boost::shared_ptr<utils::mbus::Msg> UpdateCachePeriodMsg(unsigned periodMs);

}  // namespace event_source
}  // namespace cc_msg

namespace CamCore {
// The member of a JSON command envelope naming where the command came from.
// The cloud command processor sets it to kJsonCmdOriginCloud; the HTTP and
// WebSocket transports set their own value, overwriting one sent by a client.
extern const char* const kJsonCmdOriginKey;    // "origin"
extern const char* const kJsonCmdOriginCloud;  // "cloud"

// "vid.restart.s#<id>.q#<h|m|l>[p]".
std::string MakeRestartMsgType(const utils::StreamId& camera, int quality, bool preview);
}  // namespace CamCore
