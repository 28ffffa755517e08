// What the live streams need of the core facade, handed in by the facade
// (or a test) rather than reached through it: the configuration storage with
// the "cameras" array, the cameras' force-as-active flags and the cloud
// session's plug-ins. Every member may be empty: the streams then go without.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include <utils/entity_id.h>

namespace utils {
class JsonPersistentStorage;
}

namespace cc_stream {

struct StreamServices {
    boost::shared_ptr<utils::JsonPersistentStorage> configStorage;
    std::function<bool(const utils::StreamId&)> isForcedAsActive;
    // Runs a plug-in by name; none when no such plug-in is loaded.
    std::function<boost::optional<bool>(const std::string& name, const std::string& method, const Json::Value& args,
                                        std::string* reply)>
        runPlugin;
    // The cloud's clock minus the local one, in ms (0 when unknown).
    std::function<int64_t()> clockShift;
};

void SetStreamServices(const StreamServices& services);
StreamServices GetStreamServices();

}  // namespace cc_stream
