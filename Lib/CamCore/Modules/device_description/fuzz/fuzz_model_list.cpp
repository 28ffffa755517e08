// Any text as a model list; every description it yields is filled with
// parameters, as an updater does.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "device_description/json_list.h"

namespace {

utils::StringPairList FuzzParameters() {
    utils::StringPairList p;
    p.AddValue("host", "[::1]");
    p.AddValue("port", "554");
    p.AddValue("username", "u%40");
    p.AddValue("password", "p");
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<introspection::json_list::CameraManufacturerDescription> cameras;
    std::vector<introspection::json_list::DvrManufacturerDescription> dvrs;
    try {
        introspection::json_list::ParseCameraManufacturerDescriptionList(text, "fuzz.json", &cameras, &dvrs);
    } catch (const std::runtime_error&) {
        return 0;
    }
    static const utils::StringPairList parameters = FuzzParameters();
    for (const auto& m : cameras)
        for (const auto& d : m.models) {
            introspection::json_list::CameraUpdater u(d);
            u.Update(parameters);
            u.AvailableParameters();
        }
    for (const auto& m : dvrs)
        for (const auto& d : m.models) {
            introspection::json_list::DvrUpdater u(d);
            u.Update(parameters);
            u.UpdateChannel("1");
            u.UpdateArchive({{utils::EntityId(1), "a"}});
            u.ChannelsId(d.channels.empty() ? 0 : d.channels.front() % 4096);
        }
    return 0;
}
