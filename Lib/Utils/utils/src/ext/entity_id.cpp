#include "utils/entity_id.h"

#include <json/value.h>

#include <limits>
#include <ostream>
#include <stdexcept>

namespace utils {

template <typename T>
T UniqueIdSet<T>::AddNew() {
    if (values_.empty()) {
        values_.insert(T(0));
        return T(0);
    }
    const T highest = *values_.rbegin();
    if (highest != std::numeric_limits<T>::max()) {
        const T next = static_cast<T>(highest + 1);
        values_.insert(next);
        return next;
    }
    return InsertFirstFreeId();
}

template <typename T>
T UniqueIdSet<T>::InsertFirstFreeId() {
    T counter = 0;
    for (typename Container::const_iterator it = values_.begin(); it != values_.end(); ++it, ++counter) {
        if (*it != counter) {
            values_.insert(it, counter);
            return counter;
        }
    }
    throw std::length_error("all unique values are used");
}

template class UniqueIdSet<std::uint16_t>;

EntityId::EntityId(const Json::Value& v) : value_(kInvalid) {
    if (v.isInt()) *this = EntityId(v.asInt());
}

EntityId EntityId::Generator::GenerateId() {
    std::uint16_t id = used_.AddNew();
    // The invalid value stays marked as used, so it is never handed out.
    if (id == kInvalid) id = used_.AddNew();
    return EntityId(id);
}

EntityId EntityId::Generator::GetLastId() const {
    if (used_.Empty()) return EntityId();
    return EntityId(used_.Highest());
}

void EntityId::Generator::AddId(const EntityId& id) {
    if (id.IsValid()) used_.Insert(static_cast<std::uint16_t>(id.AsInt()));
}

void EntityId::Generator::EraseId(const EntityId& id) {
    used_.Erase(static_cast<std::uint16_t>(id.AsInt()));
}

std::ostream& operator<<(std::ostream& os, const EntityId& id) {
    if (!id.IsValid()) return os << "entity=invalid";
    return os << "entity=" << id.AsInt();
}

std::ostream& operator<<(std::ostream& os, const StreamId& id) {
    if (!id.IsValid()) return os << "stream=invalid";
    return os << "stream=" << id.AsInt();
}

}  // namespace utils
