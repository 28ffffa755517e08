// Any document as a schedule list, a camera's schedule and a sensors list;
// what is read is written back and read again to the same tasks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <json/reader.h>

#include "device_db/scheduler.h"
#include "device_db/sensors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(std::string(reinterpret_cast<const char*>(data), size), root, true)) return 0;
    try {
        device_db::scheduler::ScheduleMap map;
        device_db::scheduler::LoadSchedule(root, &map);
        if (root.isObject()) device_db::scheduler::LoadSchedule(root["cameras"], &map);
        Json::Value list(Json::arrayValue);
        device_db::scheduler::SaveSchedule(map, &list);
        device_db::scheduler::ScheduleMap again;
        device_db::scheduler::LoadSchedule(list, &again);
        for (const auto& entry : map)
            if (again[entry.first].size() != entry.second.size()) std::abort();
        device_db::scheduler::TaskList tasks;
        device_db::scheduler::LoadSchedulerList(root, &tasks);
    } catch (const std::exception&) {
    }
    try {
        device_db::sensors::SensorList sensors;
        device_db::sensors::LoadSettingsFromJson(root, &sensors);
        Json::Value out(Json::objectValue);
        device_db::sensors::SaveSettingsToJson(sensors, &out);
    } catch (const std::exception&) {
    }
    return 0;
}
