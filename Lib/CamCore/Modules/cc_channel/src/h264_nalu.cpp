#include "cc_channel/h264_nalu.h"

namespace cc_h264 {

namespace detail {

int StartCodeAt(const std::uint8_t* p, const std::uint8_t* end) {
    std::ptrdiff_t left = end - p;
    if (left >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1) return 3;
    if (left >= 5 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return 4;
    return 0;
}

const std::uint8_t* NextStartCode(const std::uint8_t* from, const std::uint8_t* end) {
    for (const std::uint8_t* p = from; p + 1 < end; ++p)
        if (p[0] == 0 && p[1] == 0 && StartCodeAt(p, end)) return p;
    return nullptr;
}

std::uint8_t UnitType(const std::uint8_t* unit, std::size_t length) {
    if (length < 4 || unit[0] != 0 || unit[1] != 0) return 0;
    if (unit[2] == 1) return unit[3] & 0x1f;
    if (length >= 5 && unit[2] == 0 && unit[3] == 1) return unit[4] & 0x1f;
    return 0;
}

}  // namespace detail

Nalu FindNalu(const std::uint8_t* begin, const std::uint8_t* end, std::uint8_t type) {
    Nalu found;
    ForEachNalu(begin, end, [&](const std::uint8_t* unit, std::size_t length, std::uint8_t t) {
        if (t != type) return true;
        found.start = unit;
        found.length = length;
        found.end = end;
        return false;
    });
    return found;
}

}  // namespace cc_h264
