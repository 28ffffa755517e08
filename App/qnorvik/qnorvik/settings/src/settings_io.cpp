#include "qnorvik/settings_io.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include <QLocale>

#include "koravel_rest/client.h"
#include "qnorvik/desktop_startup.h"
#include "section_reader.h"
#include "utils/base64.h"
#include "utils/file.h"
#include "utils/file_ops.h"
#include "utils/json_text.h"
#include "utils/logging.h"
#include "utils/url.h"

namespace orv_settings {

using detail::In;
using detail::IsEmptyJson;
using detail::ObjectMember;
using detail::Utf8;

namespace {

// The local view token as the file keeps it: the digest of an empty
// password is no password (anyone could send it), so none is kept.
std::string LocalViewToken(const std::string& hash) {
    return hash == utils::Md5Hash(std::string(), true) ? std::string() : hash;
}

// The path, "{1}~" and the size limit in KiB (size x 512, at least 1).
void AddLogToFile(Json::Value* rules, const std::string& file, unsigned size, const std::vector<std::string>& tags,
                  const std::string& level) {
    Json::Value rule(Json::objectValue);
    Json::Value& in = rule["in"] = Json::Value(Json::arrayValue);
    for (const std::string& t : tags) in.append(t);
    rule["level"] = level;
    Json::Value out(Json::objectValue);
    out["file"] = file + "{1}~" + std::to_string(size == 0 ? 1u : size * 512u) + "K";
    out["async"] = true;
    rule["out"].append(out);
    rules->append(rule);
}

void SaveLogging(const ApplicationSettings& settings, Json::Value* root) {
    Json::Value& logs = (*root)["logs"];
    if (!logs.isObject()) logs = Json::Value(Json::objectValue);
    Json::Value& profiles = logs["profiles"];
    if (!profiles.isObject()) profiles = Json::Value(Json::objectValue);
    Json::Value profile(Json::objectValue);
    profile["queue"] = 1024;
    Json::Value& rules = profile["rules"] = Json::Value(Json::arrayValue);
    // Without a main log file (the legacy import has none) the first rule is
    // left out rather than written with an empty file name.
    if (!settings.general.logFilePath.empty())
        AddLogToFile(&rules, settings.general.logFilePath,
                     settings.general.logSizeLimit != 0 ? settings.general.logSizeLimit : 4, {"*", "!rtspfeed"}, "info");
    AddLogToFile(&rules, Utf8(GetFileInWorkDirectory("RTSPFeedDll.log")), 4, {"rtspfeed"}, "info");
    AddLogToFile(&rules, Utf8(GetFileInWorkDirectory("analytics.log")), 16, {"ccdll.analyt"}, "debug");
    profiles["default"] = profile;
    Json::Value& current = logs["profile"];
    const bool keep = current.isObject() || (current.isString() && profiles.isMember(current.asString()));
    if (!keep) current = "default";
}

// The member names of each camera, DVR and schedule task, and the texts
// many of them hold: the loaded document points to these rather than
// holding a copy of each.
const utils::JsonLiterals& ConfigurationLiterals() {
    static const utils::JsonLiterals literals({
        // Cameras, their sub-streams and "gui"."desktop".
        "analytics", "archiveId", "audioBitrateKbps", "audioBufferLenSec", "audioMaxFrameSize", "audioUrl",
        "backendProtocol", "bufferLimitKiB", "bufferLimitSec", "channel", "customDevInfoType", "desktop", "eventUrl",
        "gui", "id", "localArchiveId", "manufacturer", "mdExcludedZoneList", "mdSensitivity", "mdType", "model",
        "name", "onvif", "password", "ptzUrl", "recordQuality", "recordType", "remoteArchiveId", "rtspTransport",
        "schedule", "showAdvancedSettings", "showBackendSettings", "showSubstreamsSettings", "soundDetectorThreshold",
        "specificControlHttps", "specificControlPort", "streamHigh", "streamLow", "streamMedium", "streamPreview",
        "syncSubstreams", "url", "urlHigh", "urlLow", "urlMedium", "urlPreview", "useCamera",
        "useCameraMotionDetector", "useMotionDetector", "usePreview", "usePtz", "useSound", "useSoundDetector", "user",
        "videoBitrateKbps", "videoBufferLenSec", "videoMaxFrameSize",
        // DVRs.
        "channels", "channelsSettings", "disabledStreams", "instanceId", "ip", "port", "streams", "useArchive",
        "useDvr",
        // Schedule tasks.
        "action", "begin", "dayOfWeek", "end",
        // Texts: days, actions, recording modes, the empty text.
        "su", "mo", "tu", "we", "th", "fr", "sa", "rec_m", "rec_c", "cam_off", "continuous", "disable", "motion",
        "default", ""});
    return literals;
}

}  // namespace

bool LoadSettingsFromFile(const QString& path, Json::Value* root, std::string* why) {
    const std::string file = Utf8(path);
    // Read whole, then parsed from memory: jsoncpp's stream reader copies
    // the text a character at a time.
    std::string text;
    if (!utils::ReadFile(file, &text)) {
        std::cerr << "Failed to open configuration file: " << file << std::endl;
        if (why) *why = "cannot be read";
        return false;
    }
    std::string error;
    if (!utils::ParseJson(text.data(), text.data() + text.size(), root, &error, &ConfigurationLiterals())) {
        std::cerr << "Failed to parse JSON configuration file: " << error << std::endl;
        if (why) *why = error;
        return false;
    }
    return true;
}

bool SaveSettingsToFile(const QString& path, const Json::Value& root) {
    // A configuration is an object: anything else (a null or empty document
    // above all) would replace the file with one no program can run on.
    if (!root.isObject() || root.empty()) {
        UTILS_LOG_ERROR("orv_settings") << "SaveSettingsToFile: `" << Utf8(path)
                                        << "' is not written: the document is not a configuration ("
                                        << (root.isNull() ? "null" : root.isObject() ? "empty" : "not an object")
                                        << ")";
        return false;
    }
    std::string error;
    if (!utils::file_ops::WriteFileDurably(Utf8(path), utils::StyledJson(root), std::string(), &error)) {
        UTILS_LOG_ERROR("orv_settings") << "SaveSettingsToFile: " << error;
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ general

void LoadGeneralSettings(const Json::Value& root, ApplicationSettings::General* general) {
    const In r(root, "(root)");
    const In gui = r.Sub("gui");
    const In desktop = gui.Sub("desktop");
    ApplicationSettings::General g = *general;
    g.language = QLocale::system().name();
    desktop.Read("language", &g.language);
    g.language.truncate(2);
    if (desktop.IsNull()) {
        // A first run's file may name the cloud API and nothing else.
        r.Sub("network").Read("koravelApiUrl", &g.koravelApiUrl);
        *general = g;
        return;
    }
    utils::EntityId id;
    if (desktop.Read("lastId", &id)) g.cameraIds.AddId(id);
    if (desktop.Read("lastDvrId", &id)) g.dvrIds.AddId(id);
    if (desktop.Read("lastArchiveId", &id)) g.archiveIds.AddId(id);
    const Json::Value& geometry = desktop.Get("geometry");
    if (geometry.isArray() && geometry.size() >= 4) {
        int v[4];
        try {
            for (Json::ArrayIndex i = 0; i < 4; ++i) v[i] = geometry[i].asInt();
        } catch (const std::exception& e) {
            desktop.Fail("geometry", e.what());
        }
        g.geometry = QRect(v[0], v[1], v[2], v[3]);
    }
    desktop.Read("isHidden", &g.isHidden);
    desktop.Read("isMaximized", &g.isMaximized);
    desktop.Read("startWithWindows", &g.startWithWindows);
    desktop.Read("openKoravelPage", &g.openKoravelPage);
    desktop.Read("notifyUpdates", &g.notifyUpdates);
    desktop.Read("hideMainWindow", &g.hideMainWindow);
    desktop.Read("useSecureConnection", &g.useSecureConnection);
    // The link to the cloud is always encrypted and the cloud API reached
    // over https: an older program's switch that turned encryption off is
    // read as on, so that the next save takes back the plain port it set.
    if (!g.useSecureConnection) {
        UTILS_LOG_WARNING("orv_settings") << "\"gui.desktop\" \"useSecureConnection\" is false: read as true, the "
                                             "link to the cloud is always encrypted";
        g.useSecureConnection = true;
    }
    g.koravelApiUrl = QString::fromUtf8(koravel_rest::version3::DEFAULT_KORAVEL_API_SEC_HOST);
    r.Sub("network").Read("koravelApiUrl", &g.koravelApiUrl);
    r.Sub("system").Read("cloudConfig", &g.cloudConfig);
    *general = g;
}

void SaveGeneralSettings(const ApplicationSettings::General& general, Json::Value* root) {
    Json::Value desktop(Json::objectValue);
    const QRect& g = general.geometry;
    Json::Value& geometry = desktop["geometry"] = Json::Value(Json::arrayValue);
    geometry.append(g.left());
    geometry.append(g.top());
    geometry.append(g.right() - g.left() + 1);
    geometry.append(g.bottom() - g.top() + 1);
    desktop["isHidden"] = general.isHidden;
    desktop["isHiddenMode"] = general.isHiddenMode;
    desktop["isMaximized"] = general.isMaximized;
    desktop["startWithWindows"] = general.startWithWindows;
    if (!StartApplicationWithUserSession(general.startWithWindows))
        UTILS_LOG_ERROR("orv_settings") << "SaveGeneralSettings: the login item `" << Utf8(GetAutostartFile())
                                        << "' could not be " << (general.startWithWindows ? "written" : "removed");
    desktop["openKoravelPage"] = general.openKoravelPage;
    desktop["language"] = Utf8(general.language);
    desktop["notifyUpdates"] = general.notifyUpdates;
    desktop["useSecureConnection"] = general.useSecureConnection;
    desktop["lastId"] = general.cameraIds.GetLastId().AsInt();
    desktop["lastDvrId"] = general.dvrIds.GetLastId().AsInt();
    desktop["lastArchiveId"] = general.archiveIds.GetLastId().AsInt();
    ObjectMember(root, "gui")["desktop"] = desktop;
    // The relay's plain port 80, which saves of the unencrypted switch wrote,
    // is taken back: the link is TLS, and the relay's default port applies
    // again. Any other port is the runner's setting (a relay of one's own)
    // and stays.
    static const std::string kProxyPort = "koravelProxyPort";
    Json::Value& network = ObjectMember(root, "network");
    if (const Json::Value* port = network.find(kProxyPort.data(), kProxyPort.data() + kProxyPort.size())) {
        if (port->isInt64() && port->asInt64() == 80) network.removeMember(kProxyPort);
    }
    ObjectMember(root, "system")["cloudConfig"] = general.cloudConfig;
}

// ------------------------------------------------------------------ account

void LoadProfileSettings(const Json::Value& account, ApplicationSettings::Profile* profile) {
    const In a(account, "account");
    ApplicationSettings::Profile p = *profile;
    if (!a.IsNull()) {
        a.Read("uin", &p.uin);
        a.Read("password", &p.password);
        a.Read("serverName", &p.serverName);
        a.Read("email", &p.email);
        a.Read("uid", &p.uid);
    }
    if (a.IsNull() || p.uid.isEmpty()) p.uid = GetUniqId();
    *profile = p;
}

void SaveProfileSettings(const ApplicationSettings::Profile& profile, Json::Value* root) {
    Json::Value a(Json::objectValue);
    a["uin"] = Json::Int64(profile.uin);
    a["password"] = Utf8(profile.password);
    a["serverName"] = Utf8(profile.serverName);
    a["email"] = Utf8(profile.email);
    a["uid"] = Utf8(profile.uid);
    if (!root->isObject()) *root = Json::Value(Json::objectValue);
    (*root)["account"] = a;
}

// --------------------------------------------------------------- local view

void LoadLocalViewSettings(const Json::Value& localView, ApplicationSettings::LocalView* view) {
    const In l(localView, "localView");
    if (l.IsNull()) return;
    ApplicationSettings::LocalView v = *view;
    l.Read("useLocalView", &v.useLocalView);
    l.Read("streamerPort", &v.streamerPort);
    l.Read("passwordHash", &v.passwordHash);
    // A password the file holds in clear (which the runner also takes)
    // becomes the digest the runner makes of it, the same token; the
    // desktop writes only the digest.
    std::string clear;
    if (v.passwordHash.empty() && l.Read("password", &clear) && !clear.empty())
        v.passwordHash = utils::Md5Hash(clear, true);
    v.passwordHash = LocalViewToken(v.passwordHash);
    l.Read("webSocketPort", &v.webSocketPort);
    l.Read("useWebSocket", &v.useWebSocket);
    l.Sub("gui").Sub("desktop").Read("isNetworkEnabled", &v.isNetworkEnabled);
    *view = v;
}

void SaveLocalViewSettings(const ApplicationSettings::LocalView& view, Json::Value* root) {
    // Merged onto the old object: the listen address, allowed origins, TLS
    // files and limits belong to the runner.
    Json::Value& l = ObjectMember(root, "localView");
    l["useLocalView"] = view.useLocalView;
    l["streamerPort"] = Json::UInt(view.streamerPort);
    l["passwordHash"] = LocalViewToken(view.passwordHash);
    // Never kept in clear: the digest above stands for it, and a cleared
    // password must not fall back to it.
    l.removeMember("password");
    if (view.webSocketPort > 0) {
        l["webSocketPort"] = view.webSocketPort;
        l["useWebSocket"] = view.useWebSocket;
    } else {
        l.removeMember("webSocketPort");
        l.removeMember("useWebSocket");
    }
    ObjectMember(&ObjectMember(&l, "gui"), "desktop")["isNetworkEnabled"] = view.isNetworkEnabled;
}

// --------------------------------------------------------------- HTTP proxy

void LoadHttpProxySettings(const Json::Value& network, ApplicationSettings::HttpProxy* proxy) {
    const In n(network, "network");
    if (n.IsNull()) return;
    std::string text = "http://:3128";
    const bool haveUrl = n.Read("httpProxyUrl", &text) && !text.empty();
    utils::Url url;
    if (!url.Parse(text, true)) return;
    ApplicationSettings::HttpProxy p = *proxy;
    // As the server reads it: a URL alone turns the proxy on.
    if (!n.Read("useHttpProxy", &p.useHttpProxy) && haveUrl && !url.Host().empty()) p.useHttpProxy = true;
    p.host = QString::fromStdString(url.Host());
    p.port = url.Port(80u);
    std::string user, password;
    utils::ParseUrlEscapedUserInfo(url.UserInfo(), &user, &password);
    p.user = QString::fromStdString(user);
    p.password = QString::fromStdString(password);
    *proxy = p;
}

void SaveHttpProxySettings(const ApplicationSettings::HttpProxy& proxy, Json::Value* root) {
    Json::Value& n = ObjectMember(root, "network");
    n["useHttpProxy"] = proxy.useHttpProxy;
    n["httpProxyUrl"] = utils::BuildUrl("http", utils::MakeUrlEscapedUserInfo(Utf8(proxy.user), Utf8(proxy.password)),
                                        Utf8(proxy.host), std::to_string(proxy.port), "", "", "");
}

// ------------------------------------------------------------ raw sections

void LoadOtherSettings(const Json::Value& root, ApplicationSettings* settings) {
    const In r(root, "(root)");
    settings->hwaccel = r.Get("hwaccel");
    settings->debug = r.Get("debug");
    settings->analytics = r.Get("analytics");
    settings->localEvents = r.Get("localEvents");
}

void SaveOtherSettings(const ApplicationSettings& settings, Json::Value* root) {
    ObjectMember(root, "system")["cwd"] = Utf8(GetWorkDirectory());
    root->removeMember("logging");
    root->removeMember("orvlog");
    SaveLogging(settings, root);
    root->removeMember("hwaccel");
    const std::pair<const char*, const Json::Value*> raw[] = {{"hwaccel", &settings.hwaccel},
                                                               {"debug", &settings.debug},
                                                               {"analytics", &settings.analytics},
                                                               {"externalModules", &settings.externalModules},
                                                               {"localEvents", &settings.localEvents}};
    for (const auto& r : raw)
        if (!IsEmptyJson(*r.second)) (*root)[r.first] = *r.second;
}

// ------------------------------------------------------------ whole model

void LoadSettings(const Json::Value& root, ApplicationSettings* settings, const std::string& modelList) {
    const In r(root, "(root)");
    ApplicationSettings s;
    LoadGeneralSettings(root, &s.general);
    LoadProfileSettings(r.Get("account"), &s.profile);
    {
        ApplicationSettings::Archive a = ApplicationSettings::Archive::DefaultArchiveSettings();
        LoadArchiveSettings(r.Get("archive"), &a);
        s.archives[a.id] = a;
    }
    LoadArchivesSettings(r.Get("archives"), &s);
    LoadLocalViewSettings(r.Get("localView"), &s.localView);
    LoadHttpProxySettings(r.Get("network"), &s.httpProxy);
    LoadCameraSettings(r.Get("cameras"), &s);
    const DvrModelList models(modelList);
    LoadDvrSettings(r.Get("dvrs"), &s, &models);
    LoadOtherSettings(root, &s);
    *settings = std::move(s);
}

void SaveSettings(const ApplicationSettings& settings, Json::Value* root, const std::string& modelList) {
    if (!root->isObject()) *root = Json::Value(Json::objectValue);
    // The old camera objects are moved out of the document, not copied: a
    // later object with the same id replaces an earlier one.
    std::map<utils::EntityId, Json::Value> oldCameras;
    Json::Value cameras;
    cameras.swap((*root)["cameras"]);
    if (cameras.isArray())
        for (Json::Value& c : cameras) {
            if (!c.isObject()) continue;
            const utils::EntityId id(c["id"]);
            if (id.IsValid()) oldCameras[id] = std::move(c);
        }
    SaveGeneralSettings(settings.general, root);
    SaveProfileSettings(settings.profile, root);
    SaveArchiveSettings(settings.archives, root);
    SaveLocalViewSettings(settings.localView, root);
    SaveHttpProxySettings(settings.httpProxy, root);
    const DvrModelList models(modelList);
    SaveDvrSettings(settings.dvrs, root, &models);
    detail::SaveCameraList(settings, &oldCameras, root);
    SaveOtherSettings(settings, root);
}

}  // namespace orv_settings
