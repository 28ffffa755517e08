// Field readers of Dahua text notifications: one "path=value" field per
// line, lines ended by CR LF ("Events[0].TrafficCar.PlateNumber=..."). A
// tag is the path with its "="; a value runs from the tag to the next CR LF.
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <json/value.h>

namespace device_db {
namespace motion_detector {
namespace json_event {

std::string ExtractTagValue(const char* begin, const char* end, const char* tag);
int64_t ExtractTagLong(const char* begin, const char* end, const char* tag);
// The 64-bit reading clamped to the 32-bit range.
int32_t ExtractTagInt(const char* begin, const char* end, const char* tag);
double ExtractTagDouble(const char* begin, const char* end, const char* tag);
std::string ExtractFromRange(const std::pair<const char*, const char*>& range, const char* startTag,
                             const char* endTag);
// "unknown" for an empty text or a whole word unknow(n); "true" and "false"
// for those words in any case; anything else unchanged.
std::string ValueNormalization(const std::string& value);
bool GetOptString(Json::Value& event, const char* begin, const char* end, const char* key, const char* tag);
bool GetOptInt(int& value, const char* begin, const char* end, const char* tag);
bool GetOptInt(Json::Value& event, const char* begin, const char* end, const char* key, const char* tag);
bool GetOptDouble(Json::Value& event, const char* begin, const char* end, const char* key, const char* tag);
bool GetOptTs(Json::Value& event, const char* begin, const char* end, const char* key, const char* secondsTag,
              const char* millisecondsTag);
std::string MakeEvent0Path(const char* a, const char* b = nullptr);

}  // namespace json_event
}  // namespace motion_detector
}  // namespace device_db
