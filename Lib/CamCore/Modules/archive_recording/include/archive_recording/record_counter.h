// The record counter: merges the recording requests of a stream's sources
// (manual, continuous, detection, event recordings) into one record-control
// start, posted when the first source becomes active, and one record-control
// stop, posted when the last one goes, carrying the time left until the
// latest post-recording end any of the stopped sources asked for. A request
// with a duration is ended by a delayed record-event off that the counter
// posts to itself; a renewed request makes the older delayed off stale. An
// off with a reply type is answered on it with the requester's data and a
// "ts" stamp.
//
// Threading: both handlers run on the "ArchiveCtx" thread, which alone
// touches the per-stream groups. The context must exist before construction.
// The destructor removes the subscriptions first (waiting for a handler in
// progress) and posts nothing.
#pragma once

#include <memory>

#include <boost/shared_ptr.hpp>
#include <utils/mbus/params.h>

#include "archive_recording/record_state_ctl.h"

namespace utils {
namespace mbus {
class Msg;
class MsgBus;
}  // namespace mbus
}  // namespace utils

namespace cc_archive {

class RecordCounter {
public:
    explicit RecordCounter(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                           const MonotonicClock& clock = MonotonicClock());
    ~RecordCounter();
    RecordCounter(const RecordCounter&) = delete;
    RecordCounter& operator=(const RecordCounter&) = delete;

    utils::mbus::HandlerResult ProcessEventOn(const boost::shared_ptr<utils::mbus::Msg>& msg);
    utils::mbus::HandlerResult ProcessEventOff(const boost::shared_ptr<utils::mbus::Msg>& msg);

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace cc_archive
