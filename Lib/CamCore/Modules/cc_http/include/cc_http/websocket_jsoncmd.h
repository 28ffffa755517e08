// The listener's WebSocket handler: every upgraded connection gets a JSON
// command session of the command transport. Runs on the I/O thread.
#pragma once

#include <functional>

#include <boost/shared_ptr.hpp>

#include "cc_http/session.h"

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace cc_http_backend {

// The bus context of the sessions must exist (the transport's RegisterContext).
std::function<void(http_backend::WebSocketSession&)> MakeWebSocketJsonCmdHandler(
    const boost::shared_ptr<utils::mbus::MsgBus>& bus);

}  // namespace cc_http_backend
