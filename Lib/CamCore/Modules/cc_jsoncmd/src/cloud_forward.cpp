#include "cc_jsoncmd/cloud_forward.h"

#include <memory>
#include <mutex>
#include <sstream>

#include <json/writer.h>

#include "cc_jsoncmd/log_json.h"
#include "utils/mbus/msgbus.h"
#include "utils/string_utils.h"

#define CLOUDMSG_LOG(sev) ORV_LOG(ccdll_cloudmsg, ::orvlog::sev)

namespace cc_msg {

namespace {

using cc_jsoncmd::LogJsonText;

using utils::mbus::HandlerResult;
using utils::mbus::kEndSubscription;
using utils::mbus::kKeepSubscription;

const int kSenderPostTimeoutMs = 200;

std::mutex gOffsetLock;
std::function<std::int64_t()> gOffsetGetter;

bool EndsWith(boost::string_view t, boost::string_view tail) {
    return t.size() >= tail.size() && t.substr(t.size() - tail.size()) == tail;
}

// What a notification to the cloud is, in the administrator's words.
const char* NotificationText(boost::string_view tag) {
    if (tag == "cc_info") return "the server's information";
    if (tag == "stream_info_changed") return "a camera's changed stream information";
    if (tag == "stream_connected") return "a camera's connection state";
    if (tag == "stream_detector") return "a camera's motion";
    return "a notification";
}

// A notification not sent: the link's queue stayed full past the wait.
void SayNotSent(const char* tag) {
    CLOUDMSG_LOG(Error) << "the cloud link: " << NotificationText(tag)
                        << " was not sent to the relay: its queue stayed full for " << kSenderPostTimeoutMs
                        << " ms (the relay or the network is too slow)";
}

// Posts the packet; true when the subscription should be kept.
bool PostPacket(const SenderPtr& sender, std::unique_ptr<CProxyDataPacket> packet, const char* tag,
                const std::function<std::string()>& debugText) {
    if (!packet) return true;
    if (sender->Post(std::move(packet), kSenderPostTimeoutMs)) {
        CLOUDMSG_LOG(Debug) << "<" << tag << "> " << "Sending to the cloud:\n" << debugText();
        return true;
    }
    if (sender->IsDetached()) return false;
    SayNotSent(tag);
    return true;
}

std::unique_ptr<CProxyDataPacket> PackJson(const Json::Value& v) {
    if (Json::FastWriter().write(v).size() + 1 > CProxyDataPacket::kMaxRecvData) {
        CLOUDMSG_LOG(Error) << "the cloud link: a notification of " << Json::FastWriter().write(v).size()
                            << " bytes is above the relay's packet limit; dropped";
        return nullptr;
    }
    return CreateJsonCmdReplyPack(v);
}

HandlerResult SendCcInfo(const MsgPtr& msg, const SenderPtr& sender, bool once) {
    Json::Value env(Json::objectValue);
    env["cmd"] = "cc_info";
    env["type"] = "reply";
    env["args"] = msg->GetJsonDataCopy();
    bool keep = PostPacket(sender, PackJson(env), "cc_info", [&env] { return LogJsonText(env); });
    return keep && !once ? kKeepSubscription : kEndSubscription;
}

HandlerResult SendOneStreamInfo(const SenderPtr& sender, const Json::Value& description) {
    Json::Value env(Json::objectValue);
    env["cmd"] = "stream_info_changed";
    env["type"] = "event";
    env["args"] = description;
    return PostPacket(sender, PackJson(env), "stream_info_changed", [&env] { return LogJsonText(env); })
               ? kKeepSubscription
               : kEndSubscription;
}

HandlerResult SendStreamInfo(const MsgPtr& msg, const std::shared_ptr<bool>& initialized, const SenderPtr& sender) {
    boost::string_view type = msg->GetType();
    if (*initialized) {
        if (EndsWith(type, "upd")) return SendOneStreamInfo(sender, msg->GetJsonData());
        return kKeepSubscription;
    }
    if (!EndsWith(type, "all.stat")) return kKeepSubscription;
    *initialized = true;
    const Json::Value& all = msg->GetJsonData();
    if (!all.isObject() && !all.isArray()) return kKeepSubscription;
    for (const Json::Value& d : all)
        if (SendOneStreamInfo(sender, d) == kEndSubscription) return kEndSubscription;
    return kKeepSubscription;
}

HandlerResult SendStreamConnInfo(const MsgPtr&, const StreamMeta& meta, bool connected, const SenderPtr& sender) {
    if (!meta.IsHighQuality()) return kKeepSubscription;
    std::unique_ptr<CProxyDataPacket> p = CProxyDataPacket::New(53, 5);
    if (!p) return kKeepSubscription;
    std::uint32_t id = static_cast<std::uint32_t>(meta.id.AsInt());
    std::uint8_t bytes[5] = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                             static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 24),
                             static_cast<std::uint8_t>(connected ? 1 : 0)};
    p->Append(bytes, sizeof(bytes));
    utils::StreamId sid = meta.id;
    return PostPacket(sender, std::move(p), "stream_connected",
                      [sid, connected] {
                          std::ostringstream os;
                          os << sid << (connected ? " connected" : " disconnected");
                          return os.str();
                      })
               ? kKeepSubscription
               : kEndSubscription;
}

HandlerResult SendStreamDetection(const MsgPtr& msg, const SenderPtr& sender) {
    StreamMeta meta = GetStreamMeta(msg);
    std::string detector(utils::GetSegment(std::string_view(msg->GetType().data(), msg->GetType().size()), ".", -1));
    if (detector.empty() || !meta.IsValid()) return kKeepSubscription;
    Json::Value args = msg->GetJsonDataCopy();
    if (!args.isObject() || !args["time"].isInt64()) return kKeepSubscription;
    args["time"] = Json::Int64(args["time"].asInt64() + GetCloudClockOffset());
    args["detector"] = detector;
    args["camera"] = meta.id.AsInt();
    Json::Value env(Json::objectValue);
    env["cmd"] = "detector_triggered";
    env["args"] = args;
    std::unique_ptr<CProxyDataPacket> p = PackJson(env);
    if (!p) return kKeepSubscription;
    if (sender->Post(std::move(p), kSenderPostTimeoutMs)) {
        CLOUDMSG_LOG(Debug) << "<stream_detector> Sending to the cloud:\n" << LogJsonText(args);
        return kKeepSubscription;
    }
    if (sender->IsDetached()) return kEndSubscription;
    SayNotSent("stream_detector");
    return kKeepSubscription;
}

}  // namespace

void SetCloudClockOffsetGetter(const std::function<std::int64_t()>& getter) {
    std::lock_guard<std::mutex> l(gOffsetLock);
    gOffsetGetter = getter;
}

std::int64_t GetCloudClockOffset() {
    std::function<std::int64_t()> g;
    {
        std::lock_guard<std::mutex> l(gOffsetLock);
        g = gOffsetGetter;
    }
    return g ? g() : 0;
}

utils::mbus::SbsId CloudSubscribeCcInfo(const BusPtr& bus, boost::string_view context, const SenderPtr& sender,
                                        bool once) {
    return SubscribeCcInfo(
        bus, context, [sender, once](const MsgPtr& m) { return SendCcInfo(m, sender, once); }, true);
}

utils::mbus::SbsId CloudSubscribeStreamInfo(const BusPtr& bus, boost::string_view context, const SenderPtr& sender) {
    auto initialized = std::make_shared<bool>(false);
    utils::mbus::SbsId id = bus->Subscribe(
        utils::mbus::SbsParams("orv.ccis.cloud.stream.info.*", context,
                               [initialized, sender](const MsgPtr& m) { return SendStreamInfo(m, initialized, sender); },
                               0),
        true);
    if (id.IsValid() && !RequestCurrCloudStreamInfo(bus, 200))
        CLOUDMSG_LOG(Error) << "<CloudSubscribeStreamInfo()> Failed to request current stream info state";
    return id;
}

utils::mbus::SbsId CloudSubscribeStreamConnState(const BusPtr& bus, boost::string_view context,
                                                 const SenderPtr& sender) {
    return SubscribeStreamConnState(
        bus, context,
        [sender](const MsgPtr& m, const StreamMeta& meta, bool connected) {
            return SendStreamConnInfo(m, meta, connected, sender);
        },
        utils::StreamId(), boost::none, true);
}

utils::mbus::SbsId CloudSubscribeStreamDetector(const BusPtr& bus, boost::string_view context,
                                                const SenderPtr& sender, const utils::StreamId& camera) {
    return bus->Subscribe(utils::mbus::SbsParams(MakeStreamDetectSbs(camera, ""), context,
                                                 [sender](const MsgPtr& m) { return SendStreamDetection(m, sender); }, 0),
                          true);
}

}  // namespace cc_msg
