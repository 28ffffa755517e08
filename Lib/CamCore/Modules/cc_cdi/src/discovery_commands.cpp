#include "cc_cdi/discovery/commands.h"

#include <stdexcept>
#include <typeinfo>

#include "cc_jsoncmd/CcMessages.h"
#include "utils/mbus/msgbus.h"

#define DISC_LOG(sev, op) ORV_LOG(ccdll_discovery, ::orvlog::sev) << op << ": "

namespace cc_discovery {

namespace {
const char* const kJsonCmdRequestCtx = "ctx.device.discovery";
const char* const kJsonCmdRequest = "device.discovery.request";
const char* const kJsonCmdReply = "device.discovery.reply";

std::string ProtocolName(const std::vector<std::string>& finders) {
    if (finders.empty()) return "unnamed";
    const std::string& f = finders.front();
    if (f == "DahuaDiscovery") return "dahua-bridge";
    if (f == "UpnpDiscovery") return "upnp";
    if (f == "OnvifDiscovery") return "onvif";
    return f;
}

std::string RequestText(const cc_jsoncmd::Request& r) { return "respType: " + r.replyType + ", uid: " + r.uid; }

Json::Value FailureReply(const cc_jsoncmd::Request& r, int status, const std::string& reason) {
    Json::Value reply(Json::objectValue);
    cc_jsoncmd::JsonCmdRef(reply).SetCmd(kJsonCmdReply).SetUid(r.uid).SetHasMore(false).SetArgsStatusReason(status,
                                                                                                           reason);
    return reply;
}
}  // namespace

const char* const EventsSource::kResultMsgType = "orv.device.discovery.result";

Json::Value MakeDeviceJson(const discovery::BasicDevice& d) {
    Json::Value v(Json::objectValue);
    v["discovery_protocol"] = ProtocolName(d.discovery);
    if (d.deviceName.empty())
        v["name"] = d.deviceType;
    else if (!d.deviceType.empty() && d.deviceType != d.deviceName)
        v["name"] = d.deviceName + " " + d.deviceType;
    else
        v["name"] = d.deviceName;
    v["host"] = d.ipAddr;
    v["port"] = Json::UInt(d.httpPort > 0 ? d.httpPort : 0);
    v["use_https"] = d.useHttps;
    v["manufacturer"] = d.manuf;
    v["model"] = d.model;
    if (!d.modelDesc.empty()) v["description"] = d.modelDesc;
    if (!d.presentation.empty()) v["presentation_url"] = d.presentation;
    if (!d.serialNo.empty()) v["sn"] = d.serialNo;
    if (!d.mac.empty()) v["mac"] = d.mac;
    return v;
}

Json::Value MakeResult(const Discovery::DeviceLists& lists) {
    Json::Value out(Json::objectValue);
    Json::Value& result = out["result"] = Json::Value(Json::arrayValue);
    DISC_LOG(Debug, "HandleDiscoveryResult") << "Handle discovery result from: " << lists.size() << " protocols";
    for (const auto& list : lists) {
        DISC_LOG(Debug, "HandleDiscoveryResult") << "add " << list.size() << " devices";
        for (const discovery::BasicDevice& d : list) result.append(MakeDeviceJson(d));
    }
    return out;
}

// ---------------------------------------------------------------- EventsSource

EventsSource::EventsSource(const boost::shared_ptr<utils::mbus::MsgBus>& bus)
    : engine_(Discovery::Instance()), bus_(bus) {
    installed_ = engine_->SetHandler([this](const Discovery::DeviceLists& lists) { HandleDiscoveryResult(lists); });
    if (!installed_) DISC_LOG(Error, "EventsSource") << "another session handles the discovery results";
}

EventsSource::~EventsSource() {
    if (installed_) engine_->ClearHandler();
}

bool EventsSource::AsyncRun() { return engine_->Run(); }

bool EventsSource::GetAndResetLastError() noexcept {
    bool expected = true;
    return lastError_.compare_exchange_strong(expected, false);
}

void EventsSource::HandleDiscoveryResult(const Discovery::DeviceLists& lists) {
    // Mutable, so that the command handler takes the devices over instead of
    // copying them into its replies.
    if (!bus_->Post(kResultMsgType, MakeResult(lists), utils::mbus::MsgParams().SetMutable())) {
        lastError_.exchange(true);
        DISC_LOG(Error, "HandleDiscoveryResult") << "failed to send result";
    }
}

// ---------------------------------------------------------------- commands

DiscoveryCommandHandler::DiscoveryCommandHandler(const boost::shared_ptr<utils::mbus::MsgBus>& bus)
    : bus_(bus), events_(new EventsSource(bus)) {
    bus_->CreateContext(kJsonCmdRequestCtx, 200, utils::mbus::GroupParams::kRefuse);
    std::vector<utils::mbus::SbsParams> params{
        utils::mbus::SbsParams(EventsSource::kResultMsgType, kJsonCmdRequestCtx,
                               [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                   HandleDiscoveryResult(m);
                                   return utils::mbus::kKeepSubscription;
                               },
                               0),
        utils::mbus::SbsParams(cc_msg::MakeRunJsonCmdMsgType(kJsonCmdRequest), kJsonCmdRequestCtx,
                               [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                   HandleDiscoveryCommand(m);
                                   return utils::mbus::kKeepSubscription;
                               },
                               0)};
    if (!bus_->Subscribe(params, &subscriptions_, true))
        throw std::runtime_error("DiscoveryCommandHandler: failed to subscribe on messages");
}

DiscoveryCommandHandler::~DiscoveryCommandHandler() {
    for (utils::mbus::SbsId& id : subscriptions_) id.Unsubscribe();
    bus_->RemoveContext(kJsonCmdRequestCtx, true);  // waits for a handler that still runs
    events_.reset();
}

void DiscoveryCommandHandler::HandleDiscoveryCommand(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    try {
        const Json::Value& cmd = msg->GetJsonData();
        const Json::Value& uid = cmd.isObject() ? cmd["uid"] : Json::Value::nullSingleton();
        const cc_jsoncmd::Request request(msg->GetResponseType(), uid.isNull() ? std::string() : uid.asString());
        if (request.replyType.empty() || request.uid.empty()) {
            DISC_LOG(Error, "HandleDiscoveryCommand") << "json command msg is invalid: " << RequestText(request);
            return;
        }
        DISC_LOG(Debug, "HandleDiscoveryCommand") << "new request: " << RequestText(request);
        StartDiscovery(request);
    } catch (const std::exception& e) {
        DISC_LOG(Error, "HandleDiscoveryCommand") << "exception: " << e.what();
    }
}

void DiscoveryCommandHandler::StartDiscovery(const cc_jsoncmd::Request& request) {
    if (events_->GetAndResetLastError()) {
        SendReplies(*bus_, queue_, Json::Value());
        DISC_LOG(Error, "StartDiscovery") << "cleared unhandled requests";
    }
    if (queue_.size() >= kMaxRequests) {
        // Told at once rather than left to its time-out.
        DISC_LOG(Error, "StartDiscovery") << "request limit reached, ignore: " << RequestText(request);
        bus_->Post(request.replyType, FailureReply(request, 429, "Too many requests"), utils::mbus::MsgParams());
        return;
    }
    queue_.push_back(request);
    bool started = false;
    try {
        started = events_->AsyncRun();
    } catch (const std::exception& e) {
        DISC_LOG(Error, "StartDiscovery") << "exception: " << e.what();
    }
    if (started) {
        DISC_LOG(Debug, "StartDiscovery") << "send discovery request";
        return;
    }
    SendReplies(*bus_, queue_, Json::Value());
    DISC_LOG(Error, "StartDiscovery") << "failed send discovery request event";
}

void DiscoveryCommandHandler::HandleDiscoveryResult(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    try {
        DISC_LOG(Debug, "HandleDiscoveryResult") << "recv discovery finished";
        if (queue_.empty()) {
            DISC_LOG(Debug, "HandleDiscoveryResult") << "ignore discovery finished";
            return;
        }
        Json::Value result;
        if (msg->IsMutable() && msg->GetDataTypeInfo() == typeid(Json::Value)) {
            msg->WrLockData();
            result.swap(*static_cast<Json::Value*>(msg->GetDataRawPtr()));
            msg->WrUnlockData();
        } else {
            result = msg->GetJsonDataCopy();
        }
        SendReplies(*bus_, queue_, std::move(result));
    } catch (const std::exception& e) {
        DISC_LOG(Error, "HandleDiscoveryResult") << "exception: " << e.what();
    }
}

void DiscoveryCommandHandler::SendReplies(utils::mbus::MsgBus& bus, std::deque<cc_jsoncmd::Request>& queue,
                                          Json::Value result) {
    std::deque<cc_jsoncmd::Request> requests;
    requests.swap(queue);
    DISC_LOG(Debug, "SendReplies") << "send reply to " << requests.size() << " uids";
    Json::Value devices;
    if (result.isObject()) devices.swap(result["result"]);
    // The chunks are made once; every requester gets copies with its own uid.
    std::vector<Json::Value> chunks;
    if (devices.isArray()) {
        const Json::ArrayIndex n = devices.size();
        const Json::ArrayIndex count = n == 0 ? 1 : (n + kChunk - 1) / kChunk;
        for (Json::ArrayIndex c = 0; c < count; ++c) {
            Json::Value reply(Json::objectValue);
            cc_jsoncmd::JsonCmdRef ref(reply);
            ref.SetCmd(kJsonCmdReply).SetArgsStatusReason(200, "OK");
            Json::Value& list = ref.GetArgsResult() = Json::Value(Json::arrayValue);
            for (Json::ArrayIndex i = c * kChunk; i < n && i < (c + 1) * kChunk; ++i)
                list.append(std::move(devices[i]));
            ref.SetHasMore(c + 1 < count);
            if (c != 0 || c + 1 < count) ref.SetChunkNum(c);
            chunks.push_back(std::move(reply));
        }
    }
    for (size_t k = 0; k < requests.size(); ++k) {
        const cc_jsoncmd::Request& r = requests[k];
        const bool last = k + 1 == requests.size();
        DISC_LOG(Debug, "SendReplies") << "send reply to: " << RequestText(r);
        if (chunks.empty()) {
            if (!bus.Post(r.replyType, FailureReply(r, 500, "Discovery module failed"), utils::mbus::MsgParams())) {
                DISC_LOG(Error, "SendReplies") << "post failed";
                return;
            }
            continue;
        }
        for (size_t c = 0; c < chunks.size(); ++c) {
            Json::Value reply = last ? std::move(chunks[c]) : chunks[c];
            reply["uid"] = r.uid;
            if (!bus.Post(r.replyType, std::move(reply), utils::mbus::MsgParams())) {
                DISC_LOG(Error, "SendReplies") << "post failed";
                return;
            }
        }
    }
}

}  // namespace cc_discovery
