#include "member_writer.h"

#include <cstring>

#include "utils/json_text.h"

namespace orv_settings {
namespace detail {

namespace {

// The order of the JSON library's member map: the bytes, then the shorter
// name first.
int CompareMemberNames(const char* a, size_t aSize, const char* b, size_t bSize) {
    const int c = std::memcmp(a, b, aSize < bSize ? aSize : bSize);
    if (c != 0) return c;
    return aSize < bSize ? -1 : (aSize > bSize ? 1 : 0);
}

bool HoldsText(const Json::Value& v, const char* bytes, size_t size) {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (v.type() != Json::stringValue || !v.getString(&begin, &end)) return false;
    return static_cast<size_t>(end - begin) == size && std::memcmp(begin, bytes, size) == 0 && !utils::HasJsonComment(v);
}

}  // namespace

Members::Members(Json::Value* object, bool exclusive) : object_(*object), exclusive_(exclusive) {
    if (!object_.isObject() || (exclusive_ && utils::HasJsonComment(object_))) object_ = Json::Value(Json::objectValue);
    cursor_ = object_.begin();
    end_ = object_.end();
}

Members::~Members() {
    if (!exclusive_) return;
    while (cursor_ != end_) RemoveAtCursor();
}

bool Members::Seek(const char* key, size_t size) {
    // A name at or before the last one is out of order: the caller looks
    // it up.
    if (last_ && CompareMemberNames(last_, lastSize_, key, size) >= 0) return false;
    last_ = key;
    lastSize_ = size;
    while (cursor_ != end_) {
        const char* nameEnd = nullptr;
        const char* name = cursor_.memberName(&nameEnd);
        const int c = CompareMemberNames(name, static_cast<size_t>(nameEnd - name), key, size);
        if (c == 0) return true;
        if (c > 0) break;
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
    const char* nameEnd = nullptr;
    const char* name = victim.memberName(&nameEnd);
    Json::Value removed;
    object_.removeMember(name, nameEnd, &removed);
}

Json::Value& Members::Slot(const char* key) {
    if (Seek(key, std::strlen(key))) {
        Json::Value& found = *cursor_;
        ++cursor_;
        return found;
    }
    // Absent, or out of order: found or added by name (the name kept by
    // pointer, as a literal).
    return object_[Json::StaticString(key)];
}

void Members::Remove(const char* key) {
    const size_t size = std::strlen(key);
    if (Seek(key, size)) {
        RemoveAtCursor();
        return;
    }
    Json::Value removed;
    object_.removeMember(key, key + size, &removed);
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
