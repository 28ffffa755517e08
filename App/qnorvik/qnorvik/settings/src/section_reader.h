// Reading members of one section of the configuration by the model's rules:
// a key is read only when present, null reads as false, 0, the empty text or
// the invalid id, other values go through the JSON library's conversions. A
// value that does not convert, or a section that is neither an object nor
// null, throws SettingsError naming the section and the key.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <QString>
#include <json/value.h>

#include "qnorvik/settings_io.h"
#include "utils/entity_id.h"

namespace orv_settings {
namespace detail {

inline void Convert(const Json::Value& v, bool* out) { *out = v.asBool(); }
inline void Convert(const Json::Value& v, int* out) { *out = v.asInt(); }
inline void Convert(const Json::Value& v, unsigned* out) { *out = v.asUInt(); }
inline void Convert(const Json::Value& v, std::int64_t* out) { *out = v.asInt64(); }
inline void Convert(const Json::Value& v, std::string* out) { *out = v.asString(); }
inline void Convert(const Json::Value& v, QString* out) { *out = QString::fromStdString(v.asString()); }
inline void Convert(const Json::Value& v, utils::EntityId* out) { *out = utils::EntityId(v); }

class In {
public:
    In(const Json::Value& value, std::string where) : value_(value), where_(std::move(where)) {
        if (!value_.isNull() && !value_.isObject()) throw SettingsError(where_ + ": expected an object");
    }

    bool IsNull() const { return value_.isNull(); }
    bool Has(const char* key) const { return value_.isObject() && value_.isMember(key); }
    const Json::Value& Get(const char* key) const {
        if (!value_.isObject()) return Json::Value::nullSingleton();
        const Json::Value* v = value_.find(key, key + std::char_traits<char>::length(key));
        return v ? *v : Json::Value::nullSingleton();
    }
    template <class T>
    bool Read(const char* key, T* out) const {
        if (!Has(key)) return false;
        T v;
        try {
            Convert(Get(key), &v);
        } catch (const std::exception& e) {
            Fail(key, e.what());
        }
        *out = v;
        return true;
    }
    // A nested section.
    In Sub(const char* key) const { return In(Get(key), where_ + "." + key); }
    [[noreturn]] void Fail(const char* key, const std::string& why) const {
        throw SettingsError("camcored.config: \"" + where_ + "\" \"" + key + "\": " + why);
    }
    const std::string& Where() const { return where_; }

private:
    const Json::Value& value_;
    std::string where_;
};

// A member name that is a string literal: the document keeps the pointer
// instead of a copy of the text (a save writes tens of thousands of them).
inline Json::StaticString Key(const char* literal) { return Json::StaticString(literal); }

// Null, an empty array or an empty object.
inline bool IsEmptyJson(const Json::Value& v) { return v.isNull() || ((v.isArray() || v.isObject()) && v.empty()); }

// The object member of *parent named key, made an object when it is none.
inline Json::Value& ObjectMember(Json::Value* parent, const char* key) {
    if (!parent->isObject()) *parent = Json::Value(Json::objectValue);
    Json::Value& v = (*parent)[key];
    if (!v.isObject()) v = Json::Value(Json::objectValue);
    return v;
}

// Sets key to value, or removes it when the desktop does not write it (a
// member it owns that would otherwise keep an old value).
template <class T>
void SetOrRemove(Json::Value* object, const char* key, bool write, const T& value) {
    if (write)
        (*object)[key] = value;
    else
        object->removeMember(key);
}

inline std::string Utf8(const QString& s) { return s.toStdString(); }

// SaveCameraSettings over old objects the caller gives up.
void SaveCameraList(const ApplicationSettings& settings, std::map<utils::EntityId, Json::Value>* oldCameras,
                    Json::Value* root);

}  // namespace detail
}  // namespace orv_settings
