// What the API handlers need of the server core and of the information
// service. The core facade fills it when it builds the router; an empty hook
// means the service is not there (the handlers then answer as documented at
// each hook). Hooks are called from the I/O thread and must not block.
#pragma once

#include <functional>
#include <memory>

#include <boost/shared_ptr.hpp>

namespace utils {
class JsonPersistentStorage;
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace Koravel {
namespace Plugin {
class Manager;
}
}  // namespace Koravel

namespace cc_http_backend {

struct CoreHooks {
    // Whether the cloud link is up; empty: not up.
    std::function<bool()> isConnectedToKoravel;
    // The core's shared storage ("statistics"."uptime"); empty or null: no start recorded.
    std::function<utils::JsonPersistentStorage*()> sharedStorage;
    // The plugin registry; empty or null: 500 for every plugin request.
    std::function<std::shared_ptr<Koravel::Plugin::Manager>()> pluginManager;
    // Ask the information service for all streams' information or for the
    // server information, with a posting time-out; false when not posted.
    // Empty: the information service's own requests.
    std::function<bool(const boost::shared_ptr<utils::mbus::MsgBus>&, int timeoutMs)> requestStreamInfo;
    std::function<bool(const boost::shared_ptr<utils::mbus::MsgBus>&, int timeoutMs)> requestCcInfo;
};

}  // namespace cc_http_backend
