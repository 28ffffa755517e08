#include "event_storage/msg_accounter.h"

#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>

#include <cc_jsoncmd/CcMessages.h>
#include <cc_jsoncmd/json_cmd.h>
#include <utils/json_persistent_storage.h>
#include <utils/mbus/msg.h>
#include <utils/mbus/msgbus.h>
#include <utils/mutex.h>
#include <utils/time.h>

#include "event_storage/event_storage.h"

ORV_LOG_DEFINE_LOGGER(msg_acc)

namespace cc_msg {

namespace {

const char* const kStoreCtx = "AccounterStoreCtx";
const char* const kSendCtx = "AccounterSendCtx";
const unsigned long kQueueLimit = 200;

bool MakeContext(utils::mbus::MsgBus& bus, const char* name) {
    const utils::mbus::Result r = bus.CreateContext(name, kQueueLimit, utils::mbus::GroupParams::kRefuse);
    return r || r == utils::mbus::kAlreadyExists;
}

class MsgAccounterImpl : public MsgAccounter, public boost::enable_shared_from_this<MsgAccounterImpl> {
public:
    MsgAccounterImpl(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                     const boost::shared_ptr<cc_event_storage::AbstractEventStorage>& storage,
                     const boost::shared_ptr<utils::JsonPersistentStorage>& statistics)
        : bus_(bus), storage_(storage), statistics_(statistics) {}

    void AddSender(const Sender& sender) override {
        utils::LockGuard<utils::ThreadMutex> lock(mutex_);
        senders_.push_back(sender);
    }

    size_t SenderCount() const override {
        utils::LockGuard<utils::ThreadMutex> lock(mutex_);
        return senders_.size();
    }

    utils::mbus::SbsId Subscribe(const std::string& pattern, unsigned flags) override {
        flags &= kStore | kStatistics | kSend;
        if (!flags || !bus_) return utils::mbus::SbsId();
        boost::shared_ptr<MsgAccounterImpl> self = shared_from_this();
        return bus_->Subscribe(utils::mbus::SbsParams(pattern, (flags & kStore) ? kStoreCtx : kSendCtx,
                                                      [self, flags](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                                          return self->Process(m, flags);
                                                      },
                                                      0),
                               false);
    }

    utils::mbus::HandlerResult Process(const boost::shared_ptr<utils::mbus::Msg>& msg, unsigned flags) {
        Json::Value seq;
        if ((flags & kStore) && storage_) {
            if (!storage_->Save(msg, &seq)) ORV_LOG(msg_acc, ::orvlog::Error) << "<" << kStoreCtx << "> Failed to save event";
        }
        long long seqNum = 0;
        std::string seqGen = cc_event_storage::kZeroGeneration;
        if (seq.isObject()) {
            if (seq["seqNum"].isInt64()) seqNum = seq["seqNum"].asInt64();
            if (seq["seqGen"].isString()) seqGen = seq["seqGen"].asString();
        }
        const std::string type(msg->GetType().data(), msg->GetType().size());
        const Json::Value event = MakeAccountedEvent(type, msg->GetJsonDataCopy(), seqNum, seqGen);
        utils::StreamId stream;
        // A null or mistyped camera names no stream (not camera 0).
        const Json::Value& c = event.get("camera", Json::Value());
        if (c.isInt()) stream = utils::StreamId::FromInt(c.asInt());
        if ((flags & kStatistics) && stream.IsValid() && statistics_) UpdateStatistics(event, stream);
        if (flags & kSend) {
            utils::LockGuard<utils::ThreadMutex> lock(mutex_);
            for (const Sender& s : senders_)
                if (!s(event, stream)) ORV_LOG(msg_acc, ::orvlog::Error) << "<" << kSendCtx << "> Failed to post event";
        }
        return utils::mbus::kKeepSubscription;
    }

private:
    void UpdateStatistics(const Json::Value& event, const utils::StreamId& stream) {
        const Json::Value& t = event["type"];
        if (!t.isString() || t.asString().empty()) return;
        std::string key = t.asString();
        const Json::Value& sub = event["subtype"];
        if (sub.isString() && !sub.asString().empty()) key += "." + sub.asString();
        utils::JsonPersistentStorage::Lock lock(statistics_.get());
        Json::Value& slot = lock.GetRoot()["statistics"]["events"][std::to_string(stream.AsInt())][key];
        slot["xts"] = Json::Int64(utils::GetMonotonicTimeInMs());
        if (event["ts"].isInt64()) slot["ts"] = event["ts"];
    }

    mutable utils::ThreadMutex mutex_;
    std::vector<Sender> senders_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    boost::shared_ptr<cc_event_storage::AbstractEventStorage> storage_;
    boost::shared_ptr<utils::JsonPersistentStorage> statistics_;
};

}  // namespace

Json::Value MakeAccountedEvent(const std::string& type, const Json::Value& data, long long seqNum,
                               const std::string& seqGen) {
    const StreamMeta meta = GetStreamMeta(type);
    Json::Value event;
    if (IsCloudFmtMsg(data)) {
        event = data;
        event["seq_number"] = Json::Int64(seqNum);
        event["seq_generation"] = seqGen;
        if (event.get("ts", Json::Value()).isNull()) event["ts"] = Json::Int64(utils::GetLocalTimeInMs());
        if (event.get("camera", Json::Value()).isNull() && meta.IsValid()) event["camera"] = meta.id.AsInt();
        return event;
    }
    event = Json::Value(Json::objectValue);
    event["type"] = RemoveStreamMeta(type);
    event["seq_number"] = Json::Int64(seqNum);
    event["seq_generation"] = seqGen;
    if (meta.IsValid()) event["camera"] = meta.id.AsInt();
    if (data.isObject()) {
        if (data.isMember("ts")) event["ts"] = data["ts"];
        if (data.isMember("chain_id")) event["chain_id"] = data["chain_id"];
        if (!data.empty()) event["event_data"] = data;
    }
    if (event.get("ts", Json::Value()).isNull()) event["ts"] = Json::Int64(utils::GetLocalTimeInMs());
    return event;
}

boost::shared_ptr<MsgAccounter> MsgAccounter::Create(
    const boost::shared_ptr<utils::mbus::MsgBus>& bus,
    const boost::shared_ptr<cc_event_storage::AbstractEventStorage>& storage,
    const boost::shared_ptr<utils::JsonPersistentStorage>& statistics) {
    if (!bus || !MakeContext(*bus, kStoreCtx) || !MakeContext(*bus, kSendCtx)) {
        ORV_LOG(msg_acc, ::orvlog::Error) << "Contexts registration failed";
        return boost::shared_ptr<MsgAccounter>();
    }
    return boost::make_shared<MsgAccounterImpl>(bus, storage, statistics);
}

}  // namespace cc_msg
