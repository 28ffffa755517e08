// Any bytes as a camera's recording-state events and the track bounds of
// several passes: the pairing, validation, splitting and the update rules of
// a track's list. After every pass the list is ascending and valid and ends
// inside the track's bounds; once a pass finds nothing to do it lies wholly
// inside them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "onvif_utils/search_intervals.h"

namespace {

using namespace onvif_utils::search;

struct Input {
    const uint8_t* p;
    size_t left;
    uint32_t Take(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes && left; ++i, --left) v = (v << 8) | *p++;
        return v;
    }
};

void Check(const Intervals& list, uint64_t from, uint64_t to, bool inside) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].begin == 0 || list[i].begin >= list[i].end) __builtin_trap();
        if (i && list[i].begin < list[i - 1].end) __builtin_trap();
        if (list[i].end > to) __builtin_trap();
        if (inside && list[i].begin < from) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    const uint64_t base = 1000000;
    RecordStates events;
    const int count = static_cast<int>(in.Take(1));
    for (int i = 0; i < count && in.left; ++i) {
        const uint32_t v = in.Take(3);
        events.insert(std::make_pair(static_cast<unsigned long>(base + (v >> 1)), (v & 1) != 0));
    }
    // What a search of [f, t] returns: the events inside, paired, validated
    // and split, ascending.
    auto search = [&](uint64_t f, uint64_t t, bool) {
        RecordStates window;
        for (const auto& e : events)
            if (e.first >= f && e.first <= t) window.insert(e);
        return impl::SplitLongFragments(impl::ValidateFragments(impl::PairEvents(window, t), false));
    };
    Intervals cache;
    while (in.left >= 6) {
        const uint64_t from = base + in.Take(3);
        const uint64_t to = from + 1 + in.Take(3);
        unsigned pause = 0;
        for (int pass = 0; pass < 6 && pause != 300000; ++pass) {
            pause = impl::UpdateCache(from, to, cache, search, "R");
            Check(cache, from, to, pause == 300000);
        }
    }
    return 0;
}
