// The two times of a recording's tail that the recording chain and the
// archive must agree on. After a stream's post-recording the end marker is
// set: the archive will cut the record at that point, unless frames go on
// for longer than the marker's delay, in which case it forgets the cut.
// The writer stop follows the marker after the waiting time, and its frames
// in between are not part of the record. So the marker's delay must outlast
// the waiting time, or a short tail would keep them all.
#pragma once

#include <cstdint>

#include "CamCore/settings.h"

namespace cc_archive {

// The largest delay the archive reads as an end marker; larger values clear it.
const uint32_t kMaxFragmentEndMarkerDelayMs = 0x7FFFFFFF;

// The wait between the end marker and the writer stop: the pre-recording
// time and 3 s more (a huge setting saturates, never wraps).
uint32_t RecordWaitingTimeMs(uint32_t prerecord_ms);

// The end marker's delay for these settings: twice the pre- and
// post-recording times, and at least twice the waiting time, so the writer
// stop always arrives before the marker could expire. At most
// kMaxFragmentEndMarkerDelayMs.
uint32_t FragmentEndMarkerDelayMs(const CamCore::CommonArchiveSettings& settings);

}  // namespace cc_archive
