#include "cc_channel/arc_config_manager.h"

#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "cc_channel/channel_manager.h"
#include "cc_channel/config_lists.h"
#include "cc_channel/config_state.h"
#include "cc_channel/settings_form.h"
#include "cc_jsoncmd/CcMessages.h"
#include "cc_jsoncmd/json_cmd.h"
#include "renew_runner.h"
#include "utils/file_ops.h"
#include "utils/mbus/msgbus.h"
#include "utils/string_utils.h"
#include "utils/url.h"

#define ARC_LOG(sev, op) ORV_LOG(ccdll_channel, ::orvlog::sev) << op << ": "

namespace cc_channel {

namespace {

using MsgPtr = boost::shared_ptr<utils::mbus::Msg>;
using Lock = utils::JsonPersistentStorage::Lock;

struct Result {
    int status = 400;
    bool renew = false;
    std::string reason;
};

Result Fail(int status, const std::string& reason) {
    Result r;
    r.status = status;
    r.reason = reason;
    return r;
}

struct Field {
    const char* key;
    const char* cfgKey;
    enum Kind { kBool, kText, kInt } kind;
    int def;
    int min, max;  // for integers
};

const Field kFields[] = {
    {"enabled", "useArchive", Field::kBool, 1, 0, 0},
    {"path", "path", Field::kText, 0, 0, 0},
    {"name", "name", Field::kText, 0, 0, 0},
    {"size_limit", "sizeLimit", Field::kInt, 0, 0, INT32_MAX},
    {"size_to_cleanup", "sizeToCleanup", Field::kInt, 0, 0, INT32_MAX},
    {"max_fragment_duration", "maxFragmentDuration", Field::kInt, 300, 1, 86400},
    {"max_fragment_size", "maxFragmentSize", Field::kInt, 0, 0, INT32_MAX},
    {"db_path", "dbPath", Field::kText, 0, 0, 0},
    {"db_backup_path", "dbBackupPath", Field::kText, 0, 0, 0},
    {"time_limit_hours", "timeLimitHours", Field::kInt, 0, 0, 24 * 365 * 100},
    {"critical_avail_disk_space", "criticalAvailDiskSpace", Field::kInt, 256, 0, INT32_MAX},
};

// Whether a value can stand for a field of the kind (null: the zero value).
bool FitsKind(const Json::Value& v, Field::Kind kind) {
    if (v.isNull()) return true;
    switch (kind) {
    case Field::kBool: return v.isBool() || v.isIntegral();
    case Field::kText: return v.isString();
    case Field::kInt: return v.isInt();
    }
    return false;
}

// One archive record, keyed by the request's key names. With `badField`, a
// value of the wrong type names its field there and gives null.
Json::Value ReadRecord(const Json::Value& src, bool settingsKeys, std::string* badField = nullptr) {
    Json::Value rec(Json::objectValue);
    for (const Field& f : kFields) {
        const char* key = settingsKeys ? f.cfgKey : f.key;
        bool present = src.isObject() && src.isMember(key);
        const Json::Value& v = present ? src[key] : Json::Value::nullSingleton();
        if (!FitsKind(v, f.kind)) {
            if (badField) {
                *badField = key;
                return Json::Value();
            }
            present = false;  // a hand-edited setting of the wrong type reads as its default
        }
        switch (f.kind) {
        case Field::kBool: rec[f.key] = present ? (v.isNull() ? false : v.asBool()) : f.def != 0; break;
        case Field::kText: rec[f.key] = present ? v.asString() : std::string(); break;
        case Field::kInt: rec[f.key] = present ? (v.isNull() ? 0 : v.asInt()) : f.def; break;
        }
    }
    return rec;
}

// The folder a path names: a plain path, or the path of a sqlite URL.
std::string FolderOf(const std::string& path) {
    if (path.find("://") == std::string::npos) return path;
    utils::Url url;
    if (!url.Parse(path, true)) return std::string();
    return utils::UrlUnescape(url.Path());
}

bool Beneath(const std::string& path, const std::vector<std::string>& roots) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return false;
    std::vector<std::string> parts;
    utils::SplitString(path, "/", false, &parts);
    for (const std::string& p : parts)
        if (p == "..") return false;
    std::string norm = utils::NormalizePathSeparators(path);
    for (std::string root : roots) {
        root = utils::NormalizePathSeparators(root);
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        if (norm == root || norm.compare(0, root.size() + 1, root + "/") == 0) return true;
    }
    return false;
}

}  // namespace

class ArcConfigManager::Private {
public:
    Private(const boost::shared_ptr<utils::mbus::MsgBus>& b, const std::shared_ptr<ConfigState>& s,
            const ArcConfigOptions& o)
        : bus(b), state(s), options(o) {
        using namespace std::placeholders;
        handlers["device.archive.get"] = std::bind(&Private::HandleGet, this, _1, _2, _3);
        handlers["device.archive.put"] = std::bind(&Private::HandlePut, this, _1, _2, _3);
        handlers["device.archive.delete"] = std::bind(&Private::HandleDelete, this, _1, _2, _3);
    }

    utils::mbus::HandlerResult HandleCmd(const MsgPtr& msg) {
        try {
            DoHandleCmd(std::string(msg->GetResponseType()), msg->GetJsonDataCopy());
        } catch (const std::exception& e) {
            ARC_LOG(Error, "HandleCmd") << "exception: " << e.what();
            cc_jsoncmd::PostCommandFailure(*bus, *msg, 500, std::string("the command failed: ") + e.what());
        }
        return utils::mbus::kKeepSubscription;
    }

    boost::shared_ptr<utils::mbus::MsgBus> bus;
    std::shared_ptr<ConfigState> state;
    ArcConfigOptions options;
    std::unordered_map<std::string, std::function<Result(const Json::Value&, Json::Value&, bool)>> handlers;
    RenewRunner renew;
    std::vector<utils::mbus::SbsId> subscriptions;

private:
    void DoHandleCmd(const std::string& respType, const Json::Value& cmd);
    Result HandleGet(const Json::Value& args, Json::Value& out, bool fromCloud);
    Result HandlePut(const Json::Value& args, Json::Value& out, bool fromCloud);
    Result HandleDelete(const Json::Value& args, Json::Value& out, bool fromCloud);
    bool CheckConfigHash(const Json::Value& args, const Json::Value& root, bool fromCloud, Result* refusal);
    Result Commit(Lock& lock, Json::Value& copy, Json::Value& out);
};

void ArcConfigManager::Private::DoHandleCmd(const std::string& respType, const Json::Value& cmd) {
    Json::Value reply;
    cc_jsoncmd::JsonCmdConstRef in(cmd);
    cc_jsoncmd::JsonCmdRef out(reply);
    std::string name = in.GetCmd();
    out.SetCmd(name + ".reply").SetUid(in.GetUid());
    ARC_LOG(Debug, "DoHandleCmd") << "cmd: " << name;
    Result r = Fail(400, "unknown command");
    auto it = handlers.find(name);
    if (it != handlers.end()) {
        if (name != "device.archive.get" && state->GetState() != ConfigState::kReady)
            r = Fail(503, "the configuration is being applied");
        else
            r = it->second(in.GetConstArgs(), out.GetArgs(), respType == kCloudRespType);
    }
    if (r.status != 200) {
        ORV_LOG(ccdll_channel, ::orvlog::Error) << "cmd: " << name << " failed with status: " << r.status
                                                << (r.reason.empty() ? "" : ": ") << r.reason;
        if (!r.reason.empty()) out.SetArgsReason(r.reason);
    }
    out.SetArgsStatus(r.status);
    bool posted = false;
    bool restart = true;
    if (r.renew) {
        std::string reason;
        restart = state->MarkRenewing(&reason);
        state->NoteRenewInReply(out.GetArgs(), restart, reason);
    }
    if (!respType.empty()) {
        posted = static_cast<bool>(bus->Post(respType, std::move(reply), utils::mbus::MsgParams()));
    }
    if (r.renew) {
        renew.Start(state, posted && restart ? options.renewDelayMs : 0, [](bool) {});
    }
}

bool ArcConfigManager::Private::CheckConfigHash(const Json::Value& args, const Json::Value& root, bool fromCloud,
                                                Result* refusal) {
    const Json::Value& id = args["config_state_id"];
    if (id.isNull()) {
        if (fromCloud) return true;
        *refusal = Fail(409, "config_state_id is required");
        return false;
    }
    if (id.isString() && id.asString() == CalculateConfigHash(root)) return true;
    *refusal = Fail(410, "config_state_id is mismatch");
    return false;
}

Result ArcConfigManager::Private::Commit(Lock& lock, Json::Value& copy, Json::Value& out) {
    // What the next start would name in the file is not written.
    const std::string refused = state->RefusedValues(lock.GetRoot(), copy);
    if (!refused.empty()) return Fail(400, refused);
    out["config_state_id"] = CalculateConfigHash(copy);
    Json::Value previous = lock.GetRoot();
    lock.GetRoot().swap(copy);
    Result r;
    if (lock.Sync()) {
        r.status = 200;
        r.renew = true;
        return r;
    }
    // Neither the file nor the server takes the change.
    lock.GetRoot().swap(previous);
    out.removeMember("config_state_id");
    return Fail(500, "File sync failed");
}

Result ArcConfigManager::Private::HandleGet(const Json::Value&, Json::Value& out, bool) {
    Lock lock(state->GetStorage().get());
    const Json::Value& root = lock.GetRoot();
    out["config_state_id"] = CalculateConfigHash(root);
    Json::Value& list = out["archives"] = Json::Value(Json::arrayValue);
    ArchiveHelper archives(root);
    for (const auto& kv : archives.Arcs()) {
        if (kv.second.type != 0) continue;
        Json::Value rec = ReadRecord(kv.second.json, true);
        Json::Value a(Json::objectValue);
        a["id"] = kv.second.uid;
        a["type"] = "sqlite";
        for (const Field& f : kFields) a[f.key] = rec[f.key];
        list.append(a);
    }
    Result r;
    r.status = 200;
    return r;
}

Result ArcConfigManager::Private::HandlePut(const Json::Value& args, Json::Value& out, bool fromCloud) {
    const Json::Value& list = args["archives"];
    if (!list.isArray()) return Fail(400, "\"archives\" must be an array");
    std::map<std::string, Json::Value> collected;
    for (const Json::Value& e : list) {
        if (!e.isObject()) return Fail(400, "an archive must be an object");
        std::string uid = e["id"].isString() ? e["id"].asString() : std::string();
        std::string type = e["type"].isString() ? e["type"].asString() : std::string();
        if (uid.empty()) return Fail(400, "an archive needs an \"id\"");
        if (type != "sqlite") return Fail(400, "archive " + uid + ": type must be \"sqlite\"");
        // A whole number is of the right type however large: one beyond a
        // field's range is named as such, with the range.
        for (const Field& f : kFields) {
            if (f.kind != Field::kInt || !e.isMember(f.key)) continue;
            const Json::Value& v = e[f.key];
            if (!v.isNumeric()) continue;
            const double n = v.asDouble();
            if (!v.isIntegral() && !(std::isfinite(n) && std::floor(n) == n)) continue;
            if (n < f.min || n > f.max)
                return Fail(400, "archive " + uid + ": " + f.key + " is out of range (" + std::to_string(f.min) +
                                     "-" + std::to_string(f.max) + ")");
        }
        std::string badField;
        Json::Value rec = ReadRecord(e, false, &badField);
        if (!badField.empty()) return Fail(400, "archive " + uid + ": " + badField + " has the wrong type");
        std::string path = rec["path"].asString();
        if (path.empty() || GetArcTypeFromPath(path) != 0) {
            ARC_LOG(Error, "Collect") << "invalid path: " << path;
            return Fail(400, "archive " + uid + ": invalid path: " + path);
        }
        for (const char* key : {"path", "db_path", "db_backup_path"}) {
            std::string p = rec[key].asString();
            if (p.empty() && std::string(key) != "path") continue;
            if (!Beneath(FolderOf(p), options.roots))
                return Fail(400, "archive " + uid + ": " + key + " is outside the archive roots: " + p);
        }
        collected[uid] = rec;
    }
    if (collected.empty()) return Fail(400, "no archives");

    Lock lock(state->GetStorage().get());
    Result refusal;
    if (!CheckConfigHash(args, lock.GetRoot(), fromCloud, &refusal)) return refusal;
    Json::Value copy = lock.GetRoot();
    if (!copy.isObject()) copy = Json::Value(Json::objectValue);
    ArchiveHelper archives(copy);
    LastIdList last;
    last.LoadFromJson(copy);
    utils::EntityId::Generator pool;
    pool.AddId(last.last_archive_id);
    for (const auto& kv : archives.Arcs()) pool.AddId(kv.first);
    for (const auto& kv : collected) {
        utils::EntityId id = archives.GetLocalArcEntityIdByUid(kv.first);
        if (!id.IsValid()) {
            id = pool.GenerateId();
            ARC_LOG(Debug, "HandlePut") << "new arc with uid id: " << kv.first << ", entity: " << id;
        } else {
            ARC_LOG(Info, "HandlePut") << "update arc with uid id: " << kv.first << ", entity: " << id;
        }
        Json::Value entry(Json::objectValue);
        entry["id"] = id.AsInt();
        entry["instanceId"] = kv.first;
        for (const Field& f : kFields) entry[f.cfgKey] = kv.second[f.key];
        ArchiveConfig a;
        a.type = 0;
        a.json = entry;
        a.uid = kv.first;
        archives.Set(id, a);
    }
    last.last_archive_id = pool.GetLastId();
    archives.Store(copy);
    last.SaveToJson(copy);
    return Commit(lock, copy, out);
}

Result ArcConfigManager::Private::HandleDelete(const Json::Value& args, Json::Value& out, bool fromCloud) {
    const Json::Value& list = args["archives"];
    std::vector<std::string> uids;
    if (!list.isArray() || list.empty()) return Fail(400, "\"archives\" must be a non-empty array");
    for (const Json::Value& e : list) {
        if (!e.isObject() || !e["id"].isString() || e["id"].asString().empty())
            return Fail(400, "every archive needs an \"id\"");
        uids.push_back(e["id"].asString());
    }
    Lock lock(state->GetStorage().get());
    Result refusal;
    if (!CheckConfigHash(args, lock.GetRoot(), fromCloud, &refusal)) return refusal;
    Json::Value copy = lock.GetRoot();
    if (!copy.isObject()) copy = Json::Value(Json::objectValue);
    ArchiveHelper archives(copy);
    CameraHelper cams;
    cams.Collect(copy, {}, {});
    for (const std::string& uid : uids) {
        size_t n = 0;
        for (CameraConfig& c : cams.kept)
            if (c.arc_uid == uid) {
                c.RemoveArcInstanceId();
                ++n;
            }
        if (n) ARC_LOG(Info, "HandleDelete") << "removed arc id in " << n << " cams";
        utils::EntityId id = archives.GetLocalArcEntityIdByUid(uid);
        if (!id.IsValid()) {
            ARC_LOG(Warning, "HandleDelete") << "no arc with id: " << uid;
            continue;
        }
        n = 0;
        for (CameraConfig& c : cams.kept)
            if (c.arc_id == id) {
                c.RemoveArcEntityId();
                ++n;
            }
        if (n) ARC_LOG(Info, "HandleDelete") << "removed arc entityId in " << n << " cams";
        size_t removed = archives.Erase(id);
        ARC_LOG(Info, "HandleDelete") << "removed " << removed << " arcs with id: " << uid << ", entityId: " << id;
    }
    archives.Store(copy);
    cams.Store(copy);
    return Commit(lock, copy, out);
}

ArcConfigManager::ArcConfigManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                   const std::shared_ptr<ConfigState>& state, const std::string& contextName,
                                   const ArcConfigOptions& options)
    : d_(new Private(bus, state, options)) {
    using std::placeholders::_1;
    std::vector<utils::mbus::SbsParams> sbs;
    for (const char* name : {"device.archive.get", "device.archive.put", "device.archive.delete"})
        sbs.emplace_back(cc_msg::MakeRunJsonCmdMsgType(name), contextName, std::bind(&Private::HandleCmd, d_.get(), _1),
                         0);
    if (!bus->Subscribe(sbs, &d_->subscriptions, true))
        throw std::runtime_error("ArchiveManager: failed to subscribe on msgs");
}

ArcConfigManager::~ArcConfigManager() {
    d_->renew.Stop();
    d_->subscriptions.clear();
}

}  // namespace cc_channel
