// The media routes of the HTTP API, added to the router the core builds.
#pragma once

#include <memory>

#include <boost/shared_ptr.hpp>

#include "cc_http_media/media_hooks.h"

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace cc_http_backend {

class UrlRouter;

// Every media route: "/flv/live", "/preview/live", "/archive/days",
// "/archive/list", "/flv/archive", "/preview/archive" and the recording
// routes. Call before the listener starts.
void AddMediaRoutes(UrlRouter& router, std::shared_ptr<const MediaHooks> hooks,
                    boost::shared_ptr<utils::mbus::MsgBus> bus);

}  // namespace cc_http_backend
