#include "cc_cdi/device_details.h"

#include <limits>
#include <list>
#include <stdexcept>

#include <boost/make_shared.hpp>
#include <orvlog/logger.h>

#include "cc_cdi/probe_ctl.h"
#include "cc_jsoncmd/CcMessages.h"
#include "cc_jsoncmd/arg_rules.h"
#include "cc_jsoncmd/json_cmd.h"
#include "utils/mbus/msgbus.h"
#include "utils/mutex.h"
#include "utils/outbound_address.h"

ORV_LOG_DEFINE_NAMED_LOGGER(ccdll_inspection, "ccdll_inspection")

#define INSP_LOG(sev, op) ORV_LOG(ccdll_inspection, ::orvlog::sev) << op << ": "

namespace cc_inspection {

namespace {

const char* const kJsonCmdDeviceDetailsCtx = "ctx.device.details";
const char* const kJsonCmdDeviceDetailsPoll = "device.details.poll";
const char* const kJsonCmdDeviceDetailsRequest = "device.details.request";
// Sent to the context once a handler has answered, so that it goes.
const char* const kPurgeMsg = "orv.device.details.purge";

enum ErrorCode : int {
    kOk = 200,
    kInvalidReply = 204,
    kBadRequest = 400,
    kForbidden = 403,
    kUnauthorized = 401,
    kNotFound = 404,
    kTooManyRequests = 429,
    kUnavailable = 503,
};

const char* Reason(int status) {
    switch (status) {
    case kOk: return "OK";
    case kInvalidReply: return "Device reply is invalid";
    case kBadRequest: return "Bad request";
    case kUnauthorized: return "Authentication on device has failed";
    case kForbidden: return "The command names no origin";
    case kNotFound: return "Protocol not found";
    case kTooManyRequests: return "Too many requests";
    case kUnavailable: return "Address is invalid or service is unavailable";
    default: return "internal error";
    }
}

// The device's own status: 200 when absent, 0 when null.
int DeviceStatus(const Json::Value& args) {
    const Json::Value& s = args["status"];
    if (!args.isMember("status")) return 200;
    if (s.isNull()) return 0;
    return s.isInt() ? s.asInt() : 0;
}

class HandlerBase : public boost::enable_shared_from_this<HandlerBase> {
public:
    HandlerBase(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const std::string& replyType,
                const std::string& name, const std::string& uid)
        : bus_(bus), replyType_(replyType), reply_(Json::objectValue) {
        cc_jsoncmd::JsonCmdRef(reply_).SetCmd(name).SetUid(uid);
    }
    virtual ~HandlerBase() = default;
    bool IsStopped() const { return answered_ || (probe_ && probe_->IsDone()); }
    void SetProbe(const boost::shared_ptr<cc_cdi::ProbeCtl>& probe) { probe_ = probe; }

    void SetStatus(int status) { cc_jsoncmd::JsonCmdRef(reply_).SetArgsStatusReason(status, Reason(status)); }
    Json::Value& Result() { return reply_["args"]["result"]; }
    void PostResult() {
        answered_ = true;
        if (!replyType_.empty()) bus_->Post(replyType_, reply_, utils::mbus::MsgParams());
        bus_->Post(kPurgeMsg, utils::mbus::MsgParams().SetAddr(kJsonCmdDeviceDetailsCtx, ""));
    }
    // Answers at once with a status and an empty result.
    void Answer(int status, const std::string& reason = std::string()) {
        SetStatus(status);
        if (!reason.empty()) cc_jsoncmd::JsonCmdRef(reply_).SetArgsReason(reason);
        PostResult();
    }

protected:
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    std::string replyType_;
    Json::Value reply_;
    boost::shared_ptr<cc_cdi::ProbeCtl> probe_;
    bool answered_ = false;
};

// Every protocol is tried, past one that refuses the credentials: another
// may still know the device. The answer names what the poll ended with: the
// descriptions found, else 401 when a protocol refused the credentials, else
// 503 (nothing answered).
class DeviceDetailsPollHandler : public HandlerBase {
public:
    using HandlerBase::HandlerBase;
    bool OnProbe(const std::string& scheme, const Json::Value& value, cc_cdi::Error error) {
        if (error == cc_cdi::kErrorProbeExhausted) {
            if (!onvif_.isNull()) descriptions_.append(onvif_);
            SetStatus(!descriptions_.empty() ? kOk : refused_ ? kUnauthorized : kUnavailable);
            Result() = descriptions_;
            PostResult();
            return false;
        }
        if (error != cc_cdi::kErrorNone) {
            SetStatus(refused_ ? kUnauthorized : kUnavailable);
            PostResult();
            return false;
        }
        if (value.isNull()) return true;
        const Json::Value& args = value["args"];
        if (!args.isObject()) return true;
        const int status = DeviceStatus(args);
        if (status == 200) {
            Json::Value description = args["result"];
            if (description.isObject()) description.removeMember("cdi_scheme");
            if (scheme == "onvif")
                onvif_ = description;
            else
                descriptions_.append(description);
        } else if (status == 401) {
            refused_ = true;
        }
        return true;
    }

private:
    Json::Value onvif_;
    Json::Value descriptions_{Json::arrayValue};
    bool refused_ = false;
};

class DeviceDetailsRequestHandler : public HandlerBase {
public:
    using HandlerBase::HandlerBase;
    bool OnProbe(const std::string&, const Json::Value& value, cc_cdi::Error error) {
        if (error != cc_cdi::kErrorNone) {
            SetStatus(kUnavailable);
        } else if (value.isNull() || !value["args"].isObject()) {
            SetStatus(kInvalidReply);
        } else {
            const Json::Value& args = value["args"];
            const int status = DeviceStatus(args);
            SetStatus(status);
            if (status == 200) {
                Json::Value description = args["result"];
                if (description.isObject()) description.removeMember("cdi_scheme");
                Result() = description;
            }
        }
        PostResult();
        return false;
    }
};

// What is wrong with the device's address in the command (the members of
// "args", or of the command itself when it has "host"), naming the command
// and the member; empty when nothing is.
std::string AddressProblem(const std::string& name, const Json::Value& source) {
    const Json::Value& host = source["host"];
    if (!host.isString() || host.asString().empty()) return name + ": \"host\" must be a non-empty text";
    const Json::Value& port = source["port"];
    if (!port.isNull()) {
        int n = 0;
        const bool number = port.isInt() ? (n = port.asInt(), true)
                                         : port.isString() && cc_cdi::ParseStrictInt(port.asString(), &n);
        if (!number || n < 1 || n > 65535) return name + ": \"port\" must be a port number (1 to 65535)";
    }
    using cc_jsoncmd::ArgRule;
    return cc_jsoncmd::ArgsProblem(name, source,
                                   {ArgRule::Text("user"), ArgRule::Text("password"), ArgRule::Bool("use_https")});
}

bool IsProtocolName(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

}  // namespace

class Executor::Private {
public:
    explicit Private(const boost::shared_ptr<utils::mbus::MsgBus>& bus) : bus_(bus) {
        bus_->CreateContext(kJsonCmdDeviceDetailsCtx, 200, utils::mbus::GroupParams::kRefuse);
    }

    bool Subscribe() {
        std::vector<utils::mbus::SbsParams> params{
            utils::mbus::SbsParams(cc_msg::MakeRunJsonCmdMsgType(kJsonCmdDeviceDetailsPoll), kJsonCmdDeviceDetailsCtx,
                                   [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                       return OnJsonCmd<DeviceDetailsPollHandler>(m, true);
                                   },
                                   0),
            utils::mbus::SbsParams(cc_msg::MakeRunJsonCmdMsgType(kJsonCmdDeviceDetailsRequest),
                                   kJsonCmdDeviceDetailsCtx,
                                   [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                       return OnJsonCmd<DeviceDetailsRequestHandler>(m, false);
                                   },
                                   0),
            utils::mbus::SbsParams(kPurgeMsg, kJsonCmdDeviceDetailsCtx,
                                   [this](const boost::shared_ptr<utils::mbus::Msg>&) {
                                       utils::LockGuard<utils::ThreadMutex> lock(mutex_);
                                       Purge();
                                       return utils::mbus::kKeepSubscription;
                                   },
                                   0)};
        return static_cast<bool>(bus_->Subscribe(params, &subscriptions_, true));
    }

    void Purge() {
        handlers_.remove_if([](const boost::shared_ptr<HandlerBase>& h) { return h->IsStopped(); });
    }

    template <class Handler>
    utils::mbus::HandlerResult OnJsonCmd(const boost::shared_ptr<utils::mbus::Msg>& msg, bool poll);

    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    std::vector<utils::mbus::SbsId> subscriptions_;
    std::list<boost::shared_ptr<HandlerBase>> handlers_;
    utils::ThreadMutex mutex_;
};

template <class Handler>
utils::mbus::HandlerResult Executor::Private::OnJsonCmd(const boost::shared_ptr<utils::mbus::Msg>& msg, bool poll) {
    utils::LockGuard<utils::ThreadMutex> lock(mutex_);
    try {
        Purge();
        const Json::Value& cmd = msg->GetJsonData();
        const Json::Value& uidValue = cmd.isObject() ? cmd["uid"] : Json::Value::nullSingleton();
        const std::string uid = uidValue.isNull() ? std::string() : uidValue.asString();
        boost::shared_ptr<Handler> handler = boost::make_shared<Handler>(
            bus_, std::string(msg->GetResponseType()), poll ? "device.details.poll.reply" : "device.details.reply",
            uid);
        handler->Result() = poll ? Json::Value(Json::arrayValue) : Json::Value(Json::objectValue);
        const Json::Value& origin = cmd.isObject() ? cmd["origin"] : Json::Value::nullSingleton();
        if (!origin.isString() || origin.asString().empty()) {
            INSP_LOG(Warning, "OnJsonCmd") << "refused a command without an origin";
            handler->Answer(kForbidden);
            return utils::mbus::kKeepSubscription;
        }
        if (handlers_.size() >= Executor::kMaxProbes) {
            INSP_LOG(Warning, "OnJsonCmd") << "refused: " << handlers_.size() << " probes run already";
            handler->Answer(kTooManyRequests);
            return utils::mbus::kKeepSubscription;
        }
        const Json::Value& args = cmd["args"];
        const std::string name = poll ? kJsonCmdDeviceDetailsPoll : kJsonCmdDeviceDetailsRequest;
        const Json::Value& address = cmd.isMember("host") ? cmd : args.isObject() ? args : Json::Value::nullSingleton();
        std::string problem = cc_jsoncmd::ArgsProblem(
            name, args, {cc_jsoncmd::ArgRule::Int("timeout", 0, std::numeric_limits<unsigned>::max())});
        if (problem.empty()) problem = AddressProblem(name, address);
        if (!problem.empty()) {
            INSP_LOG(Warning, "OnJsonCmd") << "refused: " << problem;
            handler->Answer(kBadRequest, problem);
            return utils::mbus::kKeepSubscription;
        }
        unsigned timeout = Executor::kDefaultTimeoutMs;
        if (args.isObject() && args.isMember("timeout")) {
            const Json::Value& t = args["timeout"];
            timeout = t.isNull() ? 0 : t.asUInt();
        }
        // The command names the device's address: the server's own
        // neighbourhood is out of its reach.
        const Json::Value& host = address["host"];
        if (!utils::OutboundHostAllowed(host.asString(), "device.details")) {
            handler->Answer(kForbidden, host.asString() + " is a loopback, link-local, all-zero or multicast "
                                                          "address: the setting "
                                                          "cloudCommands.httpProxyAllowedNetworks must name it");
            return utils::mbus::kKeepSubscription;
        }
        std::vector<std::string> schemes;
        if (poll) {
            schemes = {"onvif", "isapi", "dahua", "lapi"};
        } else {
            const Json::Value& p = args.isObject() ? args["inspection_protocol"] : Json::Value::nullSingleton();
            const std::string protocol = p.isString() ? p.asString() : std::string();
            // A protocol names a scheme of the registry, and nothing else.
            if (!IsProtocolName(protocol)) {
                handler->Answer(kNotFound);
                return utils::mbus::kKeepSubscription;
            }
            schemes.push_back(protocol);
        }
        boost::weak_ptr<Handler> weak = handler;
        boost::shared_ptr<cc_cdi::ProbeCtl> probe = cc_cdi::ProbeCtl::Create(
            cmd, bus_, schemes,
            [weak](const std::string& scheme, const Json::Value& value, cc_cdi::Error error) {
                boost::shared_ptr<Handler> h = weak.lock();
                return h ? h->OnProbe(scheme, value, error) : false;
            },
            utils::mbus::Addr(kJsonCmdDeviceDetailsCtx, ""), timeout, utils::PropertyMap());
        if (!probe) {
            INSP_LOG(Error, "OnJsonCmd") << "the probe could not be started";
            handler->Answer(kUnavailable);
            return utils::mbus::kKeepSubscription;
        }
        handler->SetProbe(probe);
        if (!handler->IsStopped()) handlers_.push_back(handler);
    } catch (const std::exception& e) {
        INSP_LOG(Error, "OnJsonCmd") << "exception: " << e.what();
    }
    return utils::mbus::kKeepSubscription;
}

Executor::Executor(const boost::shared_ptr<utils::mbus::MsgBus>& bus) {
    std::unique_ptr<Private> d(new Private(bus));
    if (!d->Subscribe()) throw std::runtime_error("failed to subscribe");
    d_ = std::move(d);
}

Executor::~Executor() {
    for (utils::mbus::SbsId& id : d_->subscriptions_) id.Unsubscribe();
    // A command or probe callback still running there ends before the
    // handlers go.
    d_->bus_->RemoveContext(kJsonCmdDeviceDetailsCtx, true);
    std::list<boost::shared_ptr<HandlerBase>> handlers;
    {
        utils::LockGuard<utils::ThreadMutex> lock(d_->mutex_);
        handlers.swap(d_->handlers_);
    }
    handlers.clear();
}

}  // namespace cc_inspection
