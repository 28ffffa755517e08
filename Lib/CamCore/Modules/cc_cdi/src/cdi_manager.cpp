#include "cc_cdi/cdi_manager.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <sstream>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/utility/string_view.hpp>

#include <kdsp/service.h>

#include "cc_cdi/handlers.h"
#include "cc_cdi/processor.h"
#include "cc_jsoncmd/CcMessages.h"
#include "cc_jsoncmd/arg_rules.h"
#include "cc_jsoncmd/json_cmd.h"
#include "utils/json_persistent_storage.h"
#include "utils/mbus/msgbus.h"
#include "utils/mutex.h"
#include "utils/string_pair_list.h"
#include "utils/url.h"

#define CDI_LOG(sev, op) ORV_LOG(cdi, ::orvlog::sev) << op << ": "

namespace cc_cdi {

// ---------------------------------------------------------------- factory slot

namespace {

struct FactorySlot {
    std::mutex mutex;
    ServiceFactory factory;
};

FactorySlot& Slot() {
    static FactorySlot* slot = new FactorySlot;  // lives until exit, for late users
    return *slot;
}

}  // namespace

bool InitQueryServiceFactory(ServiceFactory factory) {
    FactorySlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.factory.empty()) return false;
    slot.factory.swap(factory);
    return true;
}

boost::shared_ptr<Service> CreateCdiService(const utils::PropertyMap& settings) {
    ServiceFactory factory;
    {
        FactorySlot& slot = Slot();
        std::lock_guard<std::mutex> lock(slot.mutex);
        factory = slot.factory;
    }
    return factory.empty() ? boost::shared_ptr<Service>() : factory(settings);
}

// ---------------------------------------------------------------- scheme settings

void SetCdiSettings(const std::string& entry, utils::PropertyMap& settings) {
    const size_t q = entry.find('?');
    settings.SetValue(keys::kSchemes, entry.substr(0, q));
    if (const std::string* url = settings.GetValue<std::string>(keys::kCdiUrl))
        if (!url->empty()) return;
    std::string url = "http:?port=80";
    utils::StringPairList query;
    // The device's own host, when its stream comes from another one.
    std::string host;
    if (q != std::string::npos && utils::ParseQuery(entry.substr(q + 1), &query)) {
        std::string httpsText, port;
        query.Value("https", &httpsText);
        query.Value("port", &port);
        query.Value("host", &host);
        const bool https = httpsText == "1";
        if (!https && port != "443")
            url = "http:?port=" + (port.empty() ? std::string("80") : port);
        else
            url = "https:?port=" + (port.empty() ? std::string("443") : port);
    }
    settings.SetValue(keys::kCdiUrl, url);
    const ChannelMap* channels = settings.GetValue<ChannelMap>(keys::kChannels);
    if (!channels || channels->empty()) return;
    utils::Url channelUrl, baseUrl;
    if (!channelUrl.Parse(channels->begin()->second.url, false) || !baseUrl.Parse(url, false)) return;
    utils::StringPairList baseQuery;
    std::string port;
    if (utils::ParseQuery(baseUrl.Query(), &baseQuery)) baseQuery.Value("port", &port);
    settings.SetValue(keys::kCdiUrl, utils::BuildUrl(baseUrl.Scheme(), channelUrl.UserInfo(),
                                                     host.empty() ? channelUrl.Host() : host, port, std::string(),
                                                     std::string(), std::string()));
}

// ---------------------------------------------------------------- registration check

namespace {

template <class T>
bool Holds(const utils::PropertyMap& m, const std::string& key) {
    return m.GetValue<T>(key) != nullptr;
}

// Services read a registration key only when it holds exactly its type: a
// key of another type would be silently absent to them, so it is named here.
void CheckRegistration(const utils::PropertyMap& settings) {
    typedef bool (*Check)(const utils::PropertyMap&, const std::string&);
    static const std::pair<const char*, Check> kKeys[] = {
        {keys::kMsgBus, &Holds<BusPtr>},
        {keys::kChannels, &Holds<ChannelMap>},
        {keys::kDeviceType, &Holds<DeviceType>},
        {keys::kUnitIds, &Holds<std::vector<Id>>},
        {keys::kProbe, &Holds<bool>},
        {keys::kForceUseCdiModules, &Holds<bool>},
        {keys::kName, &Holds<std::string>},
        {keys::kCdiUrl, &Holds<std::string>},
        {keys::kFirmwareUrl, &Holds<std::string>},
        {keys::kModulesPath, &Holds<std::string>},
        {keys::kFeature, &Holds<std::string>},
        {keys::kFeatureDesc, &Holds<Json::Value>},
        {keys::kKdspService, &Holds<boost::shared_ptr<kdsp::Service>>},
        {keys::kFactory, &Holds<ServiceFactory>},
        {keys::kSchemes,
         [](const utils::PropertyMap& m, const std::string& k) {
             return Holds<std::vector<std::string>>(m, k) || Holds<std::string>(m, k);
         }},
    };
    for (const auto& entry : settings) {
        for (const auto& key : kKeys) {
            if (entry.first == key.first) {
                if (!key.second(settings, entry.first))
                    CDI_LOG(Warning, "OnServiceRegMsg") << "registration key '" << entry.first
                                                        << "' holds an unexpected type and is ignored";
            } else if (strcasecmp(entry.first.c_str(), key.first) == 0) {
                CDI_LOG(Warning, "OnServiceRegMsg") << "registration key '" << entry.first << "' is not read; the key is '"
                                                    << key.first << "'";
            }
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- Private

namespace {

using cc_jsoncmd::ArgRule;

// What the device commands take, checked before any service sees them: the
// services are many (ONVIF, Lua, kdsp ...), and a value one of them could
// not use is refused alike, also for a target nothing serves.
std::vector<ArgRule> DeviceCommandRules(const std::string& name) {
    std::vector<ArgRule> rules = {ArgRule::CameraId("camera"), ArgRule::CameraId("cam_id"),
                                  ArgRule::Text("instance_id")};
    auto add = [&rules](std::initializer_list<ArgRule> more) { rules.insert(rules.end(), more); };
    const std::initializer_list<ArgRule> items = {
        ArgRule::Object("config[]"), ArgRule::Text("config[].name", true),
        ArgRule::Choice("config[].type", "camera|server", true), ArgRule::CameraId("config[].camera")};
    if (name == "invoke" || name.compare(0, 7, "invoke.") == 0) {
        // A plug-in's own arguments are the plug-in's to check.
        add({ArgRule::Text("plugin"), ArgRule::Text("method"), ArgRule::Object("args"), ArgRule::Flag("need_reply"),
             ArgRule::Flag("need_args")});
    } else if (name == "config.get") {
        add({ArgRule::Choice("type", "camera|server")});
    } else if (name == "config.update") {
        add({ArgRule::Array("config", true)});
        add(items);
    } else if (name == "config") {
        add({ArgRule::Choice("type", "camera|server"), ArgRule::Array("config")});
        add(items);
    } else if (name == "device.ctl.relay_output.trigger") {
        add({ArgRule::Text("port", true), ArgRule::Text("state", true, 64, "01."), ArgRule::Int("delay", 0, 60000)});
    } else if (name == "anpr.list.put") {
        add({ArgRule::Object("list", true), ArgRule::Text("list.id", true), ArgRule::Text("list.url", true)});
    } else if (name == "acs.person.put") {
        add({ArgRule::Object("person_info", true), ArgRule::Text("person_info.person_id", true)});
    } else if (name == "acs.person.delete") {
        add({ArgRule::Text("person_id", true)});
    }
    return rules;
}

// The name a refusal of the command goes by: a plug-in's call is named by
// its plug-in.
std::string RefusalName(const std::string& name, const Json::Value& args) {
    if (name != "invoke") return name;
    const Json::Value& plugin = args.isObject() ? args["plugin"] : Json::Value::nullSingleton();
    return plugin.isString() && !plugin.asString().empty() ? "invoke." + plugin.asString() : name;
}

}  // namespace

class CdiManager::Private {
public:
    enum State : int { kWorking = 0, kCancelled = 1, kStopped = 2 };

    explicit Private(const BusPtr& bus, const boost::shared_ptr<utils::JsonPersistentStorage>& storage);

    utils::mbus::HandlerResult OnJsonCmdMsg(const MsgPtr& msg);
    utils::mbus::HandlerResult OnServiceRegMsg(const MsgPtr& msg);
    utils::mbus::HandlerResult OnServiceUnregMsg(const MsgPtr& msg);
    utils::mbus::HandlerResult OnServiceInfoMsg(const MsgPtr& msg);
    void RequestAdvInfo(const ServiceCaps& caps);
    bool RefuseWhileStarting(const Json::Value& desc, const std::string& name, const MsgPtr& msg) const;
    void Route(const std::string& name);
    void CancelImpl();
    Processor& GetProcessor(boost::string_view name) const;

    std::atomic<int> state_{kWorking};
    BusPtr msgBus_;
    std::vector<utils::mbus::SbsId> subscriptions_;
    utils::ThreadMutex servicesMutex_;
    utils::ThreadMutex opMutex_;
    boost::shared_ptr<utils::JsonPersistentStorage> sharedStorage_;
    boost::unordered_map<Service*, boost::shared_ptr<Service>> services_;
    utils::mbus::Addr addr_;
    boost::unordered_map<boost::string_view, boost::shared_ptr<Processor>> processors_;
    // Command names whose messages this manager takes (touched on "CdiCtx"
    // and, under servicesMutex_, by Cancel).
    std::set<std::string> routed_;
    // Services whose first announcement has not reached the manager yet,
    // with the units they serve (touched on "CdiCtx" only).
    boost::unordered_map<const Service*, std::vector<Id>> starting_;
};

namespace {
const char* const kProcDefault = "default";
const char* const kProcConfig = "config";
const char* const kProcConfigGet = "config.get";
const char* const kProcConfigUpdate = "config.update";
}  // namespace

CdiManager::Private::Private(const BusPtr& bus, const boost::shared_ptr<utils::JsonPersistentStorage>& storage)
    : msgBus_(bus), sharedStorage_(storage), addr_(kCdiCtxName, utils::mbus::GroupParams::GetDefaultName()) {
    boost::shared_ptr<Processor> std = boost::make_shared<StdProcessor>(bus);
    boost::shared_ptr<Processor> config = boost::make_shared<ConfigProcessor>(bus);
    processors_[kProcDefault] = std;
    processors_[kProcConfig] = config;
    processors_[kProcConfigGet] = config;
    processors_[kProcConfigUpdate] = config;
}

Processor& CdiManager::Private::GetProcessor(boost::string_view name) const {
    auto it = processors_.find(name);
    if (it == processors_.end()) it = processors_.find(boost::string_view(kProcDefault));
    return *it->second;
}

// Commands reach the manager only by the names some service announced (and
// the configuration names), so a command nothing here serves stays unknown
// to the transports, which answer it 404 at once.
void CdiManager::Private::Route(const std::string& name) {
    utils::LockGuard<utils::ThreadMutex> lock(servicesMutex_);
    if (state_.load() != kWorking || !routed_.insert(name).second) return;
    utils::mbus::SbsId id = msgBus_->Subscribe(
        utils::mbus::SbsParams(cc_msg::MakeRunJsonCmdMsgType(name), kCdiCtxName,
                               boost::bind(&Private::OnJsonCmdMsg, this, boost::placeholders::_1), 0),
        true);
    if (!id.IsValid()) {
        routed_.erase(name);
        CDI_LOG(Error, "OnServiceInfoMsg") << "failed to subscribe on '" << cc_msg::MakeRunJsonCmdMsgType(name)
                                           << "' message";
        return;
    }
    subscriptions_.push_back(std::move(id));
}

utils::mbus::HandlerResult CdiManager::Private::OnJsonCmdMsg(const MsgPtr& msg) {
    if (state_.load() != kWorking) return utils::mbus::kEndSubscription;
    const Json::Value& desc = Processor::GetCmdDesc(msg);
    const Json::Value* c = desc.isObject() ? desc.find("cmd", "cmd" + 3) : nullptr;
    if (c && c->isString()) {
        CDI_LOG(Debug, "OnJsonCmdMsg") << "Command: " << MaskedText(desc);
        const std::string name = c->asString();
        const Json::Value& args = desc["args"];
        const std::string problem = cc_jsoncmd::ArgsProblem(RefusalName(name, args), args, DeviceCommandRules(name));
        if (!problem.empty()) {
            CDI_LOG(Warning, "OnJsonCmdMsg") << "refused: " << problem;
            const Json::Value reply = cc_jsoncmd::MakeReply(desc, 400, problem);
            Processor::SendResult(ResultRef(kErrorBadArgs, &reply, false), msgBus_, msg);
            return utils::mbus::kKeepSubscription;
        }
        if (!starting_.empty() && RefuseWhileStarting(desc, name, msg)) return utils::mbus::kKeepSubscription;
        GetProcessor(name).Accept(desc, msg);
    } else {
        CDI_LOG(Error, "OnJsonCmdMsg") << "Msg " << msg->GetType() << " with invalid command name: "
                                       << (desc.isNull() ? std::string() : MaskedText(desc));
    }
    return utils::mbus::kKeepSubscription;
}

// Until a camera's service has announced its commands, a configuration
// command for the camera would be answered with no settings, as if it had
// none: it is refused as not ready instead, and the sender asks again.
bool CdiManager::Private::RefuseWhileStarting(const Json::Value& desc, const std::string& name,
                                              const MsgPtr& msg) const {
    if (name != kProcConfig && name != kProcConfigGet && name != kProcConfigUpdate) return false;
    const Json::Value& args = desc["args"];
    if (!args.isNull() && !args.isObject()) return false;  // the processor refuses it
    std::vector<Id> units;
    const Json::Value& items = args.isObject() ? args["config"] : Json::Value::nullSingleton();
    if (name == kProcConfigGet || (name == kProcConfig && !items)) units.push_back(ConfigHandler::GetId(desc));
    if (name != kProcConfigGet && items.isArray())
        for (const Json::Value& item : items) {
            if (!item.isObject() || !item["type"].isString()) continue;
            if (item["type"].asString() == "server")
                units.push_back(Id(kServerId));
            else if (item["type"].asString() == "camera")
                units.push_back(GetStreamIdFromJson(item["camera"]));
        }
    for (const auto& service : starting_)
        for (const Id& unit : units)
            if (!unit.empty() && std::find(service.second.begin(), service.second.end(), unit) != service.second.end()) {
                CDI_LOG(Debug, "OnJsonCmdMsg") << "The command " << name << " for " << unit.Str()
                                               << " waits for its device service to start";
                const Json::Value reply =
                    cc_jsoncmd::MakeReply(desc, 503, "the camera's device service is starting: ask again");
                Processor::SendResult(ResultRef(kErrorFailed, &reply, false), msgBus_, msg);
                return true;
            }
    return false;
}

utils::mbus::HandlerResult CdiManager::Private::OnServiceRegMsg(const MsgPtr& msg) {
    utils::PropertyMap settings;
    if (const utils::PropertyMap* given = msg->GetData<utils::PropertyMap>()) settings = *given;
    CheckRegistration(settings);
    settings.SetValue(keys::kMsgBus, msgBus_);
    settings.SetValue(keys::kSharedStorage, sharedStorage_);
    settings.SetValue(keys::kCdiManAddr, addr_);
    boost::shared_ptr<Service> service;
    const ServiceFactory* factory = settings.GetValue<ServiceFactory>(keys::kFactory);
    if (factory && !factory->empty()) {
        service = (*factory)(settings);
        if (!service) {
            CDI_LOG(Error, "OnServiceRegMsg") << "Got invalid service for schemes ''";
            return utils::mbus::kKeepSubscription;
        }
    } else {
        std::vector<std::string> entries;
        if (const std::vector<std::string>* list = settings.GetValue<std::vector<std::string>>(keys::kSchemes))
            entries = *list;
        if (entries.empty())
            if (const std::string* one = settings.GetValue<std::string>(keys::kSchemes))
                if (!one->empty()) entries.push_back(*one);
        for (const std::string& entry : entries) {
            SetCdiSettings(entry, settings);
            try {
                service = CreateCdiService(settings);
            } catch (const std::exception& e) {
                CDI_LOG(Error, "OnServiceRegMsg") << "creating the service for scheme " << entry
                                                  << " failed: " << e.what();
            }
            if (service) {
                CDI_LOG(Debug, "OnServiceRegMsg") << "Created the service " << service->GetLogTag() << " for scheme "
                                                  << entry;
                break;
            }
        }
        if (!service) {
            std::string joined;
            for (const std::string& e : entries) joined += (joined.empty() ? "" : ", ") + e;
            CDI_LOG(Error, "OnServiceRegMsg") << "Got invalid service for schemes '" << joined << "'";
            return utils::mbus::kKeepSubscription;
        }
    }
    service->AnnounceCaps();
    // A service of its own context says when it has announced (the others
    // announce from here or when their device answers).
    if (dynamic_cast<SingleCtxService*>(service.get())) starting_[service.get()] = service->GetAllChannelIds();
    utils::LockGuard<utils::ThreadMutex> lock(servicesMutex_);
    services_[service.get()] = service;
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult CdiManager::Private::OnServiceUnregMsg(const MsgPtr& msg) {
    const boost::shared_ptr<Service>* data = msg->GetData<boost::shared_ptr<Service>>();
    if (!data || !*data) return utils::mbus::kKeepSubscription;
    boost::shared_ptr<Service> service = *data;
    starting_.erase(service.get());
    for (const auto& p : processors_) p.second->RemoveCommands(service);
    service->Stop();
    utils::LockGuard<utils::ThreadMutex> lock(servicesMutex_);
    services_.erase(service.get());
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult CdiManager::Private::OnServiceInfoMsg(const MsgPtr& msg) {
    const ServiceCaps* caps = msg->GetData<ServiceCaps>();
    if (!caps) {
        CDI_LOG(Error, "OnServiceInfoMsg") << "No service caps were provided";
        return utils::mbus::kKeepSubscription;
    }
    if (caps->announced) {
        starting_.erase(caps->announced);
        return utils::mbus::kKeepSubscription;
    }
    if (!caps->cmds.empty()) {
        const CmdMetaPtr& first = caps->cmds.begin()->second;
        const std::string tag = first && first->service ? std::string(first->service->GetLogTag()) : "<noname>";
        CDI_LOG(Debug, "OnServiceInfoMsg") << "Got " << caps->cmds.size() << " cmds for the service " << tag << ":\n"
                                           << [&] {
                                                  std::string lines;
                                                  for (const auto& e : caps->cmds) {
                                                      lines += e.first + ": ";
                                                      if (e.second)
                                                          for (const Id& id : e.second->ids) lines += id.Str() + " ";
                                                      lines += "\n";
                                                  }
                                                  return lines;
                                              }();
    }
    for (const auto& entry : caps->cmds) {
        const CmdMetaPtr& meta = entry.second;
        if (entry.first.empty() || !meta || !meta->IsValid()) {
            CDI_LOG(Error, "OnServiceInfoMsg") << "Invalid cmd is ignored: " << entry.first << " ("
                                               << (meta ? meta->name : std::string()) << ")";
            continue;
        }
        GetProcessor(entry.first).AddCommand(meta);
        Route(meta->name);
        static const std::string kInvoke = "invoke.";
        if (meta->name.compare(0, kInvoke.size(), kInvoke) == 0) Route("invoke");
    }
    RequestAdvInfo(*caps);
    return utils::mbus::kKeepSubscription;
}

void CdiManager::Private::RequestAdvInfo(const ServiceCaps& caps) {
    auto it = caps.cmds.find("get_info");
    if (it == caps.cmds.end() || !it->second) return;
    for (const Id& id : it->second->ids) {
        int n = -1;
        if (id == kServerId)
            n = -1;
        else if (!ParseStrictInt(id, &n) || n == -1)
            continue;
        OnJsonCmdMsg(cc_msg::MakeRunJsonCmdMsg(std::string(), MakeInfoCmd(utils::StreamId(n))));
        if (it->second->common) break;
    }
}

void CdiManager::Private::CancelImpl() {
    int expected = kWorking;
    if (!state_.compare_exchange_strong(expected, kCancelled)) return;
    CDI_LOG(Debug, "CancelImpl") << "cancelling...";
    std::vector<utils::mbus::SbsId> taken;
    {
        utils::LockGuard<utils::ThreadMutex> lock(servicesMutex_);
        taken.swap(subscriptions_);
        for (const auto& s : services_) s.second->Cancel();
    }
    for (const auto& p : processors_) p.second->Cancel();
    taken.clear();
}

// ---------------------------------------------------------------- CdiManager

CdiManager::CdiManager(const BusPtr& bus, const boost::shared_ptr<utils::JsonPersistentStorage>& storage)
    : d_(new Private(bus, storage)) {
    const utils::mbus::Result made =
        bus->CreateContext(kCdiCtxName, utils::mbus::GroupParams::kUnlimited, utils::mbus::GroupParams::kRefuse);
    // The facade may have made it already; what matters is that it exists.
    if (!made && made.GetError() != utils::mbus::kAlreadyExists)
        throw std::runtime_error(std::string("failed to register cdi context ") + kCdiCtxName);
    // The commands of the device services are taken from the start: one
    // for a target that no service (or no service yet) serves is answered
    // 404 naming that, not left unknown.
    const char* const names[] = {kProcConfig,        kProcConfigGet,      kProcConfigUpdate,
                                 "get_info",         "snapshot",          "device.ctl.relay_output.trigger",
                                 "anpr.list.put",    "acs.person.put",    "acs.person.delete",
                                 "acs.person.delete_all", "invoke",       "invoke.wifi_setup",
                                 "invoke.firmware",  "invoke.local_user"};
    for (const char* name : names) d_->Route(name);
    if (d_->subscriptions_.size() != sizeof(names) / sizeof(names[0]))
        throw std::runtime_error("failed to subscribe on the device commands' messages");
    using boost::placeholders::_1;
    std::vector<utils::mbus::SbsParams> params{
        utils::mbus::SbsParams(kSrvRegMsg, kCdiCtxName, boost::bind(&Private::OnServiceRegMsg, d_.get(), _1), 0),
        utils::mbus::SbsParams(kSrvUnregMsg, kCdiCtxName, boost::bind(&Private::OnServiceUnregMsg, d_.get(), _1), 0),
        utils::mbus::SbsParams(kSrvInfoMsg, kCdiCtxName, boost::bind(&Private::OnServiceInfoMsg, d_.get(), _1), 0),
        // A service released on its own context is deleted here.
        utils::mbus::SbsParams("orv.cdi.srv.release", kCdiCtxName,
                               [](const MsgPtr&) { return utils::mbus::kKeepSubscription; }, 0),
    };
    std::vector<utils::mbus::SbsId> ids;
    const utils::mbus::Result r = bus->Subscribe(params, &ids, true);
    if (!r) {
        std::ostringstream os;
        os << "failed to subscribe on 'orv.cdi.srv.*' messages: " << r;
        throw std::runtime_error(os.str());
    }
    for (utils::mbus::SbsId& id : ids) d_->subscriptions_.push_back(std::move(id));
}

CdiManager::~CdiManager() { Stop(); }

void CdiManager::Cancel() {
    utils::LockGuard<utils::ThreadMutex> lock(d_->opMutex_);
    d_->CancelImpl();
}

void CdiManager::Stop() {
    boost::unordered_map<Service*, boost::shared_ptr<Service>> taken;
    {
        utils::LockGuard<utils::ThreadMutex> lock(d_->opMutex_);
        d_->CancelImpl();
        if (d_->state_.exchange(Private::kStopped) == Private::kStopped) return;
        utils::LockGuard<utils::ThreadMutex> services(d_->servicesMutex_);
        taken.swap(d_->services_);
    }
    for (const auto& s : taken) s.second->Stop();
}

void CdiManager::Post(const CmdWithCb& cmd) {
    const Json::Value& c = cmd.cmd["cmd"];
    const std::string name = c.isString() ? c.asString() : std::string();
    d_->msgBus_->Post(cc_msg::MakeRunJsonCmdMsgType(name), cmd,
                      utils::mbus::MsgParams().SetAddr(kCdiCtxName, boost::string_view()));
}

template <>
void CdiManager::PassFutureResult<Json::Value>(const ResultRef& result,
                                               const boost::shared_ptr<utils::Promise<Json::Value>>& promise) {
    // A failed command (one the manager refused, with the reply saying why)
    // has no value for the waiter.
    Json::Value value;
    if (result.error == kErrorNone && result.Take(&value))
        promise->SetValue(std::move(value));
    else
        promise->SetException();
}

template <>
boost::shared_ptr<utils::SharedFuture<Json::Value>> CdiManager::RunFutureCmd<Json::Value>(const Json::Value& cmd) {
    boost::shared_ptr<utils::FutureSharedState<Json::Value>> state =
        boost::make_shared<utils::FutureSharedState<Json::Value>>();
    boost::shared_ptr<utils::Promise<Json::Value>> promise = boost::make_shared<utils::Promise<Json::Value>>(state);
    CmdWithCb c;
    c.cmd = cmd;
    c.callback = boost::bind(&CdiManager::PassFutureResult<Json::Value>, boost::placeholders::_1, promise);
    promise.reset();
    Post(c);
    return boost::make_shared<utils::SharedFuture<Json::Value>>(state);
}

void CdiManager::SetCameraCheck(std::function<bool(const Id&)> check) {
    auto config = boost::dynamic_pointer_cast<ConfigProcessor>(d_->processors_[kProcConfig]);
    if (config) config->SetCameraCheck(std::move(check));
}

bool CdiManager::GetInfo(const utils::StreamId& stream, Json::Value& info, int timeoutMs) {
    if (d_->state_.load() != Private::kWorking) return false;
    boost::shared_ptr<utils::SharedFuture<Json::Value>> future = RunFutureCmd<Json::Value>(MakeInfoCmd(stream));
    if (timeoutMs < 0)
        future->Wait();
    else
        future->WaitFor(timeoutMs);
    if (!future->HasValue()) return false;
    const Json::Value value = future->GetValue();
    info = value.isMember("args") ? value["args"] : value;
    return true;
}

std::vector<boost::shared_ptr<Service>> CdiManager::DbgGetServices(const Id& id) {
    std::vector<boost::shared_ptr<Service>> out;
    utils::LockGuard<utils::ThreadMutex> lock(d_->servicesMutex_);
    for (const auto& s : d_->services_) {
        const ChannelMap* map = s.second->GetChannelMap();
        if (map && map->count(s.second->GetLocalChannelId(id))) out.push_back(s.second);
    }
    return out;
}

std::vector<boost::shared_ptr<Service>> CdiManager::DbgGetNonChannelServices() {
    std::vector<boost::shared_ptr<Service>> out;
    utils::LockGuard<utils::ThreadMutex> lock(d_->servicesMutex_);
    for (const auto& s : d_->services_) {
        const ChannelMap* map = s.second->GetChannelMap();
        if (!map || map->empty()) out.push_back(s.second);
    }
    return out;
}

void CdiManager::DbgSetCdiUrl(const std::string& entry, utils::PropertyMap& settings) { SetCdiSettings(entry, settings); }

}  // namespace cc_cdi
