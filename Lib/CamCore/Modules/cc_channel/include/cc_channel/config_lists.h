// The camera and archive lists of the settings, as the channel and archive
// commands read and rewrite them on a copy of the settings root taken under
// the storage lock. Values only; no locks.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <json/value.h>

#include "cc_channel/channel_params.h"
#include "utils/entity_id.h"

namespace cc_channel {

struct CameraConfig {
    utils::EntityId id;
    utils::EntityId arc_id;
    std::string arc_uid;
    Json::Value json;

    bool IsTurnedOff() const { return json["isTurnedOff"].isBool() && json["isTurnedOff"].asBool(); }
    void RemoveArcEntityId() { json.removeMember("archiveId"); }
    void RemoveArcInstanceId() { LocalStorage::RemoveConfigArchiveId(json); }
};

struct CameraHelper {
    std::vector<CameraConfig> kept;
    std::vector<CameraConfig> selected;

    void Collect(const Json::Value& root, const std::set<utils::EntityId>& ids, const std::set<std::string>& uids);
    void Store(Json::Value& root) const;
};

struct ArchiveConfig {
    int type = 0;  // 0 local, 1 edge
    Json::Value json;
    std::string uid;
    std::vector<utils::EntityId> users;
};

class ArchiveHelper {
public:
    explicit ArchiveHelper(const Json::Value& root) { Colllect(root); }

    void Colllect(const Json::Value& root);
    void AddArc(const Json::Value& entry);
    void Store(Json::Value& root);
    void UpdateByCameras(const std::vector<CameraConfig>& kept, const std::vector<CameraConfig>& selected);
    void RemoveUnused(const std::vector<CameraConfig>& cameras);
    void UpdateStreamMap(const std::vector<CameraConfig>& cameras);
    utils::EntityId GetLocalArcEntityIdByUid(const std::string& uid) const;
    const ArchiveConfig* GetConfigByEntity(const utils::EntityId& id) const;

    // Replaces (or adds) an entry under its id.
    void Set(const utils::EntityId& id, const ArchiveConfig& arc) { arcs[id] = arc; }
    size_t Erase(const utils::EntityId& id) { return arcs.erase(id); }
    const std::map<utils::EntityId, ArchiveConfig>& Arcs() const { return arcs; }

    utils::EntityId last_id;
    utils::EntityId default_id;

private:
    std::map<utils::EntityId, ArchiveConfig> arcs;
    std::map<std::string, utils::EntityId> local_uids;
};

// The command form of a camera's "local_storage": its stored plan joined with its archive.
Json::Value GetLocalStorageInfo(const CameraConfig& camera, const ArchiveHelper& archives);

}  // namespace cc_channel

namespace utils {
// "12=name": the number before the first separator and the word after it.
template <typename A, typename B>
bool SplitString(const std::string& text, const std::string& separator, A* first, B* second);
template <>
bool SplitString<int, std::string>(const std::string& text, const std::string& separator, int* first,
                                   std::string* second);
}  // namespace utils
