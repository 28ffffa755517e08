// Identities of configured things (entities) and of their media streams.
// Plain values: copy them freely between threads. EntityId::Generator has no
// lock; its owner uses it from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <set>

namespace Json {
class Value;
}

namespace utils {

// An ordered set of distinct unsigned values that hands out fresh ones.
template <typename T>
class UniqueIdSet {
public:
    typedef std::set<T> Container;
    typedef typename Container::const_iterator const_iterator;

    // One above the highest value while that is below the type's maximum,
    // otherwise the lowest free value.
    T AddNew();
    // Inserts and returns the lowest value not in the set (set must not be
    // empty); throws std::length_error when every value is taken.
    T InsertFirstFreeId();

    bool Insert(T v) { return values_.insert(v).second; }
    void Erase(T v) { values_.erase(v); }
    bool Contains(T v) const { return values_.count(v) != 0; }
    bool Empty() const { return values_.empty(); }
    std::size_t Size() const { return values_.size(); }
    T Highest() const { return *values_.rbegin(); }
    const_iterator begin() const { return values_.begin(); }
    const_iterator end() const { return values_.end(); }

private:
    Container values_;
};

extern template class UniqueIdSet<std::uint16_t>;

class StreamId;

class EntityId {
public:
    static const std::uint16_t kInvalid = 0xFFFF;

    class Generator {
    public:
        EntityId GenerateId();
        EntityId GetLastId() const;
        void AddId(const EntityId& id);
        void EraseId(const EntityId& id);

    private:
        UniqueIdSet<std::uint16_t> used_;
    };

    EntityId() : value_(kInvalid) {}
    EntityId(int n) : value_(static_cast<std::uint32_t>(n) < kInvalid ? static_cast<std::uint16_t>(n) : kInvalid) {}
    EntityId(std::uint16_t v) : value_(v) {}
    explicit EntityId(const Json::Value& v);
    explicit EntityId(const StreamId& id);

    static EntityId FromInt(int n) { return EntityId(n); }

    int AsInt() const { return value_; }
    bool IsValid() const { return value_ != kInvalid; }

    friend bool operator==(const EntityId& a, const EntityId& b) { return a.value_ == b.value_; }
    friend bool operator!=(const EntityId& a, const EntityId& b) { return a.value_ != b.value_; }
    // The invalid id sorts first.
    friend bool operator<(const EntityId& a, const EntityId& b) {
        if (a.value_ == kInvalid) return b.value_ != kInvalid;
        if (b.value_ == kInvalid) return false;
        return a.value_ < b.value_;
    }

private:
    std::uint16_t value_;
};

class StreamId {
public:
    static const std::int32_t kInvalid = -1;

    StreamId() : value_(kInvalid) {}
    StreamId(int n) : value_(n) {}
    // The entity id stands in the high 16 bits; the low 16 bits are zero.
    explicit StreamId(const EntityId& id)
        : value_(id.IsValid() ? static_cast<std::int32_t>(static_cast<std::uint32_t>(id.AsInt()) << 16) : kInvalid) {}

    static StreamId FromInt(int n) { return StreamId(n); }

    int AsInt() const { return value_; }
    bool IsValid() const { return value_ != kInvalid; }
    EntityId GetEntityId() const { return EntityId(*this); }

    friend bool operator==(const StreamId& a, const StreamId& b) { return a.value_ == b.value_; }
    friend bool operator!=(const StreamId& a, const StreamId& b) { return a.value_ != b.value_; }
    friend bool operator<(const StreamId& a, const StreamId& b) {
        if (a.value_ == kInvalid) return b.value_ != kInvalid;
        if (b.value_ == kInvalid) return false;
        return a.value_ < b.value_;
    }

private:
    std::int32_t value_;
};

inline EntityId::EntityId(const StreamId& id)
    : value_(id.IsValid() ? static_cast<std::uint16_t>(static_cast<std::uint32_t>(id.AsInt()) >> 16) : kInvalid) {}

// The media stream of a camera, the one rule every side follows: camera N's
// streams are stream N, whatever their quality (the quality travels beside
// the stream id, in stream keys and requests). Live streams, recording,
// searches and playback, and the stream maps handed to device archives and
// to the device protocol all name a camera's streams through this, so that
// each finds the others'. An invalid camera gives the invalid stream.
// (StreamId(const EntityId&) above is the camera number of channel commands,
// "cam_id", not a media stream.)
inline StreamId CameraStreamId(const EntityId& camera) {
    return camera.IsValid() ? StreamId(camera.AsInt()) : StreamId();
}

// The camera whose media stream this is: the reverse of CameraStreamId (a
// stream id past the camera numbers gives the invalid camera).
inline EntityId CameraOfStream(const StreamId& stream) {
    return stream.IsValid() ? EntityId(stream.AsInt()) : EntityId();
}

// The camera stream a live or archive request names by a number: camera N's
// stream N, or the camera's "cam_id" (N << 16) as the channel commands give
// it. Camera numbers stay below 32768, so the two forms never meet; any
// other number is taken as it is.
inline StreamId RequestedCameraStream(int n) {
    return n >= 65536 && n % 65536 == 0 ? StreamId(n / 65536) : StreamId(n);
}

std::ostream& operator<<(std::ostream& os, const EntityId& id);
std::ostream& operator<<(std::ostream& os, const StreamId& id);

inline std::size_t hash_value(const EntityId& id) {
    return static_cast<std::size_t>(static_cast<std::uint16_t>(id.AsInt()));
}
inline std::size_t hash_value(const StreamId& id) {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(id.AsInt()));
}

}  // namespace utils

namespace std {
template <>
struct hash<utils::EntityId> {
    size_t operator()(const utils::EntityId& id) const { return utils::hash_value(id); }
};
template <>
struct hash<utils::StreamId> {
    size_t operator()(const utils::StreamId& id) const { return utils::hash_value(id); }
};
}  // namespace std
