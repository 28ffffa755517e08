#include "archive_recording/record_controller.h"

#include <cassert>
#include <map>
#include <memory>
#include <vector>

#include <cc_jsoncmd/CcMessages.h>
#include <json/value.h>
#include <utils/mbus/msgbus.h>
#include <utils/mbus/sbs_id.h>

#include "archive_recording/archive_record_manager.h"
#include "archive_recording/record_messages.h"
#include "record_json.h"

namespace cc_archive {

class RecordController::Private {
public:
    Private(const boost::shared_ptr<utils::mbus::MsgBus>& bus, uint32_t waiting_ms, const MonotonicClock& clock)
        : mbus_(bus), waiting_ms_(waiting_ms), clock_(clock) {
        assert(mbus_);
    }

    typedef std::map<utils::StreamId, std::shared_ptr<RecordStateCtl>> Records;

    bool StartRecord(const utils::StreamId& stream, uint32_t prerecord_ms, boost::optional<int64_t> start_time,
                     bool continuous) {
        auto it = records_.find(stream);
        if (it != records_.end())
            it->second->ResetState();  // a tail in progress simply goes on recording
        else
            records_.emplace(stream, std::make_shared<RecordStateCtl>(mbus_, stream, prerecord_ms, clock_, start_time,
                                                                     continuous));
        return true;
    }

    void StopRecord(const utils::StreamId& stream, uint32_t postrecord_ms, boost::optional<int64_t> until) {
        auto it = records_.find(stream);
        if (it == records_.end()) return;
        // The first stop fixes the tail; later ones neither shorten nor lengthen it.
        if (it->second->CurrentState() != RecordStateCtl::kWorking) return;
        it->second->NextState(postrecord_ms, waiting_ms_, until);
    }

    void CheckAndEraseRecord(Records::iterator it, int64_t deadline) {
        // A period that already lies in the past (a waiting time of 0) ends
        // within the same message.
        while (it->second->IsExpired(deadline)) {
            if (it->second->NextState(0, waiting_ms_) == RecordStateCtl::kFinished) {
                records_.erase(it);  // the state control's destruction posts the writer stop
                return;
            }
        }
    }

    boost::shared_ptr<utils::mbus::MsgBus> mbus_;
    Records records_;
    uint32_t waiting_ms_;
    MonotonicClock clock_;
    std::vector<utils::mbus::SbsId> sbs_ids_;
};

RecordController::RecordController(const boost::shared_ptr<utils::mbus::MsgBus>& bus, uint32_t waiting_ms,
                                   const MonotonicClock& clock)
    : d_(new Private(bus, waiting_ms, clock)) {
    std::vector<utils::mbus::SbsParams> sbs;
    sbs.emplace_back(MakeArchiveRecordCtlStartSbs(), kMsgBusArchiveContext,
                     [this](const boost::shared_ptr<utils::mbus::Msg>& m) { return ProcessRecordStart(m); }, 0);
    sbs.emplace_back(MakeArchiveRecordCtlStopSbs(), kMsgBusArchiveContext,
                     [this](const boost::shared_ptr<utils::mbus::Msg>& m) { return ProcessRecordStop(m); }, 0);
    sbs.emplace_back(MakeArchiveRecordCtlCheckSbs(), kMsgBusArchiveContext,
                     [this](const boost::shared_ptr<utils::mbus::Msg>& m) { return ProcessRecordCheck(m); }, 0);
    sbs.emplace_back(MakeArchiveRecordCtlResumeSbs(), kMsgBusArchiveContext,
                     [this](const boost::shared_ptr<utils::mbus::Msg>& m) { return ProcessRecordResume(m); }, 0);
    const utils::mbus::Result r = d_->mbus_->Subscribe(sbs, &d_->sbs_ids_, true);
    if (!r) REC_LOG(Error, "record_ctl") << "RecordController: cannot subscribe: " << r;
}

RecordController::~RecordController() {
    // No handler may run once the state controls start to go.
    d_->sbs_ids_.clear();
}

utils::mbus::HandlerResult RecordController::ProcessRecordStart(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    const cc_msg::StreamMeta meta = cc_msg::GetStreamMeta(msg);
    if (!meta.IsValid()) return utils::mbus::kKeepSubscription;
    const Json::Value& data = msg->GetJsonData();
    boost::optional<int64_t> start;
    if (const int64_t from = detail::ReadStartTime(data); from >= 0) start = from;
    d_->StartRecord(meta.id, detail::ReadUInt32(data, "prerecord_time"), start, detail::ReadContinuous(data));
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult RecordController::ProcessRecordStop(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    const cc_msg::StreamMeta meta = cc_msg::GetStreamMeta(msg);
    if (!meta.IsValid()) return utils::mbus::kKeepSubscription;
    const Json::Value& data = msg->GetJsonData();
    // The counter names when the post-recording ends; the relative time
    // would start it again from whenever this message got here.
    boost::optional<int64_t> until;
    if (data.isObject() && data.isMember("stop_time")) until = detail::ReadInt64(data, "stop_time");
    d_->StopRecord(meta.id, detail::ReadUInt32(data, "postrecord_time"), until);
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult RecordController::ProcessRecordCheck(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    const cc_msg::StreamMeta meta = cc_msg::GetStreamMeta(msg);
    if (!meta.IsValid()) return utils::mbus::kKeepSubscription;
    auto it = d_->records_.find(meta.id);
    if (it != d_->records_.end()) d_->CheckAndEraseRecord(it, detail::ReadInt64(msg->GetJsonData(), "expire_time"));
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult RecordController::ProcessRecordResume(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    const cc_msg::StreamMeta meta = cc_msg::GetStreamMeta(msg);
    if (!meta.IsValid()) return utils::mbus::kKeepSubscription;
    auto it = d_->records_.find(meta.id);
    if (it == d_->records_.end()) return utils::mbus::kKeepSubscription;
    // Past the end marker the record is as good as closed.
    const RecordStateCtl::State state = it->second->CurrentState();
    if (state == RecordStateCtl::kWorking || state == RecordStateCtl::kStopping) it->second->StartRecording(0);
    return utils::mbus::kKeepSubscription;
}

}  // namespace cc_archive
