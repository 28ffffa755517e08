// Reading members of one section of the configuration by the model's rules:
// a key is read only when present, null reads as false, 0, the empty text or
// the invalid id, other values go through the JSON library's conversions. A
// value that does not convert, or a section that is neither an object nor
// null, throws SettingsError naming the section and the key. A reader keeps
// pointers into the section it reads: the document must outlive it and stay
// unchanged meanwhile.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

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
inline void Convert(const Json::Value& v, QString* out) {
    // A text goes straight from the document's bytes, without a std::string
    // between; other types take the JSON library's conversion.
    const char* begin = nullptr;
    const char* end = nullptr;
    if (v.type() == Json::stringValue && v.getString(&begin, &end))
        *out = QString::fromUtf8(begin, static_cast<int>(end - begin));
    else
        *out = QString::fromStdString(v.asString());
}
inline void Convert(const Json::Value& v, utils::EntityId* out) { *out = utils::EntityId(v); }

class In {
public:
    // where: the section as error texts name it; with an id, "where[id N]".
    In(const Json::Value& value, const char* where, const Json::Value* id = nullptr)
        : value_(value), root_(where), id_(id) {
        Check();
        Index();
    }

    bool IsNull() const { return value_.isNull(); }
    bool Has(const char* key) const { return Find(key) != nullptr; }
    const Json::Value& Get(const char* key) const {
        const Json::Value* v = Find(key);
        return v ? *v : Json::Value::nullSingleton();
    }
    template <class T>
    bool Read(const char* key, T* out) const {
        const Json::Value* found = Find(key);
        if (!found) return false;
        T v;
        try {
            Convert(*found, &v);
        } catch (const std::exception& e) {
            Fail(key, e.what());
        }
        *out = std::move(v);
        return true;
    }
    // A nested section.
    In Sub(const char* key) const { return In(Get(key), *this, key); }
    [[noreturn]] void Fail(const char* key, const std::string& why) const {
        throw SettingsError("camcored.config: \"" + Where() + "\" \"" + key + "\": " + why);
    }
    // Built only for an error text: most sections read without one.
    std::string Where() const {
        std::string where = root_;
        if (id_ && id_->isInt()) where += "[id " + std::to_string(id_->asInt()) + "]";
        for (int i = 0; i < depth_; ++i) where.append(".").append(path_[i]);
        return where;
    }

private:
    static const int kMaxDepth = 4;
    static const Json::ArrayIndex kIndexed = 64;
    struct Entry {
        std::string_view name;
        const Json::Value* value;
    };

    In(const Json::Value& value, const In& parent, const char* key)
        : value_(value), root_(parent.root_), id_(parent.id_), depth_(parent.depth_) {
        for (int i = 0; i < depth_; ++i) path_[i] = parent.path_[i];
        if (depth_ < kMaxDepth) path_[depth_++] = key;
        Check();
        Index();
    }
    void Check() const {
        if (!value_.isNull() && !value_.isObject()) throw SettingsError(Where() + ": expected an object");
    }
    // The members by name, gathered in one walk (in the map's order, which
    // is std::string_view's): a read searches this short table rather than
    // the JSON library's tree. A section with more members than it holds is
    // searched in the tree.
    void Index() {
        object_ = value_.type() == Json::objectValue;
        if (!object_ || value_.size() > kIndexed) return;
        indexed_ = true;
        const Json::Value::const_iterator end = value_.end();
        for (Json::Value::const_iterator it = value_.begin(); it != end; ++it) {
            const char* nameEnd = nullptr;
            const char* name = it.memberName(&nameEnd);
            index_[size_++] = Entry{std::string_view(name, static_cast<size_t>(nameEnd - name)), &*it};
        }
    }
    const Json::Value* Find(const char* key) const {
        if (!object_) return nullptr;
        const std::string_view name(key);
        if (!indexed_) return value_.find(name.data(), name.data() + name.size());
        const Entry* begin = index_;
        const Entry* end = index_ + size_;
        const Entry* at = std::lower_bound(begin, end, name, [](const Entry& e, std::string_view n) { return e.name < n; });
        return at != end && at->name == name ? at->value : nullptr;
    }

    const Json::Value& value_;
    const char* root_;
    const Json::Value* id_ = nullptr;
    const char* path_[kMaxDepth] = {};
    int depth_ = 0;
    bool object_ = false;
    bool indexed_ = false;
    Json::ArrayIndex size_ = 0;
    Entry index_[kIndexed];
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
