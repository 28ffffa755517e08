// External sensors of the configuration's "sensors" list, and the sensors
// manager, which on this platform takes the list and does nothing with it.
// Free functions without state; the caller owns the list and the document.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <json/value.h>

namespace device_db {
namespace sensors {

struct SensorSettings {
    std::string name;
    std::int64_t id = -1;
    bool isEnabled = true;
    std::vector<std::uint32_t> cameraIdList;
};

typedef std::list<SensorSettings> SensorList;

// Replaces the list with root "sensors"; without an array there the list is
// emptied (a debug line says so). Wrong-typed members throw the JSON
// library's std::runtime_error.
void LoadSettingsFromJson(const Json::Value& root, SensorList* out);
// Replaces root "sensors" (removed when the list is empty); only for an
// object root.
void SaveSettingsToJson(const SensorList& sensors, Json::Value* root);

class SensorsManager {
public:
    SensorsManager();
    ~SensorsManager();
    SensorsManager(const SensorsManager&) = delete;
    SensorsManager& operator=(const SensorsManager&) = delete;
    void Start(const SensorList& sensors);
    void Stop();

private:
    void* impl_;
};

}  // namespace sensors
}  // namespace device_db
