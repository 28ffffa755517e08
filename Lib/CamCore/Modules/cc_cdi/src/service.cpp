#include "cc_cdi/service.h"

#include <sstream>
#include <thread>

#include <boost/make_shared.hpp>

#include "cc_jsoncmd/CcMessages.h"
#include "cc_jsoncmd/cc_info_subscribe.h"
#include "cc_jsoncmd/json_cmd.h"
#include "utils/json_persistent_storage.h"
#include "utils/mbus/msgbus.h"
#include "utils/time.h"

#define CDI_LOG(sev, op) ORV_LOG(cdi, ::orvlog::sev) << op << ": "

namespace cc_cdi {

namespace {

// Deletes a service whose last reference dropped on its own context.
struct Releaser {
    explicit Releaser(Service* s) : service(s) {}
    ~Releaser() {
        service->Cancel();
        service->Stop();
        delete service;
    }
    Service* service;
};

}  // namespace

// ---------------------------------------------------------------- Service

boost::shared_ptr<utils::JsonPersistentStorage> Service::GetSharedStorage() const { return {}; }
boost::shared_ptr<utils::JsonPersistentStorage> Service::GetCacheStorage() const { return {}; }

void Service::Deleter(Service* service) {
    if (!service) return;
    if (!service->IsOwnThread()) {
        Releaser release(service);
        return;
    }
    // Stop would wait for the thread it runs on: the manager's context
    // releases the service, or a thread of its own when that is gone.
    boost::shared_ptr<Releaser> releaser = boost::make_shared<Releaser>(service);
    boost::shared_ptr<utils::mbus::MsgBus> bus = service->GetMsgBus();
    const utils::mbus::Addr addr = service->GetCdiManAddr();
    if (bus && !addr.IsBroadcast() &&
        bus->Post("orv.cdi.srv.release", releaser, utils::mbus::MsgParams().SetAddr(addr)))
        return;
    std::thread([releaser]() mutable { releaser.reset(); }).detach();
}

void Service::SendCaps(const ServiceCaps& caps) {
    if (boost::shared_ptr<utils::mbus::MsgBus> bus = GetMsgBus())
        bus->Post(kSrvInfoMsg, caps, utils::mbus::MsgParams().SetAddr(GetCdiManAddr()));
}

void Service::AddCcInfo(const ServiceCaps& caps, Json::Value& info) {
    static const std::string kInvoke = "invoke.";
    for (const auto& entry : caps.cmds) {
        const CmdMetaPtr& meta = entry.second;
        if (meta && meta->name.size() >= kInvoke.size() && meta->name.compare(0, kInvoke.size(), kInvoke) == 0)
            info["plugins"][meta->name.substr(kInvoke.size())] = "0.0.0.0";
    }
    if (caps.cmds.count("config")) {
        Json::Value& functions = info["functions"];
        if (!functions.isArray()) functions = Json::Value(Json::arrayValue);
        for (const Json::Value& f : functions)
            if (f == "cloud_config") return;
        functions.append("cloud_config");
    }
}

void Service::SendCcInfo(const Json::Value& info, boost::string_view tag) {
    if (!info.isObject() && !info.isNull()) return;
    if (boost::shared_ptr<utils::mbus::MsgBus> bus = GetMsgBus())
        bus->Post("orv.client.cc_info", MakePatch(info, tag, Id()), utils::mbus::MsgParams());
}

Json::Value Service::MakePatch(const Json::Value& data, boost::string_view tag, const Id& id) const {
    std::ostringstream patchId;
    patchId << "cdi";
    if (!tag.empty()) patchId << "_" << tag;
    if (!id.empty()) patchId << "_" << id.Str();
    patchId << "_" << static_cast<const void*>(this);
    Json::Value patch(Json::objectValue);
    patch["id"] = patchId.str();
    patch["data"] = data;
    return patch;
}

Id Service::GetLocalChannelId(const Id& id) const {
    const ChannelMap* map = GetChannelMap();
    if (!map || id.empty()) return Id();
    for (const auto& channel : *map)
        for (const Id& g : channel.second.globalIds)
            if (g == id) return channel.second.localId;
    return Id();
}

std::vector<Id> Service::GetAllChannelIds() const {
    std::vector<Id> ids;
    if (const ChannelMap* map = GetChannelMap())
        for (const auto& channel : *map) ids.insert(ids.end(), channel.second.globalIds.begin(), channel.second.globalIds.end());
    return ids;
}

Id Service::GetChannelStreamId(const Id& localId) const {
    const ChannelMap* map = GetChannelMap();
    if (!map) return Id();
    auto it = map->find(localId);
    if (it == map->end()) return Id();
    for (const Id& g : it->second.globalIds) {
        int n = -1;
        if (ParseStrictInt(g, &n) && n != -1) return g;
    }
    return Id();
}

std::vector<Id> Service::GetAllChannelStreamIds() const {
    std::vector<Id> ids;
    if (const ChannelMap* map = GetChannelMap())
        for (const auto& channel : *map) ids.push_back(GetChannelStreamId(channel.first));
    return ids;
}

namespace {
utils::StreamId StreamOf(const Id& id) {
    int n = -1;
    return ParseStrictInt(id, &n) ? utils::StreamId(n) : utils::StreamId();
}
}  // namespace

void Service::SendDeviceInfo(const Json::Value& info, const Id& id, const std::string& key) {
    if (!info.isObject() && !info.isNull()) return;
    if (boost::shared_ptr<utils::mbus::MsgBus> bus = GetMsgBus())
        bus->Post(cc_msg::MakeDeviceInfoMsgType(StreamOf(id)), MakePatch(info, key.empty() ? "dev_info" : key, id),
                  utils::mbus::MsgParams());
}

void Service::SendStreamInfo(const Json::Value& info, const Id& id, const std::string& key) {
    if (!info.isObject() && !info.isNull()) return;
    if (boost::shared_ptr<utils::mbus::MsgBus> bus = GetMsgBus())
        bus->Post(cc_msg::MakeStreamInfoMsgType(StreamOf(id), STREAM_QUALITY_HIGH, false),
                  MakePatch(info, key, id), utils::mbus::MsgParams());
}

void Service::RequestFeatureService(const std::string& scheme, utils::PropertyMap& settings) {
    settings.SetValue(keys::kSchemes, scheme);
    if (boost::shared_ptr<utils::mbus::MsgBus> bus = GetMsgBus())
        bus->Post(kSrvRegMsg, settings, utils::mbus::MsgParams().SetAddr(GetCdiManAddr()));
}

// ---------------------------------------------------------------- reply cache

namespace {

Json::Value& CacheEntry(utils::JsonPersistentStorage::Lock& lock, boost::string_view key, const Id& id) {
    Json::Value& cache = lock.GetRoot()["cache"];
    const std::string k(key.data(), key.size());
    return id.empty() ? cache[k] : cache[id.Str()][k];
}

}  // namespace

void Service::ClearChannelCache(const Id& id) {
    const ChannelMap* map = GetChannelMap();
    if (!map) return;
    auto it = map->find(GetLocalChannelId(id));
    if (it == map->end()) return;
    boost::shared_ptr<utils::JsonPersistentStorage> store = GetCacheStorage();
    if (!store) return;
    utils::JsonPersistentStorage::Lock lock(store.get());
    Json::Value& cache = lock.GetRoot()["cache"];
    for (const Id& g : it->second.globalIds) {
        if (!cache.isObject() || !cache.isMember(g.Str())) continue;
        Json::Value& entries = cache[g.Str()];
        if (!entries.isObject()) continue;
        for (const std::string& name : entries.getMemberNames())
            if (entries[name].isObject()) entries[name].removeMember("value");
    }
}

bool Service::GetCacheValue(boost::string_view key, const Id& id, Json::Value& out) {
    boost::shared_ptr<utils::JsonPersistentStorage> store = GetCacheStorage();
    if (!store) return false;
    utils::JsonPersistentStorage::Lock lock(store.get());
    Json::Value& entry = CacheEntry(lock, key, id);
    if (entry.isMember("deadline") && utils::GetMonotonicTimeInMs() >= entry["deadline"].asInt64()) {
        entry.removeMember("value");
        return false;
    }
    if (!entry.isMember("value")) return false;
    out = entry["value"];
    return true;
}

void Service::UpdateCache(boost::string_view key, const Id& id, const Json::Value& value) {
    boost::shared_ptr<utils::JsonPersistentStorage> store = GetCacheStorage();
    if (!store) return;
    utils::JsonPersistentStorage::Lock lock(store.get());
    Json::Value& entry = CacheEntry(lock, key, id);
    entry["value"] = value;
    const Json::Int64 ttl = entry.isMember("ttl") && entry["ttl"].isIntegral() ? entry["ttl"].asInt64() : 0;
    if (ttl < 1)
        entry.removeMember("deadline");
    else
        entry["deadline"] = Json::Int64(utils::GetMonotonicTimeInMs() + ttl);
}

void Service::ClearCache(boost::string_view key, const Id& id) {
    boost::shared_ptr<utils::JsonPersistentStorage> store = GetCacheStorage();
    if (!store) return;
    utils::JsonPersistentStorage::Lock lock(store.get());
    CacheEntry(lock, key, id).removeMember("value");
}

void Service::SetCacheTtl(boost::string_view key, const Id& id, const boost::optional<unsigned long>& ttl) {
    boost::shared_ptr<utils::JsonPersistentStorage> store = GetCacheStorage();
    if (!store) return;
    utils::JsonPersistentStorage::Lock lock(store.get());
    CacheEntry(lock, key, id)["ttl"] = Json::UInt64(ttl ? *ttl : 0);
}

// ---------------------------------------------------------------- BaseService

BaseService::BaseService(const utils::PropertyMap& settings) {
    settings.GetValue(keys::kMsgBus, &msgBus_);
    settings.GetValue(keys::kCacheStorage, &cacheStorage_);
    settings.GetValue(keys::kSharedStorage, &sharedStorage_);
    settings.GetValue(keys::kCdiManAddr, &cdiManAddr_);
    settings.GetValue(keys::kChannels, &channels_);
    settings.GetValue(keys::kProbe, &probe_);
    settings.GetValue(keys::kDeviceType, &deviceType_);
    if (!cacheStorage_) cacheStorage_ = boost::make_shared<utils::JsonPersistentStorage>();
}

void BaseService::Cancel() { cancelled_.exchange(true); }

void BaseService::Stop() {
    for (utils::mbus::SbsId& id : subscriptions_) id.Unsubscribe();
    subscriptions_.clear();
}

void BaseService::OnChannelConnInfoMsg(const cc_msg::StreamMeta& meta, bool connected) {
    if (!connected) return;
    const int n = meta.id.AsInt();
    const Id id = n == -1 ? Id() : Id(std::to_string(n));
    ClearChannelCache(id);
    SendCmdRequest(MakeInfoCmd(meta.id));
}

void BaseService::SendCmdRequest(const Json::Value& cmd) {
    if (!msgBus_ || !cmd.isObject() || !cmd["cmd"].isString()) return;
    msgBus_->Post(cc_msg::MakeRunJsonCmdMsg(std::string(), cmd), utils::mbus::MsgParams().SetAddr(GetCdiManAddr()));
}

bool BaseService::SubscribeChannelConnState(const std::string& context) {
    if (probe_ || !msgBus_) return false;
    std::vector<utils::mbus::SbsId> made;
    for (const auto& channel : channels_) {
        const Id stream = GetChannelStreamId(channel.first);
        if (stream.empty()) continue;
        utils::mbus::SbsId id = cc_msg::SubscribeStreamConnState(
            msgBus_, context,
            [this](const boost::shared_ptr<utils::mbus::Msg>&, const cc_msg::StreamMeta& meta, bool connected) {
                OnChannelConnInfoMsg(meta, connected);
                return utils::mbus::kKeepSubscription;
            },
            StreamOf(stream), boost::none, false);
        if (!id.IsValid()) {
            for (utils::mbus::SbsId& m : made) m.Unsubscribe();
            return false;
        }
        made.push_back(std::move(id));
    }
    for (utils::mbus::SbsId& m : made) subscriptions_.push_back(std::move(m));
    return true;
}

// ---------------------------------------------------------------- SingleCtxService

utils::mbus::GroupParams SingleCtxService::MakeGroupParams() {
    return utils::mbus::GroupParams("", kQueueLimit, utils::mbus::GroupParams::kUnlimited,
                                    utils::mbus::GroupParams::kRefuse, utils::mbus::GroupParams::OverflowHandler(), 0,
                                    utils::mbus::GroupParams::kPriorityNormal);
}

SingleCtxService::SingleCtxService(const utils::PropertyMap& settings) : BaseService(settings) {
    std::string scheme;
    settings.GetValue(keys::kSchemes, &scheme);
    Init(utils::mbus::ContextParams("cdi." + scheme, utils::mbus::ContextParams::kThreadContext, 0),
         MakeGroupParams());
}

SingleCtxService::SingleCtxService(const utils::PropertyMap& settings, bool) : BaseService(settings) {}

void SingleCtxService::Init(const utils::mbus::ContextParams& ctx, const utils::mbus::GroupParams& group) {
    if (!msgBus_) throw std::runtime_error("Failed to create context: no message bus in the settings");
    utils::mbus::ContextParams params(ctx);
    params.SetFlags(params.GetFlags() | utils::mbus::ContextParams::kRemoveWhenEmpty |
                    utils::mbus::ContextParams::kUniqueName);
    const utils::mbus::Result r = msgBus_->CreateContext(params, group, &ctxAddr_);
    if (!r) {
        std::ostringstream os;
        os << "Failed to create context: " << r;
        throw std::runtime_error(os.str());
    }
    const std::string& name = ctxAddr_.GetContext();
    utils::mbus::SbsId id = msgBus_->Subscribe(
        utils::mbus::SbsParams(name, name, ctxAddr_.GetGroup(),
                               [this](const boost::shared_ptr<utils::mbus::Msg>& m) { return OnCmdMsg(m); }, 0),
        false);
    if (!id.IsValid()) {
        msgBus_->RemoveContext(name, true);
        throw std::runtime_error("Failed to subscribe to message");
    }
    subscriptions_.push_back(std::move(id));
}

void SingleCtxService::Accept(CmdData& cmd) {
    const std::string name = cmd.meta ? cmd.meta->name : std::string();
    // Kept to answer a command the queue refuses (the refused message takes
    // its own copy with it).
    const ResultCallback answer = cmd.callback;
    CmdData moved;
    moved.Swap(cmd);
    const utils::mbus::Result r =
        msgBus_->Post(ctxAddr_.GetContext(), std::move(moved), utils::mbus::MsgParams().SetAddr(ctxAddr_));
    if (r) return;
    CDI_LOG(Error, "Accept") << GetLogTag() << " failed to post cmd " << name << ": " << r;
    if (answer) answer(ResultRef(r.GetError() == utils::mbus::kFull ? kErrorBusy : kErrorFailed));
}

void SingleCtxService::PostCb(const boost::function<void()>& cb) {
    const utils::mbus::Result r = msgBus_->Post(ctxAddr_.GetContext(), cb, utils::mbus::MsgParams().SetAddr(ctxAddr_));
    if (!r) CDI_LOG(Error, "PostCb") << GetLogTag() << " failed to post callback: " << r;
}

void SingleCtxService::AnnounceCaps() {
    PostCb([this] {
        ServiceCaps done;
        done.announced = this;
        try {
            OnCapsRequested();
        } catch (...) {
            SendCaps(done);
            throw;
        }
        SendCaps(done);
    });
}

void SingleCtxService::RequestProbe(const CmdWithCb& cmd) {
    PostCb([this, cmd] { OnProbeRequested(cmd); });
}

void SingleCtxService::OnProbeRequested(const CmdWithCb& cmd) { cmd.callback(ResultRef(kErrorProbeUnsupported)); }

void SingleCtxService::Stop() {
    BaseService::Stop();
    if (msgBus_ && !ctxAddr_.GetContext().empty()) msgBus_->RemoveContext(ctxAddr_.GetContext(), true);
}

utils::mbus::HandlerResult SingleCtxService::OnCmdMsg(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    ownThread_.store(std::this_thread::get_id());
    if (const CmdData* cmd = msg->GetData<CmdData>()) {
        // Its sender has had its answer (or the service is going away):
        // the device is not asked.
        if (IsCancelled() || (cmd->deadlineMs > 0 && utils::GetMonotonicTimeInMs() >= cmd->deadlineMs)) {
            CDI_LOG(Warning, "OnCmdMsg") << GetLogTag() << " dropped cmd "
                                         << (cmd->meta ? cmd->meta->name : std::string())
                                         << (IsCancelled() ? ": the service is cancelled" : ": its time is up");
            if (cmd->callback) cmd->callback(ResultRef(kErrorFailed));
        } else {
            OnCmd(*cmd);
        }
    } else if (const boost::function<void()>* cb = msg->GetData<boost::function<void()>>()) {
        (*cb)();
    }
    return utils::mbus::kKeepSubscription;
}

}  // namespace cc_cdi
