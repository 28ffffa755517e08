#include "cc_channel/channel_params.h"

#include <cctype>
#include <stdexcept>

#include "cc_channel/config_state.h"
#include "utils/url.h"

namespace cc_channel {

ORV_LOG_DEFINE_LOGGER(ccdll_channel)

const std::vector<NameValue> kRecordTypes = {
    {"disable", 0}, {"edge", 1}, {"event", 2}, {"continuous", 3}, {"schedule", 4}};
// "medium+low" as the file takes it, so a camera of the file that records
// both keeps them when a command rewrites its entry.
const std::vector<NameValue> kRecordQualities = {
    {"high", 0}, {"medium", 1}, {"low", 2}, {"high+medium", 3}, {"high+low", 4}, {"medium+low", 5}};
const std::vector<NameValue> kScheduleRecordTypes = {{"disable", 0}, {"event", 1}, {"continuous", 2}};
const std::vector<NameValue> kScheduleDays = {{"mo", 0}, {"tu", 1}, {"we", 2}, {"th", 3},
                                              {"fr", 4}, {"sa", 5}, {"su", 6}};
const std::vector<NameValue> kCfgRecordTypes = {
    {"disable", 0}, {"disable", 1}, {"motion", 2}, {"continuous", 3}, {"schedule", 4}};
const std::vector<NameValue> kCfgScheduleRecordTypes = {{"cam_off", 0}, {"rec_m", 1}, {"rec_c", 2}};

bool NameToValue(const std::vector<NameValue>& table, const std::string& name, int* value) {
    for (const NameValue& nv : table)
        if (name == nv.name) {
            *value = nv.value;
            return true;
        }
    return false;
}

std::string ValueToName(const std::vector<NameValue>& table, int value) {
    for (const NameValue& nv : table)
        if (nv.value == value) return nv.name;
    return std::string();
}

namespace {

// The member as text when present: null is empty, numbers and booleans their
// JSON text; an array or object is refused by name.
bool ExtractText(const Json::Value& obj, const char* key, std::string* out) {
    if (!obj.isObject() || !obj.isMember(key)) return false;
    const Json::Value& v = obj[key];
    if (v.isArray() || v.isObject()) throw std::runtime_error(std::string(key) + " must be a text");
    *out = v.asString();
    return true;
}

// The member as an integer: missing or null is `absent`; anything but an
// integer is refused by name.
int IntMember(const Json::Value& obj, const char* key, int absent) {
    const Json::Value& v = obj.isObject() ? obj[key] : Json::Value::nullSingleton();
    if (v.isNull()) return absent;
    if (!v.isInt()) throw std::runtime_error(std::string(key) + " must be an integer");
    return v.asInt();
}

std::string Text(const Json::Value& obj, const char* key) {
    std::string s;
    ExtractText(obj, key, &s);
    return s;
}

// A refusal names the member, what it was given and what it takes.
int Lookup(const std::vector<NameValue>& table, const std::string& text, const char* what) {
    int v = 0;
    if (NameToValue(table, text, &v)) return v;
    std::string names;
    for (const NameValue& nv : table) names += (names.empty() ? "" : ", ") + std::string(nv.name);
    const std::string given = text.empty() ? " is missing" : " \"" + text + "\" is invalid";
    throw std::runtime_error(std::string(what) + given + " (one of " + names + ")");
}

// The file's quality is words joined by "+" in any case and order, as the
// recorder reads it; what the command form cannot name keeps `otherwise`.
LocalStorage::RecordQuality QualityOfConfigWords(const std::string& text, LocalStorage::RecordQuality otherwise) {
    int mask = 0;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('+', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        mask |= word == "high" ? 1 : word == "medium" ? 2 : word == "low" ? 4 : 0;
        start = end + 1;
    }
    switch (mask) {
    case 1: return LocalStorage::kHigh;
    case 2: return LocalStorage::kMedium;
    case 4: return LocalStorage::kLow;
    case 3: return LocalStorage::kHighMedium;
    case 5: return LocalStorage::kHighLow;
    case 6: return LocalStorage::kMediumLow;
    default: return otherwise;
    }
}

bool HasControlChar(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

}  // namespace

StorageSchedule StorageSchedule::FromCloudJson(const Json::Value& node) {
    StorageSchedule s;
    s.record_type = Lookup(kScheduleRecordTypes, Text(node, "record_type"), "schedule record_type");
    s.day_of_week = Lookup(kScheduleDays, Text(node, "day_of_week"), "schedule day_of_week");
    s.begin = IntMember(node, "begin", 0);
    s.end = IntMember(node, "end", 0);
    if (s.begin < 0 || s.begin > 86400 || s.end < 0 || s.end > 86400 || s.begin >= s.end)
        throw std::runtime_error("invalid interval: {" + std::to_string(s.begin) + ", " + std::to_string(s.end) + "}");
    return s;
}

Json::Value StorageSchedule::ToCloudJson() const {
    Json::Value v(Json::objectValue);
    v["record_type"] = ValueToName(kScheduleRecordTypes, record_type);
    v["day_of_week"] = ValueToName(kScheduleDays, day_of_week);
    v["begin"] = begin;
    v["end"] = end;
    return v;
}

boost::optional<StorageSchedule> StorageSchedule::FromConfigJson(const Json::Value& node) {
    if (!node.isObject()) return boost::none;
    StorageSchedule s;
    int v = 0;
    if (!node["action"].isString() || !NameToValue(kCfgScheduleRecordTypes, node["action"].asString(), &v))
        return boost::none;
    s.record_type = v;
    if (!node["dayOfWeek"].isString() || !NameToValue(kScheduleDays, node["dayOfWeek"].asString(), &v))
        return boost::none;
    s.day_of_week = v;
    s.begin = node["begin"].isInt() ? node["begin"].asInt() : -1;
    s.end = node["end"].isInt() ? node["end"].asInt() : -1;
    if (s.begin < 0 || s.begin > 86400 || s.end < 0 || s.end > 86400 || s.begin >= s.end) return boost::none;
    return s;
}

Json::Value StorageSchedule::ToConfigJson() const {
    Json::Value v(Json::objectValue);
    v["action"] = ValueToName(kCfgScheduleRecordTypes, record_type);
    v["dayOfWeek"] = ValueToName(kScheduleDays, day_of_week);
    v["begin"] = begin;
    v["end"] = end;
    return v;
}

LocalStorage LocalStorage::FromCloudJson(const Json::Value& node) {
    LocalStorage ls;
    ls.archive_id = Text(node, "archive_id");
    ls.record_type = static_cast<RecordType>(Lookup(kRecordTypes, Text(node, "record_type"), "record_type"));
    // Without a quality the main stream is recorded.
    const std::string quality = Text(node, "record_quality");
    if (!quality.empty())
        ls.record_quality = static_cast<RecordQuality>(Lookup(kRecordQualities, quality, "record_quality"));
    const Json::Value& sch = node["schedule"];
    if (sch.isArray())
        for (const Json::Value& e : sch) ls.schedule.push_back(StorageSchedule::FromCloudJson(e));
    return ls;
}

Json::Value LocalStorage::ToCloudJson() const {
    Json::Value v(Json::objectValue);
    v["archive_id"] = archive_id;
    v["record_type"] = ValueToName(kRecordTypes, record_type);
    v["record_quality"] = ValueToName(kRecordQualities, record_quality);
    Json::Value& sch = v["schedule"] = Json::Value(Json::arrayValue);
    for (const StorageSchedule& s : schedule) sch.append(s.ToCloudJson());
    return v;
}

LocalStorage LocalStorage::FromConfigJson(const Json::Value& entry) {
    LocalStorage ls;
    ls.archive_id = GetConfigArchiveId(entry);
    std::string rt = entry.isObject() && entry["recordType"].isString() ? entry["recordType"].asString() : "";
    if (rt == "motion") ls.record_type = kEvent;
    else if (rt == "continuous") ls.record_type = kContinuous;
    else if (rt == "schedule") ls.record_type = kSchedule;
    if (entry.isObject() && entry["recordQuality"].isString())
        ls.record_quality = QualityOfConfigWords(entry["recordQuality"].asString(), ls.record_quality);
    if (entry.isObject() && entry["schedule"].isArray())
        for (const Json::Value& e : entry["schedule"])
            if (boost::optional<StorageSchedule> s = StorageSchedule::FromConfigJson(e)) ls.schedule.push_back(*s);
    return ls;
}

void LocalStorage::FillConfigJson(Json::Value& entry) const {
    entry["archiveInstanceId"] = archive_id;
    entry["recordType"] = ValueToName(kCfgRecordTypes, record_type);
    entry["recordQuality"] = ValueToName(kRecordQualities, record_quality);
    if (!schedule.empty()) {
        Json::Value& sch = entry["schedule"] = Json::Value(Json::arrayValue);
        for (const StorageSchedule& s : schedule) sch.append(s.ToConfigJson());
    }
}

std::string LocalStorage::GetConfigArchiveId(const Json::Value& entry) {
    return entry.isObject() && entry["archiveInstanceId"].isString() ? entry["archiveInstanceId"].asString()
                                                                      : std::string();
}

void LocalStorage::RemoveConfigArchiveId(Json::Value& entry) {
    if (entry.isObject()) entry.removeMember("archiveInstanceId");
}

std::string ChannelParams::VideoParams::GetVideoUrlByQuality(const std::string& quality) const {
    if (quality == "primary") return primary;
    if (quality == "secondary") return secondary;
    if (quality == "third") return third;
    return std::string();
}

void ParseVideoParams(const Json::Value& video, ChannelParams::VideoParams& out) {
    if (!video.isObject()) return;
    ExtractText(video, "primary", &out.primary);
    ExtractText(video, "secondary", &out.secondary);
    ExtractText(video, "third", &out.third);
    ExtractText(video, "preview", &out.preview);
    ExtractText(video, "rtsp_transport", &out.rtsp_transport);
}

boost::optional<LocalStorage> ParseLocalStorage(const Json::Value& node) {
    if (!node.isObject()) return boost::none;
    return LocalStorage::FromCloudJson(node);
}

void ParseChannelParams(const Json::Value& args, ChannelSumParams& out) {
    ExtractText(args, "ch_group_name", &out.ch_group_name);
    ExtractText(args, "ch_group_instance_id", &out.ch_group_instance_id);
    ExtractText(args, "protocol", &out.protocol);
    ExtractText(args, "host", &out.host);
    if (args.isMember("port")) out.port = IntMember(args, "port", 0);
    ExtractText(args, "uri", &out.uri);
    if (args.isMember("use_https")) {
        const Json::Value& https = args["use_https"];
        if (!https.isNull() && !https.isBool() && !https.isIntegral())
            throw std::runtime_error("use_https must be true or false");
        out.use_https = https.isNull() ? false : https.asBool();
    }
    ExtractText(args, "user", &out.user);
    ExtractText(args, "password", &out.password);
    ExtractText(args, "manufacturer", &out.manufacturer);
    ExtractText(args, "model", &out.model);
    const Json::Value& channels = args["channels"];
    if (!channels.isArray()) throw std::runtime_error("no channels array");
    if (channels.empty()) throw std::runtime_error("empty channels");
    out.channels.resize(channels.size());
    for (Json::ArrayIndex i = 0; i < channels.size(); ++i) {
        const Json::Value& c = channels[i];
        ChannelParams& ch = out.channels[i];
        const std::string name = "channels[" + std::to_string(i) + "]";
        if (!c.isObject()) throw std::runtime_error(name + " must be an object");
        const Json::Value& camId = c["cam_id"];
        if (!camId.isNull() && !camId.isInt()) throw std::runtime_error(name + ".cam_id must be an integer or null");
        ExtractText(c, "name", &ch.name);
        ExtractText(c, "hw_id", &ch.hw_id);
        ExtractText(c, "instance_id", &ch.instance_id);
        if (camId.isInt()) ch.cam_id = utils::StreamId::FromInt(camId.asInt());
        ExtractText(c, "audio", &ch.audio);
        ExtractText(c, "events", &ch.events);
        ExtractText(c, "ptz", &ch.ptz);
        ExtractText(c, "config", &ch.config);
        ExtractText(c, "storage", &ch.storage);
        const Json::Value& video = c["video"];
        if (!video.isObject()) throw std::runtime_error("node video is not object");
        if (!video["primary"].isString()) throw std::runtime_error("node video.primary is not string");
        ParseVideoParams(video, ch.video);
        // Addresses are taken as typed (a password with "€" or "!", a file
        // name with blanks) and kept as the URLs they mean.
        for (std::string* url : {&ch.video.primary, &ch.video.secondary, &ch.video.third, &ch.video.preview, &ch.audio,
                                 &ch.ptz, &ch.storage})
            *url = utils::EscapeTypedUrl(*url);
        ch.local_storage = ParseLocalStorage(c["local_storage"]);
    }
}

const std::set<std::string>& DefaultUrlSchemes() {
    // With the sources the server itself offers: the built-in animation, files
    // (their source reads only under the media root) and viewports.
    static const std::set<std::string> schemes = {"rtsp", "rtsps", "rtmp", "rtmps", "http", "https",
                                                  "onvif", "kdsp", "pkst", "pkst-tcp", "pkst-http", "pkst-local", "file", "mjpeg", "flv",
                                                  "jpeg", "http-mjpg", "http-mjpeg", "mjpeg-multipart", "http-flv",
                                                  "https-flv", "smt", "microdigital", "dahua", "test", "animation", "viewport"};
    return schemes;
}

const std::set<std::string>& PtzUrlSchemes() {
    // The schemes the PTZ drivers speak (the camera's own interface).
    static const std::set<std::string> schemes = {
        "onvif-ptz", "hik-ptz", "hik-ptz-proxy", "hik-vf", "dahua-ptz", "dahua-pt", "dahua-vf", "bosch-ptz",
        "foscam-pt", "foscam-ptz", "md-ptz", "easyn-pt", "tenvis-pt", "kdsp", "kdsp-local"};
    return schemes;
}

namespace {

// An empty text passes; otherwise a URL with a scheme of the list and no control character.
bool AllowedUrl(const std::string& text, const std::set<std::string>& schemes) {
    if (text.empty()) return true;
    if (HasControlChar(text) || !IsValidUrl(text)) return false;
    utils::Url url;
    if (!url.Parse(text, true)) return false;
    std::string scheme = url.Scheme();
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return schemes.count(scheme) != 0;
}

}  // namespace

std::pair<bool, std::string> CheckChannelsParams(const ChannelSumParams& params, const std::set<std::string>& schemes) {
    if (params.port < 1 || params.port > 65535) return {false, "port is not in range"};
    for (const std::string* s : {&params.host, &params.user, &params.password, &params.uri, &params.ch_group_name})
        if (HasControlChar(*s)) return {false, "control character in a device field"};
    std::set<std::string> hwIds;
    for (const ChannelParams& ch : params.channels) {
        // A camera without a main stream cannot be shown or recorded.
        if (ch.video.primary.empty()) return {false, "video.primary is empty"};
        if (!AllowedUrl(ch.video.primary, schemes)) return {false, "video.primary invalid url"};
        if (!AllowedUrl(ch.video.secondary, schemes)) return {false, "video.secondary invalid url"};
        if (!AllowedUrl(ch.video.third, schemes)) return {false, "video.third invalid url"};
        if (!AllowedUrl(ch.video.preview, schemes)) return {false, "video.preview invalid url"};
        if (!ch.storage.empty()) {
            utils::Url url;
            bool ok = !HasControlChar(ch.storage) && url.Parse(ch.storage, true) && url.Scheme().size() >= 2 &&
                      url.Scheme() != "async-sqlite" && url.Scheme() != "sqlite";
            if (!ok) return {false, "storage invalid url"};
        }
        if (!AllowedUrl(ch.audio, schemes)) return {false, "audio invalid url"};
        if (!AllowedUrl(ch.ptz, PtzUrlSchemes())) return {false, "ptz invalid url"};
        for (const std::string* s : {&ch.name, &ch.hw_id, &ch.instance_id, &ch.events, &ch.config})
            if (HasControlChar(*s)) return {false, "control character in a channel field"};
        if (!params.ch_group_instance_id.empty()) {
            if (ch.hw_id.empty()) return {false, "empty hw_id"};
            if (!hwIds.insert(ch.hw_id).second) return {false, "duplicated hw_id"};
        }
    }
    return {true, std::string()};
}

}  // namespace cc_channel
