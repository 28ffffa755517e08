// The per-stream recording state: turns the record controller's start and
// stop decisions into the writer's start, end-marker and stop messages, and
// times the post-recording tail (stopping) and the wait after the end marker
// (waiting) with delayed "check" messages that the controller hands back.
//
// Threading: no lock. Every call comes from the record controller's handlers
// on the "ArchiveCtx" thread, except destruction at shut-down; the delayed
// check messages return through the same context, so a stream's changes are
// serialised.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <utils/entity_id.h>

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace cc_archive {

// Monotonic milliseconds; recording takes its deadlines from one of these so
// that tests can step time instead of sleeping. Empty: utils::GetMonotonicTimeInMs.
typedef std::function<int64_t()> MonotonicClock;

class RecordStateCtl {
public:
    enum State : int32_t {
        kWorking = 0,   // recording, no stop decided
        kStopping = 1,  // post-recording period runs
        kWaiting = 2,   // end marker set, waiting period runs
        kFinished = 3,  // done; the owner destroys the object
    };

    struct TimeDelay {
        uint32_t stopping_ms = 0;
        uint32_t waiting_ms = 0;
        // When the post-recording ends (monotonic ms), where the stop knows
        // it; otherwise it ends stopping_ms from now.
        boost::optional<int64_t> stopping_until;
    };

    // Posts the writer start message with the pre-recording time, when
    // known the point it reaches back to (monotonic ms), and whether it is
    // the continuous record's.
    RecordStateCtl(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const utils::StreamId& stream,
                   uint32_t prerecord_ms, const MonotonicClock& clock = MonotonicClock(),
                   boost::optional<int64_t> start_time = boost::none, bool continuous = false);
    // Posts the writer stop message, whatever the state.
    ~RecordStateCtl();
    RecordStateCtl(const RecordStateCtl&) = delete;
    RecordStateCtl& operator=(const RecordStateCtl&) = delete;

    void StartRecording(uint32_t prerecord_ms, boost::optional<int64_t> start_time = boost::none,
                        bool continuous = false);
    void StopRecording();
    // Back to working from any state: deadline cleared, end marker false.
    void ResetState();
    // A set marker carries the time the record ends (the post-recording's
    // end, monotonic ms) as "end_time", so a late marker still cuts there.
    void SetMarker(bool marker, boost::optional<int64_t> end_time = boost::none);
    // Applies the current state's transition; in finished (no transition)
    // nothing changes and finished is returned.
    State NextState(uint32_t stopping_ms, uint32_t waiting_ms,
                    boost::optional<int64_t> stopping_until = boost::none);
    // True when a deadline is set and t is at or after it.
    bool IsExpired(int64_t t) const;
    State CurrentState() const { return state_; }
    const boost::optional<int64_t>& ExpireTime() const { return expire_time_; }

private:
    typedef std::function<State(const TimeDelay&)> Translator;

    void MakeTranslators();
    State ToStoppingState(const TimeDelay& delay);
    State ToWaitingState(const TimeDelay& delay);
    State ToFinishedState(const TimeDelay& delay);
    void PostDelayMsg(uint32_t delay_ms, int64_t expire);
    int64_t Now() const;

    boost::shared_ptr<utils::mbus::MsgBus> mbus_;
    utils::StreamId stream_;
    boost::optional<int64_t> expire_time_;
    State state_ = kWorking;
    std::map<State, Translator> translators_;
    MonotonicClock clock_;
};

// "working", "stopping", "waiting", "finished"; "unknown" for any other value.
const char* ToString(RecordStateCtl::State state);

}  // namespace cc_archive
