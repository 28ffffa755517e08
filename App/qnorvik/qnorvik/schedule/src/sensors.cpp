#include "device_db/sensors.h"

#include "utils/logging.h"

namespace device_db {
namespace sensors {

void LoadSettingsFromJson(const Json::Value& root, SensorList* out) {
    const Json::Value& list = root.isObject() ? root["sensors"] : Json::Value::nullSingleton();
    if (!list.isArray()) {
        out->clear();
        UTILS_LOG_DEBUG("device_db::sensors") << "Failed to load sensors configuration from JSON file.";
        return;
    }
    SensorList result;
    for (const Json::Value& e : list) {
        if (!e.isObject()) continue;
        SensorSettings s;
        if (e.isMember("name")) s.name = e["name"].asString();
        if (e.isMember("id")) s.id = e["id"].asInt64();
        if (e.isMember("isEnabled")) s.isEnabled = e["isEnabled"].asBool();
        const Json::Value& cameras = e["cameraIdList"];
        if (cameras.isArray())
            for (const Json::Value& c : cameras) s.cameraIdList.push_back(c.asUInt());
        result.push_back(s);
    }
    out->swap(result);
}

void SaveSettingsToJson(const SensorList& sensors, Json::Value* root) {
    if (!root->isObject()) return;
    Json::Value list(Json::arrayValue);
    for (const SensorSettings& s : sensors) {
        Json::Value e(Json::objectValue);
        e["name"] = s.name;
        e["id"] = Json::Int64(s.id);
        e["isEnabled"] = s.isEnabled;
        if (!s.cameraIdList.empty()) {
            Json::Value& ids = e["cameraIdList"];
            for (std::uint32_t id : s.cameraIdList) ids.append(Json::UInt(id));
        }
        list.append(e);
    }
    root->removeMember("sensors");
    if (!sensors.empty()) (*root)["sensors"] = list;
}

SensorsManager::SensorsManager() : impl_(nullptr) {}
SensorsManager::~SensorsManager() = default;
void SensorsManager::Start(const SensorList&) {}
void SensorsManager::Stop() {}

}  // namespace sensors
}  // namespace device_db
