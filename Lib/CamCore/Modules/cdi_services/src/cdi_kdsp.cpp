#include "cdi_services/cdi_kdsp.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <json/writer.h>
#include <kdsp/client.h>
#include <kdsp/msgpack_utils.h>

#include "cc_cdi/handlers.h"
#include "cc_cdi/query_cdi_service.h"
#include "cc_cdi/service.h"
#include "cc_jsoncmd/cc_info_service.h"
#include "cc_jsoncmd/cc_info_subscribe.h"
#include "cc_jsoncmd/json_cmd.h"
#include "utils/future.h"
#include "utils/json_utils.h"
#include "utils/jvalue.h"
#include "utils/mbus/context.h"
#include "utils/mbus/msgbus.h"
#include "utils/template_engine.h"
#include "utils/url.h"

ORV_LOG_DEFINE_LOGGER(cdi_kdsp)

#define KDSP_CDI_LOG(sev) ORV_LOG(cdi_kdsp, ::orvlog::sev)
#define SVC_LOG(sev) KDSP_CDI_LOG(sev) << "<" << logTag_ << "> "

namespace cc_cdi {

namespace {
std::string StreamSettingName(unsigned index, const char* what) {
    return "streams/" + std::to_string(index) + "/" + what;
}
}  // namespace

std::string GetStreamResolutionSName(unsigned index) { return StreamSettingName(index, "resolution"); }
std::string GetStreamFpsSName(unsigned index) { return StreamSettingName(index, "fps"); }
std::string GetStreamCodecSName(unsigned index) { return StreamSettingName(index, "codec"); }

}  // namespace cc_cdi

namespace device_db {
namespace kdsp_cdi {

namespace {

const msgpack::object* FindKey(const msgpack::object& map, const char* key) {
    const size_t len = std::strlen(key);
    for (uint32_t i = 0; i < map.via.map.size; ++i) {
        const msgpack::object& k = map.via.map.ptr[i].key;
        if (k.type == msgpack::type::STR && k.via.str.size == len && std::memcmp(k.via.str.ptr, key, len) == 0)
            return &map.via.map.ptr[i].val;
    }
    return nullptr;
}

// The object (a copy of the small handle, never of what it refers to) when
// it is a map.
msgpack::object RequireMap(const msgpack::object& o) {
    if (o.type != msgpack::type::MAP) throw msgpack::type_error();
    return o;
}

// A str value of the map, or "".
std::string TextOf(const msgpack::object& map, const char* key) {
    const msgpack::object* v = FindKey(map, key);
    if (!v || v->type != msgpack::type::STR) return std::string();
    return std::string(v->via.str.ptr, v->via.str.size);
}

// A str or bin value as text; a type error for anything else.
std::string StrOrBin(const msgpack::object& v) {
    if (v.type == msgpack::type::STR) return std::string(v.via.str.ptr, v.via.str.size);
    if (v.type == msgpack::type::BIN) return std::string(v.via.bin.ptr, v.via.bin.size);
    throw msgpack::type_error();
}

const msgpack::object& Require(const msgpack::object& map, const char* key) {
    const msgpack::object* v = FindKey(map, key);
    if (!v) throw msgpack::type_error();
    return *v;
}

std::string QueryValue(const std::string& text) { return utils::UrlEscape(text); }

}  // namespace

std::string GetMac(const msgpack::object& value, const std::string& fallback) {
    if (value.type == msgpack::type::BIN) {
        static const char kHex[] = "0123456789abcdef";
        std::string out;
        out.reserve(value.via.bin.size * 2);
        for (uint32_t i = 0; i < value.via.bin.size; ++i) {
            const unsigned char b = static_cast<unsigned char>(value.via.bin.ptr[i]);
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
        return out;
    }
    if (value.type == msgpack::type::STR) return std::string(value.via.str.ptr, value.via.str.size);
    return fallback;
}

Json::Value ReadDeviceInfo(const msgpack::object& answer) {
    const msgpack::object& map = RequireMap(answer);
    Json::Value info;
    static const char* const kFields[][2] = {
        {"vendor", "vendor"}, {"model", "model"}, {"fw_version", "fw_version"}, {"serial", "serial_number"}};
    for (const auto& f : kFields) {
        const std::string text = TextOf(map, f[0]);
        if (!text.empty()) info[f[1]] = text;
    }
    const msgpack::object* macs = FindKey(map, "macs");
    if (macs && macs->type == msgpack::type::ARRAY && macs->via.array.size > 0) {
        const std::string mac = GetMac(macs->via.array.ptr[0], std::string());
        if (!mac.empty()) info["mac_address"] = mac;
    }
    return info;
}

namespace {

// The name of a "profiles" element: a str, an object's "name", or the value
// of an object's only member.
std::string ProfileName(const Json::Value& p) {
    if (p.isString()) return p.asString();
    if (!p.isObject()) return std::string();
    const Json::Value& name = p["name"];
    if (name.isString()) return name.asString();
    if (p.size() == 1) {
        const Json::Value& only = *p.begin();
        if (only.isString() || only.isNumeric() || only.isBool()) return only.asString();
    }
    return std::string();
}

}  // namespace

Json::Value DescribeProbeAnswer(const Json::Value& probeArgs, const msgpack::object& answer) {
    const msgpack::object& map = RequireMap(answer);
    Json::Value result = probeArgs.isObject() ? probeArgs : Json::Value(Json::objectValue);
    result["use_https"] = false;
    result["inspection_protocol"] = "kdsp";
    result["manufacturer"] = TextOf(map, "vendor");
    result["model"] = TextOf(map, "model");
    result["sn"] = TextOf(map, "serial");
    const msgpack::object* macs = FindKey(map, "macs");
    if (macs && macs->type == msgpack::type::ARRAY && macs->via.array.size > 0)
        result["mac"] = GetMac(macs->via.array.ptr[0], std::string());
    Json::Value targets;
    if (const msgpack::object* t = FindKey(map, "targets")) {
        if (t->type == msgpack::type::MAP && t->via.map.size > kMaxProbeTargets)
            throw std::length_error("more than " + std::to_string(kMaxProbeTargets) + " targets");
        t->convert(targets);
    }
    if (!targets.isObject()) targets = Json::Value(Json::objectValue);
    const std::string host = result["host"].isNull() ? std::string() : result["host"].asString();
    const std::string port = result["port"].isNull() ? std::string() : result["port"].asString();
    const std::string base = "kdsp://" + host + ":" + port + "/?target=";
    Json::Value& channels = result["channels"];
    if (!channels.isArray()) channels = Json::Value(Json::arrayValue);
    static const char* const kPositions[] = {"primary", "secondary", "third"};
    for (const std::string& name : targets.getMemberNames()) {
        if (name == "default") continue;
        const Json::Value& target = targets[name];
        const std::string url = base + QueryValue(name);
        Json::Value ch(Json::objectValue);
        ch["hw_id"] = name;
        const bool isObject = target.isObject();
        if (isObject && target.isMember("live")) {
            const Json::Value& live = target["live"];
            const Json::Value& profiles = live.isObject() ? live["profiles"] : Json::Value::nullSingleton();
            if (!profiles.isArray() || profiles.empty()) {
                ch["video"]["primary"] = url + "&profile=0";
            } else {
                for (Json::ArrayIndex i = 0; i < 3 && i < profiles.size(); ++i) {
                    const std::string p = ProfileName(profiles[i]);
                    if (!p.empty()) ch["video"][kPositions[i]] = url + "&profile=" + QueryValue(p);
                }
            }
        }
        if (isObject && target.isMember("snapshot")) ch["video"]["preview"] = url + "&profile=0";
        ch["events"] = "kdsp?port=" + port;
        if (isObject && target.isMember("ptz")) ch["ptz"] = url;
        if (isObject && target.isMember("config")) ch["config"] = url;
        if (isObject && target.isMember("archive")) ch["storage"] = url;
        channels.append(ch);
    }
    return result;
}

}  // namespace kdsp_cdi

namespace {

using kdsp_cdi::FindKey;
using kdsp_cdi::StrOrBin;
using kdsp_cdi::Require;
using kdsp_cdi::RequireMap;

typedef boost::function<void(const cc_cdi::ResultRef&)> Reply;

const char* const kMainConnGroup = "MainConnGroup";

const boost::unordered_map<std::string, std::string> kKoravelToKdspEncrMap = {
    {"Open", "none"}, {"WEP", "wep"}, {"WPA", "wpa"}, {"WPA2", "wpa2"}, {"UNKNOWN", "unknown"}};
const boost::unordered_map<std::string, std::string> kKdspToKoravelEncrMap = {
    {"none", "Open"}, {"wep", "WEP"}, {"wpa", "WPA"}, {"wpa2", "WPA2"}, {"unknown", "UNKNOWN"}};

std::string MapName(const boost::unordered_map<std::string, std::string>& table, const std::string& name) {
    auto it = table.find(name);
    return it == table.end() ? std::string("UNKNOWN") : it->second;
}

std::string TextMember(const Json::Value& v, const char* key) {
    if (!v.isObject()) return std::string();
    const Json::Value& m = v[key];
    if (m.isNull() || m.isArray() || m.isObject()) return std::string();
    return m.asString();
}

const Json::Value& Member(const Json::Value& v, const char* key) {
    return v.isObject() ? v[key] : Json::Value::nullSingleton();
}

void PackText(kdsp::Request::Data& data, const char* key, const std::string& value) {
    kdsp::Request::Data::Packer& pk = data.GetPacker();
    pk.pack(std::string(key));
    pk.pack(value);
}

// Runs the handlers of the service's bus subscriptions as tasks on the
// endpoint's strand, one subscription a task. A run lasts while messages are
// queued; its token settles when the last task of the run lets go of it,
// which is what a stop waits for.
class KdspContext : public utils::mbus::detail::Context {
public:
    struct RunToken {
        explicit RunToken(const boost::shared_ptr<utils::FutureSharedState<bool>>& s) : promise(s) {}
        ~RunToken() {
            try {
                promise.SetValue(true);
            } catch (const std::exception&) {
            }
        }
        utils::Promise<bool> promise;
    };
    typedef boost::shared_ptr<RunToken> TokenPtr;

    KdspContext(const boost::string_view& name, const boost::string_view& fullName,
                const utils::mbus::ContextParams& params, utils::mbus::MsgBus* bus,
                const boost::shared_ptr<kdsp::Endpoint>& endpoint)
        : Context(name, fullName, params, bus), endpoint_(endpoint) {}

    static boost::shared_ptr<utils::mbus::detail::Context> Create(boost::string_view name, boost::string_view fullName,
                                                                  const utils::mbus::ContextParams& params,
                                                                  utils::mbus::MsgBus* bus,
                                                                  const boost::shared_ptr<kdsp::Endpoint>& endpoint) {
        return boost::shared_ptr<utils::mbus::detail::Context>(new KdspContext(name, fullName, params, bus, endpoint),
                                                               &utils::mbus::detail::Context::Delete);
    }

protected:
    void OnResume() override {
        boost::shared_ptr<utils::FutureSharedState<bool>> state = boost::make_shared<utils::FutureSharedState<bool>>();
        TokenPtr token = boost::make_shared<RunToken>(state);
        run_ = boost::make_shared<utils::SharedFuture<bool>>(state);
        if (!ScheduleNextHandler(token)) {
            run_.reset();
            ResumeFailed();
        }
    }

    void OnStop() override {
        boost::shared_ptr<utils::SharedFuture<bool>> run;
        {
            utils::UniqueLock<utils::Mutex> lock(WaitLock());
            run.swap(run_);
        }
        if (run) run->Wait();
    }

private:
    bool ScheduleNextHandler(const TokenPtr& token) {
        // The context outlives every task of a run: its stop waits for them.
        KdspContext* self = this;
        return endpoint_->Post([self, token] { self->RunNextHandler(token); });
    }

    void RunNextHandler(const TokenPtr& token) {
        if (IsCancelled()) return;
        if (exec_.subscribers.empty()) {
            if (GetData(exec_, kBecomeIdle) != utils::mbus::kSuccess) return;
            if (exec_.subscribers.empty()) return;
        }
        const boost::weak_ptr<utils::mbus::detail::Sbs> sbs = exec_.subscribers.back();
        RunHandler(sbs, exec_.msg);
        if (IsCancelled()) return;
        exec_.subscribers.pop_back();
        if (exec_.subscribers.empty()) exec_.Invalidate();
        ScheduleNextHandler(token);
    }

    utils::mbus::detail::ExecData exec_;
    boost::shared_ptr<kdsp::Endpoint> endpoint_;
    boost::shared_ptr<utils::SharedFuture<bool>> run_;
};

// An announced command with its handler.
struct RequestInfo : cc_cdi::Request {
    explicit RequestInfo(const boost::function<void(const cc_cdi::CmdData&)>& h)
        : cc_cdi::Request(std::string(), cc_cdi::Id(), boost::shared_ptr<cc_cdi::Service>(), false, false, boost::none) {
        ids.clear();
        handler = h;
    }
};

// The user listing in flight: the answers gathered so far.
struct UserList {
    Json::Value accumulator{Json::objectValue};
    unsigned long bytes = 0;
    bool replied = false;
};

class KdspCdi : public cc_cdi::BaseService {
public:
    KdspCdi(const std::string& name, const utils::Url& url, const boost::shared_ptr<kdsp::Endpoint>& endpoint,
            const utils::PropertyMap& props);

    void Accept(cc_cdi::CmdData& cmd) override;
    void AnnounceCaps() override { endpoint_->AnnounceCaps(); }
    bool Probe(const cc_cdi::CmdWithCb& cmd) override;
    void Stop() override;
    // The bus subscriptions of a service that is not probing; throws
    // std::runtime_error naming the one that failed.
    void Subscribe();
    boost::string_view GetLogTag() const override { return logTag_; }
    // The endpoint's I/O thread: a stop there would wait for itself.
    bool IsOwnThread() const override { return endpoint_->IsIoThread(); }

private:
    typedef void (KdspCdi::*Handler)(const Reply&, kdsp::Request&);

    utils::mbus::HandlerResult OnConnStateMessage(bool online);
    utils::mbus::HandlerResult OnCapsUpdMsg(const boost::shared_ptr<utils::mbus::Msg>& msg);
    utils::mbus::HandlerResult OnCapsStatMsg(const boost::shared_ptr<utils::mbus::Msg>& msg);
    void ProcessCaps(const boost::shared_ptr<utils::mbus::Msg>& msg);
    void ProcessCmd(const cc_cdi::CmdData& cmd);
    bool CheckOrigin(const cc_cdi::CmdData& cmd);

    // Wraps a member into a response callback that holds the service weakly.
    template <class F>
    boost::function<void(kdsp::Request&)> Bind(F f) {
        boost::weak_ptr<cc_cdi::Service> weak = weak_from_this();
        return [weak, f](kdsp::Request& request) {
            boost::shared_ptr<cc_cdi::Service> s = weak.lock();
            if (s) f(static_cast<KdspCdi&>(*s), request);
        };
    }
    void DoRequest(const Reply& reply, const boost::function<void(kdsp::Request&)>& onResponse,
                   kdsp::Request::Data& data, unsigned flags);
    void DoRequest(const Reply& reply, Handler handler, kdsp::Request::Data& data);
    bool Preprocess(const Reply& reply, kdsp::Request& request, kdsp::Response* slice);
    // Takes the answer, reads it into JSON and replies with it; a reader's
    // exception gives code 1 and a line naming the handler.
    void AnswerJson(const char* op, const Reply& reply, kdsp::Request& request,
                    const std::function<Json::Value(const msgpack::object&)>& read);
    void ReplyInPlaceOrPosted(const Reply& reply, int code);
    void SendEvent(const std::string& name);
    void OnConnStateResponse(kdsp::Request& request);

    void GetInfo(const cc_cdi::CmdData& cmd);
    void OnGetInfoResponse(const Reply& reply, kdsp::Request& request);
    void OnGetInfoResult(const cc_cdi::CmdData& cmd, const cc_cdi::ResultRef& result, bool fromCache);
    void Snapshot(const cc_cdi::CmdData& cmd);
    void OnSnapshotResponse(const boost::shared_ptr<msgpack::object_handle>& stored, const Reply& reply,
                            kdsp::Request& request);
    void Config(const cc_cdi::CmdData& cmd);
    void OnConfigResponse(const char* op, const Reply& reply, kdsp::Request& request);
    void OnConfigGetResponse(const Reply& reply, kdsp::Request& request) { OnConfigResponse("OnConfigGetResponse", reply, request); }
    void OnConfigUpdateResponse(const Reply& reply, kdsp::Request& request) {
        OnConfigResponse("OnConfigUpdateResponse", reply, request);
    }
    void WifiSetup(const cc_cdi::CmdData& cmd);
    void OnWifiSetupGetResponse(const Reply& reply, kdsp::Request& request);
    void OnEmptyResponse(const Reply& reply, kdsp::Request& request);
    void Firmware(const cc_cdi::CmdData& cmd);
    void OnFirmwareGetResponse(const Reply& reply);
    void Accounts(const cc_cdi::CmdData& cmd);
    void OnGetUsersResponse(const boost::shared_ptr<UserList>& list, const Reply& reply, kdsp::Request& request);
    void OnProbeResponse(const cc_cdi::CmdWithCb& cmd, kdsp::Request& request);

    void Track(const boost::shared_ptr<kdsp::Request>& request);

    utils::Url url_;
    boost::shared_ptr<kdsp::Endpoint> endpoint_;
    std::string logTag_;
    bool capsReceived_ = false;
    std::string contextName_;
    utils::PropertyMap props_;
    std::mutex inflightMutex_;
    std::vector<boost::weak_ptr<kdsp::Request>> inflight_;
    std::atomic<bool> plainPasswordWarned_{false};
};

KdspCdi::KdspCdi(const std::string& name, const utils::Url& url, const boost::shared_ptr<kdsp::Endpoint>& endpoint,
                 const utils::PropertyMap& props)
    : cc_cdi::BaseService(props),
      url_(url),
      endpoint_(endpoint),
      logTag_("kdsp://" + url.Host() + "/" + name + "/" + endpoint->GetId()),
      props_(props) {
    if (!msgBus_) throw std::runtime_error("failed to create Kdsp context");
    boost::shared_ptr<kdsp::Endpoint> ep = endpoint_;
    const utils::mbus::ContextParams params(
        "kdsp",
        [ep](boost::string_view n, boost::string_view full, const utils::mbus::ContextParams& p,
             utils::mbus::MsgBus* bus) { return KdspContext::Create(n, full, p, bus, ep); },
        utils::mbus::ContextParams::kUniqueName);
    const utils::mbus::GroupParams group("", 200ul, utils::mbus::GroupParams::kUnlimited,
                                         utils::mbus::GroupParams::kRefuse, utils::mbus::GroupParams::OverflowHandler(),
                                         0, utils::mbus::GroupParams::kPriorityNormal);
    utils::mbus::Addr addr;
    if (!msgBus_->CreateContext(params, group, &addr)) throw std::runtime_error("failed to create Kdsp context");
    contextName_ = addr.GetContext();
}

// Made once the service's shared pointer exists: a handler may run at once,
// and it finds the service through its weak self.
void KdspCdi::Subscribe() {
    if (probe_) return;
    try {
        if (!SubscribeChannelConnState(contextName_))
            throw std::runtime_error("failed to subscribe on StreamConnState messages");
        utils::mbus::SbsId upd = msgBus_->Subscribe(
            utils::mbus::SbsParams(kdsp::MakeCapsUpdMsgType(endpoint_->GetId()), contextName_,
                                   [this](const boost::shared_ptr<utils::mbus::Msg>& m) { return OnCapsUpdMsg(m); }, 0),
            false);
        if (!upd.IsValid()) throw std::runtime_error("SubscribeToCaps(): failed to subscribe on caps update messages");
        utils::mbus::SbsId stat = msgBus_->Subscribe(
            utils::mbus::SbsParams(kdsp::MakeCapsStatMsgType(endpoint_->GetId()), contextName_,
                                   [this](const boost::shared_ptr<utils::mbus::Msg>& m) { return OnCapsStatMsg(m); }, 0),
            false);
        if (!stat.IsValid()) throw std::runtime_error("SubscribeToCaps(): failed to subscribe on caps state messages");
        subscriptions_.push_back(std::move(upd));
        subscriptions_.push_back(std::move(stat));
        const utils::mbus::GroupParams mainGroup(kMainConnGroup, 10ul, utils::mbus::GroupParams::kUnlimited,
                                                 utils::mbus::GroupParams::kRefuse, &cc_msg::DrainMainConnMsgs, 0,
                                                 utils::mbus::GroupParams::kPriorityNormal);
        std::string groupName;
        if (!msgBus_->CreateGroup(contextName_, mainGroup, &groupName))
            throw std::runtime_error(std::string("Failed to created group ") + kMainConnGroup);
        utils::mbus::SbsId main = cc_msg::SubscribeMainConnState(
            msgBus_, utils::mbus::Addr(contextName_, groupName),
            [this](const boost::shared_ptr<utils::mbus::Msg>&, bool connected) { return OnConnStateMessage(connected); });
        if (!main.IsValid()) throw std::runtime_error("Failed to subscribe to the main connection state messages");
        subscriptions_.push_back(std::move(main));
    } catch (...) {
        BaseService::Stop();
        msgBus_->RemoveContext(contextName_, true);
        throw;
    }
}

void KdspCdi::Stop() {
    BaseService::Stop();
    if (msgBus_ && !contextName_.empty()) msgBus_->RemoveContext(contextName_, true);
    // The requests in flight end here: their callbacks never run again.
    std::vector<boost::weak_ptr<kdsp::Request>> inflight;
    {
        std::lock_guard<std::mutex> lock(inflightMutex_);
        inflight.swap(inflight_);
    }
    for (const boost::weak_ptr<kdsp::Request>& w : inflight)
        if (boost::shared_ptr<kdsp::Request> r = w.lock()) r->Cancel();
}

void KdspCdi::Track(const boost::shared_ptr<kdsp::Request>& request) {
    std::lock_guard<std::mutex> lock(inflightMutex_);
    inflight_.erase(std::remove_if(inflight_.begin(), inflight_.end(),
                                   [](const boost::weak_ptr<kdsp::Request>& w) { return w.expired(); }),
                    inflight_.end());
    inflight_.push_back(request);
}

// ---------------------------------------------------------------- intake

void KdspCdi::Accept(cc_cdi::CmdData& cmd) {
    boost::weak_ptr<cc_cdi::Service> weak = weak_from_this();
    // One copy of the command; the task's own copies share it.
    const boost::shared_ptr<const cc_cdi::CmdData> copy = boost::make_shared<const cc_cdi::CmdData>(cmd);
    endpoint_->Post([weak, copy] {
        if (boost::shared_ptr<cc_cdi::Service> s = weak.lock()) static_cast<KdspCdi&>(*s).ProcessCmd(*copy);
    });
}

// Commands that change the device: only those a transport marked with where
// they came from, each logged (never its password).
bool KdspCdi::CheckOrigin(const cc_cdi::CmdData& cmd) {
    const std::string& name = cmd.meta->name;
    if (name != "invoke.wifi_setup" && name != "invoke.firmware" && name != "invoke.local_user") return true;
    const Json::Value& args = Member(cmd.cmd, "args");
    if (TextMember(args, "method") != "POST") return true;
    const std::string origin = TextMember(cmd.cmd, "origin");
    const std::string uid = TextMember(cmd.cmd, "uid");
    if (origin.empty()) {
        SVC_LOG(Warning) << "ProcessCmd(): refused " << name << " for " << cmd.id << " (uid '" << uid
                         << "'): the command names no origin";
        const Json::Value reply = cc_jsoncmd::MakeReply(cmd.cmd, 403, "the command names no origin");
        cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &reply, false));
        return false;
    }
    SVC_LOG(Info) << "ProcessCmd(): " << name << " POST for " << cmd.id << " (uid '" << uid << "') from " << origin;
    const bool password = name != "invoke.firmware" && Member(args, "args").isObject() &&
                          Member(args, "args").isMember("password");
    if (password && url_.Scheme() == "kdsp" && !plainPasswordWarned_.exchange(true))
        SVC_LOG(Warning) << "ProcessCmd(): a password goes to the device over plain TCP";
    return true;
}

void KdspCdi::ProcessCmd(const cc_cdi::CmdData& cmd) {
    const cc_cdi::Request* desc = cc_cdi::GetRequest(cmd);
    if (!desc || desc->handler.empty()) return;
    if (!CheckOrigin(cmd)) return;
    desc->Handle(cmd);
}

// ---------------------------------------------------------------- requests

void KdspCdi::ReplyInPlaceOrPosted(const Reply& reply, int code) {
    if (!endpoint_->Post([reply, code] { reply(cc_cdi::ResultRef(code)); })) reply(cc_cdi::ResultRef(code));
}

void KdspCdi::DoRequest(const Reply& reply, const boost::function<void(kdsp::Request&)>& onResponse,
                        kdsp::Request::Data& data, unsigned flags) {
    boost::shared_ptr<kdsp::Request> request =
        endpoint_->CreateRequest(std::move(data), onResponse, kdsp::Normal, flags, kdsp::Window());
    if (!request) {
        SVC_LOG(Error) << "Failed to create request";
        ReplyInPlaceOrPosted(reply, cc_cdi::kErrorBuildRequest);
        return;
    }
    Track(request);
}

void KdspCdi::DoRequest(const Reply& reply, Handler handler, kdsp::Request::Data& data) {
    DoRequest(reply, Bind([handler, reply](KdspCdi& s, kdsp::Request& r) { (s.*handler)(reply, r); }), data, 1);
}

bool KdspCdi::Preprocess(const Reply& reply, kdsp::Request& request, kdsp::Response* slice) {
    if (IsCancelled()) return false;
    kdsp::Response received;
    const kdsp::Error r = request.Recv(received, false, 0);
    if (slice) *slice = std::move(received);
    if (r == kdsp::Ok || (r == kdsp::Closed && !slice)) return true;
    SVC_LOG(Error) << "Preprocess(): " << request.GetLogTag() << " failed with code " << int(r);
    reply(cc_cdi::ResultRef(cc_cdi::kErrorFailed));
    return false;
}

void KdspCdi::AnswerJson(const char* op, const Reply& reply, kdsp::Request& request,
                         const std::function<Json::Value(const msgpack::object&)>& read) {
    kdsp::Response slice;
    if (!Preprocess(reply, request, &slice)) return;
    Json::Value value;
    try {
        value = read(slice.AsObject());
    } catch (const std::exception& e) {
        SVC_LOG(Error) << op << "(): exception: " << e.what();
        reply(cc_cdi::ResultRef(cc_cdi::kErrorFailed));
        return;
    }
    reply(cc_cdi::ResultRef(cc_cdi::kErrorNone, &value, true));
}

void KdspCdi::SendEvent(const std::string& name) {
    kdsp::Request::Data data("system.notify", 2);
    PackText(data, "target", std::string());
    PackText(data, "name", name);
    boost::shared_ptr<kdsp::Request> request = endpoint_->CreateRequest(
        std::move(data), Bind([](KdspCdi& s, kdsp::Request& r) { s.OnConnStateResponse(r); }), kdsp::Normal, 1,
        kdsp::Window());
    if (request) {
        Track(request);
        SVC_LOG(Debug) << "Event '" << name << "' was sent";
    } else {
        SVC_LOG(Error) << "Failed to send event '" << name << "'";
    }
}

void KdspCdi::OnConnStateResponse(kdsp::Request& request) {
    kdsp::Response received;
    const kdsp::Error r = request.Recv(received, false, 0);
    if (r != kdsp::Ok && r != kdsp::Closed) SVC_LOG(Error) << "OnConnStateResponse(): response failed: " << int(r);
}

utils::mbus::HandlerResult KdspCdi::OnConnStateMessage(bool online) {
    SendEvent(online ? "online" : "offline");
    return utils::mbus::kKeepSubscription;
}

// ---------------------------------------------------------------- information and snapshot

void KdspCdi::GetInfo(const cc_cdi::CmdData& cmd) {
    kdsp::Request::Data data("system.get_info", 0);
    DoRequest(cmd.callback, &KdspCdi::OnGetInfoResponse, data);
}

void KdspCdi::OnGetInfoResponse(const Reply& reply, kdsp::Request& request) {
    AnswerJson("OnGetInfoResponse", reply, request, &kdsp_cdi::ReadDeviceInfo);
}

void KdspCdi::OnGetInfoResult(const cc_cdi::CmdData& cmd, const cc_cdi::ResultRef& result, bool fromCache) {
    if (fromCache) return;
    const Json::Value* v = result.Get<Json::Value>();
    const Json::Value args = v && v->isObject() ? (*v)["args"] : Json::Value();
    SendDeviceInfo(args, cmd.id, std::string());
    SendFirmwareInfo(TextMember(args, "fw_version"));
}

void KdspCdi::Snapshot(const cc_cdi::CmdData& cmd) {
    boost::shared_ptr<msgpack::object_handle> stored = boost::make_shared<msgpack::object_handle>();
    kdsp::Request::Data data("snapshot", 2);
    PackText(data, "target", GetLocalChannelId(cmd.id));
    PackText(data, "profile", TextMember(Member(Member(cmd.cmd, "args"), "args"), "profile"));
    const Reply reply = cmd.callback;
    // Flags 0: the answer is a pair of packets, "v_info" then "video".
    DoRequest(reply, Bind([stored, reply](KdspCdi& s, kdsp::Request& r) { s.OnSnapshotResponse(stored, reply, r); }),
              data, 0);
}

void KdspCdi::OnSnapshotResponse(const boost::shared_ptr<msgpack::object_handle>& stored, const Reply& reply,
                                 kdsp::Request& request) {
    kdsp::Response slice;
    if (!Preprocess(reply, request, &slice)) {
        request.Cancel();
        return;
    }
    try {
        const msgpack::object& packet = RequireMap(slice.AsObject());
        const std::string type = StrOrBin(Require(packet, "type"));
        const msgpack::object* data = FindKey(packet, "data");
        if (type == "v_info") {
            if (stored->get().type != msgpack::type::NIL) {
                SVC_LOG(Error) << "OnSnapshotResponse(): unexpected v_info packet";
                request.Cancel();
                reply(cc_cdi::ResultRef(cc_cdi::kErrorFailed));
                return;
            }
            *stored = msgpack::clone(data ? *data : msgpack::object());
            if (slice.IsLast()) {
                SVC_LOG(Error) << "OnSnapshotResponse(): the answer ended without a picture";
                reply(cc_cdi::ResultRef(cc_cdi::kErrorFailed));
            }
            return;
        }
        if (type != "video") {
            SVC_LOG(Error) << "OnSnapshotResponse(): unexpected packet type: " << type;
            reply(cc_cdi::ResultRef(cc_cdi::kErrorFailed));
            return;
        }
        request.Cancel();
        const msgpack::object& info = RequireMap(stored->get());
        if (!data) throw msgpack::type_error();
        const msgpack::object& picture = RequireMap(*data);
        msgpack::object_handle& handle = slice.GetHandle();
        msgpack::zone& zone = *handle.zone();
        const uint32_t n = info.via.map.size + picture.via.map.size;
        msgpack::object_kv* kv = static_cast<msgpack::object_kv*>(
            zone.allocate_align(sizeof(msgpack::object_kv) * (n ? n : 1), MSGPACK_ZONE_ALIGNOF(msgpack::object_kv)));
        uint32_t i = 0;
        // The stored information lives in its own zone: deep copies.
        for (uint32_t k = 0; k < info.via.map.size; ++k, ++i) {
            kv[i].key = msgpack::object(info.via.map.ptr[k].key, zone);
            kv[i].val = msgpack::object(info.via.map.ptr[k].val, zone);
        }
        for (uint32_t k = 0; k < picture.via.map.size; ++k, ++i) kv[i] = picture.via.map.ptr[k];
        msgpack::object merged;
        merged.type = msgpack::type::MAP;
        merged.via.map.size = n;
        merged.via.map.ptr = kv;
        handle.set(merged);
    } catch (const std::exception& e) {
        SVC_LOG(Error) << "OnSnapshotResponse(): exception: " << e.what();
        request.Cancel();
        reply(cc_cdi::ResultRef(cc_cdi::kErrorFailed));
        return;
    }
    reply(cc_cdi::ResultRef(cc_cdi::kErrorNone, &slice.GetHandle(), true));
}

// ---------------------------------------------------------------- configuration, wireless, firmware, accounts

void KdspCdi::Config(const cc_cdi::CmdData& cmd) {
    const std::string name = TextMember(cmd.cmd, "cmd");
    if (name == "config.get") {
        kdsp::Request::Data data("config.get", 1);
        PackText(data, "target", GetLocalChannelId(cmd.id));
        DoRequest(cmd.callback, &KdspCdi::OnConfigGetResponse, data);
    } else if (name == "config.update") {
        kdsp::Request::Data data("config.set", 2);
        PackText(data, "target", GetLocalChannelId(cmd.id));
        try {
            data.GetPacker().pack(std::string("config"));
            data.GetPacker().pack(Member(Member(cmd.cmd, "args"), "config"));
        } catch (const std::exception& e) {
            SVC_LOG(Error) << "Config(): exception: " << e.what();
            ReplyInPlaceOrPosted(cmd.callback, cc_cdi::kErrorFailed);
            return;
        }
        DoRequest(cmd.callback, &KdspCdi::OnConfigUpdateResponse, data);
    }
}

void KdspCdi::OnConfigResponse(const char* op, const Reply& reply, kdsp::Request& request) {
    AnswerJson(op, reply, request, [](const msgpack::object& answer) {
        Json::Value value;
        answer.convert(value);
        return value;
    });
}

void KdspCdi::WifiSetup(const cc_cdi::CmdData& cmd) {
    const Json::Value& args = Member(cmd.cmd, "args");
    const std::string method = TextMember(args, "method");
    const Json::Value& params = Member(args, "args");
    if (method == "GET") {
        kdsp::Request::Data data("wireless.scan", 0);
        DoRequest(cmd.callback, &KdspCdi::OnWifiSetupGetResponse, data);
    } else if (method == "POST") {
        kdsp::Request::Data data("wireless.setup", 3);
        PackText(data, "ssid", TextMember(params, "ssid"));
        PackText(data, "security", MapName(kKoravelToKdspEncrMap, TextMember(params, "auth_type")));
        PackText(data, "password", TextMember(params, "password"));
        DoRequest(cmd.callback, &KdspCdi::OnEmptyResponse, data);
    }
}

void KdspCdi::OnWifiSetupGetResponse(const Reply& reply, kdsp::Request& request) {
    AnswerJson("OnWifiSetupGetResponse", reply, request, [](const msgpack::object& answer) {
        if (answer.type != msgpack::type::ARRAY) throw msgpack::type_error();
        Json::Value result;
        Json::Value& rows = result["apList"];
        for (uint32_t i = 0; i < answer.via.array.size; ++i) {
            const msgpack::object& ap = RequireMap(answer.via.array.ptr[i]);
            Json::Value row(Json::arrayValue);
            row.append(StrOrBin(Require(ap, "ssid")));
            row.append(MapName(kKdspToKoravelEncrMap, StrOrBin(Require(ap, "security"))));
            row.append(Require(ap, "rssi").as<int32_t>());
            rows.append(row);
        }
        return result;
    });
}

void KdspCdi::OnEmptyResponse(const Reply& reply, kdsp::Request& request) {
    if (!Preprocess(reply, request, nullptr)) return;
    reply(cc_cdi::ResultRef(cc_cdi::kErrorNone));
}

void KdspCdi::Firmware(const cc_cdi::CmdData& cmd) {
    const Json::Value& args = Member(cmd.cmd, "args");
    const std::string method = TextMember(args, "method");
    if (method == "GET") {
        boost::weak_ptr<cc_cdi::Service> weak = weak_from_this();
        const Reply reply = cmd.callback;
        auto task = [weak, reply] {
            if (boost::shared_ptr<cc_cdi::Service> s = weak.lock()) static_cast<KdspCdi&>(*s).OnFirmwareGetResponse(reply);
        };
        if (!endpoint_->Post(task)) task();
    } else if (method == "POST") {
        const std::string version = TextMember(Member(args, "args"), "version");
        const std::string* tmpl = props_.GetValue<std::string>(cc_cdi::keys::kFirmwareUrl);
        const std::string text = tmpl ? *tmpl : std::string();
        utils::StringPairList dictionary;
        dictionary.AddValue("version", utils::UrlEscape(version));
        std::ostringstream url;
        bool ok = false;
        try {
            ok = utils::template_engine::Substitute(text, dictionary, &url, nullptr);
        } catch (const std::exception&) {
            ok = false;
        }
        if (!ok) {
            SVC_LOG(Error) << "Firmware(): URL format: '" << utils::PrepareUrlForLogging(text) << "' is invalid";
            url.str(std::string());
        }
        kdsp::Request::Data data("system.update_version", 2);
        PackText(data, "version", version);
        PackText(data, "url", url.str());
        DoRequest(cmd.callback, &KdspCdi::OnEmptyResponse, data);
    }
}

void KdspCdi::OnFirmwareGetResponse(const Reply& reply) {
    if (IsCancelled()) return;
    const Json::Value empty("");
    reply(cc_cdi::ResultRef(cc_cdi::kErrorNone, &empty, false));
}

void KdspCdi::Accounts(const cc_cdi::CmdData& cmd) {
    const Json::Value& args = Member(cmd.cmd, "args");
    const std::string method = TextMember(args, "method");
    const Json::Value& params = Member(args, "args");
    if (method == "POST") {
        const bool user = params.isObject() && params.isMember("user");
        kdsp::Request::Data data("system.passwd", user ? 2 : 1);
        if (user) PackText(data, "user", TextMember(params, "user"));
        PackText(data, "password", TextMember(params, "password"));
        DoRequest(cmd.callback, &KdspCdi::OnEmptyResponse, data);
    } else if (method == "GET") {
        boost::shared_ptr<UserList> list = boost::make_shared<UserList>();
        const Reply reply = cmd.callback;
        kdsp::Request::Data data("system.get_users", 0);
        DoRequest(reply, Bind([list, reply](KdspCdi& s, kdsp::Request& r) { s.OnGetUsersResponse(list, reply, r); }),
                  data, 0);
    }
}

void KdspCdi::OnGetUsersResponse(const boost::shared_ptr<UserList>& list, const Reply& reply,
                                 kdsp::Request& request) {
    if (IsCancelled() || list->replied) return;
    kdsp::Response slice;
    const kdsp::Error r = request.Recv(slice, false, 0);
    auto answer = [&](const cc_cdi::ResultRef& result) {
        list->replied = true;
        reply(result);
    };
    if (r == kdsp::Closed) {
        answer(cc_cdi::ResultRef(cc_cdi::kErrorNone, &list->accumulator, true));
        return;
    }
    if (r != kdsp::Ok) {
        SVC_LOG(Error) << "OnGetUsersResponse(): " << request.GetLogTag() << " failed with code " << int(r);
        answer(cc_cdi::ResultRef(cc_cdi::kErrorFailed));
        return;
    }
    try {
        list->bytes += slice.GetSize();
        if (list->bytes > kdsp_cdi::kMaxUserListBytes)
            throw std::length_error("the user list is larger than " + std::to_string(kdsp_cdi::kMaxUserListBytes) +
                                    " bytes");
        Json::Value part;
        slice.AsObject().convert(part);
        if (list->accumulator.empty())
            list->accumulator = part;
        else
            utils::MergeJson(list->accumulator, part);
    } catch (const std::exception& e) {
        SVC_LOG(Error) << "OnGetUsersResponse(): exception: " << e.what();
        request.Cancel();
        answer(cc_cdi::ResultRef(cc_cdi::kErrorFailed));
        return;
    }
    if (slice.IsLast()) {
        request.Cancel();
        answer(cc_cdi::ResultRef(cc_cdi::kErrorNone, &list->accumulator, true));
    }
}

// ---------------------------------------------------------------- capabilities

utils::mbus::HandlerResult KdspCdi::OnCapsUpdMsg(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    capsReceived_ = true;
    ProcessCaps(msg);
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult KdspCdi::OnCapsStatMsg(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    if (!capsReceived_) {
        capsReceived_ = true;
        ProcessCaps(msg);
    }
    return utils::mbus::kEndSubscription;
}

void KdspCdi::ProcessCaps(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    const Json::Value& caps = msg->GetJsonData();
    if (!caps.isObject()) {
        KDSP_CDI_LOG(Error) << "ProcessCaps(): invalid caps format: expected object, got " << int(caps.type());
        return;
    }
    boost::unordered_set<std::string> methods;
    for (const std::string& m : caps.getMemberNames()) methods.insert(m);
    auto any = [&methods](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (methods.count(n)) return true;
        return false;
    };
    const std::vector<cc_cdi::Id> ids = GetAllChannelIds();
    std::set<std::string> restart;
    for (unsigned i = 0; i < 2; ++i) {
        restart.insert(cc_cdi::GetStreamResolutionSName(i));
        restart.insert(cc_cdi::GetStreamFpsSName(i));
        restart.insert(cc_cdi::GetStreamCodecSName(i));
    }
    restart.insert("microphone/enabled");
    restart.insert("general/timezone");

    cc_cdi::ServiceCaps set;
    auto add = [&set](const char* name, const boost::function<void(const cc_cdi::CmdData&)>& handler, bool cache) {
        boost::shared_ptr<RequestInfo> info = boost::make_shared<RequestInfo>(handler);
        info->useCache = cache;
        set.cmds[name] = info;
    };
    if (any({"system.get_info"}))
        add("get_info",
            cc_cdi::StdHandler([this](const cc_cdi::CmdData& c) { GetInfo(c); },
                               [this](const cc_cdi::CmdData& c, const cc_cdi::ResultRef& r, bool fromCache) {
                                   OnGetInfoResult(c, r, fromCache);
                               }),
            true);
    if (any({"snapshot"})) add("snapshot", [this](const cc_cdi::CmdData& c) { Snapshot(c); }, false);
    if (any({"config.get", "config.set"}))
        add("config", cc_cdi::ConfigHandler([this](const cc_cdi::CmdData& c) { Config(c); }, restart), true);
    if (any({"wireless.scan", "wireless.setup"}))
        add("invoke.wifi_setup", [this](const cc_cdi::CmdData& c) { WifiSetup(c); }, false);
    if (any({"system.update_version"})) add("invoke.firmware", [this](const cc_cdi::CmdData& c) { Firmware(c); }, false);
    if (any({"system.passwd", "system.get_users"}))
        add("invoke.local_user", [this](const cc_cdi::CmdData& c) { Accounts(c); }, false);

    const boost::shared_ptr<cc_cdi::Service> self = weak_from_this().lock();
    if (!self) return;  // being released
    for (auto& entry : set.cmds) {
        RequestInfo& info = static_cast<RequestInfo&>(*entry.second);
        info.name = entry.first;
        info.service = self;
        if (info.ids.empty()) info.ids = ids;
        if (entry.first.compare(0, 7, "invoke.") == 0) info.handler = cc_cdi::InvokeHandler(info.handler);
    }
    if (set.cmds.empty()) {
        KDSP_CDI_LOG(Warning) << "ProcessCaps(): no caps in object:\n"
                              << (caps.isNull() ? std::string() : Json::FastWriter().write(caps));
    } else {
        SendCaps(set);
    }
    Json::Value info;
    AddCcInfo(set, info);
    if (info.isObject()) SendCcInfo(info, std::string());
}

// ---------------------------------------------------------------- probe

bool KdspCdi::Probe(const cc_cdi::CmdWithCb& cmd) {
    kdsp::Request::Data data("system.get_info", 0);
    const cc_cdi::CmdWithCb copy = cmd;
    boost::shared_ptr<kdsp::Request> request = endpoint_->CreateRequest(
        std::move(data), Bind([copy](KdspCdi& s, kdsp::Request& r) { s.OnProbeResponse(copy, r); }), kdsp::Normal,
        kdsp::OneShot | kdsp::Sessional, kdsp::Window());
    if (!request) return false;
    Track(request);
    return true;
}

void KdspCdi::OnProbeResponse(const cc_cdi::CmdWithCb& cmd, kdsp::Request& request) {
    Json::Value reply = cmd.cmd;
    bool movable = false;
    auto status = [&reply](int code, const char* reason) {
        reply["args"] = utils::JValue()("status", code)("reason", reason);
    };
    if (IsCancelled()) {
        status(400, "cancelled");
    } else {
        kdsp::Response response;
        const kdsp::Error r = request.Recv(response, false, 0);
        if (r == kdsp::Ok || r == kdsp::Closed) {
            movable = true;
            try {
                // The probe's parameters: its "args", over those given beside
                // them (a probe from a script names "host" at the top).
                Json::Value args(Json::objectValue);
                if (cmd.cmd.isObject())
                    for (const std::string& k : cmd.cmd.getMemberNames())
                        if (k != "cmd" && k != "uid" && k != "args") args[k] = cmd.cmd[k];
                const Json::Value& given = Member(cmd.cmd, "args");
                if (given.isObject())
                    for (const std::string& k : given.getMemberNames()) args[k] = given[k];
                Json::Value result = kdsp_cdi::DescribeProbeAnswer(args, response.AsObject());
                status(200, "ok");
                reply["args"]["result"].swap(result);
            } catch (const std::exception& e) {
                SVC_LOG(Error) << "OnProbeResponse(): exception: " << e.what();
                status(204, "bad data format");
            }
        } else if (r == 6) {
            status(401, "authorization failed");
        } else if (r < 0) {
            status(400, "client error");
        } else {
            status(204, "server error");
        }
    }
    if (cmd.callback) cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &reply, movable));
}

}  // namespace

// ---------------------------------------------------------------- creation

namespace {

// The creation function behind the "kdsp" and "kdsp_local" factories (the
// registry's own entries of those names hand their registrations on here).
boost::shared_ptr<cc_cdi::Service> CreateKdspCdiService(const utils::PropertyMap& props, Error_t* error) {
    Error_t ignored = kNoErrors;
    if (!error) error = &ignored;
    *error = kNoErrors;
    const std::string* name = props.GetValue<std::string>(cc_cdi::keys::kName);
    const std::string* cdiUrl = props.GetValue<std::string>(cc_cdi::keys::kCdiUrl);
    const boost::shared_ptr<kdsp::Service>* service =
        props.GetValue<boost::shared_ptr<kdsp::Service>>(cc_cdi::keys::kKdspService);
    if (!name || !cdiUrl || !service || !*service) {
        KDSP_CDI_LOG(Error) << "No essential params passed";
        *error = kDeviceConfigFailed;
        return {};
    }
    utils::Url url;
    if (!cdiUrl->empty() && !url.Parse(*cdiUrl, true)) {
        *error = kDeviceConfigFailed;
        KDSP_CDI_LOG(Error) << "Parse url failed";
        return {};
    }
    const bool* probe = props.GetValue<bool>(cc_cdi::keys::kProbe);
    const std::string clientId = probe && *probe ? "probe" : "";
    boost::shared_ptr<kdsp::Endpoint> endpoint =
        cdiUrl->empty() ? boost::shared_ptr<kdsp::Endpoint>() : (*service)->GetEndpoint(url, 16384, clientId);
    if (!endpoint) {
        KDSP_CDI_LOG(Error) << "Endpoint not found";
        *error = kDeviceNotFound;
        return {};
    }
    cc_cdi::ChannelMap channels;
    if (const cc_cdi::ChannelMap* given = props.GetValue<cc_cdi::ChannelMap>(cc_cdi::keys::kChannels)) {
        for (const auto& entry : *given) {
            utils::Url channelUrl;
            if (!channelUrl.Parse(entry.second.url, true)) continue;
            utils::StringPairList pairs;
            channelUrl.DissectQuery(&pairs);
            std::string target;
            pairs.Value("target", &target);
            if (target.empty()) continue;
            cc_cdi::ChannelInfo info = entry.second;
            info.localId = target;
            channels[target] = info;
        }
    }
    utils::PropertyMap copy(props);
    copy.SetValue(cc_cdi::keys::kChannels, channels);
    boost::shared_ptr<cc_cdi::Service> made = cc_cdi::MakeServicePtr(new KdspCdi(*name, url, endpoint, copy));
    static_cast<KdspCdi&>(*made).Subscribe();
    return made;
}

class _kdsp_CustomDeviceInfoFactory : public impl::ServiceFactory {
public:
    _kdsp_CustomDeviceInfoFactory() { impl::FactoryDatabase::RegisterFactory(this); }
    boost::string_view GetName() const override { return "kdsp"; }
    impl::ServicePtr Query(const utils::PropertyMap& settings, Error_t* error) override {
        return CreateKdspCdiService(settings, error);
    }
};

class _kdsp_local_CustomDeviceInfoFactory : public impl::ServiceFactory {
public:
    _kdsp_local_CustomDeviceInfoFactory() { impl::FactoryDatabase::RegisterFactory(this); }
    boost::string_view GetName() const override { return "kdsp_local"; }
    impl::ServicePtr Query(const utils::PropertyMap& settings, Error_t* error) override {
        return CreateKdspCdiService(settings, error);
    }
};

const _kdsp_CustomDeviceInfoFactory kKdspFactory;
const _kdsp_local_CustomDeviceInfoFactory kKdspLocalFactory;

}  // namespace

}  // namespace device_db
