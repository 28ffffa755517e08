// The record controller: one RecordStateCtl per stream that is recorded or in
// its post-recording tail. It listens on "ArchiveCtx" for the record-control
// start (from the record counter), stop (from the counter), check (the
// state controls' own delayed messages) and resume (a writer that starts
// late), creates a state control at the first start, resets it at a later
// one, moves it on at a stop or an expired check, posts the writer start
// again at a resume of a stream it records (post-recording included), and
// drops it when it reaches finished, which posts the writer stop.
//
// Threading: the handlers run on the "ArchiveCtx" thread, one message at a
// time, and nothing else touches the per-stream map until destruction. The
// context must exist before construction. The destructor first removes the
// subscriptions (waiting for a handler in progress), then drops every state
// control, each posting its writer stop.
#pragma once

#include <cstdint>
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

class RecordController {
public:
    // waiting_ms: the wait between the end marker and the writer stop.
    RecordController(const boost::shared_ptr<utils::mbus::MsgBus>& bus, uint32_t waiting_ms,
                     const MonotonicClock& clock = MonotonicClock());
    ~RecordController();
    RecordController(const RecordController&) = delete;
    RecordController& operator=(const RecordController&) = delete;

    utils::mbus::HandlerResult ProcessRecordStart(const boost::shared_ptr<utils::mbus::Msg>& msg);
    utils::mbus::HandlerResult ProcessRecordStop(const boost::shared_ptr<utils::mbus::Msg>& msg);
    utils::mbus::HandlerResult ProcessRecordCheck(const boost::shared_ptr<utils::mbus::Msg>& msg);
    utils::mbus::HandlerResult ProcessRecordResume(const boost::shared_ptr<utils::mbus::Msg>& msg);

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace cc_archive
