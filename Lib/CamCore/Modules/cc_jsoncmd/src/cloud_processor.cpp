#include "cc_jsoncmd/cloud_processor.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include <json/writer.h>

#include "cc_jsoncmd/json_cmd.h"
#include "cc_jsoncmd/log_json.h"
#include "cc_jsoncmd/nk_sender.h"
#include "utils/mbus/msgbus.h"
#include "utils/mutex.h"
#include "utils/property_map.h"


#define JC_LOG(sev, step) ORV_LOG(ccdll_jsoncmd, ::orvlog::sev) << step << ": <" << kLogTag << "> "

namespace cc_jsoncmd {

ORV_LOG_DEFINE_LOGGER(ccdll_jsoncmd)

namespace {

const char* const kLogTag = "cloudsend";
const char* const kMainCtxName = "jsoncmd_cloud_sender_ctx";
const char* const kEventsCtxName = "jsoncmd_events_cloud_sender_ctx";
const char* const kAuxiliaryCtxName = "jsoncmd_aux_cloud_sender_ctx";

using MsgPtr = boost::shared_ptr<utils::mbus::Msg>;
using SourcePtr = boost::shared_ptr<cc_nk_utils::NkConnDataSource>;

struct LockedNkSource {
    utils::ThreadMutex mutex;
    SourcePtr source;
};

struct SenderParams {
    std::string name;
    std::uint32_t maxQueueSize;
    std::uint32_t postTimeoutMs;
    std::uint32_t attachFlags;
    cc_nk_utils::Priority priority;
};

struct LockedSender {
    SenderParams params;
    std::shared_ptr<LockedNkSource> nkSource;
    utils::ThreadMutex mutex;
    bool stopped = false;
    boost::shared_ptr<cc_nk_utils::NkSender> sender;
};

using SenderPtr = std::shared_ptr<LockedSender>;

SenderPtr MakeSender(const SenderParams& params, const std::shared_ptr<LockedNkSource>& source) {
    SenderPtr s = std::make_shared<LockedSender>();
    s->params = params;
    s->nkSource = source;
    return s;
}

struct SendersStopHelper {
    std::vector<SenderPtr> senders;
    ~SendersStopHelper() {
        for (const SenderPtr& s : senders) {
            utils::LockGuard<utils::ThreadMutex> l(s->mutex);
            s->stopped = true;
            if (s->sender) s->sender->Detach();
        }
    }
};

}  // namespace

class CloudProcessor::Private {
public:
    Private(const boost::shared_ptr<utils::mbus::MsgBus>& b, const Params& params);

    utils::mbus::HandlerResult HandleJsonCmd(const MsgPtr& msg, const SenderPtr& sender);
    utils::mbus::HandlerResult HandleMainConnState(const MsgPtr& msg);

private:
    void DoHandleJsonCmd(const MsgPtr& msg, const SenderPtr& sender);
    bool GetSender(const SenderPtr& sender);
    void SendCmd(const MsgPtr& msg, const Json::Value& cmd, const SenderPtr& sender);

public:
    boost::shared_ptr<utils::mbus::MsgBus> bus;
    std::shared_ptr<LockedNkSource> nkSource;
    std::vector<utils::mbus::SbsId> subscriptions;
    SendersStopHelper senders;
};

namespace {

void CreateCtx(utils::mbus::MsgBus& bus, const char* name, unsigned long limit) {
    utils::mbus::Result r = bus.CreateContext(name, limit, utils::mbus::GroupParams::kRefuse);
    // A processor made again after a stop takes over the contexts it left.
    if (!r && r != utils::mbus::kAlreadyExists) throw std::runtime_error(std::string("failed to register ctx: ") + name);
}

}  // namespace

CloudProcessor::Private::Private(const boost::shared_ptr<utils::mbus::MsgBus>& b, const Params& params)
    : bus(b), nkSource(std::make_shared<LockedNkSource>()) {
    JC_LOG(Debug, "Private") << "params: packSize: " << params.packSize << ", msgSize: " << params.msgSize;
    CreateCtx(*bus, kMainCtxName, params.msgSize);
    CreateCtx(*bus, kEventsCtxName, 256);
    CreateCtx(*bus, kAuxiliaryCtxName, 256);
    senders.senders.push_back(MakeSender({"jsoncmd", params.packSize, 0, 0, cc_nk_utils::kPriorityNormal}, nkSource));
    senders.senders.push_back(MakeSender({"event", 256, 0, 0, cc_nk_utils::kPriorityNormal}, nkSource));
    senders.senders.push_back(MakeSender({"aux_cmd", 1, 120000, 0, cc_nk_utils::kPriorityNormal}, nkSource));
    using std::placeholders::_1;
    using P = utils::mbus::SbsParams;
    std::vector<P> sbs = {
        P("orv.conn.send.jsoncmd", kMainCtxName, std::bind(&Private::HandleJsonCmd, this, _1, senders.senders[0]), 0),
        P("orv.jsoncmd.events.*", kEventsCtxName, std::bind(&Private::HandleJsonCmd, this, _1, senders.senders[1]), 0),
        P("orv.conn.send.aux.jsoncmd", kAuxiliaryCtxName,
          std::bind(&Private::HandleJsonCmd, this, _1, senders.senders[2]), 0),
        P("orv.conn.main.on", kMainCtxName, std::bind(&Private::HandleMainConnState, this, _1), 0),
    };
    if (!bus->Subscribe(sbs, &subscriptions, true)) throw std::runtime_error("failed to register handlers");
}

utils::mbus::HandlerResult CloudProcessor::Private::HandleMainConnState(const MsgPtr& msg) {
    const utils::PropertyMap* map = msg->IsMutable() ? nullptr : msg->GetData<utils::PropertyMap>();
    if (!map) return utils::mbus::kKeepSubscription;
    const SourcePtr* src = map->GetValue<SourcePtr>("connDataSrc");
    if (!src || !*src) return utils::mbus::kKeepSubscription;
    {
        utils::LockGuard<utils::ThreadMutex> l(nkSource->mutex);
        nkSource->source = *src;
    }
    JC_LOG(Debug, "HandleMainConnState") << "connDataSrc has been received";
    return utils::mbus::kEndSubscription;
}

utils::mbus::HandlerResult CloudProcessor::Private::HandleJsonCmd(const MsgPtr& msg, const SenderPtr& sender) {
    try {
        DoHandleJsonCmd(msg, sender);
    } catch (const std::exception& e) {
        JC_LOG(Error, "HandleJsonCmd") << "exception: " << e.what();
    }
    return utils::mbus::kKeepSubscription;
}

bool CloudProcessor::Private::GetSender(const SenderPtr& sender) {
    if (sender->sender) return true;
    SourcePtr source;
    {
        utils::LockGuard<utils::ThreadMutex> l(nkSource->mutex);
        source = nkSource->source;
    }
    if (!source) {
        JC_LOG(Debug, "GetSender") << sender->params.name << ": connDataSrc isn't set for";
        return false;
    }
    boost::shared_ptr<cc_nk_utils::NkSender> s =
        source->AttachSender(sender->params.maxQueueSize, sender->params.attachFlags, sender->params.priority);
    if (!s) {
        JC_LOG(Debug, "Attach") << sender->params.name << ": failed to attach";
        return false;
    }
    utils::LockGuard<utils::ThreadMutex> l(sender->mutex);
    if (sender->stopped) {
        s->Detach();
        return false;
    }
    sender->sender = s;
    return true;
}

void CloudProcessor::Private::DoHandleJsonCmd(const MsgPtr& msg, const SenderPtr& sender) {
    // Read in place: a file or page reply carries a long body.
    const Json::Value& cmd = msg->GetJsonData();
    JC_LOG(Debug, "DoHandleJsonCmd") << "sender: " << sender->params.name << ", cmd: " << LogJsonText(cmd);
    if (!cmd.isObject()) {
        JC_LOG(Error, "DoHandleJsonCmd") << "no json data";
        return;
    }
    JsonCmdConstRef ref(cmd);
    JC_LOG(Debug, "DoHandleJsonCmd") << "sender: " << sender->params.name << ", cmd: " << ref.GetCmd()
                                     << ", uid: " << ref.GetUid();
    if (!GetSender(sender)) return;
    SendCmd(msg, cmd, sender);
}

void CloudProcessor::Private::SendCmd(const MsgPtr& msg, const Json::Value& cmd, const SenderPtr& sender) {
    std::unique_ptr<CProxyDataPacket> packet = CreateJsonCmdReplyPack(cmd);
    if (!packet || packet->m_dwDataLen > CProxyDataPacket::kMaxRecvData) {
        // The relay refuses a packet above its payload limit and would drop the
        // link; the requester gets a 413 reply in its place.
        std::size_t size = packet ? packet->m_dwDataLen : 0;
        JC_LOG(Error, "SendCmd") << sender->params.name << ": reply of " << size
                                 << " bytes is above the relay's packet limit:" << JsonCmdConstRef(cmd).GetCmd();
        Json::Value tooLarge(Json::objectValue);
        JsonCmdConstRef ref(cmd);
        JsonCmdRef(tooLarge).SetCmd(ref.GetCmd()).SetUid(ref.GetUid()).SetArgsStatusReason(
            413, "reply of " + std::to_string(size) + " bytes is above the relay's packet limit");
        packet = CreateJsonCmdReplyPack(tooLarge);
    }
    if (sender->sender->Post(std::move(packet), static_cast<int>(sender->params.postTimeoutMs))) {
        msg->SetProcessed();
        return;
    }
    JC_LOG(Error, "SendCmd") << sender->params.name << ": failed to send cmd:" << JsonCmdConstRef(cmd).GetCmd();
}

std::uint32_t CloudProcessor::LimitForStreams(std::uint32_t streams) {
    std::uint32_t v = 128u * streams;
    return v < 256u ? 256u : v;
}

CloudProcessor::CloudProcessor(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const Params& params)
    : d_(new Private(bus, params)) {}

CloudProcessor::~CloudProcessor() { delete d_; }

}  // namespace cc_jsoncmd
