// A span of seconds within one numbered day, and an ordered set of spans that
// never overlap. Plain values; the set is guarded by its owner.
#pragma once

#include <cstdint>
#include <set>
#include <utility>

namespace utils {

struct DayInterval {
    DayInterval() : tag(0), day(0), begin(0), end(0) {}
    DayInterval(std::int32_t d, std::int32_t b, std::int32_t e, std::int32_t t = 0)
        : tag(t), day(d), begin(b), end(e) {}

    std::int32_t tag;    // carried along, not ordered by
    std::int32_t day;
    std::int32_t begin;  // first second of the span
    std::int32_t end;    // second after the span

    // Overlapping spans of one day are equivalent, so a set refuses them.
    bool operator<(const DayInterval& o) const {
        return day < o.day || (day == o.day && begin < o.begin && end <= o.begin);
    }
};

class DisjointIntervalDateSet : public std::set<DayInterval> {
public:
    typedef std::set<DayInterval>::const_iterator const_iterator;

    // The stored intervals of the day that overlap [from, to), as [first, last).
    std::pair<const_iterator, const_iterator> GetRange(std::int32_t day, std::int32_t from, std::int32_t to) const;
};

}  // namespace utils
