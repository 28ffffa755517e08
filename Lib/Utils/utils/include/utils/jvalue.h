// A Json::Value built by chained member settings:
//   utils::JValue()("cmd", "get_info")("args", utils::JValue()("camera", 5))
// A plain value type; no lock.
#pragma once

#include <utility>

#include <json/value.h>

namespace utils {

class JValue : public Json::Value {
public:
    JValue() : Json::Value(Json::objectValue) {}
    JValue(const Json::Value& v) : Json::Value(v) {}  // NOLINT: a JValue is a Json::Value

    template <class V>
    JValue& Insert(const char* key, V&& value) {
        (*this)[key] = Json::Value(std::forward<V>(value));
        return *this;
    }
    template <class V>
    JValue& operator()(const char* key, V&& value) {
        return Insert(key, std::forward<V>(value));
    }
};

}  // namespace utils
