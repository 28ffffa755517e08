#include "cc_cdi/probe_ctl.h"

#include <sstream>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "cc_cdi/cdi_manager.h"
#include "cc_cdi/service.h"
#include "utils/mbus/msgbus.h"
#include "utils/url.h"

#define CDI_LOG(sev, op) ORV_LOG(cdi, ::orvlog::sev) << op << ": "

namespace cc_cdi {

namespace {
const char* const kProbeCtlCtx = "ProbeCtlCtx";
}

ProbeCtl::ProbeCtl(const Json::Value& params, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                   const std::vector<std::string>& schemes, const ResultCallback& callback,
                   const utils::PropertyMap& settings)
    : params_(params), settings_(settings), bus_(bus), callback_(callback), schemes_(schemes) {
    settings_.SetValue(keys::kProbe, true);
    settings_.SetValue(keys::kMsgBus, bus);
    settings_.SetValue(keys::kChannels, ChannelMap());
    std::ostringstream os;
    os << static_cast<const void*>(this);
    instance_ = os.str();
    replyType_ = "orv.cdi.srv.probe.reply." + instance_;
}

ProbeCtl::~ProbeCtl() {
    subscription_.Unsubscribe();
    // Cancelled first: a service still talking to the device breaks off its
    // exchange, so that Stop does not wait for the device's time-outs.
    for (const boost::shared_ptr<Service>& s : services_) s->Cancel();
    for (const boost::shared_ptr<Service>& s : services_) s->Stop();
}

boost::shared_ptr<ProbeCtl> ProbeCtl::Create(const Json::Value& params,
                                             const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                             const std::vector<std::string>& schemes, const ResultCallback& callback,
                                             const utils::mbus::Addr& replyAddr, unsigned timeoutMs,
                                             const utils::PropertyMap& settings) {
    if (!params.isObject() || schemes.empty() || !bus) return boost::shared_ptr<ProbeCtl>();
    boost::shared_ptr<ProbeCtl> ctl(new ProbeCtl(params, bus, schemes, callback, settings));
    const bool named = !replyAddr.IsBroadcast() && !replyAddr.GetContext().empty();
    if (!named) bus->CreateContext(kProbeCtlCtx, boost::none, utils::mbus::GroupParams::kRefuse);
    const std::string context = named ? replyAddr.GetContext() : std::string(kProbeCtlCtx);
    boost::weak_ptr<ProbeCtl> weak = ctl;
    ctl->subscription_ = bus->Subscribe(
        utils::mbus::SbsParams(ctl->replyType_, context, replyAddr.IsBroadcast() ? "" : replyAddr.GetGroup(),
                               [weak](const boost::shared_ptr<utils::mbus::Msg>& msg) {
                                   boost::shared_ptr<ProbeCtl> self = weak.lock();
                                   return self ? self->OnReply(msg) : utils::mbus::kEndSubscription;
                               },
                               0),
        true);
    if (!ctl->subscription_.IsValid()) return boost::shared_ptr<ProbeCtl>();
    ctl->replyAddr_ = named ? replyAddr : ctl->subscription_.GetAddr();
    if (timeoutMs != 0) {
        Reply timeout;
        timeout.sender = ctl;
        timeout.error = kErrorProbeTimeout;
        if (!bus->Post(ctl->replyType_, timeout, utils::mbus::MsgParams().SetAddr(ctl->replyAddr_).SetDelay(timeoutMs)))
            return boost::shared_ptr<ProbeCtl>();
    }
    ctl->MakeForwardReplyCb()(ResultRef(kErrorNone));
    return ctl;
}

cc_cdi::ResultCallback ProbeCtl::MakeForwardReplyCb() const {
    boost::weak_ptr<const ProbeCtl> self = shared_from_this();
    boost::weak_ptr<utils::mbus::MsgBus> bus = bus_;
    const std::string type = replyType_;
    const utils::mbus::Addr addr = replyAddr_;
    return [self, bus, type, addr](const ResultRef& result) { ForwardReply(result, self, bus, type, addr); };
}

void ProbeCtl::ForwardReply(const ResultRef& result, const boost::weak_ptr<const ProbeCtl>& ctl,
                            const boost::weak_ptr<utils::mbus::MsgBus>& weakBus, const std::string& type,
                            const utils::mbus::Addr& addr) {
    boost::shared_ptr<utils::mbus::MsgBus> bus = weakBus.lock();
    if (ctl.expired() || !bus) return;
    Reply reply;
    reply.sender = ctl;
    if (const Json::Value* v = result.Get<Json::Value>()) reply.result = *v;
    const utils::mbus::Result r = bus->Post(type, std::move(reply), utils::mbus::MsgParams().SetAddr(addr));
    if (!r) CDI_LOG(Error, "ForwardReply") << "Failed to post message " << type << ": error " << r.GetError();
}

utils::mbus::HandlerResult ProbeCtl::Finish() {
    done_.store(true);
    return utils::mbus::kEndSubscription;
}

utils::mbus::HandlerResult ProbeCtl::OnReply(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    if (done_.load()) return utils::mbus::kEndSubscription;
    const Reply* reply = msg ? msg->GetData<Reply>() : nullptr;
    if (!reply || reply->sender.expired()) return utils::mbus::kKeepSubscription;
    if (reply->error == kErrorProbeTimeout) {
        callback_(std::string(), Json::Value(), kErrorProbeTimeout);
        return Finish();
    }
    if (!services_.empty()) {
        const std::string scheme = position_ < schemes_.size() ? schemes_[position_] : std::string();
        if (!callback_(scheme, reply->result, reply->error)) return Finish();
        ++position_;
    }
    CmdWithCb cmd;
    cmd.cmd = params_;
    cmd.callback = MakeForwardReplyCb();
    for (; position_ < schemes_.size(); ++position_) {
        const std::string& scheme = schemes_[position_];
        cmd.cmd["args"]["cdi_scheme"] = scheme;
        utils::PropertyMap settings;
        SetupSettings(scheme, settings);
        boost::shared_ptr<Service> service;
        try {
            service = CreateCdiService(settings);
        } catch (const std::exception& e) {
            CDI_LOG(Error, "OnReply") << "creating the service for scheme '" << scheme << "' failed: " << e.what();
        }
        if (!service) continue;
        services_.push_back(service);
        bool accepted = false;
        try {
            accepted = service->Probe(cmd);
        } catch (const std::exception& e) {
            // A service that fails to take the probe has refused it.
            CDI_LOG(Error, "OnReply") << "the service for scheme '" << scheme << "' failed the probe: " << e.what();
        }
        if (accepted) {
            CDI_LOG(Debug, "OnReply") << "Probing scheme '" << scheme << "'...";
            return utils::mbus::kKeepSubscription;
        }
        if (!callback_(scheme, Json::Value(), kErrorNone)) return Finish();
    }
    callback_(std::string(), Json::Value(), kErrorProbeExhausted);
    return Finish();
}

void ProbeCtl::SetupSettings(const std::string& scheme, utils::PropertyMap& settings) const {
    settings = settings_;
    settings.SetValue(keys::kSchemes, scheme);
    settings.SetValue(keys::kName, "probe_" + scheme);
    if (settings.GetValue<std::string>(keys::kCdiUrl)) return;
    try {
        const Json::Value* source = nullptr;
        if (params_.isMember("host"))
            source = &params_;
        else if (params_["args"].isObject() && params_["args"].isMember("host"))
            source = &params_["args"];
        if (!source) return;
        std::string urlScheme = "http";
        if (scheme.find("kdsp") != std::string::npos)
            urlScheme = scheme;
        else if ((*source)["use_https"].asBool())
            urlScheme = "https";
        auto text = [source](const char* key) {
            const Json::Value& v = (*source)[key];
            return v.isNull() ? std::string() : v.asString();
        };
        settings.SetValue(keys::kCdiUrl,
                          utils::BuildUrl(urlScheme, utils::MakeUrlEscapedUserInfo(text("user"), text("password")),
                                          text("host"), text("port"), std::string(), std::string(), std::string()));
    } catch (const std::exception&) {
        // A member of the wrong type leaves the settings as far as they got.
    }
}

// ---------------------------------------------------------------- SyncProbeCtl

boost::shared_ptr<SyncProbeCtl> SyncProbeCtl::Create(const Json::Value& params,
                                                     const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                                     const std::vector<std::string>& schemes,
                                                     const utils::mbus::Addr& replyAddr, unsigned timeoutMs,
                                                     const utils::PropertyMap& settings) {
    boost::shared_ptr<SyncProbeCtl> sync(new SyncProbeCtl());
    boost::shared_ptr<Queue> replies = sync->replies_;
    sync->probe_ = ProbeCtl::Create(
        params, bus, schemes,
        [replies](const std::string& scheme, const Json::Value& reply, Error error) {
            return PushReply(*replies, scheme, reply, error);
        },
        replyAddr, timeoutMs, settings);
    if (!sync->probe_) return boost::shared_ptr<SyncProbeCtl>();
    return sync;
}

SyncProbeCtl::~SyncProbeCtl() {
    Close(*replies_);
    probe_.reset();
}

void SyncProbeCtl::Close(Queue& replies) {
    Queue::Lock lock(replies);
    lock.SetPopEnabled(false);
    lock.SetPushEnabled(false);
}

bool SyncProbeCtl::PushReply(Queue& replies, const std::string& scheme, const Json::Value& reply, Error error) {
    Json::Value item(Json::objectValue);
    item["scheme"] = scheme;
    item["reply"] = reply;
    item["error"] = error;
    if (replies.TryPushBack(std::move(item))) return error == kErrorNone;
    Close(replies);
    return false;
}

}  // namespace cc_cdi
