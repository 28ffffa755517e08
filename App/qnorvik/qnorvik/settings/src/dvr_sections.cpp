#include <cstdint>
#include <unordered_map>

#include "device_description/factory.h"
#include "qnorvik/json_settings.h"
#include "qnorvik/settings_io.h"
#include "section_reader.h"

namespace orv_settings {

using detail::In;
using detail::SetOrRemove;
using detail::Utf8;

struct DvrModelList::Private {
    std::string path;
    mutable std::unique_ptr<introspection::Factory> factory;
    mutable std::map<std::pair<std::string, std::string>, int> firstChannels;
};

DvrModelList::DvrModelList(const std::string& path) : d_(new Private) { d_->path = path; }
DvrModelList::~DvrModelList() = default;

int DvrModelList::FirstChannel(const QString& manufacturer, const QString& model) const {
    const std::pair<std::string, std::string> key(Utf8(manufacturer), Utf8(model));
    auto cached = d_->firstChannels.find(key);
    if (cached != d_->firstChannels.end()) return cached->second;
    if (!d_->factory) {
        introspection::Factory::Sources sources = introspection::Factory::Builder().Add(introspection::Factory::JsonList);
        if (!d_->path.empty()) sources[introspection::Factory::JsonList].AddValue("source", d_->path);
        d_->factory.reset(new introspection::Factory(sources));
    }
    int first = 0;
    boost::shared_ptr<introspection::DvrUpdater> updater = d_->factory->DvrUpdater(key.first, key.second, {});
    if (updater && updater->Update(utils::StringPairList()) == introspection::Ok)
        first = updater->GetDeviceInfo().first.first_channel;
    d_->firstChannels[key] = first;
    return first;
}

namespace {

typedef ApplicationSettings::Dvr Dvr;

int FirstChannelOf(const DvrModelList* models, const QString& manufacturer, const QString& model) {
    if (models) return models->FirstChannel(manufacturer, model);
    return DvrModelList().FirstChannel(manufacturer, model);
}

std::map<utils::EntityId, QString> ReadStreamsMap(const Json::Value& list, int first) {
    std::map<utils::EntityId, QString> map;
    if (!list.isArray() && !list.isObject()) return map;
    for (const Json::Value& pair : list) {
        if (!pair.isArray() || pair.size() != 2) continue;
        const Json::Value& id = pair[0u];
        // Only the parser's signed integers: text, reals, booleans and the
        // numbers it keeps as unsigned (2^63 and more) name no camera.
        if (id.type() != Json::intValue) continue;
        const Json::Value& channel = pair[1u];
        QString text;
        if (channel.isString()) {
            text = QString::fromStdString(channel.asString());
        } else if (channel.type() == Json::intValue) {
            const __int128 n = static_cast<__int128>(channel.asInt64()) + first;
            if (n >= INT64_MIN && n <= INT64_MAX)
                text = QString::number(static_cast<qint64>(n));
            else
                text = QString::number(static_cast<double>(n), 'f', 0);
        }
        map[utils::EntityId(id)] = text;
    }
    return map;
}

// A plain decimal channel number, written as an integer.
bool WholeNumber(const QString& text, int* value) {
    const std::string s = Utf8(text);
    const size_t sign = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (s.size() == sign || s.size() > 12) return false;
    for (size_t i = sign; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    const long long n = std::stoll(s);
    if (n < INT32_MIN || n > INT32_MAX) return false;
    *value = static_cast<int>(n);
    if (*value > 0) return s[0] != '0';
    if (*value == 0) return s == "0";
    return s.size() > 1 && s[1] != '0';
}

// The DVR object over the old one: members the runner or the channel
// commands keep there ("instanceId", "gui"."useArchive") survive.
Json::Value DvrObject(const Dvr& dvr, Json::Value v, const DvrModelList* models) {
    if (!v.isObject()) v = Json::Value(Json::objectValue);
    v["useDvr"] = dvr.useDvr;
    v["id"] = dvr.id.AsInt();
    v["name"] = Utf8(dvr.name);
    v["archiveId"] = dvr.archiveId.AsInt();
    Json::Value& gui = detail::ObjectMember(&v, "gui");
    const std::pair<const char*, const QString*> texts[] = {
        {"manufacturer", &dvr.manufacturer}, {"model", &dvr.model}, {"ip", &dvr.ip},
        {"user", &dvr.user}, {"password", &dvr.password}, {"rtspTransport", &dvr.rtspTransport},
        {"mdType", &dvr.mdType}};
    for (const auto& t : texts) SetOrRemove(&gui, t.first, !t.second->isEmpty(), Utf8(*t.second));
    SetOrRemove(&gui, "specificControlHttps", dvr.specificControlHttps, true);
    const unsigned defaultPort = dvr.specificControlHttps ? 443 : 80;
    SetOrRemove(&gui, "specificControlPort", dvr.specificControlPort != defaultPort,
                Json::UInt(dvr.specificControlPort));
    SetOrRemove(&gui, "port", dvr.port != 0, Json::UInt(dvr.port));
    SetOrRemove(&gui, "backendProtocol", !dvr.backendProtocol.isEmpty(), Utf8(dvr.backendProtocol));
    SetOrRemove(&gui, "showBackendSettings", !dvr.backendProtocol.isEmpty(), dvr.showBackendSettings);
    gui["channels"] = dvr.channels;
    const int first = FirstChannelOf(models, dvr.manufacturer, dvr.model);
    Json::Value streams;
    for (const auto& s : dvr.streams) {
        Json::Value pair(Json::arrayValue);
        pair.append(s.first.AsInt());
        int n = 0;
        if (WholeNumber(s.second, &n))
            pair.append(Json::Int64(n) - first);
        else
            pair.append(Utf8(s.second));
        streams.append(pair);
    }
    v["streams"] = std::move(streams);
    SetOrRemove(&v, "disabledStreams", !dvr.disabledStreams.empty(), utils::JsonConverters::ToJson(dvr.disabledStreams));
    // A disabled DVR switches its channel cameras off through the runner; one
    // enabled again loses only that switch.
    Json::Value& channels = v["channelsSettings"];
    if (!dvr.useDvr) {
        if (!channels.isObject()) channels = Json::Value(Json::objectValue);
        channels["useCamera"] = false;
    } else if (channels.isObject()) {
        if (channels.isMember("useCamera") && channels["useCamera"].isBool() && !channels["useCamera"].asBool())
            channels.removeMember("useCamera");
        if (channels.empty()) v.removeMember("channelsSettings");
    } else if (channels.isNull()) {
        v.removeMember("channelsSettings");
    }
    return v;
}

}  // namespace

bool LoadDvrSettings(const Json::Value& dvr, Dvr* out, const DvrModelList* models) {
    const In d(dvr, "dvrs");
    Dvr r = *out;
    r.id = utils::EntityId(d.Get("id"));
    if (!r.id.IsValid()) return false;
    const In dw(dvr, "dvrs", &d.Get("id"));
    dw.Read("useDvr", &r.useDvr);
    dw.Read("name", &r.name);
    dw.Read("archiveId", &r.archiveId);
    const In gui = dw.Sub("gui");
    gui.Read("channels", &r.channels);
    gui.Read("manufacturer", &r.manufacturer);
    gui.Read("model", &r.model);
    gui.Read("ip", &r.ip);
    gui.Read("user", &r.user);
    gui.Read("password", &r.password);
    gui.Read("rtspTransport", &r.rtspTransport);
    gui.Read("mdType", &r.mdType);
    gui.Read("useArchive", &r.useArchive);
    gui.Read("port", &r.port);
    gui.Read("specificControlHttps", &r.specificControlHttps);
    if (!gui.Read("specificControlPort", &r.specificControlPort)) r.specificControlPort = r.specificControlHttps ? 443 : 80;
    gui.Read("backendProtocol", &r.backendProtocol);
    gui.Read("showBackendSettings", &r.showBackendSettings);
    const int first = FirstChannelOf(models, r.manufacturer, r.model);
    r.streams = ReadStreamsMap(dw.Get("streams"), first);
    r.disabledStreams = ReadStreamsMap(dw.Get("disabledStreams"), first);
    *out = r;
    return true;
}

void LoadDvrSettings(const Json::Value& dvrs, ApplicationSettings* settings, const DvrModelList* models) {
    if (!dvrs.isNull() && !dvrs.isArray()) throw SettingsError("camcored.config: \"dvrs\": expected an array");
    for (Json::ArrayIndex i = 0; i < dvrs.size(); ++i) {
        Dvr dvr;
        if (!LoadDvrSettings(dvrs[i], &dvr, models)) continue;
        settings->general.dvrIds.AddId(dvr.id);
        settings->dvrs.push_back(std::move(dvr));
    }
    // Link the channel cameras through an index by id: a camera that several
    // DVRs list ends with the last of them.
    std::unordered_map<int, std::vector<size_t>> byId;
    for (size_t i = 0; i < settings->ipCameras.size(); ++i) byId[settings->ipCameras[i].id.AsInt()].push_back(i);
    for (const Dvr& dvr : settings->dvrs) {
        auto link = [&](const std::map<utils::EntityId, QString>& list) {
            for (const auto& s : list) {
                auto it = byId.find(s.first.AsInt());
                if (it == byId.end()) continue;
                for (size_t index : it->second) {
                    ApplicationSettings::IpCamera& camera = settings->ipCameras[index];
                    camera.dvrId = dvr.id;
                    if (dvr.useArchive) {
                        camera.motionDetector.recordType = ApplicationSettings::MotionDetector::DeviceArchive;
                        camera.useSoftwareMotionDetector = false;
                        camera.useCameraMotionDetector = true;
                    }
                }
            }
        };
        link(dvr.streams);
        link(dvr.disabledStreams);
    }
}

Json::Value SaveDvrSettings(const Dvr& dvr, const DvrModelList* models) { return DvrObject(dvr, Json::Value(), models); }

void SaveDvrSettings(const std::vector<Dvr>& dvrs, Json::Value* root, const DvrModelList* models) {
    if (!root->isObject()) *root = Json::Value(Json::objectValue);
    // The old objects (the first of each id) are moved out of the old list,
    // which the new one replaces; a DVR is built on a copy of its old object
    // only when a later DVR of the model has the same id.
    std::map<utils::EntityId, Json::Value> old;
    Json::Value& oldList = (*root)["dvrs"];
    if (oldList.isArray())
        for (Json::Value& e : oldList)
            if (e.isObject()) {
                const utils::EntityId id(e["id"]);
                if (id.IsValid() && !old.count(id)) old[id] = std::move(e);
            }
    std::map<utils::EntityId, int> uses;
    for (const Dvr& dvr : dvrs) ++uses[dvr.id];
    Json::Value list(Json::arrayValue);
    for (const Dvr& dvr : dvrs) {
        auto it = old.find(dvr.id);
        Json::Value base;
        if (it != old.end()) {
            if (--uses[dvr.id] > 0)
                base = it->second;
            else
                base = std::move(it->second);
        }
        list.append(DvrObject(dvr, std::move(base), models));
    }
    if (list.empty())
        root->removeMember("dvrs");
    else
        (*root)["dvrs"].swap(list);
}

}  // namespace orv_settings
