#include "cc_jsoncmd/cc_info_service.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "cc_jsoncmd/nk_sender.h"
#include "utils/json_utils.h"
#include "utils/mbus/msg_container.h"
#include "utils/mbus/msgbus.h"
#include "utils/property_map.h"

#define CCIS_LOG(sev) ORV_LOG(ccdll_ccis, ::orvlog::sev)

namespace cc_msg {

const char* const kCcisRequestMsgType = ":ccis";

namespace {

const char* const kMainConnGroup = "MainConnGroup";
// How long a post waits for room in a full queue. Only an answer, which goes
// to the one asker, ever waits (a notification to all is dropped by a full
// queue at once); the asker learns the current state from nothing else, so a
// busy machine holding its context's thread a moment must not lose it. A
// context stalled longer loses the answer, which is logged, rather than hold
// up the service and everyone else it answers.
const int kPostTimeoutMs = 5000;

using MsgPtr = boost::shared_ptr<utils::mbus::Msg>;
using SourcePtr = boost::shared_ptr<cc_nk_utils::NkConnDataSource>;

std::mutex gBuilderLock;
boost::shared_ptr<CcInfoBuilder> gBuilder;

boost::shared_ptr<CcInfoBuilder> GetBuilder() {
    std::lock_guard<std::mutex> l(gBuilderLock);
    return gBuilder;
}

// Each camera's last information that said how it is (online, or why
// not), by its key, with the core it came from: a process's cores follow
// each other, the services of one core answer after the last one's.
struct LastKnown {
    std::mutex lock;
    uint64_t core = 0;           // the latest service made
    bool restartComing = false;  // its core stops for a restart
    std::map<std::string, std::pair<uint64_t, Json::Value>> cameras;
};

LastKnown& Known() {
    static LastKnown* known = new LastKnown;  // outlives every core
    return *known;
}

// The camera is online, faulty, or offline for a reason it gives: not a
// stream still being made or torn down.
bool SaysHowItIs(const Json::Value& info) {
    const Json::Value& state = info["state"];
    return state.isString() && (state.asString() != "offline" || !info["cause"].asString().empty());
}

// The answer for the camera `key` of the core `core`: what it says, or
// while its core restarts, and in the next core until the camera says how
// it is, its last known information as "restarting".
void AnswerAcrossRestarts(uint64_t core, const std::string& key, Json::Value& info) {
    LastKnown& k = Known();
    std::lock_guard<std::mutex> l(k.lock);
    const bool stopping = core == k.core && k.restartComing;
    if (!stopping && SaysHowItIs(info)) {
        k.cameras[key] = std::make_pair(core, info);
        return;
    }
    const auto it = k.cameras.find(key);
    if (it == k.cameras.end() || (!stopping && it->second.first >= core)) return;
    info = it->second.second;
    info["state"] = "restarting";
}

void LogNoBuilderOnce() {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        CCIS_LOG(Info) << "BaseFetch: no server information builder is installed; information comes from patches only";
}

}  // namespace

namespace ccis {

bool IsEmpty(const Json::Value& v) { return v.isNull() || ((v.isObject() || v.isArray()) && v.empty()); }

struct Cache {
    bool started = false;
    Json::Value base;
    Json::Value patches = Json::Value(Json::objectValue);
    // The ids of the patches that hold each member (a camera's key), in the
    // order of `patches`: one camera's information is put together from its
    // own patches, not by looking through every camera's, which at thousands
    // of cameras made each camera's change cost a look at all of them.
    std::map<std::string, std::set<std::string>> idsOf;

    // Drops every patch of the camera with that key (a removed camera).
    void RemoveCameraPatches(const std::string& key) {
        auto found = idsOf.find(key);
        if (found == idsOf.end()) return;
        const std::set<std::string> ids = std::move(found->second);
        idsOf.erase(found);
        for (const std::string& id : ids) {
            Json::Value& data = patches[id];
            if (!data.isObject()) continue;
            data.removeMember(key);
            if (data.empty()) patches.removeMember(id);
        }
    }

    bool RemovePatch(const std::string& id) {
        Json::Value removed;
        if (!patches.removeMember(id, &removed)) return false;
        Unindex(id, removed);
        return !IsEmpty(removed);
    }

    bool AddPatch(Json::Value& patch) {
        std::string id = patch["id"].asString();
        Json::Value& data = patch["data"];
        if (IsEmpty(data)) return RemovePatch(id);
        Json::Value& slot = patches[id];
        if (data == slot) return false;
        Unindex(id, slot);
        slot.swap(data);
        Index(id, slot);
        return true;
    }

    Json::Value Get(const std::string& key) const {
        const Json::Value& b = base;
        Json::Value result;
        if (key.empty()) result = b;
        else if (b.isObject()) result = b[key];
        if (result.isNull()) result = Json::Value(Json::objectValue);
        auto merge = [&result](const Json::Value& part) {
            if (part.type() == result.type()) utils::MergeJson(result, part, utils::kMergeJsonUniqueAppend);
        };
        if (key.empty()) {
            for (auto it = patches.begin(); it != patches.end(); ++it) merge(*it);
            return result;
        }
        auto found = idsOf.find(key);
        if (found == idsOf.end()) return result;
        for (const std::string& id : found->second)
            if (const Json::Value* data = patches.find(id.data(), id.data() + id.size()))
                if (data->isObject()) merge((*data)[key]);
        return result;
    }

private:
    void Index(const std::string& id, const Json::Value& data) {
        if (!data.isObject()) return;
        for (auto it = data.begin(); it != data.end(); ++it) idsOf[it.name()].insert(id);
    }
    void Unindex(const std::string& id, const Json::Value& data) {
        if (!data.isObject()) return;
        for (auto it = data.begin(); it != data.end(); ++it) {
            auto found = idsOf.find(it.name());
            if (found == idsOf.end()) continue;
            found->second.erase(id);
            if (found->second.empty()) idsOf.erase(found);
        }
    }
};

struct StreamInfoCache : Cache {
    bool AddPatch(const std::string& key, Json::Value& patch) {
        if (IsEmpty(patch["data"])) return RemovePatch(patch["id"].asString());
        Json::Value wrapped(Json::objectValue);
        wrapped[key].swap(patch["data"]);
        patch["data"].swap(wrapped);
        return Cache::AddPatch(patch);
    }
};

}  // namespace ccis

namespace {

using ccis::IsEmpty;

std::vector<StreamQuality> GetAvailableQualities(const Json::Value& info) {
    std::vector<StreamQuality> out;
    const char* const order[] = {"0", "1", "2"};  // low, medium, high
    for (const char* k : order) {
        const Json::Value& v = info.isObject() && info["streams"].isObject() ? info["streams"][k] : Json::Value();
        if (v.isBool() && v.asBool()) out.push_back(kStreamInfoStrIndexesMap.at(k));
    }
    return out;
}

std::string Key(int id) { return std::to_string(id); }

}  // namespace

void SetCcInfoBuilder(const boost::shared_ptr<CcInfoBuilder>& builder) {
    std::lock_guard<std::mutex> l(gBuilderLock);
    gBuilder = builder;
}

std::string MakePatchId(boost::string_view key, boost::string_view name) {
    return "s#" + std::string(key.data(), key.size()) + "_" + std::string(name.data(), name.size());
}

class CcInfoService::Private {
public:
    explicit Private(const boost::shared_ptr<utils::mbus::MsgBus>& b) : bus(b) {
        {
            LastKnown& k = Known();
            std::lock_guard<std::mutex> l(k.lock);
            core = ++k.core;
            k.restartComing = false;
        }
        requests["get_cc_info"] = &Private::SendCcInfo;
        requests["get_stream_info"] = &Private::SendStreamInfo;
        requests["get_stream_conn_info"] = &Private::SendStreamConnectionInfo;
        requests["get_device_info"] = &Private::SendDeviceInfo;
        requests["get_cloud_stream_info"] = &Private::SendCloudStreamInfo;
        requests["get_main_conn_info"] = &Private::SendMainConnectionInfo;
    }

    void Register();

    utils::mbus::HandlerResult OnCcStarted(const MsgPtr&) {
        ccInfo.started = streamInfo.started = true;
        return utils::mbus::kKeepSubscription;
    }
    utils::mbus::HandlerResult OnCcStopped(const MsgPtr&) {
        ccInfo.started = streamInfo.started = false;
        return utils::mbus::kKeepSubscription;
    }
    utils::mbus::HandlerResult OnRequest(const MsgPtr& msg);
    utils::mbus::HandlerResult OnCcInfoUpdMsg(const MsgPtr& msg);
    utils::mbus::HandlerResult OnStreamInfoChanged(const MsgPtr& msg);
    utils::mbus::HandlerResult OnDeviceInfoChanged(const MsgPtr& msg);
    utils::mbus::HandlerResult OnStreamConnStatusChanged(const MsgPtr& msg);
    utils::mbus::HandlerResult OnMainConnStatusChanged(const MsgPtr& msg);

    void SendCcInfo(const Request& r);
    void SendStreamInfo(const Request& r);
    void SendStreamConnectionInfo(const Request& r);
    void SendDeviceInfo(const Request& r);
    void SendCloudStreamInfo(const Request& r);
    void SendMainConnectionInfo(const Request& r);

    void FetchCcInfoBase() {
        if (!ccInfo.started || !ccInfo.base.isNull()) return;
        boost::shared_ptr<CcInfoBuilder> b = GetBuilder();
        if (b) ccInfo.base = b->GetCamCoreInfo(false);
        else LogNoBuilderOnce();
        if (ccInfo.base.isNull()) ccInfo.base = Json::Value(Json::objectValue);
    }
    void FetchStreamBase() {
        if (!streamInfo.started || !streamInfo.base.isNull()) return;
        boost::shared_ptr<CcInfoBuilder> b = GetBuilder();
        if (b) streamInfo.base = b->GetStreamsInfo();
        else LogNoBuilderOnce();
        if (streamInfo.base.isNull()) streamInfo.base = Json::Value(Json::objectValue);
    }

    void PostStreamInfo(const StreamMeta& meta, const std::string& key, bool deviceOnly);

    template <typename T>
    void PostMsg(const std::string& type, T&& data, const char* description,
                 const utils::mbus::Addr& addr = utils::mbus::kBcastAddr) {
        utils::mbus::MsgParams p;
        p.SetAddr(addr).SetTimeout(kPostTimeoutMs);
        utils::mbus::Result r = bus->Post(type, std::forward<T>(data), p);
        if (!r) PostFailed(description, r);
    }
    void PostEmpty(const std::string& type, const char* description,
                   const utils::mbus::Addr& addr = utils::mbus::kBcastAddr) {
        utils::mbus::MsgParams p;
        p.SetAddr(addr).SetTimeout(kPostTimeoutMs);
        utils::mbus::Result r = bus->Post(type, p);
        if (!r) PostFailed(description, r);
    }
    // A broadcast fails only when the bus stops (kStopped): at a stop, the
    // streams' last changes may still come here, and nobody is left to miss
    // them. So is a refusal while the core stops.
    void PostFailed(const char* description, const utils::mbus::Result& r) {
        const bool stopping = !ccInfo.started || r == utils::mbus::kStopped;
        ORV_LOG(ccdll_ccis, stopping ? ::orvlog::Debug : ::orvlog::Error)
            << "PostMsg: failed to post " << description << " (" << r << ")";
    }

    bool mainConn = false;
    ccis::Cache ccInfo;
    ccis::StreamInfoCache streamInfo;
    uint64_t core = 0;  // which of the process's cores this service answers for
    Json::Value connTable = Json::Value(Json::objectValue);
    std::vector<utils::mbus::SbsId> subscriptions;
    boost::shared_ptr<utils::mbus::MsgBus> bus;
    std::unordered_map<std::string, void (Private::*)(const Request&)> requests;
    SourcePtr connDataSrc;
};

void CcInfoService::Private::Register() {
    using utils::mbus::GroupParams;
    GroupParams def("", GroupParams::kUnlimited, GroupParams::kUnlimited, GroupParams::kRefuse,
                    GroupParams::OverflowHandler(), 0, GroupParams::kPriorityNormal);
    utils::mbus::Result r = bus->CreateContext(kCcisCtxName, def, nullptr);
    // A service made again on the same bus takes over the context it left.
    if (!r && r != utils::mbus::kAlreadyExists) {
        CCIS_LOG(Error) << "CcInfoService: failed to register the context. CcInfoService is malfunctioned";
        return;
    }
    GroupParams group(kMainConnGroup, 10ul, GroupParams::kUnlimited, GroupParams::kRefuse, &DrainMainConnMsgs, 0,
                      GroupParams::kPriorityNormal);
    r = bus->CreateGroup(kCcisCtxName, group, nullptr);
    if (!r && r != utils::mbus::kAlreadyExists) {
        CCIS_LOG(Error) << "CcInfoService: failed to register MainConnGroup. CcInfoService is malfunctioned";
        return;
    }
    using std::placeholders::_1;
    using P = utils::mbus::SbsParams;
    std::vector<P> sbs = {
        P("orv.cc.start.begin", kCcisCtxName, std::bind(&Private::OnCcStarted, this, _1), 0),
        P("orv.cc.stop.begin", kCcisCtxName, std::bind(&Private::OnCcStopped, this, _1), 0),
        P(kCcisRequestMsgType, kCcisCtxName, std::bind(&Private::OnRequest, this, _1), 0),
        P("orv.client.cc_info", kCcisCtxName, std::bind(&Private::OnCcInfoUpdMsg, this, _1), 0),
        P(MakeStreamInfoSbs(utils::StreamId(), boost::none, false), kCcisCtxName,
          std::bind(&Private::OnStreamInfoChanged, this, _1), 0),
        P(MakeDeviceInfoSbs(utils::StreamId()), kCcisCtxName, std::bind(&Private::OnDeviceInfoChanged, this, _1), 0),
        P(MakeStreamConnSbs(utils::StreamId(), boost::none), kCcisCtxName,
          std::bind(&Private::OnStreamConnStatusChanged, this, _1), 0),
        P("orv.conn.main.*", kCcisCtxName, kMainConnGroup, std::bind(&Private::OnMainConnStatusChanged, this, _1),
          0),
    };
    if (!bus->Subscribe(sbs, &subscriptions, false))
        CCIS_LOG(Error) << "CcInfoService: failed to subscribe to messages. CcInfoService is malfunctioned";
}

utils::mbus::HandlerResult CcInfoService::Private::OnRequest(const MsgPtr& msg) {
    const Request* r = msg->GetData<Request>();
    if (!r) return utils::mbus::kKeepSubscription;
    auto it = requests.find(r->name);
    if (it != requests.end()) (this->*(it->second))(*r);
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult CcInfoService::Private::OnCcInfoUpdMsg(const MsgPtr& msg) {
    FetchCcInfoBase();
    Json::Value patch = msg->GetJsonDataCopy();
    if (!patch.isObject()) return utils::mbus::kKeepSubscription;
    if (ccInfo.AddPatch(patch)) PostMsg("orv.ccis.cc_info.upd", ccInfo.Get(std::string()), "cc_info update message");
    return utils::mbus::kKeepSubscription;
}

void CcInfoService::Private::PostStreamInfo(const StreamMeta& meta, const std::string& key, bool deviceOnly) {
    // The camera's whole description is put together only for those who
    // listen: each camera's counts change it every second. One who starts
    // listening later asks for it and gets it from the cache.
    const std::string cloudType = MakeCcisCloudStreamInfoUpdMsgType(meta.id);
    const std::string type =
        MakeCcisStreamInfoUpdMsgType(meta.id, meta.quality ? *meta.quality : STREAM_QUALITY_HIGH, meta.preview);
    const bool toCloud = bus->HasSubscriber(cloudType);
    const bool toAll = !deviceOnly && bus->HasSubscriber(type);
    if (!toCloud && !toAll) return;
    Json::Value info = streamInfo.Get(key);
    if (toCloud && toAll) PostMsg(cloudType, info, "cloud stream info notification");
    else if (toCloud) PostMsg(cloudType, std::move(info), "cloud stream info notification");
    if (toAll) PostMsg(type, std::move(info), "stream info notification");
}

utils::mbus::HandlerResult CcInfoService::Private::OnStreamInfoChanged(const MsgPtr& msg) {
    StreamMeta meta = GetStreamMeta(msg);
    if (!meta.IsValid() || !meta.IsHighQuality()) return utils::mbus::kKeepSubscription;
    std::string key = Key(meta.id.AsInt());
    Json::Value data = msg->GetJsonDataCopy();
    if (data.isNull()) {
        if (streamInfo.started) {
            if (streamInfo.base.isNull()) {
                FetchStreamBase();
            } else {
                boost::shared_ptr<CcInfoBuilder> b = GetBuilder();
                if (b && streamInfo.base.isObject()) {
                    Json::Value described = b->GetStreamInfoChanged(meta.id);
                    if (described.isNull()) {
                        // The camera is gone: so is everything known of it.
                        streamInfo.base.removeMember(key);
                        streamInfo.RemoveCameraPatches(key);
                    } else {
                        streamInfo.base[key].swap(described);
                    }
                }
            }
        }
        PostStreamInfo(meta, key, false);
        return utils::mbus::kKeepSubscription;
    }
    if (!data.isObject()) throw std::runtime_error("OnStreamInfoChanged: the data is not a patch object");
    FetchStreamBase();
    if (streamInfo.AddPatch(key, data)) PostStreamInfo(meta, key, false);
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult CcInfoService::Private::OnDeviceInfoChanged(const MsgPtr& msg) {
    StreamMeta meta = GetStreamMeta(msg);
    if (!meta.IsValid()) return utils::mbus::kKeepSubscription;
    std::string key = Key(meta.id.AsInt());
    Json::Value patch = msg->GetJsonDataCopy();
    if (!patch.isObject()) return utils::mbus::kKeepSubscription;
    Json::Value custom;
    custom.swap(patch["data"]);
    Json::Value arrived = custom;
    Json::Value features;
    if (custom.isObject() && custom.isMember("features") && custom["features"].isObject()) features = custom["features"];
    Json::Value data(Json::objectValue);
    data["custom_device_info"].swap(custom);
    if (features.isObject()) data["features"].swap(features);
    patch["data"].swap(data);
    if (streamInfo.AddPatch(key, patch)) {
        FetchStreamBase();
        PostMsg(MakeCcisDeviceInfoUpdMsgType(meta.id), std::move(arrived), "device info notification");
        PostStreamInfo(meta, key, true);
    }
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult CcInfoService::Private::OnStreamConnStatusChanged(const MsgPtr& msg) {
    StreamMeta meta = GetStreamMeta(msg);
    Json::Value data = msg->GetJsonDataCopy();
    bool forced = data.isObject() && data.get("is_forced_as_active", false).asBool();
    if (!meta.IsValid() || !meta.quality || forced) return utils::mbus::kKeepSubscription;
    boost::string_view type = msg->GetType();
    size_t dot = type.rfind('.');
    bool connected = type.substr(dot == boost::string_view::npos ? 0 : dot + 1) == "on";
    std::string key = Key(meta.id.AsInt());
    connTable[key]["qualities"][static_cast<Json::ArrayIndex>(*meta.quality)]["connected"] = connected;
    PostMsg(connected ? MakeCcisConnOnUpdMsgType(meta.id, *meta.quality)
                      : MakeCcisConnOffUpdMsgType(meta.id, *meta.quality),
            Json::Value(), "stream connection status notification");
    if (!meta.IsHighQuality()) return utils::mbus::kKeepSubscription;
    Json::Value info = streamInfo.Get(key);
    const Json::Value& turnedOff = info["is_turned_off"];
    const Json::Value& forcedActive = info["is_forced_as_active"];
    if (turnedOff.isNull() || forcedActive.isNull()) return utils::mbus::kKeepSubscription;
    bool online = turnedOff.asBool() ? false : (connected || forcedActive.asBool());
    Json::Value patch(Json::objectValue);
    patch["id"] = MakePatchId(key, "online");
    patch["data"]["online"] = online;
    patch["data"]["status"] = online ? 1 : 0;
    streamInfo.AddPatch(key, patch);
    if (info["online"] != Json::Value(online)) {
        FetchStreamBase();
        PostStreamInfo(meta, key, false);
    }
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult CcInfoService::Private::OnMainConnStatusChanged(const MsgPtr& msg) {
    boost::string_view type = msg->GetType();
    if (type.size() < 2 || type.substr(type.size() - 2) != "on") {
        mainConn = false;
        connDataSrc.reset();
        PostEmpty("orv.ccis.conn.main.off", "main_conn_info notification");
        return utils::mbus::kKeepSubscription;
    }
    const utils::PropertyMap* map = msg->IsMutable() ? nullptr : msg->GetData<utils::PropertyMap>();
    if (map) {
        const SourcePtr* src = map->GetValue<SourcePtr>("connDataSrc");
        if (src) connDataSrc = *src;
    }
    mainConn = true;
    utils::PropertyMap out;
    out.SetValue("connDataSrc", connDataSrc);
    PostMsg("orv.ccis.conn.main.on", std::move(out), "main_conn_info notification");
    return utils::mbus::kKeepSubscription;
}

void CcInfoService::Private::SendCcInfo(const Request& r) {
    FetchCcInfoBase();
    PostMsg("orv.ccis.cc_info.stat", ccInfo.Get(std::string()), "get_cc_info response", r.replyAddr);
}

void CcInfoService::Private::SendStreamInfo(const Request& r) {
    FetchStreamBase();
    Json::Value result;
    utils::StreamId cam = r.cameraId ? utils::StreamId(*r.cameraId) : utils::StreamId();
    if (r.cameraId) {
        Json::Value info = streamInfo.Get(Key(*r.cameraId));
        if (info.isObject()) AnswerAcrossRestarts(core, Key(*r.cameraId), info);
        std::vector<StreamQuality> qs = GetAvailableQualities(info);
        if (r.quality) {
            for (StreamQuality q : qs)
                if (q == *r.quality) result = q == STREAM_QUALITY_HIGH ? info : Json::Value(Json::objectValue);
        } else {
            for (StreamQuality q : qs) result[static_cast<Json::ArrayIndex>(q)] = Json::Value(Json::objectValue);
            result[1u].swap(info);
        }
    } else {
        result = streamInfo.Get(std::string());
        if (result.isObject())
            for (const std::string& key : result.getMemberNames()) AnswerAcrossRestarts(core, key, result[key]);
    }
    PostMsg(MakeCcisStreamInfoStatMsgType(cam, r.cameraId ? r.quality : boost::none), std::move(result),
            "get_stream_info response", r.replyAddr);
}

void CcInfoService::Private::SendStreamConnectionInfo(const Request& r) {
    Json::Value result;
    utils::StreamId cam = r.cameraId ? utils::StreamId(*r.cameraId) : utils::StreamId();
    if (r.cameraId) {
        Json::Value& qualities = connTable[Key(*r.cameraId)]["qualities"];
        if (r.quality) result = qualities[static_cast<Json::ArrayIndex>(*r.quality)];
        else result = qualities;
    } else {
        result = connTable;
    }
    PostMsg(MakeCcisConnInfoStatMsgType(cam, r.cameraId ? r.quality : boost::none), std::move(result),
            "get_stream_conn_info response", r.replyAddr);
}

void CcInfoService::Private::SendDeviceInfo(const Request& r) {
    FetchStreamBase();
    Json::Value result;
    utils::StreamId cam = r.cameraId ? utils::StreamId(*r.cameraId) : utils::StreamId();
    if (r.cameraId) {
        Json::Value info = streamInfo.Get(Key(*r.cameraId));
        result = info["custom_device_info"];
    } else {
        Json::Value all = streamInfo.Get(std::string());
        for (auto it = all.begin(); it != all.end(); ++it)
            result[it.name()] = it->isObject() ? (*it)["custom_device_info"] : Json::Value();
    }
    if (!result.isObject()) result = Json::Value(Json::objectValue);
    PostMsg(MakeCcisDeviceInfoStatMsgType(cam), std::move(result), "get_device_info response", r.replyAddr);
}

void CcInfoService::Private::SendCloudStreamInfo(const Request& r) {
    FetchStreamBase();
    PostMsg("orv.ccis.cloud.stream.info.all.stat", streamInfo.Get(std::string()), "get_cloud_stream_info response",
            r.replyAddr);
}

void CcInfoService::Private::SendMainConnectionInfo(const Request& r) {
    if (mainConn) {
        utils::PropertyMap out;
        out.SetValue("connDataSrc", connDataSrc);
        PostMsg("orv.ccis.conn.main.on.stat", std::move(out), "get_main_conn_info response", r.replyAddr);
    } else {
        PostEmpty("orv.ccis.conn.main.off.stat", "get_main_conn_info response", r.replyAddr);
    }
}

CcInfoService::CcInfoService(const boost::shared_ptr<utils::mbus::MsgBus>& bus) : d_(new Private(bus)) {
    d_->Register();
}

CcInfoService::~CcInfoService() {
    d_->bus->Unsubscribe(d_->subscriptions);
    delete d_;
}

void CcInfoService::Swap(CcInfoService& other) { std::swap(d_, other.d_); }

void CcInfoService::NoteRestartComing(bool coming) {
    LastKnown& k = Known();
    std::lock_guard<std::mutex> l(k.lock);
    k.restartComing = coming;
}

namespace {

// Length of the main-connection prefix the type begins with; 0 for other types.
size_t MainConnPrefix(const utils::mbus::Msg& m) {
    static const boost::string_view kPrefixes[] = {"orv.ccis.conn.main", "orv.conn.main"};
    boost::string_view t = m.GetType();
    for (const boost::string_view& p : kPrefixes)
        if (t.size() >= p.size() && t.substr(0, p.size()) == p) return p.size();
    return 0;
}

bool IsOnState(const utils::mbus::Msg& m) {
    return m.GetType().find("on", MainConnPrefix(m)) != boost::string_view::npos;
}

}  // namespace

void DoDrainMainConnMsgs(utils::mbus::MsgContainer& queue) {
    using It = utils::mbus::MsgContainer::Iterator;
    It end = queue.end();
    It first = end, last = end;
    for (It it = queue.begin(); it != end; ++it) {
        utils::mbus::MsgContainer::ItemRef item = *it;
        if (!item || !MainConnPrefix(*item)) continue;
        if (first == end) {
            first = last = it;
            continue;
        }
        if (last != first) *last = boost::shared_ptr<utils::mbus::Msg>();
        last = it;
    }
    if (first != end && last != first && IsOnState(**first) == IsOnState(**last)) {
        *first = *last;
        *last = boost::shared_ptr<utils::mbus::Msg>();
    }
    for (It it = queue.begin(); it != queue.end();) {
        if (detail::IsNullMsg(*it)) it = queue.erase(it);
        else ++it;
    }
}

void DrainMainConnMsgs(boost::optional<unsigned long>, boost::optional<unsigned long>,
                       utils::mbus::MsgContainer& queue) {
    DoDrainMainConnMsgs(queue);
}

}  // namespace cc_msg
