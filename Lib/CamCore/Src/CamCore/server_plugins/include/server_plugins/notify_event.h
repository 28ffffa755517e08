// Hands bus events to a site's "notify_event" plug-in: for each message of
// an allowed type that reaches the context "PluginNotifyCtx", the plug-in's
// run("POST", {"type", "cameraId", "timestamp"?, "json" (Base64 of the
// compact JSON), "jsonEvent": {"type", "camera", "data"}}) is called, one
// message at a time on that context's thread. Credentials in the message's
// JSON are masked before the plug-in sees them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include <orvlog/logger.h>

ORV_LOG_DECLARE_LOGGER(events_plugin_notify);

namespace Koravel {
namespace Plugin {
class AbstractPlugin;
}
}  // namespace Koravel
namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace cc_events {

// The event types handed over unless the caller names others: patterns of
// bus types (a trailing "*" matches by prefix), matched without the
// stream part.
const std::vector<std::string>& DefaultNotifyEventTypes();

// The argument object for one message; none for a type outside the list.
bool MakeNotifyEventArgs(const std::string& type, const Json::Value& data, const std::vector<std::string>& allowed,
                         Json::Value* args);

bool RegisterNotifyEventPluginContext(const std::shared_ptr<Koravel::Plugin::AbstractPlugin>& plugin,
                                      const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                      const std::vector<std::string>& allowed = DefaultNotifyEventTypes());

}  // namespace cc_events
