#include "cc_channel/config_lists.h"

#include <sstream>

#include "cc_channel/settings_form.h"
#include "utils/string_pair_list.h"
#include "utils/string_utils.h"
#include "utils/url.h"

namespace utils {
template <>
bool SplitString<int, std::string>(const std::string& text, const std::string& separator, int* first,
                                   std::string* second) {
    std::string a, b;
    if (utils::SplitString(text, separator, true, &a, &b) == '\0') return false;
    int n = 0;
    std::string word;
    std::istringstream na(a), nb(b);
    if (!(na >> n) || !(nb >> word)) return false;
    *first = n;
    *second = word;
    return true;
}
}  // namespace utils

namespace cc_channel {

void CameraHelper::Collect(const Json::Value& root, const std::set<utils::EntityId>& ids,
                           const std::set<std::string>& uids) {
    const Json::Value& cams = root["cameras"];
    if (!cams.isArray()) return;
    for (const Json::Value& e : cams) {
        if (!e.isObject()) continue;
        CameraConfig c;
        c.id = utils::EntityId(e["id"]);
        if (!c.id.IsValid()) {
            ORV_LOG_ERROR(ccdll_channel) << "Collect: cam with invalid id";
            continue;
        }
        c.arc_id = utils::EntityId(e["archiveId"]);
        c.arc_uid = LocalStorage::GetConfigArchiveId(e);
        c.json = e;
        bool select = false;
        if (!ids.empty() && ids.count(c.id)) select = true;
        else if (!uids.empty())
            select = e["instanceId"].isString() && !e["instanceId"].asString().empty() &&
                     uids.count(e["instanceId"].asString());
        (select ? selected : kept).push_back(std::move(c));
    }
}

void CameraHelper::Store(Json::Value& root) const {
    root.removeMember("cameras");
    Json::Value& cams = root["cameras"] = Json::Value(Json::arrayValue);
    for (const CameraConfig& c : kept) cams.append(c.json);
}

void ArchiveHelper::Colllect(const Json::Value& root) {
    AddArc(root["archive"]);
    default_id = last_id;
    if (root["archives"].isArray())
        for (const Json::Value& e : root["archives"]) AddArc(e);
}

void ArchiveHelper::AddArc(const Json::Value& entry) {
    last_id = utils::EntityId();
    if (!entry.isObject()) return;
    utils::EntityId id(entry["id"]);
    if (!id.IsValid()) {
        ORV_LOG_ERROR(ccdll_channel) << "AddArc: arc with invalid id";
        return;
    }
    std::string path = entry["path"].isString() ? entry["path"].asString() : std::string();
    if (path.empty()) {
        ORV_LOG_ERROR(ccdll_channel) << "AddArc: arc id: " << id << " with empty path";
        return;
    }
    ArchiveConfig a;
    a.type = GetArcTypeFromPath(path);
    a.json = entry;
    if (a.type == 0 && entry["instanceId"].isString() && !entry["instanceId"].asString().empty()) {
        a.uid = entry["instanceId"].asString();
        local_uids[a.uid] = id;
    }
    arcs[id] = a;
    last_id = id;
}

void ArchiveHelper::Store(Json::Value& root) {
    std::map<utils::EntityId, ArchiveConfig> taken;
    taken.swap(arcs);
    root.removeMember("archive");
    root.removeMember("archives");
    auto def = default_id.IsValid() ? taken.find(default_id) : taken.end();
    if (def != taken.end()) {
        root["archive"] = def->second.json;
        taken.erase(def);
    }
    if (!taken.empty()) {
        Json::Value& list = root["archives"] = Json::Value(Json::arrayValue);
        for (const auto& kv : taken) list.append(kv.second.json);
    }
}

void ArchiveHelper::UpdateByCameras(const std::vector<CameraConfig>& kept, const std::vector<CameraConfig>& selected) {
    RemoveUnused(kept);
    UpdateStreamMap(selected);
}

void ArchiveHelper::RemoveUnused(const std::vector<CameraConfig>& cameras) {
    for (const CameraConfig& c : cameras) {
        if (!c.arc_id.IsValid()) continue;
        auto it = arcs.find(c.arc_id);
        if (it == arcs.end())
            ORV_LOG_ERROR(ccdll_channel) << "RemoveUnused: cam with id: " << c.id << " uses not existed arc: " << c.arc_id;
        else
            it->second.users.push_back(c.id);
    }
    for (auto it = arcs.begin(); it != arcs.end();) {
        if (it->second.type == 1 && it->second.users.empty()) {
            ORV_LOG_INFO(ccdll_channel) << "RemoveUnused: remove unused arc: " << it->first;
            it = arcs.erase(it);
        } else {
            ++it;
        }
    }
}

void ArchiveHelper::UpdateStreamMap(const std::vector<CameraConfig>& cameras) {
    std::map<utils::EntityId, std::vector<utils::StreamId>> byArc;
    for (const CameraConfig& c : cameras)
        if (c.arc_id.IsValid()) byArc[c.arc_id].push_back(utils::CameraStreamId(c.id));
    for (const auto& kv : byArc) {
        auto it = arcs.find(kv.first);
        if (it == arcs.end() || it->second.type != 1) continue;
        Json::Value& entry = it->second.json;
        std::string path = entry["path"].isString() ? entry["path"].asString() : std::string();
        std::string newPath = path;
        utils::Url url;
        if (url.Parse(path, true) && GetArcTypeFromPath(path) == 1) {
            utils::StringPairList pairs;
            url.DissectQuery(&pairs);
            std::string value;
            StreamMap map;
            if (pairs.Value("stream_map", &value) && !value.empty()) {
                std::vector<std::string> parts;
                utils::SplitString(value, ";", false, &parts);
                for (const std::string& part : parts) {
                    int n = 0;
                    std::string name;
                    if (utils::SplitString<int, std::string>(part, "=", &n, &name) && n != -1 && !name.empty())
                        map[utils::StreamId(n)] = name;
                }
            }
            for (const utils::StreamId& s : kv.second) map.erase(s);
            newPath = SetArcUrlStreamMap(path, map);
        }
        entry["path"] = newPath;
        ORV_LOG_INFO(ccdll_channel) << "UpdateStreamMap: change storage url from: " << path << ", to: " << newPath;
    }
}

utils::EntityId ArchiveHelper::GetLocalArcEntityIdByUid(const std::string& uid) const {
    auto it = local_uids.find(uid);
    return it == local_uids.end() ? utils::EntityId() : it->second;
}

const ArchiveConfig* ArchiveHelper::GetConfigByEntity(const utils::EntityId& id) const {
    if (!id.IsValid()) return nullptr;
    auto it = arcs.find(id);
    return it == arcs.end() ? nullptr : &it->second;
}

Json::Value GetLocalStorageInfo(const CameraConfig& camera, const ArchiveHelper& archives) {
    LocalStorage plan = LocalStorage::FromConfigJson(camera.json);
    if (!camera.arc_id.IsValid()) {
        plan.record_type = LocalStorage::kDisable;
    } else if (const ArchiveConfig* a = archives.GetConfigByEntity(camera.arc_id)) {
        if (a->type == 1) {
            plan.record_type = LocalStorage::kEdge;
        } else if (a->uid != plan.archive_id) {
            // A camera written by hand names its archive by id only: the
            // answer names the archive it records into.
            ORV_LOG_DEBUG(ccdll_channel) << "GetLocalStorageInfo: archive uid: " << a->uid << " for arcId: "
                                         << camera.arc_id << " isn't equal archiveInstanceId: " << plan.archive_id;
            plan.archive_id = a->uid;
        }
    } else {
        ORV_LOG_ERROR(ccdll_channel) << "GetLocalStorageInfo: Dangling reference to arcId: " << camera.arc_id;
        plan.record_type = LocalStorage::kDisable;
    }
    return plan.ToCloudJson();
}

}  // namespace cc_channel
