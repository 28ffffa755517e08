// How much room a reader may hold for a message whose length its peer has
// announced. The announcement alone earns one step; beyond it the room at
// most doubles what has arrived, so a peer must send the bytes it wants held,
// and a large message still grows in few copies. Callers check the announced
// length against their protocol's largest message first.
#pragma once

#include <algorithm>
#include <cstdint>

namespace utils {

constexpr uint64_t kReadAheadStep = 65536;

// The room for a message of `announced` bytes of which `received` are in.
constexpr uint64_t ReadAheadRoom(uint64_t received, uint64_t announced) {
    return std::min(announced, received + std::max(received, kReadAheadStep));
}

}  // namespace utils
