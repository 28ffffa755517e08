// The settings form of cameras, DVRs and edge archives (camelCase entries of
// "cameras", "dvrs" and "archives") and its converters to and from the
// command form. Free functions without state; any thread.
#pragma once

#include <map>
#include <string>

#include <json/value.h>

#include "cc_channel/channel_params.h"
#include "utils/entity_id.h"

namespace cc_channel {

using StreamMap = std::map<utils::StreamId, std::string>;

Json::Value MakeChannel(const ChannelParams& channel, const ChannelSumParams& group);
// A put of a stored camera writes anew what the channel form carries; the
// stored entry's other keys (a hand-written "user" and "password", "useSound",
// stream buffers, detector sensitivity ...), which a get does not show, are
// copied into the new entry, so that a get and a put change only what the
// client changed.
void KeepKeysOutsideTheForm(Json::Value& entry, const Json::Value& stored);
Json::Value MakeDeviceInfo(const ChannelSumParams& group);
Json::Value MakeDvr(const ChannelSumParams& group);
Json::Value MakeEdgeArchive(const ChannelParams& channel);
Json::Value MakeEdgeArchive(const std::string& url, const utils::EntityId& id, const StreamMap& map);

// The URL with its "stream_map" query parameter replaced (removed for an
// empty map); local-archive paths and unparsable texts come back unchanged.
std::string SetArcUrlStreamMap(const std::string& url, const StreamMap& map);
// 1 for an edge archive, 0 for a local archive or a path that does not parse.
int GetArcTypeFromPath(const std::string& path);

// A stored camera entry in the command form (without "local_storage").
Json::Value GetChannel(const Json::Value& entry, const utils::EntityId& id);
Json::Value GetDeviceInfo(const Json::Value& deviceInfo);

utils::EntityId GetConfigId(const Json::Value& value);
void CollectConfigIds(utils::EntityId::Generator& generator, const Json::Value& entries);

// One "streams" element of a DVR entry: [camera id, hw_id].
struct DvrChannel {
    utils::EntityId camera;
    std::string channel;
    static Json::Value MakeDvrChannel(const utils::EntityId& id, const std::string& hwId);
    bool CompareChildId(const utils::EntityId& id) const { return camera == id; }
};

// Credentials are write-only: a reply shows "***" for a password, for the
// password of a URL and for the value of a credential argument of its query
// ("password=***"), and a change that carries "***" keeps the stored value.
extern const char* const kHiddenSecret;
std::string HideUrlPassword(const std::string& url);
// Puts the stored URL's password and credential arguments into newUrl where
// it says "***". They go back only to the stored URL's own scheme, host,
// port and user: false, and newUrl unchanged, when newUrl names another (or
// nothing is stored to take them from).
bool RestoreUrlPassword(std::string& newUrl, const std::string& storedUrl);
void HideChannelSecrets(Json::Value& commandForm);

}  // namespace cc_channel
