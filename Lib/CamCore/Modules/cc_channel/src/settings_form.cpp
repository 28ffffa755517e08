#include "cc_channel/settings_form.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

#include "utils/secret_text.h"
#include "utils/string_pair_list.h"
#include "utils/url.h"

namespace cc_channel {

const char* const kHiddenSecret = "***";

namespace {

// Copies keys from a stored entry into the command form.
class JsonTranslate {
public:
    JsonTranslate(Json::Value& to, const Json::Value& from) : to_(to), from_(from) {}
    void CopyStr(const char* from, const char* to) {
        const Json::Value& v = Get(from);
        to_[to] = v.isString() ? v.asString() : std::string();
    }
    void CopyStrIf(const char* from, const char* to, const char* flag, bool def) {
        const Json::Value& f = Get(flag);
        bool on = f.isBool() ? f.asBool() : def;
        if (on) CopyStr(from, to);
        else to_[to] = std::string();
    }
    void CopyInt(const char* from, const char* to, int def) {
        const Json::Value& v = Get(from);
        to_[to] = v.isInt() ? v.asInt() : def;
    }
    void CopyBool(const char* from, const char* to, bool def) {
        const Json::Value& v = Get(from);
        to_[to] = v.isBool() ? v.asBool() : def;
    }

private:
    const Json::Value& Get(const char* key) const {
        static const Json::Value null;
        return from_.isObject() && from_.isMember(key) ? from_[key] : null;
    }
    Json::Value& to_;
    const Json::Value& from_;
};

bool IsLocalScheme(const std::string& scheme) {
    return scheme.size() < 2 || scheme == "async-sqlite" || scheme == "sqlite";
}

int EntityInt(const boost::optional<utils::StreamId>& id) {
    return id ? utils::EntityId(*id).AsInt() : utils::EntityId().AsInt();
}

}  // namespace

Json::Value MakeDeviceInfo(const ChannelSumParams& g) {
    Json::Value d(Json::objectValue);
    d["name"] = g.ch_group_name;
    d["instanceId"] = g.ch_group_instance_id;
    d["protocol"] = g.protocol;
    d["host"] = g.host;
    d["port"] = g.port;
    d["uri"] = g.uri;
    d["useHttps"] = g.use_https;
    d["user"] = g.user;
    d["password"] = g.password;
    d["manufacturer"] = g.manufacturer;
    d["model"] = g.model;
    return d;
}

Json::Value MakeChannel(const ChannelParams& ch, const ChannelSumParams& g) {
    Json::Value e(Json::objectValue);
    e["id"] = EntityInt(ch.cam_id);
    if (!ch.hw_id.empty()) e["hwId"] = ch.hw_id;
    e["instanceId"] = ch.instance_id;
    if (g.dvr_id.IsValid()) e["parentId"] = g.dvr_id.AsInt();
    e["name"] = ch.name;
    if (ch.arc_id.IsValid()) e["archiveId"] = ch.arc_id.AsInt();
    if (!ch.storage.empty()) e["storage"] = ch.storage;
    (ch.local_storage ? *ch.local_storage : LocalStorage()).FillConfigJson(e);
    if (ch.turned_off) e["isTurnedOff"] = true;
    e["useCamera"] = true;
    if (!ch.video.rtsp_transport.empty()) e["rtspTransport"] = ch.video.rtsp_transport;
    if (!ch.audio.empty()) e["audioUrl"] = ch.audio;
    if (!ch.ptz.empty()) {
        e["ptzUrl"] = ch.ptz;
        e["usePtz"] = true;
    }
    if (!ch.config.empty()) e["customDevInfoType"] = ch.config;
    e["urlHigh"] = ch.video.primary;
    if (!ch.video.secondary.empty()) e["urlMedium"] = ch.video.secondary;
    if (!ch.video.third.empty()) e["urlLow"] = ch.video.third;
    if (!ch.video.preview.empty()) {
        e["urlPreview"] = ch.video.preview;
        e["usePreview"] = true;
    }
    e["useCameraMotionDetector"] = !ch.events.empty();
    e["useMotionDetector"] = !ch.events.empty();
    if (!ch.events.empty()) e["mdType"] = ch.events;
    e["deviceInfo"] = MakeDeviceInfo(g);
    return e;
}

void KeepKeysOutsideTheForm(Json::Value& entry, const Json::Value& stored) {
    // Every key MakeChannel may write, and "url", the older name of "urlHigh".
    static const std::set<std::string> kForm = {
        "id", "hwId", "instanceId", "parentId", "name", "archiveId", "archiveInstanceId", "recordType",
        "recordQuality", "schedule", "storage", "isTurnedOff", "useCamera", "rtspTransport", "audioUrl", "ptzUrl",
        "usePtz", "customDevInfoType", "urlHigh", "url", "urlMedium", "urlLow", "urlPreview", "usePreview",
        "useCameraMotionDetector", "useMotionDetector", "mdType", "deviceInfo"};
    if (!stored.isObject() || !entry.isObject()) return;
    for (const std::string& key : stored.getMemberNames())
        if (!kForm.count(key) && !entry.isMember(key)) entry[key] = stored[key];
    // A camera whose file leaves "useCameraMotionDetector" out uses its own
    // detector (true by default); a put whose events are those it had
    // changes nothing there, so the key stays out rather than turning the
    // detector off.
    const utils::EntityId none;
    if (!stored.isMember("useCameraMotionDetector") &&
        GetChannel(stored, none)["events"] == GetChannel(entry, none)["events"])
        entry.removeMember("useCameraMotionDetector");
}

Json::Value DvrChannel::MakeDvrChannel(const utils::EntityId& id, const std::string& hwId) {
    Json::Value pair(Json::arrayValue);
    pair.append(id.AsInt());
    pair.append(hwId);
    return pair;
}

Json::Value MakeDvr(const ChannelSumParams& g) {
    Json::Value d(Json::objectValue);
    d["id"] = g.dvr_id.AsInt();
    d["useDvr"] = true;
    d["name"] = g.ch_group_name;
    d["instanceId"] = g.ch_group_instance_id;
    d["deviceInfo"] = MakeDeviceInfo(g);
    Json::Value& streams = d["streams"] = Json::Value(Json::arrayValue);
    for (const ChannelParams& ch : g.channels) {
        streams.append(DvrChannel::MakeDvrChannel(utils::EntityId(EntityInt(ch.cam_id)), ch.hw_id));
        ORV_LOG_INFO(ccdll_channel) << "MakeDvr: added ch: " << ch.hw_id << ", to dvr: " << g.dvr_id;
    }
    return d;
}

std::string SetArcUrlStreamMap(const std::string& text, const StreamMap& map) {
    utils::Url url;
    if (!url.Parse(text, true) || IsLocalScheme(url.Scheme())) return text;
    utils::StringPairList pairs;
    url.DissectQuery(&pairs);
    pairs.RemoveAll("stream_map");
    if (!map.empty()) {
        std::ostringstream v;
        for (const auto& kv : map) v << kv.first.AsInt() << "=" << kv.second << ";";
        v << "&";
        pairs.AddValue("stream_map", v.str());
    }
    return utils::BuildUrl(url.Scheme(), url.UserInfo(), url.Host(), url.Port(), url.Path(),
                           utils::BuildQueryString(pairs), url.Fragment());
}

int GetArcTypeFromPath(const std::string& path) {
    utils::Url url;
    if (!url.Parse(path, true) || IsLocalScheme(url.Scheme())) return 0;
    return 1;
}

Json::Value MakeEdgeArchive(const std::string& url, const utils::EntityId& id, const StreamMap& map) {
    Json::Value a(Json::objectValue);
    a["path"] = SetArcUrlStreamMap(url, map);
    a["useArchive"] = true;
    a["id"] = id.AsInt();
    return a;
}

Json::Value MakeEdgeArchive(const ChannelParams& ch) {
    StreamMap map;
    const utils::StreamId stream = ch.cam_id ? utils::CameraStreamId(utils::EntityId(*ch.cam_id)) : utils::StreamId();
    map[stream] = ch.hw_id.empty() ? "1" : ch.hw_id;
    return MakeEdgeArchive(ch.storage, ch.arc_id, map);
}

Json::Value GetChannel(const Json::Value& entry, const utils::EntityId& id) {
    Json::Value c(Json::objectValue);
    c["cam_id"] = utils::StreamId(id).AsInt();
    JsonTranslate t(c, entry);
    t.CopyStr("hwId", "hw_id");
    t.CopyStr("name", "name");
    t.CopyStr("instanceId", "instance_id");
    t.CopyStr("audioUrl", "audio");
    t.CopyStr("storage", "storage");
    t.CopyStr("customDevInfoType", "config");
    t.CopyStrIf("mdType", "events", "useMotionDetector", false);
    t.CopyStrIf("ptzUrl", "ptz", "usePtz", true);
    Json::Value& v = c["video"] = Json::Value(Json::objectValue);
    JsonTranslate tv(v, entry);
    tv.CopyStr("urlHigh", "primary");
    tv.CopyStr("urlMedium", "secondary");
    tv.CopyStr("urlLow", "third");
    tv.CopyStr("urlPreview", "preview");
    std::string transport = entry.isObject() && entry["rtspTransport"].isString() ? entry["rtspTransport"].asString() : "";
    v["rtsp_transport"] = transport == "tcp" || transport == "udp" ? transport : "auto";
    return c;
}

Json::Value GetDeviceInfo(const Json::Value& deviceInfo) {
    Json::Value d(Json::objectValue);
    JsonTranslate t(d, deviceInfo);
    t.CopyStr("name", "ch_group_name");
    t.CopyStr("instanceId", "ch_group_instance_id");
    t.CopyStr("protocol", "protocol");
    t.CopyStr("host", "host");
    t.CopyInt("port", "port", 80);
    t.CopyStr("uri", "uri");
    t.CopyBool("useHttps", "use_https", false);
    t.CopyStr("user", "user");
    t.CopyStr("password", "password");
    t.CopyStr("manufacturer", "manufacturer");
    t.CopyStr("model", "model");
    return d;
}

utils::EntityId GetConfigId(const Json::Value& value) {
    utils::EntityId id(value);
    if (!id.IsValid()) ORV_LOG_ERROR(ccdll_channel) << "GetConfigId: invalid id";
    return id;
}

void CollectConfigIds(utils::EntityId::Generator& generator, const Json::Value& entries) {
    if (!entries.isArray()) return;
    for (const Json::Value& e : entries) generator.AddId(GetConfigId(e.isObject() ? e["id"] : Json::Value()));
}

std::string HideUrlPassword(const std::string& text) {
    return utils::MaskQuerySecrets(utils::MaskUrlPassword(text, kHiddenSecret));
}

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

unsigned DefaultPort(const std::string& scheme) {
    if (scheme == "rtsp") return 554;
    if (scheme == "http") return 80;
    if (scheme == "https" || scheme == "rtsps") return 443;
    return 0;
}

// The raw "name=value" arguments of a query.
std::vector<std::pair<std::string, std::string>> RawArguments(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        const std::string pair = query.substr(pos, amp - pos);
        const size_t eq = pair.find('=');
        out.emplace_back(pair.substr(0, eq), eq == std::string::npos ? std::string() : pair.substr(eq + 1));
        pos = amp + 1;
    }
    return out;
}

}  // namespace

bool RestoreUrlPassword(std::string& newUrl, const std::string& storedUrl) {
    const std::string hidden = std::string(":") + kHiddenSecret;
    utils::Url next;
    if (newUrl.find(kHiddenSecret) == std::string::npos || !next.Parse(newUrl, false)) return true;
    const std::string info = next.UserInfo();
    const bool hiddenPassword = info.size() > hidden.size() &&
                                info.compare(info.size() - hidden.size(), hidden.size(), hidden) == 0;
    std::vector<std::pair<std::string, std::string>> query = RawArguments(next.Query());
    bool hiddenArgument = false;
    for (const auto& a : query)
        if (a.second == kHiddenSecret && utils::IsCredentialName(utils::UrlUnescape(a.first))) hiddenArgument = true;
    if (!hiddenPassword && !hiddenArgument) return true;

    // A hidden secret goes back only to where it was sent before.
    utils::Url stored;
    // The file may hold the address as it was typed (a raw "@" in the
    // password), read as the URL it means.
    if (storedUrl.empty() || !stored.Parse(utils::EscapeTypedUrl(storedUrl), false)) return false;
    const std::string scheme = Lower(next.Scheme());
    auto user = [](const utils::Url& u) { return u.UserInfo().substr(0, u.UserInfo().find(':')); };
    if (scheme != Lower(stored.Scheme()) || Lower(next.Host()) != Lower(stored.Host()) ||
        next.Port(DefaultPort(scheme)) != stored.Port(DefaultPort(scheme)) || user(next) != user(stored))
        return false;

    std::string out = newUrl;
    if (hiddenPassword) {
        const std::string storedInfo = stored.UserInfo();
        const size_t at = out.find(info + "@");
        if (storedInfo.find(':') == std::string::npos || at == std::string::npos) return false;
        out = out.substr(0, at) + storedInfo + out.substr(at + info.size());
    }
    if (hiddenArgument) {
        const std::vector<std::pair<std::string, std::string>> before = RawArguments(stored.Query());
        std::string rebuilt;
        for (auto& a : query) {
            if (a.second == kHiddenSecret && utils::IsCredentialName(utils::UrlUnescape(a.first))) {
                auto it = std::find_if(before.begin(), before.end(),
                                       [&a](const std::pair<std::string, std::string>& b) { return b.first == a.first; });
                if (it == before.end()) return false;
                a.second = it->second;
            }
            rebuilt += (rebuilt.empty() ? "" : "&") + a.first + "=" + a.second;
        }
        const size_t q = out.find('?' + next.Query());
        if (q == std::string::npos) return false;
        out = out.substr(0, q + 1) + rebuilt + out.substr(q + 1 + next.Query().size());
    }
    newUrl = out;
    return true;
}

void HideChannelSecrets(Json::Value& c) {
    if (!c.isObject()) return;
    if (c["password"].isString() && !c["password"].asString().empty()) c["password"] = kHiddenSecret;
    for (const char* k : {"audio", "ptz", "storage"})
        if (c[k].isString()) c[k] = HideUrlPassword(c[k].asString());
    if (c["video"].isObject())
        for (const char* k : {"primary", "secondary", "third", "preview"})
            if (c["video"][k].isString()) c["video"][k] = HideUrlPassword(c["video"][k].asString());
    if (c["channels"].isArray())
        for (Json::Value& ch : c["channels"]) HideChannelSecrets(ch);
}

}  // namespace cc_channel
