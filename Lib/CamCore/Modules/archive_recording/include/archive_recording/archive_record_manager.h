// The recording modes of the streams and the entry point of recording for
// the rest of the server. Every way to record is a request of a named source
// to the record counter: the continuous mode is one request that lasts as
// long as the mode; the detection mode starts the stream's event sources and
// sound detection and turns each detector event into a 3000 ms request;
// manual and event recordings are requests of their own. The modes therefore
// combine freely with manual and event requests.
//
// The manager makes the "ArchiveCtx" context (unbounded, so that no
// recording decision or writer command is ever dropped), the record counter
// and the record controller. Detector events are taken on a bounded context
// of their own and coalesced per stream before they become requests, and the
// wanted continuous requests are posted again periodically, so that a stream
// that should record does even after a lost message.
//
// Threading: every public operation may be called from any thread. The
// request operations only post. SetRecordState and the queries are
// serialised by one recursive lock; a mode's entry and exit actions run on
// the caller's thread under it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>
#include <json/value.h>
#include <utils/entity_id.h>

#include "CamCore/settings.h"
#include "archive_recording/record_state_ctl.h"

class SoundDetectorUsers;

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace cc_archive {

enum RecordState : int32_t {
    kRecordStateDisable = 0,
    kRecordStateDetect = 1,
    kRecordStateContinuous = 2,
};

// "disable", "detect", "continuous"; empty for any other value.
std::string RecordStateToString(RecordState state);

// The source of the continuous mode's request.
extern const char* const kContinuousRecordSource;
// The context on which detector events are taken and coalesced.
extern const char* const kMsgBusArchiveDetectContext;
// A detector event keeps its stream recorded this long.
const uint32_t kDetectorRecordDurationMs = 3000;
// At most one detection request per stream in this window; events inside it
// are covered by one request at the window's end.
const int64_t kDetectorCoalesceMs = 250;
// How often the wanted continuous requests are posted again.
const uint32_t kRecordReconcileIntervalMs = 5000;

class ArchiveRecordManager {
public:
    ArchiveRecordManager(const CamCore::CommonArchiveSettings& settings,
                         const boost::shared_ptr<utils::mbus::MsgBus>& bus, SoundDetectorUsers& sound,
                         const MonotonicClock& clock = MonotonicClock());
    ~ArchiveRecordManager();
    ArchiveRecordManager(const ArchiveRecordManager&) = delete;
    ArchiveRecordManager& operator=(const ArchiveRecordManager&) = delete;

    void ManualRecordStart(const utils::StreamId& stream, const std::string& s) const;
    void ManualRecordStop(const utils::StreamId& stream, const std::string& s) const;
    // duration_ms 0: until EventRecordRemove. The reply type is answered when
    // the request ends.
    void EventRecord(const std::string& s, const utils::StreamId& stream, uint32_t duration_ms,
                     const boost::string_view& reply_type, const Json::Value& data) const;
    void EventRecordRemove(const std::string& s, const utils::StreamId& stream) const;

    // Any value other than 1 or 2 installs the disabled mode. `since` (on
    // the manager's clock): the continuous mode was in force from then on
    // (configured before the server started its cameras), so its record
    // reaches back to the camera's first frame however late this call comes;
    // none: from now on.
    void SetRecordState(const utils::StreamId& stream, RecordState state,
                        boost::optional<int64_t> since = boost::none) const;
    bool IsStateExists(const utils::StreamId& stream) const;
    RecordState GetRecordState(const utils::StreamId& stream) const;
    bool CheckState(const utils::StreamId& stream, RecordState state) const;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace cc_archive
