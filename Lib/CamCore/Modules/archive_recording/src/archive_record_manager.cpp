#include "archive_recording/archive_record_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <CamCore/sound_detector_users.h>
#include <cc_jsoncmd/CcMessages.h>
#include <utils/mbus/msgbus.h>
#include <utils/mbus/sbs_id.h>
#include <utils/mutex.h>
#include <utils/time.h>

#include "archive_recording/record_controller.h"
#include "archive_recording/record_counter.h"
#include "archive_recording/record_messages.h"
#include "archive_recording/record_tail.h"

namespace cc_archive {

const char* const kContinuousRecordSource = "continuous#{3a5ec8e8-7388-11ea-a2fc-9f21d6c1c8bd}";
const char* const kMsgBusArchiveDetectContext = "ArchiveDetectCtx";

namespace {

const char kTag[] = "manager";
// Detector events queued on their own context at most; a flood drops the
// oldest, the newest still extend the recording.
const unsigned long kDetectQueueLimit = 200;

// Message types that only one object listens to carry a number of their own,
// so that a message of an earlier object never reaches a later one.
std::string UniqueType(const char* base) {
    static std::atomic<unsigned long> next{1};
    return std::string(base) + "." + std::to_string(next++);
}

int64_t ClockNow(const MonotonicClock& clock) { return clock ? clock() : utils::GetMonotonicTimeInMs(); }

// Stamped with the time of asking: the record's start and end follow the
// request, not the bus that carries it.
ArchiveRecordMeta MakeMeta(const std::string& source, const MonotonicClock& clock) {
    ArchiveRecordMeta meta;
    meta.source = source;
    meta.request_time = ClockNow(clock);
    return meta;
}

bool PostRecord(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const utils::StreamId& stream, bool on,
                const ArchiveRecordMeta& meta, const boost::string_view& reply_type, const char* op) {
    if (bus->Post(MakeRecordMsg(stream, on, meta, std::string(reply_type)), utils::mbus::MsgParams())) return true;
    REC_LOG(Warning, kTag) << op << ": failed " << stream;
    return false;
}

}  // namespace

std::string RecordStateToString(RecordState state) {
    switch (state) {
        case kRecordStateDisable:
            return "disable";
        case kRecordStateDetect:
            return "detect";
        case kRecordStateContinuous:
            return "continuous";
    }
    return std::string();
}

class ArchiveRecordManager::Private {
public:
    class DetectorHelper {
    public:
        DetectorHelper(SoundDetectorUsers& sound, const boost::shared_ptr<utils::mbus::MsgBus>& bus)
            : sound_(sound), mbus_(bus) {}
        void StartDetection(const utils::StreamId& stream) {
            mbus_->Post(cc_msg::event_source::GetMsgType("start", stream), utils::mbus::MsgParams());
            sound_.StartSoundDetector(stream);
        }
        void StopDetection(const utils::StreamId& stream) {
            sound_.StopSoundDetector(stream);
            mbus_->Post(cc_msg::event_source::GetMsgType("stop", stream), utils::mbus::MsgParams());
        }

    private:
        SoundDetectorUsers& sound_;
        boost::shared_ptr<utils::mbus::MsgBus> mbus_;
    };

    class State {
    public:
        virtual ~State() = default;
        virtual RecordState StateName() const = 0;
    };

    class StateDisabled : public State {
    public:
        RecordState StateName() const override { return kRecordStateDisable; }
    };

    class StateContinuous : public State {
    public:
        StateContinuous(const utils::StreamId& stream, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                        const MonotonicClock& clock, boost::optional<int64_t> since)
            : stream_(stream), mbus_(bus), clock_(clock) {
            REC_LOG(Debug, kTag) << "StateOn: " << stream_ << ", state=continuous";
            ArchiveRecordMeta meta = MakeMeta(kContinuousRecordSource, clock_);
            // The counter takes the earlier of this and now.
            if (since) meta.request_time = *since;
            PostRecord(mbus_, stream_, true, meta, "", "ContinuousRecordStart");
        }
        ~StateContinuous() override {
            REC_LOG(Debug, kTag) << "StateOff: " << stream_ << ", state=continuous";
            PostRecord(mbus_, stream_, false, MakeMeta(kContinuousRecordSource, clock_), "", "ContinuousRecordStop");
        }
        RecordState StateName() const override { return kRecordStateContinuous; }

    private:
        utils::StreamId stream_;
        boost::shared_ptr<utils::mbus::MsgBus> mbus_;
        MonotonicClock clock_;
    };

    // Detector events arrive on the detection context. The first event of a
    // quiet stream becomes a request at once; later ones within
    // kDetectorCoalesceMs of the last request are folded into one request at
    // the end of that window (a delayed flush, or the next event if the
    // flush was lost), so no event is covered for less than its 3000 ms.
    class StateEvent : public State {
    public:
        StateEvent(const utils::StreamId& stream, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                   const std::shared_ptr<DetectorHelper>& helper, uint32_t prerecord_ms, uint32_t postrecord_ms,
                   const MonotonicClock& clock)
            : stream_(stream), mbus_(bus), helper_(helper), prerecord_time_(prerecord_ms),
              postrecord_time_(postrecord_ms), clock_(clock), flush_type_(UniqueType("orv.archive.record_detect.flush")) {
            REC_LOG(Debug, kTag) << "StateOn: " << stream_ << ", state=detect";
            helper_->StartDetection(stream_);
            std::vector<utils::mbus::SbsParams> sbs;
            sbs.emplace_back(cc_msg::MakeStreamDetectSbs(stream_, ""), kMsgBusArchiveDetectContext,
                             [this](const boost::shared_ptr<utils::mbus::Msg>& m) { return ProcessEvent(m); }, 0);
            sbs.emplace_back(flush_type_, kMsgBusArchiveDetectContext,
                             [this](const boost::shared_ptr<utils::mbus::Msg>&) { return ProcessFlush(); }, 0);
            const utils::mbus::Result r = mbus_->Subscribe(sbs, &sbs_ids_, true);
            if (!r) REC_LOG(Error, kTag) << "StateOn: cannot subscribe to detector events: " << stream_ << ", " << r;
        }
        ~StateEvent() override {
            REC_LOG(Debug, kTag) << "StateOff: " << stream_ << ", state=detect";
            sbs_ids_.clear();  // waits for a handler in progress
            helper_->StopDetection(stream_);
            // A detection request still active ends by its own delayed stop.
        }
        RecordState StateName() const override { return kRecordStateDetect; }

        utils::mbus::HandlerResult ProcessEvent(const boost::shared_ptr<utils::mbus::Msg>& msg) {
            const cc_msg::StreamMeta meta = cc_msg::GetStreamMeta(msg);
            if (!meta.IsValid()) return utils::mbus::kKeepSubscription;
            const int64_t now = ClockNow(clock_);
            if (!last_post_ || now - *last_post_ >= kDetectorCoalesceMs || (flush_due_ && now >= *flush_due_)) {
                PostDetection(now);
            } else if (!flush_due_) {
                flush_due_ = *last_post_ + kDetectorCoalesceMs;
                utils::mbus::MsgParams params;
                params.SetDelay(static_cast<unsigned>(*flush_due_ - now));
                params.SetAddr(kMsgBusArchiveDetectContext, "");
                mbus_->Post(flush_type_, params);  // if lost, the next event posts instead
            }
            return utils::mbus::kKeepSubscription;
        }

        utils::mbus::HandlerResult ProcessFlush() {
            if (flush_due_) PostDetection(ClockNow(clock_));
            return utils::mbus::kKeepSubscription;
        }

    private:
        void PostDetection(int64_t now) {
            last_post_ = now;
            flush_due_ = boost::none;
            ArchiveRecordMeta meta = MakeMeta("detection#", clock_);
            meta.duration = kDetectorRecordDurationMs;
            meta.prerecord_time = prerecord_time_;
            meta.postrecord_time = postrecord_time_;
            PostRecord(mbus_, stream_, true, meta, "", "OnEventDetectorTriggered");
        }

        utils::StreamId stream_;
        boost::shared_ptr<utils::mbus::MsgBus> mbus_;
        std::shared_ptr<DetectorHelper> helper_;
        uint32_t prerecord_time_;
        uint32_t postrecord_time_;
        MonotonicClock clock_;
        std::string flush_type_;
        // Touched only on the detection context's thread.
        boost::optional<int64_t> last_post_;
        boost::optional<int64_t> flush_due_;
        std::vector<utils::mbus::SbsId> sbs_ids_;
    };

    Private(const CamCore::CommonArchiveSettings& settings, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
            SoundDetectorUsers& sound, const MonotonicClock& clock)
        : mbus_(bus), prerecord_time_(settings.preRecordTime), postrecord_time_(settings.postRecordTime),
          detector_helper_(std::make_shared<DetectorHelper>(sound, bus)), clock_(clock),
          reconcile_type_(UniqueType("orv.archive.record_mode.reconcile")) {}

    // Posts the continuous requests of the streams that should record again;
    // the counter takes a request of a source it already holds as a renewal
    // and posts nothing, so this only repairs a request that got lost.
    // Posts under the lock, as the modes' own posts are: a mode left at this
    // moment posts its off after this on, never before it.
    utils::mbus::HandlerResult Reconcile() {
        {
            utils::LockGuard<utils::ThreadMutex> lock(mutex_);
            for (const auto& s : states_)
                if (s.second->StateName() == kRecordStateContinuous)
                    PostRecord(mbus_, s.first, true, MakeMeta(kContinuousRecordSource, clock_), "",
                               "ContinuousRecordStart");
        }
        ArmReconcile();
        return utils::mbus::kKeepSubscription;
    }

    void ArmReconcile() {
        utils::mbus::MsgParams params;
        params.SetDelay(kRecordReconcileIntervalMs);
        params.SetAddr(kMsgBusArchiveContext, "");
        if (!mbus_->Post(reconcile_type_, params))
            REC_LOG(Warning, kTag) << "Reconcile: cannot schedule the next pass";
    }

    boost::shared_ptr<utils::mbus::MsgBus> mbus_;
    mutable utils::ThreadMutex mutex_;
    std::unordered_map<utils::StreamId, std::unique_ptr<State>> states_;
    std::unique_ptr<RecordCounter> counter_;
    std::unique_ptr<RecordController> controller_;
    uint32_t prerecord_time_;
    uint32_t postrecord_time_;
    std::shared_ptr<DetectorHelper> detector_helper_;
    MonotonicClock clock_;
    std::string reconcile_type_;
    utils::mbus::SbsId reconcile_sbs_;
};

ArchiveRecordManager::ArchiveRecordManager(const CamCore::CommonArchiveSettings& settings,
                                           const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                           SoundDetectorUsers& sound, const MonotonicClock& clock)
    : d_(new Private(settings, bus, sound, clock)) {
    // Unbounded: a full queue would drop recording decisions and writer
    // commands silently. Nothing posts there at a high rate (detector events
    // are coalesced on their own context first). An existing context (a
    // manager made again after a stop) is kept.
    CreateArchiveContext(bus);
    bus->CreateContext(kMsgBusArchiveDetectContext, kDetectQueueLimit, utils::mbus::GroupParams::kDropOldest);
    d_->counter_.reset(new RecordCounter(bus, clock));
    // After the end marker the stream records its pre-recording time and 3 s
    // more before the writer stops; the marker's delay outlasts that wait.
    d_->controller_.reset(new RecordController(bus, RecordWaitingTimeMs(d_->prerecord_time_), clock));
    Private* d = d_.get();
    d_->reconcile_sbs_ = bus->Subscribe(
        utils::mbus::SbsParams(d_->reconcile_type_, kMsgBusArchiveContext,
                               [d](const boost::shared_ptr<utils::mbus::Msg>&) { return d->Reconcile(); }, 0),
        true);
    d_->ArmReconcile();
}

ArchiveRecordManager::~ArchiveRecordManager() {
    d_->reconcile_sbs_.Unsubscribe();
    d_->detector_helper_.reset();
    d_->controller_.reset();
    d_->counter_.reset();
    d_->states_.clear();
}

void ArchiveRecordManager::ManualRecordStart(const utils::StreamId& stream, const std::string& s) const {
    PostRecord(d_->mbus_, stream, true, MakeMeta("manual#" + s, d_->clock_), "", "ManualRecordStart");
}

void ArchiveRecordManager::ManualRecordStop(const utils::StreamId& stream, const std::string& s) const {
    PostRecord(d_->mbus_, stream, false, MakeMeta("manual#" + s, d_->clock_), "", "ManualRecordStop");
}

void ArchiveRecordManager::EventRecord(const std::string& s, const utils::StreamId& stream, uint32_t duration_ms,
                                       const boost::string_view& reply_type, const Json::Value& data) const {
    ArchiveRecordMeta meta = MakeMeta("event#" + s, d_->clock_);
    if (duration_ms != 0) meta.duration = duration_ms;
    meta.prerecord_time = d_->prerecord_time_;
    meta.postrecord_time = d_->postrecord_time_;
    meta.data = data;
    PostRecord(d_->mbus_, stream, true, meta, reply_type, "EventRecord");
}

void ArchiveRecordManager::EventRecordRemove(const std::string& s, const utils::StreamId& stream) const {
    PostRecord(d_->mbus_, stream, false, MakeMeta("event#" + s, d_->clock_), "", "EventRecordRemove");
}

void ArchiveRecordManager::SetRecordState(const utils::StreamId& stream, RecordState state,
                                          boost::optional<int64_t> since) const {
    utils::LockGuard<utils::ThreadMutex> lock(d_->mutex_);
    auto it = d_->states_.find(stream);
    if (it != d_->states_.end() && it->second->StateName() == state) return;
    std::unique_ptr<Private::State> next;
    switch (state) {
        case kRecordStateContinuous:
            next.reset(new Private::StateContinuous(stream, d_->mbus_, d_->clock_, since));
            break;
        case kRecordStateDetect:
            next.reset(new Private::StateEvent(stream, d_->mbus_, d_->detector_helper_, d_->prerecord_time_,
                                               d_->postrecord_time_, d_->clock_));
            break;
        default:
            next.reset(new Private::StateDisabled);
            break;
    }
    // The new mode is entered before the old one is left: no gap between two recording modes.
    std::unique_ptr<Private::State> previous;
    if (it != d_->states_.end()) {
        previous = std::move(it->second);
        it->second = std::move(next);
    } else {
        d_->states_.emplace(stream, std::move(next));
    }
    previous.reset();
}

bool ArchiveRecordManager::IsStateExists(const utils::StreamId& stream) const {
    utils::LockGuard<utils::ThreadMutex> lock(d_->mutex_);
    return d_->states_.count(stream) != 0;
}

RecordState ArchiveRecordManager::GetRecordState(const utils::StreamId& stream) const {
    utils::LockGuard<utils::ThreadMutex> lock(d_->mutex_);
    auto it = d_->states_.find(stream);
    return it == d_->states_.end() ? kRecordStateDisable : it->second->StateName();
}

bool ArchiveRecordManager::CheckState(const utils::StreamId& stream, RecordState state) const {
    return GetRecordState(stream) == state;
}

}  // namespace cc_archive
