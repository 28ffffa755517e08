#include "archive_recording/record_tail.h"

#include <algorithm>
#include <limits>

namespace cc_archive {

uint32_t RecordWaitingTimeMs(uint32_t prerecord_ms) {
    return static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t(prerecord_ms) + 3000, std::numeric_limits<uint32_t>::max()));
}

uint32_t FragmentEndMarkerDelayMs(const CamCore::CommonArchiveSettings& settings) {
    const uint64_t times = (uint64_t(settings.preRecordTime) + settings.postRecordTime) * 2;
    const uint64_t wait = uint64_t(RecordWaitingTimeMs(settings.preRecordTime)) * 2;
    return static_cast<uint32_t>(std::min<uint64_t>(std::max(times, wait), kMaxFragmentEndMarkerDelayMs));
}

}  // namespace cc_archive
