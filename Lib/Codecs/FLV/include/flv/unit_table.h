// The NAL units of an Annex B frame, as the one who wrote the frame found
// them, kept in the frame's own memory right after its bytes, so that a
// later reader (the FLV writer) takes them instead of searching the frame
// for start codes again.
//
// The table lies at the first 4-byte boundary after the frame's last byte:
// a header (a mark, the frame's size, the count) and then each unit's place.
// It is written only for a frame whose units a search would find just as
// they are: each after a four-byte start code, the first at the frame's
// start, the last to its end, none holding 00 00 01 itself. FindUnitTable
// checks all of that against the frame's bytes before it answers (a
// memchr for the 01 of a start code, as a search looks), so that a table
// left over from an earlier frame in the same memory is never taken for
// this one, even where that frame's start codes lie where this one's do.
//
// Plain functions over byte ranges, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace annexb {

// A unit: its first byte (the NAL header) lies `at` bytes into the frame.
struct Unit {
    uint32_t at;
    uint32_t size;
};

namespace detail {
constexpr uint32_t kTableMark = 0x4b56554eu;
struct TableHead {
    uint32_t mark;
    uint32_t frameSize;
    uint32_t count;
};
inline uintptr_t TableAt(const uint8_t* data, size_t size) {
    return (reinterpret_cast<uintptr_t>(data) + size + 3) & ~uintptr_t(3);
}
}  // namespace detail

// The bytes a table of `count` units takes after a frame, its alignment
// included.
constexpr size_t UnitTableBytes(size_t count) { return 3 + sizeof(detail::TableHead) + count * sizeof(Unit); }

// Writes the table of the frame data..data+size (units in order) into the
// memory after it, up to limit: the end of what it wrote, or null when it
// does not fit.
inline const uint8_t* WriteUnitTable(uint8_t* data, size_t size, const uint8_t* limit, const Unit* units,
                                     size_t count) {
    const uintptr_t at = detail::TableAt(data, size);
    const size_t bytes = sizeof(detail::TableHead) + count * sizeof(Unit);
    if (count == 0 || size > UINT32_MAX || count > UINT32_MAX || at > reinterpret_cast<uintptr_t>(limit) ||
        reinterpret_cast<uintptr_t>(limit) - at < bytes)
        return nullptr;
    const detail::TableHead head{detail::kTableMark, uint32_t(size), uint32_t(count)};
    uint8_t* p = reinterpret_cast<uint8_t*>(at);
    std::memcpy(p, &head, sizeof(head));
    std::memcpy(p + sizeof(head), units, count * sizeof(Unit));
    return p + bytes;
}

// Says the frame data..data+size has no table, where a reader would look for
// one (memory used before may hold another frame's): the end of what the
// reader may look at, which is the frame's end when the memory up to limit
// has no room for a table's head (the reader then reads nothing past it).
inline const uint8_t* WriteNoUnitTable(uint8_t* data, size_t size, const uint8_t* limit) {
    const uintptr_t at = detail::TableAt(data, size);
    if (at > reinterpret_cast<uintptr_t>(limit) || reinterpret_cast<uintptr_t>(limit) - at < sizeof(detail::TableHead))
        return data + size;
    const detail::TableHead head{0, 0, 0};
    std::memcpy(reinterpret_cast<void*>(at), &head, sizeof(head));
    return reinterpret_cast<const uint8_t*>(at) + sizeof(head);
}

// The table after the frame data..data+size, within the memory up to limit:
// its units (*count of them), or null when there is none or it does not
// fit the frame.
inline const Unit* FindUnitTable(const uint8_t* data, size_t size, const uint8_t* limit, uint32_t* count) {
    const uintptr_t at = detail::TableAt(data, size);
    if (size == 0 || !limit || at > reinterpret_cast<uintptr_t>(limit) ||
        reinterpret_cast<uintptr_t>(limit) - at < sizeof(detail::TableHead))
        return nullptr;
    detail::TableHead head;
    std::memcpy(&head, reinterpret_cast<const void*>(at), sizeof(head));
    if (head.mark != detail::kTableMark || head.frameSize != size || head.count == 0 ||
        (reinterpret_cast<uintptr_t>(limit) - at - sizeof(head)) / sizeof(Unit) < head.count)
        return nullptr;
    const Unit* units = reinterpret_cast<const Unit*>(at + sizeof(head));
    // The units must tile the frame, each after its start code.
    size_t end = 0;
    for (uint32_t i = 0; i < head.count; ++i) {
        const Unit& u = units[i];
        if (u.at != end + 4 || u.at >= size || u.size == 0 || u.size > size - u.at || data[end] != 0 || data[end + 1] != 0 ||
            data[end + 2] != 0 || data[end + 3] != 1)
            return nullptr;
        end = size_t(u.at) + u.size;
    }
    if (end != size) return nullptr;
    for (uint32_t i = 0; i < head.count; ++i) {
        const uint8_t* p = data + units[i].at;
        const uint8_t* last = p + units[i].size;
        for (const uint8_t* q = p + 2; q < last; ++q) {
            q = static_cast<const uint8_t*>(std::memchr(q, 1, size_t(last - q)));
            if (!q) break;
            if (q[-1] == 0 && q[-2] == 0) return nullptr;
        }
    }
    *count = head.count;
    return units;
}

}  // namespace annexb
