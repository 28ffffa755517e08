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

Members::Members(Json::Value* object, bool exclusive, MemberShape* shape)
    : object_(*object), exclusive_(exclusive), shape_(shape) {
    // The shape serves an object that lacks most of its names; one that has
    // them is written in place.
    const bool isObject = object_.isObject();
    useShape_ = shape_ && shape_->set_ && (!isObject || object_.size() * 2 < shape_->object_.size());
    if (useShape_ && exclusive_) {
        // The old members and comments would all be replaced or removed.
        object_ = shape_->object_;
    } else if (!isObject || (exclusive_ && utils::HasJsonComment(object_))) {
        object_ = Json::Value(Json::objectValue);
    }
    if (shape_) written_.reserve(shape_->set_ ? shape_->object_.size() : 16);
    if (useShape_ && !exclusive_) AddShapeNames();
    cursor_ = object_.begin();
    end_ = object_.end();
}

void Members::AddShapeNames() {
    // The shape's names (nulls) and the old members, moved into one copy of
    // the shape in one walk of both; the object keeps its own comments.
    Json::Value merged(shape_->object_);
    added_.reserve(merged.size());
    Json::Value::iterator m = merged.begin();
    const Json::Value::iterator mEnd = merged.end();
    const Json::Value::iterator end = object_.end();
    for (Json::Value::iterator it = object_.begin(); it != end; ++it) {
        const std::string_view name = MemberName(it);
        for (; m != mEnd && MemberName(m) < name; ++m) added_.push_back(&*m);
        if (m != mEnd && MemberName(m) == name) {
            (*m).swap(*it);
            ++m;
        } else {
            merged.demand(name.data(), name.data() + name.size())->swap(*it);
        }
    }
    for (; m != mEnd; ++m) added_.push_back(&*m);
    object_.swapPayload(merged);
}

Members::~Members() {
    if (exclusive_) {
        if (cursor_ != end_) missed_ = true;
        while (cursor_ != end_) RemoveAtCursor();
    } else {
        // The shape's names this object was not given go again.
        while (next_ < added_.size() && cursor_ != end_) {
            if (AtShapeName()) {
                ++next_;
                missed_ = true;
                RemoveAtCursor();
            } else {
                ++cursor_;
            }
        }
    }
    if (!shape_ || (shape_->set_ && !(useShape_ && missed_))) return;
    shape_->set_ = true;
    if (exclusive_) {
        shape_->object_ = object_;
        return;
    }
    Json::Value names(Json::objectValue);
    for (const char* key : written_) names[Json::StaticString(key)];
    shape_->object_.swap(names);
}

bool Members::Seek(std::string_view key) {
    // A name at or before the last one is out of order: the caller looks
    // it up.
    if (started_ && key <= last_) return false;
    started_ = true;
    last_ = key;
    while (cursor_ != end_) {
        const std::string_view name = MemberName(cursor_);
        const bool added = AtShapeName();
        if (name == key) {
            foundAdded_ = added;
            if (added) ++next_;
            return true;
        }
        if (name > key) break;
        if (added) {
            // A name of the shape this object is not given.
            ++next_;
            missed_ = true;
            RemoveAtCursor();
        } else if (exclusive_) {
            missed_ = true;
            RemoveAtCursor();
        } else {
            ++cursor_;
        }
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
    if (shape_) written_.push_back(key);
    if (Seek(key)) {
        Json::Value& found = *cursor_;
        ++cursor_;
        return found;
    }
    // Absent, or out of order: found or added by name (the name kept by
    // pointer, as a literal).
    missed_ = true;
    return object_[Json::StaticString(key)];
}

void Members::Remove(const char* key) {
    if (Seek(key)) {
        // A name the shape added is one this object does not keep.
        if (foundAdded_) missed_ = true;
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
