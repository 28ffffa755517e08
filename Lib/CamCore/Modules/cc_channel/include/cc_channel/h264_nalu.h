// NAL units of an H.264 Annex B byte stream. Plain functions over byte
// ranges: no state, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cc_h264 {

struct Nalu {
    const std::uint8_t* start = nullptr;  // first byte of the start code
    std::size_t length = 0;               // up to the next start code or the end of the range
    const std::uint8_t* end = nullptr;    // end of the searched range
};

// The first unit of [begin, end) whose type (low five bits of its header
// byte) equals type; the empty view when there is none.
Nalu FindNalu(const std::uint8_t* begin, const std::uint8_t* end, std::uint8_t type);

// Walks the units of [begin, end): calls f(unit, type) for each, in order,
// until f returns false.
template <typename F>
void ForEachNalu(const std::uint8_t* begin, const std::uint8_t* end, F f);

namespace detail {
// Length of the start code at p (3 or 4) when one opens there, else 0.
int StartCodeAt(const std::uint8_t* p, const std::uint8_t* end);
const std::uint8_t* NextStartCode(const std::uint8_t* from, const std::uint8_t* end);
std::uint8_t UnitType(const std::uint8_t* unit, std::size_t length);
}  // namespace detail

template <typename F>
void ForEachNalu(const std::uint8_t* begin, const std::uint8_t* end, F f) {
    if (!begin || begin >= end || end - begin < 2) return;
    const std::uint8_t* unit = detail::NextStartCode(begin, end);
    while (unit) {
        const std::uint8_t* next = unit + 3 < end ? detail::NextStartCode(unit + 3, end) : nullptr;
        std::size_t length = static_cast<std::size_t>((next ? next : end) - unit);
        if (!f(unit, length, detail::UnitType(unit, length))) return;
        unit = next;
    }
}

}  // namespace cc_h264
