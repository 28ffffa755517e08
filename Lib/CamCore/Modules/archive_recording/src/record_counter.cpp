#include "archive_recording/record_counter.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/utility/string_view.hpp>
#include <cc_jsoncmd/CcMessages.h>
#include <json/value.h>
#include <utils/mbus/msgbus.h>
#include <utils/mbus/sbs_id.h>
#include <utils/time.h>

#include "archive_recording/archive_record_manager.h"
#include "archive_recording/record_messages.h"

namespace cc_archive {

class RecordCounter::Private {
public:
    struct GroupMeta {
        std::unordered_map<std::string, ArchiveRecordMeta> sources;
        boost::optional<int64_t> stop_expire_time;
    };

    Private(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const MonotonicClock& clock)
        : mbus_(bus), clock_(clock) {}

    int64_t Now() const { return clock_ ? clock_() : utils::GetMonotonicTimeInMs(); }
    // When the requester asked, where it says so; never later than now.
    int64_t RequestTime(const ArchiveRecordMeta& meta) const {
        const int64_t now = Now();
        return meta.request_time ? std::min(now, *meta.request_time) : now;
    }

    bool ParseMsg(const boost::shared_ptr<utils::mbus::Msg>& msg, ArchiveRecordMeta& meta,
                  utils::StreamId& stream) const {
        const ArchiveRecordMeta* data = nullptr;
        try {
            data = msg->GetData<ArchiveRecordMeta>();
        } catch (const std::exception&) {
            data = nullptr;  // a payload marked mutable is not ours to read unlocked
        }
        if (!data) {
            REC_LOG(Error, "counter") << "failed to read metadata from: " << msg->GetType();
            return false;
        }
        const cc_msg::StreamMeta sm = cc_msg::GetStreamMeta(msg);
        if (!sm.IsValid()) {
            REC_LOG(Error, "counter") << "invalid stream from: " << msg->GetType();
            return false;
        }
        meta = *data;
        stream = sm.id;
        return true;
    }

    void ProcessStartEvent(const boost::shared_ptr<utils::mbus::Msg>& msg) {
        ArchiveRecordMeta meta;
        utils::StreamId stream;
        if (!ParseMsg(msg, meta, stream)) return;
        const boost::optional<uint32_t> duration = meta.duration;
        meta.expire_time =
            duration ? boost::optional<int64_t>(RequestTime(meta) + static_cast<int64_t>(*duration)) : boost::none;
        meta.duration = boost::none;

        GroupMeta& group = groups_[stream];
        const size_t before = group.sources.size();
        ArchiveRecordMeta& stored = group.sources[meta.source];
        stored = meta;
        // The pre-recording reaches back from when the request was made; the
        // point it reaches back to goes along, so that a start taken late
        // further down the chain still begins there.
        if (before == 0 && group.sources.size() == 1)
            PostStartRecord(stream,
                            static_cast<uint32_t>(std::min<int64_t>(
                                int64_t(meta.prerecord_time) + (Now() - RequestTime(meta)), UINT32_MAX)),
                            RequestTime(meta) - int64_t(meta.prerecord_time), meta.source == kContinuousRecordSource);

        if (duration) {
            utils::mbus::MsgParams params;
            params.SetDelay(*duration);
            if (!mbus_->Post(MakeRecordMsg(stream, false, stored, std::string(msg->GetResponseType())), params))
                REC_LOG(Warning, "counter") << "failed to post delayed event: " << stream;
        }
    }

    void ProcessStopEvent(const boost::shared_ptr<utils::mbus::Msg>& msg) {
        ArchiveRecordMeta meta;
        utils::StreamId stream;
        if (!ParseMsg(msg, meta, stream)) return;
        auto git = groups_.find(stream);
        if (git == groups_.end()) return;
        GroupMeta& group = git->second;
        auto sit = group.sources.find(meta.source);
        if (sit == group.sources.end()) return;
        // A delayed off of a request that was renewed since with a later expiry.
        if (meta.expire_time && sit->second.expire_time && *meta.expire_time < *sit->second.expire_time) return;

        const uint32_t postrecord = sit->second.postrecord_time;
        group.sources.erase(sit);
        const int64_t now = Now();
        // A request that lapsed by itself ended at its expiry, not when its
        // delayed off came through the bus: a late off does not lengthen the
        // post-recording.
        const int64_t ended = meta.expire_time ? std::min(now, *meta.expire_time) : RequestTime(meta);
        int64_t until = ended + static_cast<int64_t>(postrecord);
        if (group.stop_expire_time && *group.stop_expire_time > until) until = *group.stop_expire_time;
        group.stop_expire_time = until;
        if (group.sources.empty()) {
            groups_.erase(git);
            PostStopRecord(stream, static_cast<uint32_t>(std::max<int64_t>(until - now, 0)), until);
        }
        PostResponse(msg->GetResponseType(), meta);
    }

    void PostStartRecord(const utils::StreamId& stream, uint32_t prerecord_ms, int64_t start_time, bool continuous) {
        Json::Value payload(Json::objectValue);
        payload["prerecord_time"] = Json::UInt(prerecord_ms);
        payload["start_time"] = Json::Int64(start_time);
        if (continuous) payload["continuous"] = true;
        if (!mbus_->Post(MakeArchiveRecordCtlStartMsg(stream), payload, utils::mbus::MsgParams()))
            REC_LOG(Warning, "counter") << "failed to post start record event: " << stream;
    }

    void PostStopRecord(const utils::StreamId& stream, uint32_t postrecord_ms, int64_t until) {
        Json::Value payload(Json::objectValue);
        payload["postrecord_time"] = Json::UInt(postrecord_ms);
        payload["stop_time"] = Json::Int64(until);
        if (!mbus_->Post(MakeArchiveRecordCtlStopMsg(stream), payload, utils::mbus::MsgParams()))
            REC_LOG(Warning, "counter") << "failed to post stop record event: " << stream;
    }

    void PostResponse(const boost::string_view& reply_type, const ArchiveRecordMeta& meta) {
        if (reply_type.empty()) return;
        utils::mbus::Result r = utils::mbus::kSuccess;
        if (meta.data.isNull()) {
            r = mbus_->Post(reply_type, utils::mbus::MsgParams());
        } else {
            Json::Value data = meta.data;
            if (data.isObject()) data["ts"] = Json::Int64(utils::GetLocalTimeInMs());
            r = mbus_->Post(reply_type, data, utils::mbus::MsgParams());
        }
        if (!r) REC_LOG(Warning, "counter") << "failed to post event: " << reply_type;
    }

    boost::shared_ptr<utils::mbus::MsgBus> mbus_;
    std::unordered_map<utils::StreamId, GroupMeta> groups_;
    MonotonicClock clock_;
    std::vector<utils::mbus::SbsId> sbs_ids_;
};

RecordCounter::RecordCounter(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const MonotonicClock& clock)
    : d_(new Private(bus, clock)) {
    std::vector<utils::mbus::SbsParams> sbs;
    sbs.emplace_back(MakeArchiveRecordEventStartSbs(), kMsgBusArchiveContext,
                     [this](const boost::shared_ptr<utils::mbus::Msg>& m) { return ProcessEventOn(m); }, 0);
    sbs.emplace_back(MakeArchiveRecordEventStopSbs(), kMsgBusArchiveContext,
                     [this](const boost::shared_ptr<utils::mbus::Msg>& m) { return ProcessEventOff(m); }, 0);
    const utils::mbus::Result r = d_->mbus_->Subscribe(sbs, &d_->sbs_ids_, true);
    if (!r) REC_LOG(Error, "counter") << "RecordCounter: cannot subscribe: " << r;
}

RecordCounter::~RecordCounter() { d_->sbs_ids_.clear(); }

utils::mbus::HandlerResult RecordCounter::ProcessEventOn(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    d_->ProcessStartEvent(msg);
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult RecordCounter::ProcessEventOff(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    d_->ProcessStopEvent(msg);
    return utils::mbus::kKeepSubscription;
}

}  // namespace cc_archive
