// "/ptz": GET queues a pan, tilt, zoom or home command for a camera and
// answers null at once; the camera moves later, on its own command thread.
#pragma once

#include <memory>
#include <string>

#include "cc_http/core_hooks.h"
#include "cc_http/request_handler.h"

namespace cc_http_backend {

// The move code of a "move" argument: left 0, right 1, up 2, down 3, home 4,
// anything else -1 (no move).
int PtzMoveCode(const std::string& move);

class PTZHandler : public RequestHandler {
public:
    PTZHandler(http_backend::HttpSession& session, std::shared_ptr<const CoreHooks> hooks);
    void HandleRequest() override;

private:
    std::shared_ptr<const CoreHooks> hooks_;
};

}  // namespace cc_http_backend
