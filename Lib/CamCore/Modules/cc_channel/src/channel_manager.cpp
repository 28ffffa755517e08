#include "cc_channel/channel_manager.h"

#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "cc_channel/config_lists.h"
#include "cc_channel/config_state.h"
#include "cc_channel/settings_form.h"
#include "cc_jsoncmd/CcMessages.h"
#include "cc_jsoncmd/json_cmd.h"
#include "renew_runner.h"
#include "utils/mbus/msgbus.h"

#define CH_LOG(sev, op) ORV_LOG(ccdll_channel, ::orvlog::sev) << ::orvlog::PartAndOperation(::orvlog::sev, {}, (op))

namespace cc_channel {

const char* const kCloudRespType = "orv.conn.send.jsoncmd";

namespace {

const char* const kConfigIdField = "config_state_id";
const char* const kJsonCmdServerDeleted = "server-deleted";
const char* const kJsonCmdChannelRequests = "device.channel.*";
const char* const kJsonCmdGetRequest = "device.channel.get";
const char* const kJsonCmdPutRequest = "device.channel.put";
const char* const kJsonCmdDeleteRequest = "device.channel.delete";
// Cameras' stream ids (entity << 16) stay positive.
const int kLastCameraEntity = 0x7FFF;

using MsgPtr = boost::shared_ptr<utils::mbus::Msg>;
using Lock = utils::JsonPersistentStorage::Lock;

struct CmdResult {
    int status = 200;
    std::string reason;
    Json::Value args;
    bool apply = false;
};

CmdResult Status(int status, const std::string& reason = std::string()) {
    CmdResult r;
    r.status = status;
    r.reason = reason;
    return r;
}

std::string DefaultReason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad request";
    case 404: return "Protocol not found";
    case 409: return "Conflict";
    case 410: return "Resource is no longer available";
    case 429: return "Too many requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    default: return "internal error";
    }
}

struct DvrConfig {
    std::vector<DvrChannel> channels;
    Json::Value record;
};

// The "dvrs" section, indexed; built from a copy of the root for one command.
class DvrHelper {
public:
    explicit DvrHelper(const Json::Value& root) {
        const Json::Value& dvrs = root["dvrs"];
        if (!dvrs.isArray()) return;
        for (const Json::Value& d : dvrs) {
            if (!d.isObject()) continue;
            utils::EntityId id(d["id"]);
            if (!id.IsValid()) {
                CH_LOG(Error, "Collect") << "dvr with invalid id";
                continue;
            }
            std::string instance = d["instanceId"].isString() ? d["instanceId"].asString() : std::string();
            DvrConfig cfg;
            ReadDvrChannels(d, cfg.channels);
            if (cfg.channels.empty()) {
                CH_LOG(Error, "Collect") << "skip dvr with no valid channels";
                continue;
            }
            cfg.record = d;
            for (const DvrChannel& c : cfg.channels) cameraToDvr[c.camera] = id;
            table[id] = std::move(cfg);
            if (!instance.empty()) instanceToDvr[instance] = id;
            else CH_LOG(Warning, "Collect") << "no instanceId on dvr with id: " << id;
        }
    }

    utils::EntityId DvrOfInstance(const std::string& instance) const {
        auto it = instanceToDvr.find(instance);
        if (it == instanceToDvr.end() || !table.count(it->second)) return utils::EntityId();
        return it->second;
    }
    const DvrConfig* Get(const utils::EntityId& id) const {
        auto it = table.find(id);
        return it == table.end() ? nullptr : &it->second;
    }
    utils::EntityId DvrOfCamera(const utils::EntityId& cam) const {
        auto it = cameraToDvr.find(cam);
        return it == cameraToDvr.end() ? utils::EntityId() : it->second;
    }
    void Drop(const utils::EntityId& dvr, const std::string& instance) {
        table.erase(dvr);
        instanceToDvr.erase(instance);
    }
    std::map<utils::EntityId, std::vector<utils::EntityId>> GetDvrsForChannels(const std::vector<CameraConfig>& cams) const {
        std::map<utils::EntityId, std::vector<utils::EntityId>> out;
        for (const CameraConfig& c : cams) {
            auto it = cameraToDvr.find(c.id);
            if (it != cameraToDvr.end()) out[it->second].push_back(c.id);
        }
        return out;
    }
    void RemoveChannels(const std::vector<CameraConfig>& cams) {
        for (const auto& kv : GetDvrsForChannels(cams)) {
            auto it = table.find(kv.first);
            if (it == table.end()) continue;
            std::vector<DvrChannel>& chs = it->second.channels;
            for (const utils::EntityId& cam : kv.second) {
                CH_LOG(Info, "RemoveChannels") << "remove camId: " << cam << " from dvr: " << kv.first;
                std::vector<DvrChannel> rest;
                for (const DvrChannel& c : chs)
                    if (!c.CompareChildId(cam)) rest.push_back(c);
                chs.swap(rest);
            }
            if (chs.empty()) {
                table.erase(it);
                CH_LOG(Info, "RemoveChannels") << "removed dvr: " << kv.first;
                continue;
            }
            Json::Value& streams = it->second.record["streams"] = Json::Value(Json::arrayValue);
            for (const DvrChannel& c : chs) streams.append(DvrChannel::MakeDvrChannel(c.camera, c.channel));
            CH_LOG(Info, "RemoveChannels") << "updated dvr: " << kv.first;
        }
    }
    void Store(Json::Value& root) const {
        root.removeMember("dvrs");
        if (table.empty()) return;
        Json::Value& list = root["dvrs"] = Json::Value(Json::arrayValue);
        for (const auto& kv : table) list.append(kv.second.record);
    }

private:
    static void ReadDvrChannels(const Json::Value& d, std::vector<DvrChannel>& out) {
        const Json::Value& streams = d["streams"];
        if (!streams.isArray()) {
            CH_LOG(Error, "ReadDvrChannels") << "root.dvrs[i].streams not array";
            return;
        }
        for (const Json::Value& s : streams) {
            if (!s.isArray() || s.size() != 2) {
                CH_LOG(Error, "ReadDvrChannels") << "invalid dvr.streams element";
                continue;
            }
            utils::EntityId cam(s[0u]);
            if (!cam.IsValid()) {
                CH_LOG(Error, "ReadDvrChannels") << "invalid dvr.streams.camId";
                continue;
            }
            const Json::Value& ch = s[1u];
            if (!ch.isInt() && !ch.isString()) {
                CH_LOG(Error, "ReadDvrChannels") << "invalid type of dvr.streams.channel";
                continue;
            }
            out.push_back({cam, ch.asString()});
        }
    }

    std::map<utils::EntityId, DvrConfig> table;
    std::map<utils::EntityId, utils::EntityId> cameraToDvr;
    std::map<std::string, utils::EntityId> instanceToDvr;
};

// A put's own refusal: status and reason.
struct Refusal {
    int status;
    std::string reason;
};

}  // namespace

class ChannelManager::Private {
public:
    Private(const boost::shared_ptr<utils::mbus::MsgBus>& b, const std::shared_ptr<ConfigState>& s,
            const ChannelManagerOptions& o)
        : bus(b), state(s), options(o) {}

    utils::mbus::HandlerResult HandleServerDeleted(const MsgPtr& msg);
    utils::mbus::HandlerResult HandleCmd(const MsgPtr& msg);

    boost::shared_ptr<utils::mbus::MsgBus> bus;
    std::shared_ptr<ConfigState> state;
    ChannelManagerOptions options;
    RenewRunner renew;
    std::vector<utils::mbus::SbsId> subscriptions;

private:
    void DoHandleCmd(const std::string& respType, const Json::Value& cmd);
    void SendReply(const std::string& respType, Json::Value& reply, bool apply);
    CmdResult Handle(const std::string& name, const Json::Value& cmd, bool fromCloud);
    CmdResult HandleGet(const Json::Value& cmd);
    CmdResult HandlePut(const Json::Value& cmd, bool fromCloud);
    CmdResult HandleRemove(const Json::Value& cmd, bool fromCloud);
    bool CheckConfigId(const Json::Value& cmd, const Json::Value& root, bool fromCloud, CmdResult* refusal);
    // The selectors of a get or delete; false with what is wrong, naming the
    // member, in *why.
    bool CollectIdForGetOrDelete(const Json::Value& cmd, std::string& group, std::set<utils::EntityId>& ids,
                                 std::set<std::string>& uids, std::string* why);
    CmdResult Commit(Lock& lock, Json::Value& copy, const char* op);
    void RestoreSecrets(ChannelSumParams& params, const Json::Value& root, const DvrHelper& dvrs);
    // Channels whose archive_id names no local archive are stored not
    // recording; notRecorded gets why, by their place in the put.
    void AddArchives(Json::Value& root, ChannelSumParams& params, utils::EntityId::Generator& pool,
                     std::map<size_t, std::string>& notRecorded);
};

utils::mbus::HandlerResult ChannelManager::Private::HandleCmd(const MsgPtr& msg) {
    try {
        DoHandleCmd(std::string(msg->GetResponseType()), msg->GetJsonDataCopy());
    } catch (const std::exception& e) {
        CH_LOG(Error, "HandleCmd") << "exception: " << e.what();
        cc_jsoncmd::PostCommandFailure(*bus, *msg, 500, std::string("the command failed: ") + e.what());
    }
    return utils::mbus::kKeepSubscription;
}

void ChannelManager::Private::DoHandleCmd(const std::string& respType, const Json::Value& cmd) {
    cc_jsoncmd::JsonCmdConstRef in(cmd);
    std::string uid = in.GetUid();
    std::string name = in.GetCmd();
    if (respType.empty() || uid.empty()) {
        CH_LOG(Error, "DoHandleCmd") << "invalid request: respType: " << respType << ", uid: " << uid;
        return;
    }
    CH_LOG(Debug, "DoHandleCmd") << "new request: respType: " << respType << ", uid: " << uid << ", cmd: " << name;
    CmdResult r = Handle(name, cmd, respType == kCloudRespType);
    Json::Value reply;
    cc_jsoncmd::JsonCmdRef out(reply);
    out.SetCmd(name + ".reply").SetUid(uid);
    out.GetArgs().swap(r.args);
    out.SetArgsStatusReason(r.status, r.reason.empty() ? DefaultReason(r.status) : r.reason);
    SendReply(respType, reply, r.apply);
}

void ChannelManager::Private::SendReply(const std::string& respType, Json::Value& reply, bool apply) {
    if (!apply) {
        bus->Post(respType, std::move(reply), utils::mbus::MsgParams());
        return;
    }
    CH_LOG(Debug, "SendReply") << "need to send response and apply";
    // Nothing else changes the settings until this renew is done.
    std::string reason;
    const bool restart = state->MarkRenewing(&reason);
    state->NoteRenewInReply(reply["args"], restart, reason);
    auto done = [](bool accepted) {
        if (accepted) CH_LOG(Debug, "SendReply") << "waiting for applying";
        else CH_LOG(Error, "SendReply") << "the host declined the new configuration";
    };
    if (!restart) {
        // Applied in place before the reply, so that the client finds what
        // it changed; the next command waits behind it.
        renew.Start(state, 0, done);
        renew.Wait();
        bus->Post(respType, std::move(reply), utils::mbus::MsgParams());
        return;
    }
    bool posted = static_cast<bool>(bus->Post(respType, std::move(reply), utils::mbus::MsgParams()));
    CH_LOG(Info, "SendReply") << "msg post result: " << (posted ? 0 : 4);
    // The pause lets the reply leave before the core restarts.
    renew.Start(state, posted ? options.renewDelayMs : 0, done);
}

CmdResult ChannelManager::Private::Handle(const std::string& name, const Json::Value& cmd, bool fromCloud) {
    if (state->GetState() != ConfigState::kReady) {
        CH_LOG(Error, "Handle") << "invalid config state";
        return Status(429);
    }
    if (name != kJsonCmdGetRequest && name != kJsonCmdPutRequest && name != kJsonCmdDeleteRequest) {
        CH_LOG(Error, "Handle") << "ivalid cmd: " << name;
        return Status(404, "unknown command: " + name);
    }
    const Json::Value& args = cmd["args"];
    if (!args.isObject() && name != kJsonCmdGetRequest) {
        CH_LOG(Error, "Handle") << "ivalid cmd: " << name << "with no args";
        return Status(400, "args must be an object");
    }
    if (name == kJsonCmdGetRequest) return HandleGet(cmd);
    if (name == kJsonCmdPutRequest) return HandlePut(cmd, fromCloud);
    return HandleRemove(cmd, fromCloud);
}

bool ChannelManager::Private::CollectIdForGetOrDelete(const Json::Value& cmd, std::string& group,
                                                      std::set<utils::EntityId>& ids, std::set<std::string>& uids,
                                                      std::string* why) {
    auto refuse = [why](const std::string& reason) {
        CH_LOG(Error, "CollectIdFromChannelsNode") << reason;
        *why = reason;
        return false;
    };
    const Json::Value& args = cmd["args"];
    if (args.isNull()) return true;
    if (!args.isObject()) return refuse("args must be an object");
    const Json::Value& groupId = args["ch_group_instance_id"];
    if (groupId.isString()) group = groupId.asString();
    else if (!groupId.isNull()) return refuse("args.ch_group_instance_id must be a string");
    const Json::Value& channels = args["channels"];
    if (channels.isNull()) return true;
    if (!channels.isArray()) return refuse("args.channels must be an array");
    for (Json::ArrayIndex i = 0; i < channels.size(); ++i) {
        const Json::Value& c = channels[i];
        const std::string name = "args.channels[" + std::to_string(i) + "]";
        if (!c.isObject()) return refuse(name + " must be an object such as {\"cam_id\": 65536}");
        if (!c["cam_id"].isNull()) {
            if (!c["cam_id"].isInt()) return refuse(name + ".cam_id must be an integer");
            ids.insert(utils::EntityId(utils::StreamId::FromInt(c["cam_id"].asInt())));
            continue;
        }
        if (!c["instance_id"].isString() || c["instance_id"].asString().empty())
            return refuse(name + " needs a cam_id or a non-empty instance_id");
        uids.insert(c["instance_id"].asString());
    }
    return true;
}

bool ChannelManager::Private::CheckConfigId(const Json::Value& cmd, const Json::Value& root, bool fromCloud,
                                            CmdResult* refusal) {
    const Json::Value& id = cmd["args"][kConfigIdField];
    if (id.isNull() || (id.isString() && id.asString().empty())) {
        CH_LOG(Debug, "CheckConfigId") << (id.isNull() ? "input config id is null" : "input config id is empty string");
        // A local client must show which configuration it changes.
        if (fromCloud) return true;
        *refusal = Status(409, "config_state_id is required");
        return false;
    }
    if (!id.isString()) {
        CH_LOG(Debug, "CheckConfigId") << "input config id is not a string";
        *refusal = Status(410, "config_state_id is mismatch");
        return false;
    }
    if (id.asString() == CalculateConfigHash(root)) return true;
    *refusal = Status(410, "config_state_id is mismatch");
    return false;
}

CmdResult ChannelManager::Private::HandleGet(const Json::Value& cmd) {
    std::string group;
    std::set<utils::EntityId> ids;
    std::set<std::string> uids;
    std::string why;
    if (!CollectIdForGetOrDelete(cmd, group, ids, uids, &why)) return Status(400, why);
    bool all = ids.empty() && uids.empty() && group.empty();
    Lock lock(state->GetStorage().get());
    const Json::Value& root = lock.GetRoot();
    std::string hash = CalculateConfigHash(root);
    DvrHelper dvrs(root);
    ArchiveHelper archives(root);
    if (!group.empty()) {
        utils::EntityId dvr = dvrs.DvrOfInstance(group);
        if (dvr.IsValid()) {
            for (const DvrChannel& c : dvrs.Get(dvr)->channels) ids.insert(c.camera);
        } else {
            CH_LOG(Error, "HandleGet") << "no dvr for instance_id: " << group;
        }
    }
    CameraHelper cams;
    cams.Collect(root, ids, uids);
    const std::vector<CameraConfig>& list = all ? cams.kept : cams.selected;
    if (!all && list.empty()) return Status(404, "No channels");
    std::map<utils::EntityId, Json::Value> groups;
    Json::Value plain(Json::arrayValue);
    for (const CameraConfig& c : list) {
        Json::Value ch = GetChannel(c.json, c.id);
        ch["local_storage"] = GetLocalStorageInfo(c, archives);
        if (options.channelState) ch["state"] = options.channelState(c.id);
        utils::EntityId dvr = dvrs.DvrOfCamera(c.id);
        const DvrConfig* cfg = dvr.IsValid() ? dvrs.Get(dvr) : nullptr;
        if (cfg) {
            auto it = groups.find(dvr);
            if (it == groups.end()) {
                Json::Value g = GetDeviceInfo(cfg->record["deviceInfo"]);
                g["ch_group_name"] = cfg->record["name"].isString() ? cfg->record["name"].asString() : "";
                g["ch_group_instance_id"] =
                    cfg->record["instanceId"].isString() ? cfg->record["instanceId"].asString() : "";
                g["channels"] = Json::Value(Json::arrayValue);
                it = groups.emplace(dvr, g).first;
            }
            it->second["channels"].append(ch);
        } else {
            Json::Value d = GetDeviceInfo(c.json["deviceInfo"]);
            d["channels"] = Json::Value(Json::arrayValue);
            d["channels"].append(ch);
            plain.append(d);
        }
    }
    CmdResult r;
    r.args[kConfigIdField] = hash;
    Json::Value& result = r.args["result"] = Json::Value(Json::arrayValue);
    for (auto& kv : groups) result.append(kv.second);
    for (Json::Value& d : plain) result.append(d);
    for (Json::Value& d : result) HideChannelSecrets(d);
    return r;
}

CmdResult ChannelManager::Private::Commit(Lock& lock, Json::Value& copy, const char* op) {
    // What the next start would name in the file is not written.
    const std::string refused = state->RefusedValues(lock.GetRoot(), copy);
    if (!refused.empty()) {
        CH_LOG(Error, op) << "refused: " << refused;
        return Status(400, refused);
    }
    Json::Value previous = lock.GetRoot();
    lock.GetRoot().swap(copy);
    if (lock.Sync()) {
        CmdResult r;
        r.apply = true;
        return r;
    }
    // The file keeps the old configuration; so does the server.
    lock.GetRoot().swap(previous);
    CH_LOG(Error, op) << "writing new file failed";
    return Status(500, "File sync failed");
}

void ChannelManager::Private::RestoreSecrets(ChannelSumParams& params, const Json::Value& root, const DvrHelper& dvrs) {
    std::map<int, const Json::Value*> stored;
    if (root["cameras"].isArray())
        for (const Json::Value& e : root["cameras"])
            if (e.isObject() && utils::EntityId(e["id"]).IsValid()) stored[utils::EntityId(e["id"]).AsInt()] = &e;
    const Json::Value* device = nullptr;
    if (!params.ch_group_instance_id.empty()) {
        utils::EntityId dvr = dvrs.DvrOfInstance(params.ch_group_instance_id);
        if (dvr.IsValid()) device = &dvrs.Get(dvr)->record["deviceInfo"];
    }
    for (size_t i = 0; i < params.channels.size(); ++i) {
        ChannelParams& ch = params.channels[i];
        if (!ch.cam_id) continue;
        auto it = stored.find(utils::EntityId(*ch.cam_id).AsInt());
        if (it == stored.end()) continue;
        const Json::Value& e = *it->second;
        auto restore = [&e, i](std::string& url, const char* key, const char* field) {
            if (RestoreUrlPassword(url, e[key].isString() ? e[key].asString() : std::string())) return;
            const std::string name = "channels[" + std::to_string(i) + "]." + field;
            CH_LOG(Error, "RestoreSecrets") << name << ": a hidden secret for another address is refused";
            throw Refusal{400, name + ": \"***\" keeps the stored secret only for the stored scheme, host, port "
                                      "and user; give the secret itself for another address"};
        };
        restore(ch.video.primary, "urlHigh", "video.primary");
        restore(ch.video.secondary, "urlMedium", "video.secondary");
        restore(ch.video.third, "urlLow", "video.third");
        restore(ch.video.preview, "urlPreview", "video.preview");
        restore(ch.audio, "audioUrl", "audio");
        restore(ch.ptz, "ptzUrl", "ptz");
        restore(ch.storage, "storage", "storage");
        if (!device) device = &e["deviceInfo"];
    }
    if (params.password == kHiddenSecret && device && (*device)["password"].isString())
        params.password = (*device)["password"].asString();
}

void ChannelManager::Private::AddArchives(Json::Value& root, ChannelSumParams& params,
                                          utils::EntityId::Generator& pool,
                                          std::map<size_t, std::string>& notRecorded) {
    if (!root["archives"].isArray()) root["archives"] = Json::Value(Json::arrayValue);
    ArchiveHelper archives(root);
    bool group = !params.ch_group_instance_id.empty();
    struct Multi {
        utils::EntityId id;
        StreamMap map;
    };
    std::map<std::string, Multi> multi;
    for (ChannelParams& ch : params.channels) {
        if (ch.local_storage) {
            LocalStorage& ls = *ch.local_storage;
            if (ls.record_type == LocalStorage::kEvent || ls.record_type == LocalStorage::kContinuous ||
                ls.record_type == LocalStorage::kSchedule || ls.record_type == LocalStorage::kDisable) {
                const bool disabled = ls.record_type == LocalStorage::kDisable;
                if (disabled && ls.archive_id.empty()) continue;
                utils::EntityId id = archives.GetLocalArcEntityIdByUid(ls.archive_id);
                ch.arc_id = id;
                if (id.IsValid()) {
                    CH_LOG(Debug, "AddArchives")
                        << "using localArc: archive_id:" << ls.archive_id << ", archiveId: " << id;
                } else if (disabled) {
                    CH_LOG(Error, "AddArchives") << "invalid disabled archive_id: " << ls.archive_id;
                } else {
                    // The camera is stored all the same, not recording: the
                    // other channels of the put are the caller's too.
                    CH_LOG(Error, "AddArchives") << "invalid archive_id: " << ls.archive_id;
                    ls.record_type = LocalStorage::kDisable;
                    notRecorded[&ch - params.channels.data()] =
                        ls.archive_id.empty()
                            ? "not recorded: local_storage.archive_id is empty; a camera records into the local "
                              "archive whose instanceId it names"
                            : "not recorded: local_storage.archive_id \"" + ls.archive_id +
                                  "\" names no local archive (an archive's instanceId)";
                }
                continue;
            }
            if (ch.storage.empty()) {
                CH_LOG(Error, "AddArchives") << "empty edge archive";
                continue;
            }
        }
        if (ch.storage.empty()) continue;
        if (!group) {
            ch.arc_id = pool.GenerateId();
            root["archives"].append(MakeEdgeArchive(ch));
            CH_LOG(Info, "AddArchives") << "added Edge archive: id: " << ch.arc_id << ", storage: " << ch.storage;
            continue;
        }
        Multi& m = multi[ch.storage];
        if (!m.id.IsValid()) m.id = pool.GenerateId();
        ch.arc_id = m.id;
        m.map[ch.cam_id ? utils::CameraStreamId(utils::EntityId(*ch.cam_id)) : utils::StreamId()] = ch.hw_id;
    }
    for (const auto& kv : multi) {
        root["archives"].append(MakeEdgeArchive(kv.first, kv.second.id, kv.second.map));
        CH_LOG(Info, "AddArchives") << "added multiChannel Edge archive: id: " << kv.second.id
                                    << ", storage: " << kv.first << ", channels: " << kv.second.map.size();
    }
}

CmdResult ChannelManager::Private::HandlePut(const Json::Value& cmd, bool fromCloud) {
    ChannelSumParams params;
    try {
        ParseChannelParams(cmd["args"], params);
        std::pair<bool, std::string> check = CheckChannelsParams(params, options.urlSchemes);
        if (!check.first) {
            CH_LOG(Error, "ParseAndCheck") << "invalid camera params: " << check.second;
            CH_LOG(Error, "HandlePut") << "ivalid input params";
            return Status(400, "Invalid args node: " + check.second);
        }
    } catch (const std::exception& e) {
        CH_LOG(Error, "ParseAndCheck") << "error in parsing cmd args: " << e.what();
        CH_LOG(Error, "HandlePut") << "ivalid input params";
        return Status(400, std::string("Invalid args node: ") + e.what());
    }
    Lock lock(state->GetStorage().get());
    CmdResult refusal;
    if (!CheckConfigId(cmd, lock.GetRoot(), fromCloud, &refusal)) return refusal;
    Json::Value copy = lock.GetRoot();
    if (!copy.isObject()) copy = Json::Value(Json::objectValue);

    LastIdList last;
    last.LoadFromJson(copy);
    utils::EntityId::Generator camPool, arcPool, dvrPool;
    camPool.AddId(last.last_camera_id);
    arcPool.AddId(last.last_archive_id);
    dvrPool.AddId(last.last_dvr_id);
    CollectConfigIds(camPool, copy["cameras"]);
    CollectConfigIds(arcPool, copy["archives"]);
    if (copy["archive"].isObject()) arcPool.AddId(GetConfigId(copy["archive"]["id"]));
    CollectConfigIds(dvrPool, copy["dvrs"]);

    // CollectIdToUpdate
    std::map<utils::EntityId, ChannelParams*> toUpdate;
    std::set<int> seen;
    for (ChannelParams& ch : params.channels) {
        if (!ch.cam_id) continue;
        if (!seen.insert(ch.cam_id->AsInt()).second) {
            CH_LOG(Error, "CollectIdToUpdate") << "cam_id: " << *ch.cam_id << " is repeated";
            return Status(400, "Invalid cam_id");
        }
        // A camera's id is its entity in the high 16 bits, stream 0, and
        // stays positive: ids past it would wrap the later ones negative.
        const int raw = ch.cam_id->AsInt();
        if (raw < 0 || raw % 65536 != 0 || raw > kLastCameraEntity * 65536) {
            CH_LOG(Error, "CollectIdToUpdate") << "cam_id: " << raw << " is out of range";
            return Status(400, "cam_id " + std::to_string(raw) + " is out of range");
        }
        utils::EntityId id(*ch.cam_id);
        if (!id.IsValid()) {
            CH_LOG(Error, "CollectIdToUpdate") << "cam_id: " << *ch.cam_id << ": conversion to camId is failed";
            return Status(400, "Invalid cam_id");
        }
        if (toUpdate.count(id)) {
            CH_LOG(Error, "CollectIdToUpdate") << "cam_id: " << *ch.cam_id << " is repeated for camId: " << id;
            return Status(400, "Invalid cam_id");
        }
        toUpdate[id] = &ch;
    }

    DvrHelper dvrs(copy);
    try {
        RestoreSecrets(params, copy, dvrs);
    } catch (const Refusal& r) {
        return Status(r.status, r.reason);
    }
    bool group = !params.ch_group_instance_id.empty();
    // The stored entries of the cameras the put rewrites.
    std::map<utils::EntityId, Json::Value> stored;
    // RemoveBeforePut
    std::set<utils::EntityId> remove;
    utils::EntityId groupDvr = group ? dvrs.DvrOfInstance(params.ch_group_instance_id) : utils::EntityId();
    if (groupDvr.IsValid())
        for (const DvrChannel& c : dvrs.Get(groupDvr)->channels) remove.insert(c.camera);
    for (const auto& kv : toUpdate) remove.insert(kv.first);
    if (remove.empty()) {
        CH_LOG(Debug, "RemoveBeforePut") << "no cams to remove or update";
    } else {
        CameraHelper cams;
        cams.Collect(copy, remove, {});
        if (group) {
            if (groupDvr.IsValid()) {
                dvrs.Drop(groupDvr, params.ch_group_instance_id);
                CH_LOG(Info, "RemoveBeforePut") << "remove dvr: id: " << groupDvr
                                                << ", instanceId: " << params.ch_group_instance_id;
            }
            params.dvr_id = groupDvr;
            for (const CameraConfig& c : cams.selected) {
                utils::EntityId owner = dvrs.DvrOfCamera(c.id);
                if (!owner.IsValid()) {
                    CH_LOG(Error, "RemoveBeforePut") << "trying to update cam: " << c.id
                                                     << " as channel of group: " << params.ch_group_instance_id;
                    return Status(409, "Updating the camera as the group channel is prohibited");
                }
                if (owner != groupDvr) {
                    CH_LOG(Error, "RemoveBeforePut") << "trying to update the channel: " << c.id << " owned by dvr: "
                                                     << owner << " as channel of group: " << params.ch_group_instance_id;
                    return Status(409, "Updating the channel of another group is prohibited");
                }
            }
        } else if (!dvrs.GetDvrsForChannels(cams.selected).empty()) {
            CH_LOG(Error, "RemoveBeforePut") << "trying to update group channels as camera";
            return Status(409, "Updating the group channel as a camera is prohibited");
        }
        ArchiveHelper archives(copy);
        archives.UpdateByCameras(cams.kept, cams.selected);
        for (const CameraConfig& c : cams.selected) {
            auto it = toUpdate.find(c.id);
            if (it == toUpdate.end()) continue;
            if (c.IsTurnedOff()) it->second->turned_off = true;
            stored[c.id] = c.json;
        }
        cams.Store(copy);
        archives.Store(copy);
        dvrs.Store(copy);
    }
    for (ChannelParams& ch : params.channels)
        if (ch.cam_id) {
            CH_LOG(Info, "HandlePut") << "try update cam: " << utils::EntityId(*ch.cam_id);
            camPool.AddId(utils::EntityId(*ch.cam_id));
        }
    for (ChannelParams& ch : params.channels)
        if (!ch.cam_id) {
            utils::EntityId id = camPool.GenerateId();
            if (id.AsInt() > kLastCameraEntity) {
                // The highest camera id is taken: the lowest free one instead.
                camPool.EraseId(id);
                std::set<int> used;
                if (copy["cameras"].isArray())
                    for (const Json::Value& e : copy["cameras"]) used.insert(GetConfigId(e["id"]).AsInt());
                for (const ChannelParams& other : params.channels)
                    if (other.cam_id) used.insert(utils::EntityId(*other.cam_id).AsInt());
                id = utils::EntityId();
                for (int n = 0; n <= kLastCameraEntity && !id.IsValid(); ++n)
                    if (!used.count(n)) id = n;
                if (!id.IsValid()) return Status(409, "no free camera id");
                camPool.AddId(id);
            }
            ch.cam_id = utils::StreamId(id);
            CH_LOG(Debug, "HandlePut") << "try add cam: " << id;
        }
    std::map<size_t, std::string> notRecorded;
    AddArchives(copy, params, arcPool, notRecorded);
    if (group) {
        if (!params.dvr_id.IsValid()) params.dvr_id = dvrPool.GenerateId();
        if (!copy["dvrs"].isArray()) copy["dvrs"] = Json::Value(Json::arrayValue);
        copy["dvrs"].append(MakeDvr(params));
        CH_LOG(Info, "AddDvr") << "added dvr: " << params.dvr_id;
    }
    if (!copy["cameras"].isArray()) copy["cameras"] = Json::Value(Json::arrayValue);
    for (const ChannelParams& ch : params.channels) {
        Json::Value entry = MakeChannel(ch, params);
        auto it = stored.find(utils::EntityId(*ch.cam_id));
        if (it != stored.end()) KeepKeysOutsideTheForm(entry, it->second);
        copy["cameras"].append(entry);
    }
    last.last_camera_id = camPool.GetLastId();
    last.last_archive_id = arcPool.GetLastId();
    last.last_dvr_id = dvrPool.GetLastId();
    last.SaveToJson(copy);
    CmdResult r = Commit(lock, copy, "HandlePut");
    if (r.status != 200) return r;
    Json::Value& result = r.args["result"] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < params.channels.size(); ++i) {
        const ChannelParams& ch = params.channels[i];
        Json::Value e(Json::objectValue);
        e["instance_id"] = ch.instance_id;
        e["cam_id"] = ch.cam_id->AsInt();
        auto why = notRecorded.find(i);
        if (why != notRecorded.end()) e["warning"] = why->second;
        result.append(e);
    }
    return r;
}

CmdResult ChannelManager::Private::HandleRemove(const Json::Value& cmd, bool fromCloud) {
    std::string group;
    std::set<utils::EntityId> ids;
    std::set<std::string> uids;
    std::string why;
    if (!CollectIdForGetOrDelete(cmd, group, ids, uids, &why)) return Status(400, why);
    if (ids.empty() && uids.empty() && group.empty()) {
        CH_LOG(Error, "HandleRemove") << "empty list to remove";
        return Status(400, "nothing to remove: args.channels or args.ch_group_instance_id names what");
    }
    Lock lock(state->GetStorage().get());
    CmdResult refusal;
    if (!CheckConfigId(cmd, lock.GetRoot(), fromCloud, &refusal)) return refusal;
    Json::Value copy = lock.GetRoot();
    if (!copy.isObject()) copy = Json::Value(Json::objectValue);
    DvrHelper dvrs(copy);
    if (!group.empty()) {
        utils::EntityId dvr = dvrs.DvrOfInstance(group);
        if (dvr.IsValid())
            for (const DvrChannel& c : dvrs.Get(dvr)->channels) ids.insert(c.camera);
        else
            CH_LOG(Error, "HandleRemove") << "no dvr for instance_id: " << group;
    }
    CameraHelper cams;
    cams.Collect(copy, ids, uids);
    if (cams.selected.empty()) return Status(404, "No channels");
    ArchiveHelper archives(copy);
    archives.UpdateByCameras(cams.kept, cams.selected);
    dvrs.RemoveChannels(cams.selected);
    cams.Store(copy);
    archives.Store(copy);
    dvrs.Store(copy);
    return Commit(lock, copy, "HandleRemove");
}

utils::mbus::HandlerResult ChannelManager::Private::HandleServerDeleted(const MsgPtr& msg) {
    try {
        int s = state->GetState();
        CH_LOG(Info, "HandleServerDeleted") << "accepted cmd server deleted! current state: " << s;
        // Only the cloud may say that the server left its account.
        if (msg->GetResponseType() != kCloudRespType) {
            CH_LOG(Error, "HandleServerDeleted") << "refused: the notice did not come over the cloud link";
            return utils::mbus::kKeepSubscription;
        }
        if (s != ConfigState::kReady) {
            CH_LOG(Error, "HandleServerDeleted") << "invalid state: " << s;
            return utils::mbus::kKeepSubscription;
        }
        if (!state->ResetAndSyncConfig())
            CH_LOG(Error, "ResetSettings") << "writing new file failed, error on server deleting!";
        state->MarkRenewing();
        renew.Start(state, 0, [](bool accepted) {
            if (accepted) CH_LOG(Debug, "HandleServerDeleted") << "waiting for applying";
            else CH_LOG(Error, "HandleServerDeleted") << "failed to apply server deleting";
        });
    } catch (const std::exception& e) {
        CH_LOG(Error, "HandleServerDeleted") << "exception: " << e.what();
    }
    return utils::mbus::kKeepSubscription;
}

ChannelManager::ChannelManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                               const std::shared_ptr<ConfigState>& state, const std::string& contextName,
                               const ChannelManagerOptions& options)
    : d_(new Private(bus, state, options)) {
    using std::placeholders::_1;
    std::vector<utils::mbus::SbsParams> sbs = {
        utils::mbus::SbsParams(cc_msg::MakeRunJsonCmdMsgType(kJsonCmdServerDeleted), contextName,
                               std::bind(&Private::HandleServerDeleted, d_.get(), _1), 0),
        utils::mbus::SbsParams(cc_msg::MakeRunJsonCmdMsgType(kJsonCmdChannelRequests), contextName,
                               std::bind(&Private::HandleCmd, d_.get(), _1), 0),
    };
    if (!bus->Subscribe(sbs, &d_->subscriptions, true))
        throw std::runtime_error("ChannelManager: failed to subscribe on events");
}

ChannelManager::~ChannelManager() {
    d_->renew.Stop();
    d_->subscriptions.clear();
}

}  // namespace cc_channel
