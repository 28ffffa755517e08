// Records of one channel group (a camera, or the channels of one DVR) as a
// change request brings it, their command form (the JSON of
// "device.channel.put" and "device.channel.get"), the parser and the checker.
// Plain values and free functions: no shared state, any thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional.hpp>
#include <json/value.h>
#include <orvlog/logger.h>

#include "utils/entity_id.h"

namespace cc_channel {

ORV_LOG_DECLARE_LOGGER(ccdll_channel);

struct NameValue {
    const char* name;
    int value;
};

extern const std::vector<NameValue> kRecordTypes;
extern const std::vector<NameValue> kRecordQualities;
extern const std::vector<NameValue> kScheduleRecordTypes;
extern const std::vector<NameValue> kScheduleDays;
// Settings form: edge is stored as "disable", event as "motion".
extern const std::vector<NameValue> kCfgRecordTypes;
extern const std::vector<NameValue> kCfgScheduleRecordTypes;

// The value of the first entry with that name; false when none has it.
bool NameToValue(const std::vector<NameValue>& table, const std::string& name, int* value);
// The name of the first entry with that value; empty when none has it.
std::string ValueToName(const std::vector<NameValue>& table, int value);

struct StorageSchedule {
    std::int32_t record_type = 0;
    std::int32_t day_of_week = 0;
    std::int32_t begin = 0;
    std::int32_t end = 0;

    // Throws std::runtime_error.
    static StorageSchedule FromCloudJson(const Json::Value& node);
    Json::Value ToCloudJson() const;
    static boost::optional<StorageSchedule> FromConfigJson(const Json::Value& node);
    Json::Value ToConfigJson() const;
};

struct LocalStorage {
    enum RecordType : std::int32_t { kDisable = 0, kEdge = 1, kEvent = 2, kContinuous = 3, kSchedule = 4 };
    enum RecordQuality : std::int32_t { kHigh = 0, kMedium = 1, kLow = 2, kHighMedium = 3, kHighLow = 4, kMediumLow = 5 };

    std::string archive_id;
    RecordType record_type = kDisable;
    RecordQuality record_quality = kHigh;
    std::vector<StorageSchedule> schedule;

    // Throws std::runtime_error.
    static LocalStorage FromCloudJson(const Json::Value& node);
    Json::Value ToCloudJson() const;
    // The plan stored on a camera entry.
    static LocalStorage FromConfigJson(const Json::Value& entry);
    void FillConfigJson(Json::Value& entry) const;
    static std::string GetConfigArchiveId(const Json::Value& entry);
    static void RemoveConfigArchiveId(Json::Value& entry);
};

struct ChannelParams {
    struct VideoParams {
        std::string primary;
        std::string secondary;
        std::string third;
        std::string preview;
        std::string rtsp_transport;
        // "primary", "secondary" or "third"; empty for anything else.
        std::string GetVideoUrlByQuality(const std::string& quality) const;
    };

    std::string name;
    std::string hw_id;
    std::string instance_id;
    boost::optional<utils::StreamId> cam_id;
    VideoParams video;
    std::string audio;
    std::string events;
    std::string ptz;
    std::string config;
    std::string storage;
    utils::EntityId arc_id;
    boost::optional<LocalStorage> local_storage;
    bool turned_off = false;
};

struct ChannelSumParams {
    std::string ch_group_name;
    std::string ch_group_instance_id;
    std::string protocol;
    std::string host;
    std::int32_t port = 0;
    std::string uri;
    bool use_https = false;
    std::string user;
    std::string password;
    std::string manufacturer;
    std::string model;
    std::vector<ChannelParams> channels;
    utils::EntityId dvr_id;
};

// Throws std::runtime_error (or the JSON library's error) on malformed input.
void ParseChannelParams(const Json::Value& args, ChannelSumParams& out);
void ParseVideoParams(const Json::Value& video, ChannelParams::VideoParams& out);
boost::optional<LocalStorage> ParseLocalStorage(const Json::Value& node);

// URL schemes a channel's stream, audio and edge-storage URLs may use.
const std::set<std::string>& DefaultUrlSchemes();
// URL schemes a channel's PTZ URL may use: those of the PTZ drivers.
const std::set<std::string>& PtzUrlSchemes();

// {true, ""} when every rule holds, else {false, the first rule broken}. URLs
// must carry a scheme of the allow-list (PTZ URLs one of PtzUrlSchemes) and
// no control character.
std::pair<bool, std::string> CheckChannelsParams(const ChannelSumParams& params,
                                                 const std::set<std::string>& schemes = DefaultUrlSchemes());

}  // namespace cc_channel
