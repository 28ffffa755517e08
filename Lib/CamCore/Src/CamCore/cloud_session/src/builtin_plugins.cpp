// The plug-ins built into the server, each a plain function served by the
// stateless wrapper, and the loading of the session's plug-in manager.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <cc_archive/archive_manager.h>
#include <cc_streams/media_stream.h>
#include <cc_streams/media_stream_manager.h>
#include <json/reader.h>
#include <json/writer.h>
#include <plugin_stateless/plugin_stateless.h>
#include <plugins2/plugin.h>
#include <server_plugins/file_plugin.h>
#include <server_plugins/json_cmd_plugin.h>
#include <utils/signals.h>

#include "cloud_session/cam_core.h"
#include "cs_log.h"

namespace cloud_session {

int CameraArgument(const Json::Value& args, const char* fallback) {
    const Json::Value& v = args.isObject() ? args["camera"] : Json::Value::nullSingleton();
    std::string text;
    if (v.isNull())
        text = fallback;
    else if (v.isString())
        text = v.asString();
    else if (v.isIntegral())
        text = std::to_string(v.asLargestInt());
    else
        throw Koravel::Plugin::BadArgument("invalid 'camera' argument");
    const size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (text.size() == sign || text.find_first_not_of("0123456789", sign) != std::string::npos)
        throw Koravel::Plugin::BadArgument("invalid 'camera' argument: '" + text + "'");
    errno = 0;
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || n < INT32_MIN || n > INT32_MAX) throw Koravel::Plugin::BadArgument("'camera' out of range: " + text);
    return int(n);
}

}  // namespace cloud_session

namespace {

using Koravel::Plugin::PluginStateless;
using cloud_session::CameraArgument;
using cloud_session::SessionEnv;

std::string Text(const Json::Value& args, const char* name) {
    const Json::Value& v = args.isObject() ? args[name] : Json::Value::nullSingleton();
    if (v.isNull()) return std::string();
    if (v.isString()) return v.asString();
    if (v.isIntegral()) return std::to_string(v.asLargestInt());
    throw Koravel::Plugin::BadArgument(std::string("invalid '") + name + "' argument");
}

// Runs body; an error becomes one line "<name>(<method>) FAILED: <message>".
template <class Body>
bool Guarded(const char* name, const std::string& method, Body body) {
    try {
        return body();
    } catch (const Koravel::Plugin::BadArgument& e) {
        // The caller's mistake: the command is answered with it.
        CS_LOG(Warning) << name << "(" << method << ") refused: " << e.what();
        throw;
    } catch (const std::exception& e) {
        CS_LOG(Error) << name << "(" << method << ") FAILED: " << e.what();
        return false;
    }
}

bool ProcessMuteServer(const SessionEnv& env, const std::string& method, const Json::Value& args) {
    if (method != "POST") return true;
    return Guarded("ProcessMuteServer", method, [&] {
        const utils::StreamId stream(CameraArgument(args, ""));
        const std::string mute = Text(args, "mute");
        CS_LOG(Info) << "ProcessMuteServer(" << method << "): stream=" << stream.AsInt() << ", mute=" << mute;
        if (mute != "on" && mute != "off")
            throw Koravel::Plugin::BadArgument("invalid 'mute' value: '" + mute + "' (\"on\" or \"off\")");
        if (env.turnStreamOff) env.turnStreamOff(stream, mute == "on");
        return true;
    });
}

bool StreamPrebufferPlugin(const SessionEnv& env, const std::string& method, const Json::Value& args,
                           std::string* reply) {
    return Guarded("StreamPrebufferPlugin", method, [&] {
        if (method != "POST") throw Koravel::Plugin::BadArgument("invalid 'method': '" + method + "' (POST only)");
        const utils::StreamId stream(CameraArgument(args, ""));
        const std::string state = Text(args, "state");
        const std::string sub = Text(args, "substream");
        if (state != "on" && state != "off")
            throw Koravel::Plugin::BadArgument("invalid 'state' value: '" + state + "' (\"on\" or \"off\")");
        StreamQuality quality;
        if (sub == "high") quality = STREAM_QUALITY_HIGH;
        else if (sub == "medium") quality = STREAM_QUALITY_MEDIUM;
        else if (sub == "low") quality = STREAM_QUALITY_LOW;
        else throw Koravel::Plugin::BadArgument("invalid 'substream' value: '" + sub + "' (\"high\", \"medium\" or \"low\")");
        // The arguments are checked first: a wrong one is wrong whatever the server has.
        if (!env.streams) throw std::runtime_error("failed to get video stream manager");
        cc_stream::MediaStream* s = env.streams->GetVideoStream(stream, quality);
        if (!s)
            throw std::runtime_error("failed to get video stream: stream=" + std::to_string(stream.AsInt()) +
                                     ", substream=" + sub);
        if (state == "on") {
            if (!env.keepStreamRunning || !env.keepStreamRunning(s, true))
                throw std::runtime_error("AddVideoStreamClientSource failed");
            CS_LOG(Info) << "StreamPrebufferPlugin added stream=" << stream.AsInt() << ":" << sub;
        } else {
            if (env.keepStreamRunning) env.keepStreamRunning(s, false);
            CS_LOG(Info) << "StreamPrebufferPlugin removed stream=" << stream.AsInt() << ":" << sub;
        }
        if (reply) reply->clear();
        return true;
    });
}

bool ArchiveStatusCommand(const SessionEnv& env, const std::string& method, const Json::Value& args,
                          std::string* reply) {
    if (method != "GET") {
        // The caller's mistake, not the server's.
        CS_LOG(Info) << "ArchiveStatusCommand(" << method << "): refused: only GET reads the archives' state";
        throw Koravel::Plugin::BadArgument("invalid 'method': '" + method + "' (GET only)");
    }
    return Guarded("ArchiveStatusCommand", method, [&] {
        const int camera = CameraArgument(args, "-1");
        if (reply) reply->clear();
        if (!env.archiveStatus) throw std::runtime_error("archive monitoring is not available");
        Json::Value out(Json::objectValue);
        out["archives"] = env.archiveStatus(camera != -1 ? utils::StreamId(camera) : utils::StreamId());
        if (reply) *reply = Json::StyledWriter().write(out);
        return true;
    });
}

bool ProcessMotionEventZoneSearchPlugin(const std::string& method, const Json::Value& args) {
    if (method != "GET") throw Koravel::Plugin::BadArgument("invalid 'method': '" + method + "' (GET only)");
    return Guarded("ProcessMotionEventZoneSearchPlugin", method, [&]() -> bool {
        const utils::StreamId stream(CameraArgument(args, ""));
        std::shared_ptr<cc_archive::ArchiveManager> archives = cc_archive::GetMainArchiveManager();
        if (!archives) throw std::runtime_error("archive manager is not available!");
        boost::shared_ptr<video_arch2::AbstractRecStore> store = archives->GetRecStore(stream);
        if (!store) throw std::runtime_error("archive is not available!");
        if (!store->GetReader()) throw std::runtime_error("archive reader is not available!");
        throw std::runtime_error("CArchiveReader::SelectRecordWithMotionInZone() failed");
    });
}

bool ProcessCloudCcInfo(const SessionEnv& env, const std::shared_ptr<Koravel::Plugin::Manager>& plugins,
                        const std::string& method, const Json::Value& args) {
    if (method != "POST") return true;
    return Guarded("ProcessCloudCcInfo", method, [&] {
        CS_LOG(Info) << "ProcessCloudCcInfo(" << method << "): " << Json::StyledWriter().write(args);
        std::shared_ptr<Koravel::Plugin::AbstractPlugin> muteServer = plugins ? plugins->getPlugin("mute_server") : nullptr;
        std::shared_ptr<Koravel::Plugin::AbstractPlugin> muteSound = plugins ? plugins->getPlugin("mute_sound") : nullptr;
        if (!muteServer && !muteSound) return true;
        const Json::Value& info = args.isObject() ? args["info"] : Json::Value::nullSingleton();
        if (!info.isNull() && !info.isObject()) throw Koravel::Plugin::BadArgument("invalid 'info' value: not an object");
        const Json::Value& cameras = info.isObject() ? info["cameras"] : Json::Value::nullSingleton();
        if (cameras.isArray() && !cameras.empty())
            throw Koravel::Plugin::BadArgument("invalid 'cameras' value: not an object");
        if (!cameras.isObject()) return true;
        for (const std::string& name : cameras.getMemberNames()) {  // byte order
            const Json::Value& cam = cameras[name];
            const bool deleted = cam.isObject() && cam.isMember("deleted") ? cam["deleted"].asBool() : false;
            Json::Value number(Json::objectValue);
            number["camera"] = name;
            const utils::StreamId stream(CameraArgument(number, ""));
            auto flag = [&](const char* key) {
                return !deleted && cam.isObject() && cam.isMember(key) ? cam[key].asBool() : false;
            };
            Json::Value request(Json::objectValue);
            request["camera"] = std::to_string(stream.AsInt());
            if (cam.isObject() && cam.isMember("imitate_offline") && muteServer) {
                request["mute"] = flag("imitate_offline") ? "on" : "off";
                std::string scratch;
                muteServer->run("POST", request, &scratch);
            }
            if (cam.isObject() && cam.isMember("mute_sound") && muteSound) {
                request["mute"] = flag("mute_sound") ? "on" : "off";
                std::string out;
                if (!muteSound->run("POST", request, &out)) {
                    CS_LOG(Error) << "OnMuteSound(stream=" << stream.AsInt() << "): failed to execute plugin: mute_sound";
                    continue;
                }
                if (out.empty()) continue;
                Json::Value parsed;
                Json::CharReaderBuilder b;
                std::string errors;
                std::unique_ptr<Json::CharReader> r(b.newCharReader());
                if (!r->parse(out.data(), out.data() + out.size(), &parsed, &errors)) {
                    CS_LOG(Error) << "OnMuteSound(stream=" << stream.AsInt() << "): failed to parse plugin output: " << out;
                    continue;
                }
                if (!parsed.isNull() && !parsed.isObject()) throw std::runtime_error("invalid 'mute_sound' reply");
                if (!parsed.isObject() || !parsed.get("is_stream_restarted", false).asBool()) continue;
                if (!env.streams) {
                    CS_LOG(Warning) << "OnMuteSound(stream=" << stream.AsInt() << "): stream manager is not available!";
                    continue;
                }
                CS_LOG(Debug) << "OnMuteSound(stream=" << stream.AsInt() << "): restart stream";
                for (StreamQuality q : {STREAM_QUALITY_HIGH, STREAM_QUALITY_MEDIUM, STREAM_QUALITY_LOW})
                    if (cc_stream::MediaStream* s = env.streams->GetVideoStream(stream, q)) s->Restart();
                for (StreamQuality q : {STREAM_QUALITY_HIGH, STREAM_QUALITY_MEDIUM, STREAM_QUALITY_LOW})
                    if (cc_stream::MediaStream* s = env.streams->GetPreviewVideoStream(stream, q)) s->Restart();
            }
        }
        return true;
    });
}

bool ProcessKillPlugin(const std::string& method, const Json::Value& args) {
    if (method != "POST") throw Koravel::Plugin::BadArgument("invalid 'method': '" + method + "' (POST only)");
    return Guarded("ProcessKillPlugin", method, [&] {
        std::string name = Text(args, "signal");
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
        const int signal = utils::SignalNameToValue(name);
        if (signal < 1) throw Koravel::Plugin::BadArgument("invalid 'signal' value: '" + name + "'");
        CS_LOG(Warning) << "ProcessKillPlugin(" << method << "): raising " << name;
        int result = 0;
        std::thread([signal, &result] { result = std::raise(signal); }).join();
        if (result != 0) throw std::runtime_error("raise error: " + std::to_string(result));
        return true;
    });
}

bool ProcessFreezeNkPlugin(const SessionEnv& env, const std::string& method, const Json::Value& args) {
    if (method != "POST") return true;
    return Guarded("ProcessFreezeNkPlugin", method, [&] {
        const std::string text = Text(args, "time");
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 2)
            throw Koravel::Plugin::BadArgument("invalid 'time' value: '" + text + "'");
        // Freezes are bounded: 1 to 60 s, computed in 64 bits.
        const uint64_t seconds = std::strtoull(text.c_str(), nullptr, 10);
        if (seconds < 1 || seconds > 60) throw Koravel::Plugin::BadArgument("'time' out of range (1-60 s): " + text);
        CS_LOG(Warning) << "ProcessFreezeNkPlugin(" << method << "): freezing the network kernel for " << seconds << " s";
        if (env.freezeKernel) env.freezeKernel(uint32_t(seconds * 1000));
        return true;
    });
}

}  // namespace

bool CCamCore::LoadPlugins(const std::string& folder, const std::string& pkstUrl, const std::string& luaHandler) {
    auto manager = std::make_shared<Koravel::Plugin::Manager>();
    const int loaded = Koravel::Plugin::LoadPluginsFromDirectory(folder, pkstUrl, luaHandler, manager.get());
    CS_LOG(Debug) << "CCamCore::LoadPlugins(): " << loaded << " plugins have successfully been loaded";
    {
        std::lock_guard<std::mutex> l(m_pluginLock);
        m_plugins = manager;
    }
    LoadBuiltInPlugins();
    return true;
}

std::shared_ptr<Koravel::Plugin::Manager> CCamCore::GetPluginManager() const {
    std::lock_guard<std::mutex> l(m_pluginLock);
    return m_plugins;
}

void CCamCore::LoadBuiltInPlugins() {
    std::shared_ptr<Koravel::Plugin::Manager> plugins = GetPluginManager();
    if (!plugins) return;
    const SessionEnv& env = m_env;
    std::weak_ptr<Koravel::Plugin::Manager> weak = plugins;
#define LOAD_LOG(what) CS_LOG(Debug) << "CCamCore::LoadBuiltInPlugins(): loading " what
    LOAD_LOG("mute_server plugin processor");
    plugins->registerAdhocPlugin("mute_server", PluginStateless::Create([&env](const std::string& m, const Json::Value& a,
                                                                                std::string*) {
                                     return ProcessMuteServer(env, m, a);
                                 }));
    LOAD_LOG("cloud_cc_info plugin processor");
    plugins->registerAdhocPlugin("cloud_cc_info",
                                 PluginStateless::Create([&env, weak](const std::string& m, const Json::Value& a,
                                                                      std::string*) {
                                     return ProcessCloudCcInfo(env, weak.lock(), m, a);
                                 }));
    if (env.diagnosticPlugins) {
        LOAD_LOG("kill plugin processor");
        plugins->registerPlugin("kill", PluginStateless::Create([](const std::string& m, const Json::Value& a,
                                                                   std::string*) { return ProcessKillPlugin(m, a); }));
        LOAD_LOG("freeze_nk plugin processor");
        plugins->registerAdhocPlugin("freeze_nk", PluginStateless::Create([&env](const std::string& m,
                                                                                 const Json::Value& a, std::string*) {
                                         return ProcessFreezeNkPlugin(env, m, a);
                                     }));
    }
    LOAD_LOG("stream_prebuffer plugin");
    plugins->registerAdhocPlugin("stream_prebuffer",
                                 PluginStateless::Create([&env](const std::string& m, const Json::Value& a,
                                                                std::string* r) { return StreamPrebufferPlugin(env, m, a, r); }));
    LOAD_LOG("motion event zone search plugin processor");
    plugins->registerPlugin("motion_zone_search",
                            PluginStateless::Create([](const std::string& m, const Json::Value& a, std::string*) {
                                return ProcessMotionEventZoneSearchPlugin(m, a);
                            }));
    LOAD_LOG("archive status command plugin");
    plugins->registerPlugin("archive_status",
                            PluginStateless::Create([&env](const std::string& m, const Json::Value& a, std::string* r) {
                                return ArchiveStatusCommand(env, m, a, r);
                            }));
    if (env.bus) {
        LOAD_LOG("json_cmd plugin");
        try {
            plugins->registerPlugin("json_cmd", std::make_shared<JsonCmdPlugin>(env.bus, 256));
        } catch (const std::exception& e) {
            CS_LOG(Error) << "the built-in plug-in json_cmd cannot be loaded: " << e.what()
                          << "; its commands are not served";
        }
    }
    LOAD_LOG("file plugin");
    file_plugin::Options upload;
    if (env.settings) {
        upload.proxy.host = env.settings->useHttpProxy ? env.settings->httpProxyHost : std::string();
        upload.proxy.port = static_cast<uint32_t>(env.settings->httpProxyPort);
        upload.proxy.user = env.settings->httpProxyLogin;
        upload.proxy.password = env.settings->httpProxyPassword;
        for (const CamCore::ArchiveSettings& a : env.settings->archives)
            if (!a.path.empty()) upload.roots.push_back(a.path);
        upload.allowedPrefixes = env.settings->uploadAllowedUrlPrefixes;
    }
    plugins->registerPlugin("file", file_plugin::CreateFilePlugin(upload, nullptr));
#undef LOAD_LOG
}
