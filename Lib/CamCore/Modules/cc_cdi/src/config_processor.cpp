#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <json/writer.h>

#include "cc_cdi/handlers.h"
#include "cc_cdi/processor.h"
#include "cc_cdi/service.h"
#include "cc_jsoncmd/json_cmd.h"
#include "utils/mbus/msgbus.h"

#define CDI_LOG(sev, op) ORV_LOG(cdi, ::orvlog::sev) << op << ": "

namespace cc_cdi {

namespace {

std::string Compact(const Json::Value& v) { return MaskedText(v); }

// The unit of an update item; empty for an unusable one.
Id ItemUnit(const Json::Value& item) {
    const Json::Value& type = item["type"];
    if (!type.isString()) return Id();
    if (type.asString() == "server") return Id(kServerId);
    if (type.asString() == "camera") return GetStreamIdFromJson(item["camera"]);
    return Id();
}

// A camera's unit, as opposed to the server's or none.
bool IsCameraUnit(const Id& unit) {
    int n = -1;
    return !unit.empty() && unit != kServerId && ParseStrictInt(unit, &n) && n > 0;
}

std::string CmdName(const Json::Value& cmd) {
    const Json::Value& c = cmd["cmd"];
    return c.isString() ? c.asString() : std::string();
}

std::string ItemName(const Json::Value& item) {
    const Json::Value& name = item["name"];
    return name.isString() ? name.asString() : std::string();
}

Json::Value MakeEmptyReply(const Json::Value& cmd) {
    Json::Value reply = cmd;
    reply["cmd"] = cmd["cmd"].asString() + ".reply";
    if (!reply["args"].isObject()) reply["args"] = Json::Value(Json::objectValue);
    reply["args"]["config"] = Json::Value(Json::arrayValue);
    return reply;
}

// What a service gets for the request: the older "config" under the name
// the services answer ("config.get" or "config.update"); the reply keeps
// the request's own name.
Json::Value ServiceRequest(const Json::Value& cmd, const char* name) {
    Json::Value request = cmd;
    request["cmd"] = name;
    return request;
}

}  // namespace

// ---------------------------------------------------------------- ConfigHandler helpers

const Json::Value& ConfigItems(const Json::Value& value) {
    if (value.isArray()) return value;
    if (value.isObject() && value.isMember("cmd")) {
        const Json::Value& args = value["args"];
        if (args.isObject()) return args["config"];
    }
    return Json::Value::nullSingleton();
}

Json::Value ConfigHandler::MakeGetCmd(const Id& unit) {
    Json::Value cmd(Json::objectValue);
    cmd["cmd"] = "config.get";
    if (unit == kServerId) {
        cmd["args"]["type"] = "server";
        return cmd;
    }
    int n = -1;
    if (!ParseStrictInt(unit, &n) || n == -1) return Json::Value();
    cmd["args"]["camera"] = n;
    cmd["args"]["type"] = "camera";
    return cmd;
}

Id ConfigHandler::GetId(const Json::Value& cmd) {
    const Json::Value& args = cmd.isObject() ? cmd["args"] : Json::Value::nullSingleton();
    if (!args.isObject()) return Id("0");
    const Json::Value& type = args["type"];
    if (type.isString() && type.asString() == "server") return Id(kServerId);
    const Json::Value& camera = args["camera"];
    if (camera.isNull()) return Id("0");
    return GetStreamIdFromJson(camera);
}

// ---------------------------------------------------------------- SettingIndex

bool ConfigProcessor::SettingIndex::AddCmd(const CmdMetaPtr& meta) {
    utils::LockGuard<utils::Mutex> lock(mutex_);
    return services_.emplace(meta->service.get(), meta).second;
}

void ConfigProcessor::SettingIndex::AddSettingsRef(const ResultRef& result, const CmdMetaPtr& meta) {
    const Json::Value value = ResultToJson(result);
    const Json::Value& list = ConfigItems(value);
    if (list.isArray()) AddSettings(list, meta);
}

void ConfigProcessor::SettingIndex::AddSettings(const Json::Value& list, const CmdMetaPtr& meta) {
    utils::LockGuard<utils::Mutex> lock(mutex_);
    if (!services_.count(meta->service.get())) return;
    for (const Json::Value& item : list) {
        if (!item.isObject()) continue;  // no name to learn
        const std::string name = ItemName(item);
        if (!settings_.count(name)) settings_[name] = meta;
    }
}

std::vector<CmdMetaPtr> ConfigProcessor::SettingIndex::GetCmds() const {
    utils::LockGuard<utils::Mutex> lock(mutex_);
    std::vector<CmdMetaPtr> cmds;
    for (const auto& s : services_) cmds.push_back(s.second);
    return cmds;
}

void ConfigProcessor::SettingIndex::GetCmdsBySetting(const std::string& name, std::vector<CmdMetaPtr>& out) {
    utils::LockGuard<utils::Mutex> lock(mutex_);
    auto it = settings_.find(name);
    if (it != settings_.end()) {
        out.push_back(it->second);
        return;
    }
    for (const auto& s : services_) out.push_back(s.second);
}

bool ConfigProcessor::SettingIndex::RemoveCmds(const boost::shared_ptr<Service>& service) {
    utils::LockGuard<utils::Mutex> lock(mutex_);
    for (auto it = settings_.begin(); it != settings_.end();) {
        if (it->second->service == service)
            it = settings_.erase(it);
        else
            ++it;
    }
    services_.erase(service.get());
    return services_.empty();
}

// ---------------------------------------------------------------- ConfigProcessor

ConfigProcessor::SettingIndexPtr ConfigProcessor::FindSettingIndex(const std::vector<Id>& ids) const {
    for (const Id& id : ids) {
        auto it = indexes_.find(id);
        if (it != indexes_.end()) return it->second;
    }
    return SettingIndexPtr();
}

void ConfigProcessor::AddCommand(const CmdMetaPtr& meta) {
    SettingIndexPtr index = FindSettingIndex(meta->ids);
    if (!index) index = boost::make_shared<SettingIndex>();
    if (!index->AddCmd(meta)) {
        CDI_LOG(Warning, "AddCommand") << "Command " << meta->name << " is already registered for the service "
                                       << meta->service->GetLogTag();
        return;
    }
    for (const Id& id : meta->ids) {
        indexes_[id] = index;
        const Json::Value get = ConfigHandler::MakeGetCmd(id);
        if (get.isNull()) continue;
        Run(id, meta, get, boost::bind(&SettingIndex::AddSettingsRef, index, boost::placeholders::_1, meta));
    }
}

void ConfigProcessor::RemoveCommands(const boost::shared_ptr<Service>& service) {
    for (auto it = indexes_.begin(); it != indexes_.end();) {
        if (it->second->RemoveCmds(service))
            it = indexes_.erase(it);
        else
            ++it;
    }
}

void ConfigProcessor::SendError(const Json::Value& cmd, const MsgPtr& msg, int status,
                                const std::string& reason) const {
    CDI_LOG(Error, "Accept") << reason << ": " << MaskedText(cmd);
    const Json::Value reply = cc_jsoncmd::MakeReply(cmd, status, reason);
    SendResult(ResultRef(kErrorNone, &reply, false), msgBus_, msg);
}

bool ConfigProcessor::IsUnknownCamera(const Id& unit) const {
    return IsCameraUnit(unit) && !indexes_.count(unit) && !(cameraCheck_ && cameraCheck_(unit));
}

bool ConfigProcessor::Accept(const Json::Value& cmd, const MsgPtr& msg) {
    const Json::Value& c = cmd["cmd"];
    const std::string name = c.isString() ? c.asString() : std::string();
    if (name != "config.update" && name != "config.get" && name != "config") return false;
    // The manager refused what the arguments' rules do not let through.
    const Json::Value& args = cmd["args"];
    // The older "config" is an update when it brings settings, a get otherwise.
    const bool get = name == "config.get" || (name == "config" && (!args.isObject() || !args.isMember("config")));
    if (get) {
        AcceptConfigGet(cmd, msg);
    } else {
        AcceptConfigUpdate(cmd, msg);
    }
    return true;
}

void ConfigProcessor::AcceptConfigGet(const Json::Value& cmd, const MsgPtr& msg) {
    const Id unit = ConfigHandler::GetId(cmd);
    auto it = indexes_.find(unit);
    const SettingIndexPtr index = it == indexes_.end() ? SettingIndexPtr() : it->second;
    const std::vector<CmdMetaPtr> cmds = index ? index->GetCmds() : std::vector<CmdMetaPtr>();
    if (cmds.empty() && IsUnknownCamera(unit)) {
        SendError(cmd, msg, 404, CmdName(cmd) + ": no camera " + unit.Str());
        return;
    }
    if (cmds.empty()) {
        CDI_LOG(Warning, "AcceptConfigGet") << "No handlers registered for unit with id " << unit.Str()
                                            << ". Sending empty config";
        SendEmptyConfig(cmd, msg);
        return;
    }
    MergeDataPtr data = CreateMergeData(cmd, cmds.size(), msg, false);
    boost::shared_ptr<ConfigProcessor> self = boost::static_pointer_cast<ConfigProcessor>(shared_from_this());
    const Json::Value request = ServiceRequest(cmd, "config.get");
    for (const CmdMetaPtr& meta : cmds)
        Run(unit, meta, request,
            boost::bind(&ConfigProcessor::MergeReply, self, boost::placeholders::_1, meta, data, index, unit));
}

void ConfigProcessor::AcceptConfigUpdate(const Json::Value& cmd, const MsgPtr& msg) {
    // An item for a camera that is not there refuses the whole update, so
    // that nothing of it is half applied.
    const Json::Value& args = cmd["args"];
    const Json::Value& items = args.isObject() ? args["config"] : Json::Value::nullSingleton();
    for (Json::ArrayIndex i = 0; i < items.size(); ++i) {
        const Id unit = ItemUnit(items[i]);
        if (unit.empty()) {
            // A camera's item that names no camera would be dropped unsaid.
            SendError(cmd, msg, 400,
                      CmdName(cmd) + ": \"config[" + std::to_string(i) + "].camera\" is missing (a camera's id)");
            return;
        }
        if (IsUnknownCamera(unit)) {
            SendError(cmd, msg, 404, CmdName(cmd) + ": no camera " + unit.Str());
            return;
        }
    }
    ShareMap shares;
    SplitConfigUpdate(shares, cmd);
    if (shares.empty()) {
        CDI_LOG(Warning, "AcceptConfigUpdate") << "No handlers registered for settings. Sending empty config";
        SendEmptyConfig(cmd, msg);
        return;
    }
    MergeDataPtr data = CreateMergeData(cmd, shares.size(), msg, true);
    boost::shared_ptr<ConfigProcessor> self = boost::static_pointer_cast<ConfigProcessor>(shared_from_this());
    for (const auto& entry : shares) {
        const Share& share = entry.second;
        const CmdMetaPtr& meta = std::get<0>(share);
        const SettingIndexPtr& index = std::get<2>(share);
        const Id& unit = std::get<3>(share);
        Run(unit, meta, std::get<1>(share),
            boost::bind(&ConfigProcessor::MergeReply, self, boost::placeholders::_1, meta, data, index, unit));
    }
}

void ConfigProcessor::SplitConfigUpdate(ShareMap& shares, const Json::Value& cmd) const {
    const Json::Value& args = cmd["args"];
    const Json::Value& config = args.isObject() ? args["config"] : Json::Value::nullSingleton();
    if (!config.isArray()) return;
    for (const Json::Value& item : config) {
        if (!item.isObject()) continue;
        const Id unit = ItemUnit(item);
        auto it = indexes_.find(unit);
        if (it == indexes_.end()) {
            CDI_LOG(Warning, "SplitConfigUpdate") << "No handler for setting " << ItemName(item)
                                                  << " for unit with id " << unit.Str();
            continue;
        }
        std::vector<CmdMetaPtr> owners;
        it->second->GetCmdsBySetting(ItemName(item), owners);
        for (const CmdMetaPtr& owner : owners) {
            // One share per service and unit: each answer is labelled and
            // restarted under its own unit.
            const auto key = std::make_pair(static_cast<const Service*>(owner->service.get()), unit);
            auto share = shares.find(key);
            if (share == shares.end()) {
                Json::Value request = ServiceRequest(cmd, "config.update");
                request["args"]["config"] = Json::Value(Json::arrayValue);
                share = shares.emplace(key, Share(owner, request, it->second, unit)).first;
            }
            std::get<1>(share->second)["args"]["config"].append(item);
        }
    }
}

ConfigProcessor::MergeDataPtr ConfigProcessor::CreateMergeData(const Json::Value& cmd, std::uint64_t replies,
                                                               const MsgPtr& msg, bool isUpdate) {
    MergeDataPtr data = boost::make_shared<MergeData>();
    data->isUpdate_ = isUpdate;
    data->repliesLeft_ = replies;
    data->msg_ = msg;
    utils::JsonPersistentStorage::Lock lock(&data->reply_);
    lock.GetRoot() = MakeEmptyReply(cmd);
    return data;
}

void ConfigProcessor::MergeReply(const ResultRef& result, const CmdMetaPtr& meta, const MergeDataPtr& data,
                                 const SettingIndexPtr& index, const Id& unit) {
    Json::Value value;
    Json::Value list = TakeConfigItems(result, &value);
    const bool failed = result.error != kErrorNone || !list.isArray();
    if (!list.isArray()) {
        CDI_LOG(Error, "MergeReply") << meta->GetLogTag()
                                     << (result.error != kErrorNone ? " failed: no settings came from the device"
                                                                    : " invalid reply format ");
        list = Json::Value(Json::arrayValue);
    } else {
        index->AddSettings(list, meta);
    }
    Json::Value composed;
    {
        utils::JsonPersistentStorage::Lock lock(&data->reply_);
        Json::Value& config = lock.GetRoot()["args"]["config"];
        --data->repliesLeft_;
        if (failed) ++data->failed_;
        if (result.error == kErrorAuthFailed) ++data->refused_;
        CDI_LOG(Debug, "MergeReply") << meta->GetLogTag() << " reply: " << Compact(list)
                                     << "\nReplies left: " << data->repliesLeft_;
        // The answer's items move into the composed reply.
        for (Json::Value& element : list) {
            Json::Value& item = config.append(std::move(element));
            if (!data->isUpdate_ || !item.isObject()) continue;
            if (unit == kServerId) {
                item["type"] = "server";
            } else {
                int n = -1;
                if (!ParseStrictInt(unit, &n)) n = -1;
                item["type"] = "camera";
                item["camera"] = n;
            }
            Json::Value restarted;
            if (item.removeMember("is_stream_restarted", &restarted) && restarted.isBool() && restarted.asBool())
                data->restartIds_.insert(unit);
        }
        if (data->repliesLeft_ != 0) return;
        // Nothing came because the device's services failed: the reply says
        // so rather than that the camera has no settings.
        if (data->failed_ != 0 && config.empty() && data->refused_ == data->failed_) {
            lock.GetRoot()["args"]["status"] = 401;
            lock.GetRoot()["args"]["reason"] = kAuthFailedReason;
        } else if (data->failed_ != 0 && config.empty()) {
            lock.GetRoot()["args"]["status"] = 502;
            lock.GetRoot()["args"]["reason"] =
                data->isUpdate_ ? "the device did not take the settings: its service failed (see the log)"
                                : "the device did not give its settings: its service failed (see the log)";
        }
        composed.swap(lock.GetRoot());
    }
    CDI_LOG(Debug, "MergeReply") << "Composed reply: " << Compact(composed);
    // The restart goes out before the reply: whoever has the reply can count
    // on the restart having been asked for.
    if (!data->restartIds_.empty() && !IsCancelled()) RestartStreams(data->restartIds_);
    SendResult(ResultRef(kErrorNone, &composed, true), msgBus_, data->msg_);
}

void ConfigProcessor::SendEmptyConfig(const Json::Value& cmd, const MsgPtr& msg) const {
    Json::Value reply = MakeEmptyReply(cmd);
    SendResult(ResultRef(kErrorNone, &reply, true), msgBus_, msg);
}

void ConfigProcessor::RestartStreams(const boost::unordered_set<Id>& ids) {
    cc_cdi::RestartStreams payload;
    payload.ids.assign(ids.begin(), ids.end());
    msgBus_->Post(kStreamsRestartMsg, std::move(payload), utils::mbus::MsgParams());
}

}  // namespace cc_cdi
