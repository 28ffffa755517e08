#include "member_writer.h"

#include <cstring>

#include "utils/json_text.h"

namespace orv_settings {
namespace detail {

namespace {

bool HoldsText(const Json::Value& v, const char* bytes, size_t size) {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (v.type() != Json::stringValue || !v.getString(&begin, &end)) return false;
    return static_cast<size_t>(end - begin) == size && std::memcmp(begin, bytes, size) == 0 && !utils::HasJsonComment(v);
}

// Whether the member already is the value an assignment of `value` would
// make (its type, its value, no comments).
bool Holds(const Json::Value& v, bool value) {
    return v.type() == Json::booleanValue && v.asBool() == value && !utils::HasJsonComment(v);
}
bool Holds(const Json::Value& v, int value) {
    return v.type() == Json::intValue && v.asLargestInt() == value && !utils::HasJsonComment(v);
}
bool Holds(const Json::Value& v, unsigned value) {
    return v.type() == Json::uintValue && v.asLargestUInt() == value && !utils::HasJsonComment(v);
}

template <class T, class Stored>
void SetScalar(Json::Value& slot, T value) {
    if (!Holds(slot, value)) slot = Json::Value(static_cast<Stored>(value));
}

}  // namespace

void Members::Set(const char* key, bool value) { SetScalar<bool, bool>(Slot(key), value); }
void Members::Set(const char* key, int value) { SetScalar<int, Json::Int>(Slot(key), value); }
void Members::Set(const char* key, unsigned value) { SetScalar<unsigned, Json::UInt>(Slot(key), value); }

Members::Members(Json::Value* object, bool exclusive) : object_(*object), exclusive_(exclusive) {
    if (!object_.isObject() || (exclusive_ && utils::HasJsonComment(object_))) object_ = Json::Value(Json::objectValue);
    cursor_ = object_.begin();
    end_ = object_.end();
}

Members::~Members() {
    if (!exclusive_) return;
    while (cursor_ != end_) RemoveAtCursor();
}

bool Members::Seek(std::string_view key) {
    // A name at or before the last one is out of order: the caller looks
    // it up.
    if (started_ && key <= last_) return false;
    started_ = true;
    last_ = key;
    while (cursor_ != end_) {
        const std::string_view name = MemberName(cursor_);
        if (name == key) return true;
        if (name > key) break;
        if (exclusive_)
            RemoveAtCursor();
        else
            ++cursor_;
    }
    return false;
}

void Members::RemoveAtCursor() {
    const Json::Value::iterator victim = cursor_;
    ++cursor_;
    const std::string_view name = MemberName(victim);
    Json::Value removed;
    object_.removeMember(name.data(), name.data() + name.size(), &removed);
}

Json::Value& Members::Slot(const char* key) {
    if (Seek(key)) {
        Json::Value& found = *cursor_;
        ++cursor_;
        return found;
    }
    // Absent, or out of order: found or added by name (the name kept by
    // pointer, as a literal).
    return object_[Json::StaticString(key)];
}

void Members::Remove(const char* key) {
    if (Seek(key)) {
        RemoveAtCursor();
        return;
    }
    Json::Value removed;
    object_.removeMember(key, key + std::strlen(key), &removed);
}

void Members::SetText(const char* key, const QString& text) {
    // Most texts are short and ASCII: their bytes are the UTF-16 units, with
    // no conversion buffer on the heap.
    char ascii[128];
    const int size = text.size();
    if (size <= static_cast<int>(sizeof(ascii))) {
        const QChar* units = text.constData();
        int i = 0;
        for (; i < size && units[i].unicode() < 0x80; ++i) ascii[i] = static_cast<char>(units[i].unicode());
        if (i == size) {
            SetBytes(key, ascii, static_cast<size_t>(size), false);
            return;
        }
    }
    const QByteArray utf8 = text.toUtf8();
    SetBytes(key, utf8.constData(), static_cast<size_t>(utf8.size()), false);
}

void Members::SetLiteral(const char* key, const char* literal) { SetBytes(key, literal, std::strlen(literal), true); }

void Members::SetBytes(const char* key, const char* bytes, size_t size, bool literal) {
    Json::Value& slot = Slot(key);
    if (HoldsText(slot, bytes, size)) return;
    if (literal)
        slot = Json::Value(Json::StaticString(bytes));
    else if (size == 0)
        slot = Json::Value(Json::StaticString(""));
    else
        slot = Json::Value(bytes, bytes + size);
}

}  // namespace detail
}  // namespace orv_settings
