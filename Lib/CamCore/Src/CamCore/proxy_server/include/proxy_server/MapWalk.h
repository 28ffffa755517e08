// A walk over an ordered map whose visits may remove entries from it.
#pragma once

#include <cstdint>
#include <iterator>

// Calls visit(key, value) for the entries of map in key order, each at most
// once. A visit may remove any entries, its own included, as long as it
// counts each removal in removed: once the count moved, the walk goes on
// from the first key after the one visited (the value visit had may be gone
// by then). Entries removed before their turn are not visited; entries added
// with a greater key are.
template <class Map, class Visit>
void WalkAllowingRemoval(Map& map, const uint64_t& removed, Visit visit) {
    for (auto it = map.begin(); it != map.end();) {
        const auto key = it->first;
        const uint64_t before = removed;
        visit(key, it->second);
        it = removed == before ? std::next(it) : map.upper_bound(key);
    }
}
