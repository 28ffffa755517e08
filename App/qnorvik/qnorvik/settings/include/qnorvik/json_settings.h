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

namespace maybe {

// A value that may be absent.
template <class T>
class Maybe {
public:
    Maybe() = default;
    explicit Maybe(const T& value) : value_(value), present_(true) {}
    bool IsPresent() const { return present_; }
    const T& Get() const { return value_; }
    T GetOr(const T& fallback) const { return present_ ? value_ : fallback; }
    void Set(const T& value) {
        value_ = value;
        present_ = true;
    }

private:
    T value_{};
    bool present_ = false;
};

// Fills *out once, from a present member converted like GetJsonValue; a
// Maybe that holds a value already, or an absent member, leave it as it is.
template <class T>
bool ExtractJsonValue(const Json::Value& object, const char* key, Maybe<T>* out) {
    if (out->IsPresent() || !object.isObject() || !object.isMember(key)) return false;
    out->Set(GetJsonValue<T>(object, key, T()));
    return true;
}

// The converter's result for the member's text (the empty text when the
// member is null or absent).
template <class R>
R FunctorHelper(const Json::Value& object, const char* key, const std::function<R(const QString&)>& convert) {
    return convert(GetJsonValue<QString>(object, key, QString()));
}

}  // namespace maybe

namespace JsonConverters {
QString FromJson(const Json::Value& value);
// [id, text]
Json::Value ToJson(const std::pair<EntityId, QString>& pair);
// [[id, text], ...] in the map's order.
Json::Value ToJson(const std::map<EntityId, QString>& map);
}  // namespace JsonConverters

}  // namespace utils
