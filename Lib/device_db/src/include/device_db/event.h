// The event side of the driver contract: settings, the event record and the
// event source. A started source calls its sink from its own threads until
// Stop has returned.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <boost/function.hpp>
#include <json/value.h>

#include "device_db/service.h"

namespace device_db {
namespace event {

struct Event {
    Event() = default;
    // An event of the type at time_ms, with no channel and no data.
    Event(std::string_view t, int64_t timeMs) : type(t), time_ms(timeMs) {}

    std::string type;
    std::string channel;  // channel key
    int64_t time_ms = 0;  // wall-clock ms since 1970 (UTC)
    Json::Value data;
};

struct ChannelSettings {
    Json::Value value;
};

class SourceSettings : public ServiceSettings {
public:
    std::string_view GetServiceType() const override { return "events"; }

    std::string type;  // event protocol name, matched exactly
    std::string url;   // device address
    std::string options;  // passed to the driver unchanged
    std::map<std::string, ChannelSettings> channels;
};

class Source : public Service {
public:
    virtual void Start(const boost::function<void(Event&)>& sink) = 0;
    virtual void Stop() = 0;
};

}  // namespace event
}  // namespace device_db
