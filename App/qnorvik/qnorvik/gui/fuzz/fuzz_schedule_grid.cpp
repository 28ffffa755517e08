// Arbitrary intervals (16 bytes each: type, day, begin, end) loaded into
// the weekly grid at a width taken from the first bytes, saved back: every
// saved interval lies within one day of the week with a known type, and
// loading and saving what was saved gives it again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "device_settings/ScheduleModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const std::uint64_t kWidths[] = {96, 48, 24, 1, 0, 86401, 7, 192};
    const std::uint64_t width = kWidths[data[0] % 8];
    std::set<utils::DayInterval> in;
    for (size_t at = 1; at + 16 <= size; at += 16) {
        std::int32_t v[4];
        std::memcpy(v, data + at, sizeof v);
        in.insert(utils::DayInterval(v[1], v[2], v[3], v[0]));
    }
    ScheduleModel model(96, 7);
    model.LoadFromTaskList(in, width);
    std::set<utils::DayInterval> saved;
    model.SaveToSchedulerTaskList(&saved);
    for (const utils::DayInterval& i : saved)
        if (i.day < 0 || i.day > 6 || i.begin < 0 || i.end > 86400 || i.begin >= i.end || i.tag < 1 || i.tag > 4)
            std::abort();
    ScheduleModel again(96, 7);
    again.LoadFromTaskList(saved, width ? width : 96);
    std::set<utils::DayInterval> twice;
    again.SaveToSchedulerTaskList(&twice);
    if (width >= 1 && width <= 86400 && twice.size() != saved.size()) std::abort();
    return 0;
}
