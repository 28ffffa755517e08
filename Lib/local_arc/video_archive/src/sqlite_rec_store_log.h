// Log helpers of the legacy archive's sources.
#pragma once

#include <cstdint>
#include <ostream>

#include <utils/logging.h>

// A source id as log lines print it: "0x" and lowercase hex digits.
struct Hex {
    explicit Hex(int32_t v) : value(static_cast<uint32_t>(v)) {}
    uint32_t value;
};

inline std::ostream& operator<<(std::ostream& os, const Hex& h) {
    const std::ios_base::fmtflags f = os.flags();
    os << "0x" << std::hex << std::nouppercase << h.value;
    os.flags(f);
    return os;
}
