#include "utils/day_interval.h"

#include <algorithm>

namespace utils {

std::pair<DisjointIntervalDateSet::const_iterator, DisjointIntervalDateSet::const_iterator>
DisjointIntervalDateSet::GetRange(std::int32_t day, std::int32_t from, std::int32_t to) const {
    const_iterator first = std::find_if(begin(), end(), [&](const DayInterval& i) {
        return i.day > day || (i.day == day && (i.begin >= from || i.end > from));
    });
    const_iterator last = std::find_if(first, end(), [&](const DayInterval& i) {
        return i.day > day || (i.day == day && i.begin > from && i.begin >= to);
    });
    return std::make_pair(first, last);
}

}  // namespace utils
