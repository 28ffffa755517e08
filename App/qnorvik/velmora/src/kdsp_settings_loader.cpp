#include "velmora/kdsp_settings_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <boost/make_shared.hpp>

#include <json/reader.h>
#include <orvlog/logger.h>

#include "kdsp/client.h"
#include "utils/entity_id.h"
#include "utils/json_utils.h"
#include "utils/mbus/msgbus.h"
#include "utils/string_pair_list.h"

ORV_LOG_DEFINE_NAMED_LOGGER(kdsp_autoconf, "kdsp.autoconf");

#define AUTOCONF_LOG(sev, op) ORV_LOG(kdsp_autoconf, ::orvlog::sev) << op << ": "

namespace velmora {

int KdspSettingsLoader::kQueryTimeoutMs = 10000;

namespace {

const msgpack::object* Find(const msgpack::object& map, const char* key) {
    if (map.type != msgpack::type::MAP) return nullptr;
    for (uint32_t i = 0; i < map.via.map.size; ++i) {
        const msgpack::object_kv& kv = map.via.map.ptr[i];
        if (kv.key.type == msgpack::type::STR && kv.key.via.str.size == std::strlen(key) &&
            std::equal(kv.key.via.str.ptr, kv.key.via.str.ptr + kv.key.via.str.size, key))
            return &kv.val;
    }
    return nullptr;
}

std::string Text(const msgpack::object* o) {
    if (!o) return std::string();
    if (o->type == msgpack::type::STR) return std::string(o->via.str.ptr, o->via.str.size);
    if (o->type == msgpack::type::BIN) return std::string(o->via.bin.ptr, o->via.bin.size);
    return std::string();
}

std::string BuildUrl(const utils::Url& url, const utils::StringPairList& query) {
    return utils::BuildUrl(url.Scheme(), url.UserInfo(), url.Host(), url.Port(), url.Path(),
                           utils::BuildQueryString(query), std::string());
}

std::string Query1(const utils::Url& url, const std::string& target) {
    utils::StringPairList q;
    q.AddValue("target", target);
    return BuildUrl(url, q);
}

std::string MakeLiveStreamUrl(const utils::Url& url, const std::string& target, const std::string& profile) {
    utils::StringPairList q;
    q.AddValue("target", target);
    q.AddValue("profile", profile);
    return BuildUrl(url, q);
}

void SetProfileUrl(std::string& out, const char* quality, const utils::Url& url, const std::string& target,
                   const msgpack::object& profile) {
    std::string name;
    if (profile.type == msgpack::type::STR) {
        name = Text(&profile);
    } else if (profile.type == msgpack::type::MAP) {
        if (const msgpack::object* n = Find(profile, "name"))
            name = n->type == msgpack::type::STR ? Text(n) : std::string();
        else if (profile.via.map.size > 0 && profile.via.map.ptr[0].key.type == msgpack::type::STR)
            name = Text(&profile.via.map.ptr[0].key);
    }
    if (name.empty()) {
        AUTOCONF_LOG(Warning, "SetProfileUrl") << "Target " << target << ": empty " << quality
                                                << " quality live stream profile!";
        return;
    }
    out = MakeLiveStreamUrl(url, target, name);
}

bool CameraNameLess(const Settings::Camera& a, const Settings::Camera& b) { return a.name < b.name; }

}  // namespace

KdspSettingsLoader::KdspSettingsLoader(const utils::Url& url, bool fullConfig)
    : url_(url), fullConfig_(fullConfig), personalization_(Json::objectValue) {
    boost::shared_ptr<utils::mbus::MsgBus> bus = boost::make_shared<utils::mbus::MsgBus>("KdspSettingsLoader");
    service_ = kdsp::Service::Create(bus);
    endpoint_ = service_->GetEndpoint(url_, 16384, "");
}

KdspSettingsLoader::~KdspSettingsLoader() {
    if (service_) service_->Cancel();
}

void KdspSettingsLoader::Run(Settings& settings) {
    QueryGetInfo();
    QueryPersistentDataGet();
    service_->Cancel();
    Merge(settings);
}

void KdspSettingsLoader::OnError(int error, ErrorHandlingPolicy policy) {
    const std::string text = error == kdsp::NoData
                                 ? std::string("Settings loading through KDSP timeout")
                                 : "Settings loading through KDSP failed: error " + std::to_string(error);
    const bool fatal = policy == Throw || (policy == WarnOnTimeout && error != kdsp::NoData);
    if (fatal) throw std::runtime_error(text);
    AUTOCONF_LOG(Warning, "OnError") << text;
}

void KdspSettingsLoader::QueryGetInfo() {
    boost::shared_ptr<kdsp::Request> request =
        endpoint_ ? endpoint_->CreateRequest(kdsp::Request::Data("system.get_info", 0), kdsp::Request::Callback(), kdsp::Normal,
                                             kdsp::OneShot, kdsp::Window())
                  : boost::shared_ptr<kdsp::Request>();
    if (!request) {
        AUTOCONF_LOG(Error, "QueryGetInfo") << "kdsp.system.get_info: failed to create request";
        return;
    }
    kdsp::Response response;
    const kdsp::Error e = request->Recv(response, false, kQueryTimeoutMs);
    if (e != kdsp::Ok) {
        AUTOCONF_LOG(Error, "QueryGetInfo") << "kdsp.system.get_info: " << static_cast<int>(e);
        OnError(e, Throw);
        return;
    }
    try {
        KdspInfo2ConfigTree(response.AsObject());
    } catch (const std::exception& ex) {
        AUTOCONF_LOG(Error, "QueryGetInfo") << "kdsp.system.get_info: exception: " << ex.what();
        throw std::runtime_error(std::string("Settings loading through KDSP failed: bad system.get_info reply: ") +
                                 ex.what());
    }
}

void KdspSettingsLoader::QueryPersistentDataGet() {
    boost::shared_ptr<kdsp::Request> request =
        endpoint_ ? endpoint_->CreateRequest(kdsp::Request::Data("persistent_data.get", 0), kdsp::Request::Callback(),
                                             kdsp::Normal, kdsp::OneShot, kdsp::Window())
                  : boost::shared_ptr<kdsp::Request>();
    if (!request) {
        AUTOCONF_LOG(Error, "QueryPersistentDataGet") << "kdsp.system.persistent_data.get:  failed to create request";
        return;
    }
    kdsp::Response response;
    const kdsp::Error e = request->Recv(response, false, kQueryTimeoutMs);
    if (e != kdsp::Ok) {
        AUTOCONF_LOG(Error, "QueryPersistentDataGet") << "kdsp.system.persistent_data.get: " << static_cast<int>(e);
        OnError(e, Warn);
        return;
    }
    try {
        PersistentData2Account(response.AsObject());
    } catch (const std::exception& ex) {
        AUTOCONF_LOG(Error, "QueryPersistentDataGet") << "kdsp.system.persistent_data.get: exception: " << ex.what();
        OnError(kdsp::Failed, Warn);
    }
}

void KdspSettingsLoader::PersistentData2Account(const msgpack::object& reply) {
    if (reply.type != msgpack::type::MAP || reply.via.map.size == 0) throw msgpack::type_error();
    const msgpack::object& first = reply.via.map.ptr[0].val;
    if (first.type != msgpack::type::STR && first.type != msgpack::type::BIN) throw msgpack::type_error();
    const std::string text = Text(&first);
    Json::CharReaderBuilder b;
    Json::Value json;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &json, &errors) || !json.isObject())
        throw std::runtime_error("Failed to parse JSON data: " + errors);
    Settings::Account a;
    a.email = json["email"].isString() ? json["email"].asString() : "";
    a.password = json["password"].isString() ? json["password"].asString() : "";
    a.serverName = json["serverName"].isString() ? json["serverName"].asString() : "";
    a.uin = json["uin"].isInt64() ? json["uin"].asInt64() : 0;
    if (macAddr_) {
        a.iface = *macAddr_;
        a.deviceId = *macAddr_;
    }
    account_ = a;
    if (system_ && macAddr_) MakePersonalization(*macAddr_);
}

void KdspSettingsLoader::KdspInfo2ConfigTree(const msgpack::object& reply) {
    if (reply.type != msgpack::type::MAP || reply.via.map.size == 0) throw msgpack::type_error();
    const std::string vendor = Text(Find(reply, "vendor"));
    const std::string model = Text(Find(reply, "model"));
    Settings::System sys;
    sys.vendor = vendor;
    sys.deviceModel = model;
    sys.deviceSerialNumber = Text(Find(reply, "serial"));
    sys.deviceSerialNumberFormat = "kdsp";
    sys.firmwareVersion = Text(Find(reply, "fw_version"));
    const msgpack::object* macs = Find(reply, "macs");
    if (macs && macs->type == msgpack::type::ARRAY && macs->via.array.size > 0) {
        const msgpack::object& m = macs->via.array.ptr[0];
        std::string mac;
        if (m.type == msgpack::type::BIN) {
            char hex[3];
            for (uint32_t i = 0; i < m.via.bin.size; ++i) {
                std::snprintf(hex, sizeof(hex), "%02x", static_cast<unsigned char>(m.via.bin.ptr[i]));
                mac += hex;
            }
        } else if (m.type == msgpack::type::STR) {
            mac = Text(&m);
        }
        macAddr_ = mac;
        MakePersonalization(mac);
    }
    const msgpack::object* targets = Find(reply, "targets");
    if (!targets || targets->type != msgpack::type::MAP) throw msgpack::type_error();
    std::vector<Settings::Camera> cameras;
    boost::optional<Settings::Archive> archive = archive_;
    for (uint32_t i = 0; i < targets->via.map.size; ++i) {
        const msgpack::object_kv& kv = targets->via.map.ptr[i];
        if (kv.key.type != msgpack::type::STR) continue;
        const std::string name = Text(&kv.key);
        if (name == "default") continue;
        if (kv.val.type != msgpack::type::MAP) throw msgpack::type_error();
        const msgpack::object& t = kv.val;
        Settings::Camera c;
        c.useCamera = false;
        bool inUse = false;
        if (const msgpack::object* live = Find(t, "live")) {
            if (live->type != msgpack::type::MAP) throw msgpack::type_error();
            const msgpack::object* profiles = Find(*live, "profiles");
            if (live->via.map.size == 0 || !profiles) {
                c.high.url = MakeLiveStreamUrl(url_, name, "0");
            } else if (profiles->type == msgpack::type::ARRAY) {
                const uint32_t n = profiles->via.array.size;
                if (n > 0) SetProfileUrl(c.high.url, "high", url_, name, profiles->via.array.ptr[0]);
                if (n > 1) SetProfileUrl(c.medium.url, "medium", url_, name, profiles->via.array.ptr[1]);
                if (n > 2) SetProfileUrl(c.low.url, "low", url_, name, profiles->via.array.ptr[2]);
            } else {
                AUTOCONF_LOG(Warning, "FillCameraInfo") << "Target " << name
                                                        << " has incorrect live profile type. Only profile \"0\" will be added.";
                c.high.url = MakeLiveStreamUrl(url_, name, "0");
            }
            inUse = !c.high.url.empty() || !c.medium.url.empty() || !c.low.url.empty();
        }
        if (Find(t, "snapshot")) {
            utils::StringPairList q;
            q.AddValue("target", name);
            q.AddValue("profile", "0");
            c.preview.url = BuildUrl(url_, q);
            c.usePreview = true;
            inUse = true;
        }
        if (Find(t, "p2t")) {
            c.p2tUrl = Query1(url_, name);
            inUse = true;
        }
        if (Find(t, "archive")) {
            if (!archive) {
                Settings::Archive a;
                a.useArchive = true;
                a.name = "kdsp";
                a.id = utils::EntityId(0);
                archive = a;
            }
            c.archiveId = utils::EntityId(0);
            inUse = true;
        }
        if (Find(t, "config")) {
            c.cdiUrl = Query1(url_, name);
            c.customDevInfoType = "kdsp";
            inUse = true;
        }
        if (Find(t, "ptz")) {
            c.ptzUrl = Query1(url_, name);
            c.usePtz = true;
            inUse = true;
        }
        if (Find(t, "firmwareUrl")) {
            c.firmwareUrl = url_.ToString();
            inUse = true;
        }
        if (inUse) {
            c.useCamera = true;
            c.eventUrl = Query1(url_, name);
            c.name = name;
            c.mdType = url_.Scheme();
            c.manufacturer = vendor;
            c.model = model;
        }
        cameras.push_back(c);
    }
    std::stable_sort(cameras.begin(), cameras.end(), CameraNameLess);
    for (size_t i = 0; i < cameras.size(); ++i) cameras[i].id = utils::EntityId(static_cast<int>(i));
    cameras_ = cameras;
    archive_ = archive;
    system_ = sys;
}

void KdspSettingsLoader::MakePersonalization(const std::string& macAddr) {
    personalization_["macAddr"] = macAddr;
    personalization_["processor"]["url"] = url_.ToString();
    personalization_["processor"]["type"] = "kdsp";
}

void KdspSettingsLoader::MergePersonalization(Settings& settings) {
    if (!macAddr_) {
        AUTOCONF_LOG(Debug, "MergePersonalization")
            << "KDSP hasn't sent any personalization data. The personalization section will not override.";
        return;
    }
    Json::Value& section = settings.config["personalization"];
    const Json::Value& type = section.isObject() && section["processor"].isObject() ? section["processor"]["type"]
                                                                                     : Json::Value::nullSingleton();
    const std::string t = type.isString() ? type.asString() : std::string();
    if (t.empty() || t == "kdsp") utils::MergeJson(section, personalization_);
}

void KdspSettingsLoader::Merge(Settings& settings) {
    if (system_) {
        Settings::System& s = settings.system;
        if (s.vendor.empty()) s.vendor = system_->vendor;
        if (s.deviceModel.empty()) s.deviceModel = system_->deviceModel;
        if (s.deviceSerialNumber.empty()) s.deviceSerialNumber = system_->deviceSerialNumber;
        if (s.deviceSerialNumberFormat.empty()) s.deviceSerialNumberFormat = system_->deviceSerialNumberFormat;
        if (s.firmwareVersion.empty()) s.firmwareVersion = system_->firmwareVersion;
    }
    if (account_ && settings.account.uin == 0) {
        settings.account.uin = account_->uin;
        settings.account.email = account_->email;
        settings.account.password = account_->password;
        settings.account.serverName = account_->serverName;
        Json::Value& acc = settings.config["account"];
        if (!acc.isObject()) acc = Json::Value(Json::objectValue);
        if (!acc["uin"].isInt64() || acc["uin"].asInt64() == 0) acc["uin"] = Json::Int64(account_->uin);
        for (const char* k : {"email", "password", "serverName"})
            if (!acc[k].isString() || acc[k].asString().empty())
                acc[k] = k == std::string("email") ? account_->email
                         : k == std::string("password") ? account_->password
                                                        : account_->serverName;
    }
    if (settings.account.iface.empty() && macAddr_) settings.account.iface = *macAddr_;
    MergePersonalization(settings);
    if (!fullConfig_) return;
    if (archive_) {
        std::string map;
        for (const Settings::Camera& c : cameras_)
            map += std::to_string(utils::CameraStreamId(c.id).AsInt()) + "=" + c.name + ";";
        utils::StringPairList q;
        q.AddValue("stream_map", map);
        Settings::Archive a = *archive_;
        a.path = BuildUrl(url_, q);
        a.useArchive = true;
        settings.archives[a.id] = a;
    }
    // A device that did not describe its cameras keeps the configured ones.
    if (system_) settings.cameras.assign(cameras_.begin(), cameras_.end());
}

}  // namespace velmora
