// Reading and writing helpers of the settings model over JSON objects, for
// its text and id types. A key is read only when present; null reads as
// the empty text or the invalid id; other values go through the JSON
// library's conversions, which throw std::runtime_error on a value they
// cannot convert. Stateless.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <QString>
#include <json/value.h>

#include "utils/entity_id.h"
#include "utils/json_utils.h"

namespace utils {

bool ExtractSettings(const Json::Value& object, const char* key, QString& out);
// The first key when present, else the second.
bool ExtractSettings(const Json::Value& object, const char* key, const char* key2, QString& out);
bool ExtractSettings(const Json::Value& object, const char* key, EntityId& out);
// The text passes through convert before it is stored.
bool ExtractSettingsF(const Json::Value& object, const char* key, QString& out,
                      const std::function<QString(const QString&)>& convert);

// The converted member, or fallback when it is null or absent.
template <class T>
T GetJsonValue(const Json::Value& object, const char* key, const T& fallback);

namespace JsonConverters {
QString FromJson(const Json::Value& value);
// [id, text]
Json::Value ToJson(const std::pair<EntityId, QString>& pair);
// [[id, text], ...] in the map's order.
Json::Value ToJson(const std::map<EntityId, QString>& map);
}  // namespace JsonConverters

}  // namespace utils
