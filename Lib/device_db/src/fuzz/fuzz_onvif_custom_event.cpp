// The reader of the user's ONVIF event definitions over any JSON text: a
// definition is read or refused with std::runtime_error, nothing else.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <json/reader.h>

#include <device_db/motion_detector/onvif_custom_event.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(std::string(reinterpret_cast<const char*>(data), size), root, false)) return 0;
    Json::Value list = root;
    if (!root.isArray()) {
        list = Json::Value(Json::arrayValue);
        list.append(root);
    }
    for (const Json::Value& definition : list) {
        try {
            const auto e = onvif_utils::events::OnvifCustomEvent::ParseFromJson(definition);
            if (e.topic.empty()) __builtin_trap();
            if (e.data.name.empty() && !e.data.values.empty()) __builtin_trap();
            if (e.data.name.empty() && e.autoRepeat != onvif_utils::events::OnvifCustomEvent::Off) __builtin_trap();
        } catch (const std::runtime_error&) {
        }
    }
    return 0;
}
