#include "archive_recording/record_state_ctl.h"

#include <algorithm>
#include <cstdint>

#include <json/value.h>
#include <cc_streams/camera_names.h>
#include <utils/mbus/msgbus.h>
#include <utils/time.h>

#include "archive_recording/record_messages.h"

namespace cc_archive {
namespace {

// "current_state=<from>[, new_state=<to>], stream=<n>"
struct StateLine {
    RecordStateCtl::State from;
    boost::optional<RecordStateCtl::State> to;
    const utils::StreamId& stream;
};

std::ostream& operator<<(std::ostream& os, const StateLine& l) {
    os << "current_state=" << ToString(l.from);
    if (l.to) os << ", new_state=" << ToString(*l.to);
    return os << ", " << l.stream;
}

// Why the bus refused a message of the record, in the administrator's words.
const char* NotPostedCause(const utils::mbus::Result& result) {
    switch (result.GetError()) {
        case utils::mbus::kFull:
            return "the archive's queue is full: the disk or the server is too slow for its cameras";
        case utils::mbus::kStopped:
            return "the archive stops";
        case utils::mbus::kTimerFailed:
            return "its timer could not be armed";
        case utils::mbus::kNotFound:
        case utils::mbus::kNoSubscriber:
            return "no archive is open for it";
        default:
            return "the server's message bus refused it";
    }
}

void SayNotPosted(const utils::StreamId& stream, const char* what, const utils::mbus::Result& result) {
    // A bus that stops ends the archive's records itself: nothing is lost.
    const orvlog::Severity severity = result == utils::mbus::kStopped ? orvlog::Debug : orvlog::Error;
    ORV_LOG(archive_recording, severity) << "recording of " << cc_stream::CameraText(stream) << ": " << what
                                         << " did not reach the archive: " << NotPostedCause(result) << " (" << result
                                         << ")";
}

}  // namespace

const char* ToString(RecordStateCtl::State state) {
    switch (state) {
        case RecordStateCtl::kWorking:
            return "working";
        case RecordStateCtl::kStopping:
            return "stopping";
        case RecordStateCtl::kWaiting:
            return "waiting";
        case RecordStateCtl::kFinished:
            return "finished";
    }
    return "unknown";
}

RecordStateCtl::RecordStateCtl(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const utils::StreamId& stream,
                               uint32_t prerecord_ms, const MonotonicClock& clock,
                               boost::optional<int64_t> start_time, bool continuous)
    : mbus_(bus), stream_(stream), clock_(clock) {
    MakeTranslators();
    REC_LOG(Debug, "record_ctl") << StateLine{state_, boost::none, stream_};
    StartRecording(prerecord_ms, start_time, continuous);
}

RecordStateCtl::~RecordStateCtl() {
    REC_LOG(Debug, "record_ctl") << StateLine{state_, boost::none, stream_};
    StopRecording();
}

int64_t RecordStateCtl::Now() const { return clock_ ? clock_() : utils::GetMonotonicTimeInMs(); }

void RecordStateCtl::MakeTranslators() {
    translators_[kWorking] = [this](const TimeDelay& d) { return ToStoppingState(d); };
    translators_[kStopping] = [this](const TimeDelay& d) { return ToWaitingState(d); };
    translators_[kWaiting] = [this](const TimeDelay& d) { return ToFinishedState(d); };
}

void RecordStateCtl::StartRecording(uint32_t prerecord_ms, boost::optional<int64_t> start_time, bool continuous) {
    ORV_LOG(archive_recording, ::orvlog::Info) << "recording of " << cc_stream::CameraText(stream_) << ": starts";
    Json::Value payload(Json::objectValue);
    payload["prerecord_time"] = Json::UInt(prerecord_ms);
    if (start_time) payload["start_time"] = Json::Int64(*start_time);
    if (continuous) payload["continuous"] = true;
    const utils::mbus::Result result =
        mbus_->Post(MakeArchiveRecordStartMsgType(stream_), payload, utils::mbus::MsgParams());
    if (!result)
        SayNotPosted(stream_, "its start", result);
}

void RecordStateCtl::StopRecording() {
    ORV_LOG(archive_recording, ::orvlog::Info) << "recording of " << cc_stream::CameraText(stream_) << ": stops";
    const utils::mbus::Result result = mbus_->Post(MakeArchiveRecordStopMsgType(stream_), utils::mbus::MsgParams());
    if (!result)
        SayNotPosted(stream_, "its stop", result);
}

void RecordStateCtl::SetMarker(bool marker, boost::optional<int64_t> end_time) {
    Json::Value payload(Json::objectValue);
    payload["marker"] = marker;
    if (marker && end_time) payload["end_time"] = Json::Int64(*end_time);
    const utils::mbus::Result result =
        mbus_->Post(MakeArchiveRecordEndMarkerMsgType(stream_), payload, utils::mbus::MsgParams());
    if (!result) SayNotPosted(stream_, marker ? "the end of its event" : "that its event goes on", result);
}

void RecordStateCtl::ResetState() {
    REC_LOG(Debug, "record_ctl") << StateLine{state_, kWorking, stream_};
    state_ = kWorking;
    expire_time_ = boost::none;
    SetMarker(false);
}

RecordStateCtl::State RecordStateCtl::NextState(uint32_t stopping_ms, uint32_t waiting_ms,
                                                boost::optional<int64_t> stopping_until) {
    auto it = translators_.find(state_);
    if (it == translators_.end()) {
        REC_LOG(Debug, "record_ctl") << "NextState: no transition, " << StateLine{state_, boost::none, stream_};
        return state_;
    }
    TimeDelay delay;
    delay.stopping_ms = stopping_ms;
    delay.waiting_ms = waiting_ms;
    delay.stopping_until = stopping_until;
    return it->second(delay);
}

RecordStateCtl::State RecordStateCtl::ToStoppingState(const TimeDelay& d) {
    REC_LOG(Debug, "record_ctl") << StateLine{state_, kStopping, stream_} << ", delay = " << d.stopping_ms;
    const int64_t now = Now();
    expire_time_ = d.stopping_until ? *d.stopping_until : now + static_cast<int64_t>(d.stopping_ms);
    state_ = kStopping;
    PostDelayMsg(static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(*expire_time_ - now, 0), UINT32_MAX)),
                 *expire_time_);
    return state_;
}

RecordStateCtl::State RecordStateCtl::ToWaitingState(const TimeDelay& d) {
    REC_LOG(Debug, "record_ctl") << StateLine{state_, kWaiting, stream_} << ", delay = " << d.waiting_ms;
    // Counted from the stopping deadline, not from now: a late check message
    // does not lengthen the tail.
    const int64_t end = expire_time_.value_or(Now());
    expire_time_ = end + static_cast<int64_t>(d.waiting_ms);
    state_ = kWaiting;
    SetMarker(true, end);
    PostDelayMsg(d.waiting_ms, *expire_time_);
    return state_;
}

RecordStateCtl::State RecordStateCtl::ToFinishedState(const TimeDelay&) {
    REC_LOG(Debug, "record_ctl") << StateLine{state_, kFinished, stream_};
    state_ = kFinished;
    return state_;
}

void RecordStateCtl::PostDelayMsg(uint32_t delay_ms, int64_t expire) {
    Json::Value payload(Json::objectValue);
    payload["expire_time"] = Json::Int64(expire);
    utils::mbus::MsgParams params;
    params.SetDelay(delay_ms);
    const utils::mbus::Result result = mbus_->Post(MakeArchiveRecordCtlCheckMsg(stream_), payload, params);
    if (!result) SayNotPosted(stream_, "the check that ends its record after the post-recording time", result);
}

bool RecordStateCtl::IsExpired(int64_t t) const { return expire_time_ && t >= *expire_time_; }

}  // namespace cc_archive
