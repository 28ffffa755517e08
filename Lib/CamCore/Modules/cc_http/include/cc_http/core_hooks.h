// What the API handlers need of the server core and of the information
// service. The core facade fills it when it builds the router; an empty hook
// means the service is not there (the handlers then answer as documented at
// each hook). Hooks are called from the I/O thread and must not block.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <json/value.h>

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

namespace utils {
class StreamId;
}

namespace cc_http_backend {

// "/plugin/mdctl": the software motion detector of a camera. Any member
// but configStorage empty: the route answers 404.
struct MotionDetectorHooks {
    // The core has the camera (recorded or not); false: 404.
    std::function<bool(const utils::StreamId&)> isRegistered;
    // The stored detector settings: level (100 minus the sensitivity) and
    // the record flag.
    std::function<void(const utils::StreamId&, unsigned* level, bool* record)> getSettings;
    // The camera's rectangles in percent: left, top, right, bottom.
    std::function<std::vector<std::array<float, 4>>(const utils::StreamId&)> getZoneRects;
    std::function<void(const utils::StreamId&)> deleteZones;
    std::function<bool(const utils::StreamId&, const std::array<float, 4>& percent)> addZoneRect;
    // Posts the camera's "update" command with the members given.
    std::function<void(const utils::StreamId&, boost::optional<unsigned> sensitivity, boost::optional<bool> record)>
        postUpdate;
    // The configuration document whose camera entry says whether the camera
    // runs the detector ("mdType") and takes a change; empty or null: every
    // camera the core has is served, and changes are not kept.
    std::function<utils::JsonPersistentStorage*()> configStorage;
};

// "/vca/<module>/config": the analytics processors' settings and the
// configuration document they are kept in. Any member empty: 500.
struct AnalyticsHooks {
    std::function<Json::Value(const std::string& module)> getGlobalSettings;
    std::function<Json::Value(const std::string& module, const utils::StreamId&)> getStreamSettings;
    // Restarts the camera's processor with the settings (slow: never called
    // on the I/O thread); false when the processor refuses them.
    std::function<bool(const std::string& module, const utils::StreamId&, const Json::Value&)> resetStreamSettings;
    std::function<utils::JsonPersistentStorage*()> configStorage;
};

// "/ptz": the cameras' PTZ drivers. Any member empty: the route answers 404.
struct PtzHooks {
    // The description of the camera's PTZ device (JSON text); none when the
    // camera has none.
    std::function<boost::optional<std::string>(const utils::StreamId&)> getInfo;
    // Queues {camera, move, zoom} on the camera's command thread; false when
    // it is refused (its queue is full).
    std::function<bool(const utils::StreamId&, int move, int zoom)> addCommand;
};

struct CoreHooks {
    // Whether the cloud link is up; empty: not up.
    std::function<bool()> isConnectedToKoravel;
    // Why the cloud link is not up when the relay said so ("another server
    // holds account 77"); empty or unset: no cause known.
    std::function<std::string()> koravelNotLinkedReason;
    // The core's shared storage ("statistics"."uptime"); empty or null: no start recorded.
    std::function<utils::JsonPersistentStorage*()> sharedStorage;
    // The plugin registry; empty or null: 500 for every plugin request.
    std::function<std::shared_ptr<Koravel::Plugin::Manager>()> pluginManager;
    // Ask the information service for all streams' information or for the
    // server information, with a posting time-out; false when not posted.
    // Empty: the information service's own requests.
    std::function<bool(const boost::shared_ptr<utils::mbus::MsgBus>&, int timeoutMs)> requestStreamInfo;
    std::function<bool(const boost::shared_ptr<utils::mbus::MsgBus>&, int timeoutMs)> requestCcInfo;
    // Whether the core has the camera (its id, as RequestedCameraStream
    // reads the argument); "/ptz" and "/vca/<module>/config" answer 404
    // "camera <id> not found" for one it has not. Empty: every camera is.
    std::function<bool(const utils::StreamId&)> knowsCamera;
    MotionDetectorHooks motionDetector;
    AnalyticsHooks analytics;
    PtzHooks ptz;
};

}  // namespace cc_http_backend
