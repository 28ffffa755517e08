#include "cdi_onvif/onvif_cdi_service.h"

#include <future>
#include <stdexcept>

#include <boost/make_shared.hpp>
#include <json/writer.h>
#include <onvif_utils/device.h>
#include <onvif_utils/media/MediaResponseParsers.h>
#include <onvif_utils/media/media_requests.h>
#include <onvif_utils/relay_outputs.h>
#include <utils/json_utils.h>
#include <utils/string_utils.h>
#include <utils/url.h>

#include "cc_cdi/handlers.h"
#include "cc_cdi/query_cdi_service.h"
#include "cdi_onvif/logger.h"

ORV_LOG_DEFINE_LOGGER(cdi_onvif)

#define ONVIF_LOG(sev, op) ORV_LOG(cdi_onvif, ::orvlog::sev) << op << ": " << logTag_

namespace cdi_onvif {

const char* ReasonOf(int status) {
    switch (status) {
    case kOk:
        return "OK";
    case kInvalidReply:
        return "Device reply is invalid";
    case kBadRequest:
        return "Bad request";
    case kAuthFailed:
        return "Authentication on device has failed";
    case kProtocolNotFound:
        return "Protocol not found";
    case kTooManyRequests:
        return "Too many requests";
    case kUnavailable:
        return "Address is invalid or service is unavailable";
    default:
        return "Internal error";
    }
}

namespace {

utils::mbus::ContextParams OnvifContext() {
    return utils::mbus::ContextParams("onvif", utils::mbus::ContextParams::kThreadContext, 0);
}

utils::mbus::GroupParams OnvifGroup() {
    return utils::mbus::GroupParams("", cc_cdi::SingleCtxService::kQueueLimit, utils::mbus::GroupParams::kUnlimited,
                                    utils::mbus::GroupParams::kRefuse, utils::mbus::GroupParams::OverflowHandler(), 0,
                                    utils::mbus::GroupParams::kPriorityNormal);
}

// Why the device's time was not had when it refused the signed request.
const char kTimeRefused[] =
    "the device refused the credentials of the camera's address (GetSystemDateAndTime answered 401 or NotAuthorized)";

void SetStatus(Json::Value& reply, int status) {
    reply["args"]["status"] = status;
    reply["args"]["reason"] = ReasonOf(status);
}

}  // namespace

OnvifCdiService::OnvifCdiService(const onvif_utils::OnvifConnectParams& connection,
                                 const utils::PropertyMap& settings, unsigned timeoutMs)
    : cc_cdi::SingleCtxService(settings, true),
      connection_(connection),
      settings_(settings),
      timeoutMs_(timeoutMs),
      logTag_("OnvifCdiService [" + connection.url + "]: "),
      factory_(introspection::Factory::Builder().Add(introspection::Factory::Onvif)) {
    Init(OnvifContext(), OnvifGroup());
    if (!probe_ && !SubscribeChannelConnState(GetCtxAddr().GetContext())) {
        cc_cdi::SingleCtxService::Stop();
        throw std::runtime_error("failed to subscribe on StreamConnState messages");
    }
    ORV_LOG(cdi_onvif, ::orvlog::Info) << "OnvifCdiService" << ": " << logTag_ << "Created successfully";
}

OnvifCdiService::~OnvifCdiService() = default;

bool OnvifCdiService::Probe(const cc_cdi::CmdWithCb& cmd) {
    RequestProbe(cmd);
    return true;
}

void OnvifCdiService::Cancel() {
    cc_cdi::SingleCtxService::Cancel();
    calls_.Cancel();
    worker_.Cancel();
}

// ---- commands ---------------------------------------------------------------

void OnvifCdiService::OnCapsRequested() {
    cc_cdi::ServiceCaps caps;
    const boost::shared_ptr<cc_cdi::Service> self = shared_from_this();
    const std::vector<cc_cdi::Id> targets = GetAllChannelIds();
    auto add = [&](const std::string& name, const cc_cdi::Request::Handler& handler) {
        auto request = boost::make_shared<cc_cdi::Request>(name, cc_cdi::Id(), self, true, false, boost::none);
        request->ids = targets;
        request->handler = handler;
        caps.cmds[name] = request;
    };
    if (GetDeviceType() == cc_cdi::kDeviceTypeCamera)
        add("get_info", cc_cdi::StdHandler([this](const cc_cdi::CmdData& c) { GetInfo(c); },
                                           [this](const cc_cdi::CmdData& c, const cc_cdi::ResultRef& r, bool cached) {
                                               OnGetInfoResult(c, r, cached);
                                           }));
    add("config", cc_cdi::ConfigHandler([this](const cc_cdi::CmdData& c) { Config(c); }, std::set<std::string>()));
    SendCaps(caps);
    Json::Value info;
    AddCcInfo(caps, info);
    if (info.isObject()) SendCcInfo(info, boost::string_view());
}

void OnvifCdiService::OnCmd(const cc_cdi::CmdData& cmd) {
    const cc_cdi::Request* request = cc_cdi::GetRequest(cmd);
    if (!request || !request->Handle(cmd)) throw boost::bad_function_call();
}

void OnvifCdiService::GetInfo(const cc_cdi::CmdData& cmd) {
    Json::Value info;
    cc_cdi::Error error = cc_cdi::kErrorNone;
    if (GetInfoImpl(&info, &error))
        cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &info, true));
    else
        cmd.callback(cc_cdi::ResultRef(error));
}

void OnvifCdiService::LogInfoFailure(utils::LogKindLimit& lines, const std::string& what) {
    uint64_t held = 0;
    if (lines.Judge(what, &held) == utils::LogKindLimit::kHeld)
        ONVIF_LOG(Debug, "GetInfoImpl") << what << " (again)";
    else
        ONVIF_LOG(Error, "GetInfoImpl") << what << utils::LogRepeats(held);
}

bool OnvifCdiService::GetInfoImpl(Json::Value* out, cc_cdi::Error* error) {
    if (error) *error = cc_cdi::kErrorFailed;
    int64_t delta = 0;
    bool refused = false;
    if (!calls_.TimeDelta(connection_, &delta, static_cast<int>(timeoutMs_), &refused)) {
        if (refused && error) *error = cc_cdi::kErrorAuthFailed;
        LogInfoFailure(infoLines_, refused ? "GetInfo: Failed to receive time delta: " + std::string(kTimeRefused)
                                           : std::string("GetInfo: Failed to receive time delta"));
        return false;
    }
    onvif_utils::UserData user;
    user.user = connection_.user;
    user.password = connection_.password;
    user.timeDelta = delta;
    // The relay outputs do not depend on the identity: both are asked at once.
    std::future<std::pair<Json::Value, std::string>> relays = std::async(std::launch::async, [this, user] {
        Json::Value found(Json::objectValue);
        std::string failed = GetRelayOutputs(user, found);
        return std::make_pair(found, failed);
    });
    std::string answer;
    try {
        answer = calls_.Send(connection_.url, onvif_utils::request::GetDeviceInformation(user),
                             static_cast<int>(timeoutMs_), "OnvifCdiService");
    } catch (const std::runtime_error& e) {
        // The relay outputs' answer says the same: one line for both.
        relays.wait();
        if (error && onvif_utils::IsCredentialsRefusal(e.what())) *error = cc_cdi::kErrorAuthFailed;
        LogInfoFailure(infoLines_, std::string("GetInfo exception: ") + e.what());
        return false;
    }
    onvif_utils::DeviceData data;
    if (!onvif_utils::parser::GetDeviceInformationResponse(answer, data)) {
        relays.wait();
        LogInfoFailure(infoLines_, "GetInfo: No data received");
        return false;
    }
    infoLines_.Restart();
    Json::Value info(Json::objectValue);
    info["serial_number"] = data.serialNumber;
    info["serial_number_format"] = "onvif";
    info["vendor"] = data.manufacturer;
    info["model"] = data.model;
    info["fw_version"] = data.firmwareVersion;
    info["hardware_id"] = data.hardwareId;
    const std::pair<Json::Value, std::string> found = relays.get();
    if (!found.second.empty())
        LogInfoFailure(relayLines_, found.second);
    else
        relayLines_.Restart();
    if (found.first.isMember("features")) info["features"] = found.first["features"];
    out->swap(info);
    if (error) *error = cc_cdi::kErrorNone;
    return true;
}

std::string OnvifCdiService::GetRelayOutputs(const onvif_utils::UserData& user, Json::Value& info) {
    std::string answer;
    try {
        answer = calls_.Send(connection_.url, onvif_utils::relay_outputs::request::GetRelayOutputs(user),
                             static_cast<int>(timeoutMs_), "OnvifCdiService");
    } catch (const std::runtime_error& e) {
        return std::string("GetRelayOutputs exception: ") + e.what();
    }
    std::vector<onvif_utils::relay_outputs::Properties> outputs;
    onvif_utils::relay_outputs::parser::GetRelayOutputsResponse(answer, outputs);
    if (outputs.empty()) {
        ONVIF_LOG(Info, "GetRelayOutputs") << "Relay outputs not found";
        return std::string();
    }
    Json::Value& ports = info["features"]["relay_outputs"]["ports"];
    for (const auto& o : outputs) {
        Json::Value port(Json::objectValue);
        port["mode"] = o.mode;
        port["state"] = o.idleState;
        port["delay"] = Json::UInt64(o.delayTime);
        ports[o.token] = port;
    }
    return std::string();
}

void OnvifCdiService::OnGetInfoResult(const cc_cdi::CmdData& cmd, const cc_cdi::ResultRef& result, bool fromCache) {
    if (fromCache) return;
    const Json::Value* v = result.Get<Json::Value>();
    const Json::Value args = v && v->isObject() && v->isMember("args") ? (*v)["args"] : Json::Value();
    SendDeviceInfo(args, cmd.id, "");
    if (!args.isObject() || !args["features"].isObject()) return;
    if (features_.isNull()) features_ = Json::Value(Json::objectValue);
    const Json::Value& features = args["features"];
    for (const std::string& name : features.getMemberNames()) {
        if (!features_[name].isNull()) continue;
        features_[name] = features[name];
        utils::PropertyMap copy(settings_);
        copy.SetValue(cc_cdi::keys::kFeature, name);
        copy.SetValue(cc_cdi::keys::kFeatureDesc, features[name]);
        RequestFeatureService("onvif_" + name, copy);
    }
}

void OnvifCdiService::Config(const cc_cdi::CmdData& cmd) {
    const Json::Value& name = cmd.cmd.isObject() ? cmd.cmd["cmd"] : Json::Value::nullSingleton();
    const std::string text = name.isString() ? name.asString() : std::string();
    if (text == "config.get")
        ConfigGet(cmd);
    else if (text == "config.update")
        ConfigUpdate(cmd);
}

void OnvifCdiService::ConfigGet(const cc_cdi::CmdData& cmd) {
    Json::Value out;
    cc_cdi::Error error = cc_cdi::kErrorFailed;
    if (ConfigGetImpl(cmd.cmd, &out, &error))
        cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &out, true));
    else
        cmd.callback(cc_cdi::ResultRef(error));
}

void OnvifCdiService::ConfigUpdate(const cc_cdi::CmdData& cmd) {
    Json::Value out;
    cc_cdi::Error error = cc_cdi::kErrorFailed;
    if (ConfigUpdateImpl(cmd.cmd, &out, &error))
        cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &out, true));
    else
        cmd.callback(cc_cdi::ResultRef(error));
}

// ---- stream settings --------------------------------------------------------

std::map<std::string, std::string> OnvifCdiService::GetOnvifServices(const std::string& url,
                                                                     const onvif_utils::UserData& user) {
    std::map<std::string, std::string> services;
    std::string answer;
    try {
        answer = calls_.Send(url, onvif_utils::request::GetCapabilities(user), static_cast<int>(timeoutMs_),
                             "GetCapabilities");
    } catch (const std::runtime_error& e) {
        ORV_LOG(cdi_onvif, ::orvlog::Error) << "GetOnvifServices" << ": " << e.what();
        return services;
    }
    services = onvif_utils::parser::GetCapabilitiesResponseServices(answer);
    utils::Url device;
    if (services.empty() || !device.Parse(url, false)) return services;
    auto port = [](const utils::Url& u) { return u.Port(u.Scheme() == "https" ? "443" : "80"); };
    for (auto& service : services) {
        const std::string fixed = onvif_utils::FixServiceUrl(service.second, device);
        utils::Url reported, moved;
        if (reported.Parse(service.second, false) && moved.Parse(fixed, false)) {
            if (reported.Scheme() != moved.Scheme() || reported.Host() != moved.Host() || port(reported) != port(moved))
                ORV_LOG(cdi_onvif, ::orvlog::Warning) << "GetOnvifServices" << ": " << "Service url changed: ["
                                                      << service.first << "]: " << service.second << " -> " << fixed;
        } else {
            ORV_LOG(cdi_onvif, ::orvlog::Error) << "GetOnvifServices" << ": " << "Service url is invalid: ["
                                                << service.first << "]: " << service.second;
        }
        service.second = fixed;
    }
    return services;
}

std::map<std::string, std::vector<onvif_utils::media::ProfileToken>> OnvifCdiService::GetMediaSources(
    const std::string& media, const onvif_utils::UserData& user) {
    std::map<std::string, std::vector<onvif_utils::media::ProfileToken>> sources;
    std::string answer;
    try {
        answer = calls_.Send(media, onvif_utils::media::request::GetProfiles(user), static_cast<int>(timeoutMs_),
                             "GetProfiles");
    } catch (const std::runtime_error& e) {
        ORV_LOG(cdi_onvif, ::orvlog::Error) << "GetMediaSources" << ": " << e.what();
        return sources;
    }
    for (const auto& p : onvif_utils::media::parser::GetProfilesResponseTokens(answer))
        sources[p.videoSourceConfiguration.sourceToken].push_back(p);
    return sources;
}

bool OnvifCdiService::PrepareStreams(const char* op, onvif_utils::UserData* user, std::string* media,
                                     std::vector<onvif_utils::media::ProfileToken>* profiles, cc_cdi::Error* error) {
    if (error) *error = cc_cdi::kErrorFailed;
    int64_t delta = 0;
    bool refused = false;
    if (!calls_.TimeDelta(connection_, &delta, static_cast<int>(timeoutMs_), &refused)) {
        if (refused && error) *error = cc_cdi::kErrorAuthFailed;
        ONVIF_LOG(Error, op) << "GetOnvifTimeDelta: Failed to get ONVIF time" << (refused ? ": " : "")
                             << (refused ? kTimeRefused : "");
        return false;
    }
    user->user = connection_.user;
    user->password = connection_.password;
    user->timeDelta = delta;
    const auto services = GetOnvifServices(connection_.url, *user);
    if (services.empty()) {
        ONVIF_LOG(Error, op) << "GetCapabilities: Failed to get ONVIF services";
        return false;
    }
    auto m = services.find("Media");
    if (m == services.end()) {
        ONVIF_LOG(Error, op) << "GetMediaService: Failed to get ONVIF media service";
        return false;
    }
    *media = m->second;
    const auto sources = GetMediaSources(*media, *user);
    if (sources.empty()) {
        ONVIF_LOG(Error, op) << "GetMediaSources: Failed to get ONVIF media sources";
        return false;
    }
    if (sources.size() > 1) {
        ONVIF_LOG(Error, op) << "GetMediaSources: DVR/NVR's not supported";
        return false;
    }
    *profiles = sources.begin()->second;
    return true;
}

// The two exchanges of one stream, read before its turn comes: the streams
// do not depend on each other, so they are asked at the same time.
OnvifCdiService::StreamAnswers OnvifCdiService::ReadStream(const onvif_utils::media::ProfileToken& profile,
                                                           const onvif_utils::UserData& user,
                                                           const std::string& media) {
    StreamAnswers a;
    std::string answer;
    try {
        answer = calls_.Send(media,
                             onvif_utils::media::request::GetVideoEncoderConfiguration(
                                 user, profile.videoEncoderConfiguration.token),
                             static_cast<int>(timeoutMs_), "GetVideoEncoderConfiguration");
    } catch (const std::runtime_error& e) {
        a.configurationError = e.what();
    }
    a.configuration = answer.empty() ? onvif_utils::media::VideoEncoderConfiguration()
                                     : onvif_utils::media::parser::GetVideoEncoderConfigurationResponse(answer);
    if (a.configuration.resolution.width == 0) return a;
    try {
        a.optionsAnswer = calls_.Send(media,
                                      onvif_utils::media::request::GetVideoEncoderConfigurationOptions(
                                          user, a.configuration.token, profile.token),
                                      static_cast<int>(timeoutMs_), "GetVideoEncoderConfigurationOptions");
    } catch (const std::runtime_error& e) {
        a.optionsError = e.what();
    }
    return a;
}

StreamItems OnvifCdiService::GetStreamsConfig(const std::set<std::uint64_t>& streams,
                                              const std::vector<onvif_utils::media::ProfileToken>& profiles,
                                              const onvif_utils::UserData& user, const std::string& media,
                                              std::vector<onvif_utils::media::VideoEncoderConfiguration>* records) {
    std::vector<std::uint64_t> order;
    for (std::uint64_t i : streams) {
        if (i >= profiles.size()) break;
        order.push_back(i);
    }
    // Every stream after the first is read on a thread of its own while the
    // first is read here; the answers are then taken in stream order, so a
    // failing stream still ends the reading there.
    std::vector<std::future<StreamAnswers>> later;
    for (std::size_t k = 1; k < order.size(); ++k) {
        const onvif_utils::media::ProfileToken& profile = profiles[order[k]];
        later.push_back(std::async(std::launch::async, [this, &profile, &user, &media] {
            return ReadStream(profile, user, media);
        }));
    }
    StreamItems items;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint64_t i = order[k];
        const StreamAnswers a = k == 0 ? ReadStream(profiles[i], user, media) : later[k - 1].get();
        if (!a.configurationError.empty())
            ORV_LOG(cdi_onvif, ::orvlog::Error) << "GetVideoEncoderConfiguration" << ": " << a.configurationError;
        const onvif_utils::media::VideoEncoderConfiguration& configuration = a.configuration;
        if (configuration.resolution.width == 0) {
            ONVIF_LOG(Error, "GetStreamsConfig")
                << "GetVideoEncoderConfiguration: Failed to get ONVIF video encoder configuration";
            break;
        }
        if (!a.optionsError.empty())
            ORV_LOG(cdi_onvif, ::orvlog::Error) << "GetVideoEncoderConfigurationOptions" << ": " << a.optionsError;
        const onvif_utils::media::EncoderOptions options =
            a.optionsAnswer.empty() ? onvif_utils::media::EncoderOptions()
                                    : onvif_utils::media::parser::GetVideoEncoderConfigurationOptionsResponse(
                                          a.optionsAnswer);
        const ItemsOutcome outcome = MakeStreamItems(i, configuration, options, &items);
        if (outcome == ItemsOutcome::NoOptions)
            ONVIF_LOG(Warning, "GetStreamsConfig")
                << "stream " << i << ": the camera offers no video encoder options; its settings come with the "
                                     "default choices";
        if (outcome == ItemsOutcome::NoEncoding)
            ONVIF_LOG(Warning, "GetStreamsConfig")
                << "stream " << i << ": the camera offers no video encoder options for its encoding "
                << configuration.encoding << "; its settings come with those of another encoding";
        if (records && i < records->size()) (*records)[i] = configuration;
    }
    return items;
}

namespace {

std::set<std::uint64_t> StreamsOf(const std::vector<onvif_utils::media::ProfileToken>& profiles) {
    std::set<std::uint64_t> streams;
    for (std::uint64_t i = 0; i < std::min<std::size_t>(2, profiles.size()); ++i) streams.insert(i);
    return streams;
}

bool StrictInt(const std::string& text, int* out) {
    return utils::StringToInt(text.data(), text.data() + text.size(), out, true);
}

}  // namespace

bool OnvifCdiService::ConfigGetImpl(const Json::Value&, Json::Value* out, cc_cdi::Error* error) {
    onvif_utils::UserData user;
    std::string media;
    std::vector<onvif_utils::media::ProfileToken> profiles;
    if (!PrepareStreams("ConfigGetImpl", &user, &media, &profiles, error)) return false;
    const StreamItems items = GetStreamsConfig(StreamsOf(profiles), profiles, user, media, nullptr);
    *out = Json::Value(Json::arrayValue);
    for (const auto& item : items) out->append(item.second);
    return !items.empty();
}

bool OnvifCdiService::ConfigUpdateImpl(const Json::Value& cmd, Json::Value* out, cc_cdi::Error* error) {
    onvif_utils::UserData user;
    std::string media;
    std::vector<onvif_utils::media::ProfileToken> profiles;
    if (!PrepareStreams("ConfigUpdateImpl", &user, &media, &profiles, error)) return false;
    const std::set<std::uint64_t> streams = StreamsOf(profiles);
    std::vector<onvif_utils::media::VideoEncoderConfiguration> records(streams.size());
    const StreamItems before = GetStreamsConfig(streams, profiles, user, media, &records);
    if (before.empty()) return false;

    std::set<std::uint64_t> changed;
    Json::Int64 camera = -1;
    try {
        const Json::Value& config = cmd["args"]["config"];
        if (!config.isArray()) throw Json::LogicError("args.config is not an array");
        for (const Json::Value& item : config) {
            const std::string name = item["name"].asString();
            if (camera == -1) camera = item.isMember("camera") ? item["camera"].asInt64() : 0;
            std::vector<std::string> parts;
            utils::SplitString(name, "/", false, &parts);
            if (parts.size() != 3 || parts[0] != "streams") continue;
            int stream = -1;
            if (!StrictInt(parts[1], &stream) || stream < 0 || static_cast<std::size_t>(stream) >= streams.size()) {
                ONVIF_LOG(Error, "ConfigUpdateImpl") << "Parse JSON cmds: failed to get stream number = " << name;
                return false;
            }
            changed.insert(static_cast<std::uint64_t>(stream));
            onvif_utils::media::VideoEncoderConfiguration& record = records[static_cast<std::size_t>(stream)];
            if (parts[2] == "resolution") {
                std::vector<std::string> wh;
                utils::SplitString(item["value"].asString(), "x", false, &wh);
                int w = 0, h = 0;
                if (wh.size() == 2 && StrictInt(wh[0], &w) && StrictInt(wh[1], &h)) {
                    record.resolution.width = w;
                    record.resolution.height = h;
                }
            } else if (parts[2] == "bitrate") {
                record.bitrateLimit = item["value"].asInt();
            } else if (parts[2] == "fps") {
                record.frameRateLimit = item["value"].asInt();
            }
        }
    } catch (const Json::Exception& e) {
        ONVIF_LOG(Error, "ConfigUpdateImpl") << "Parse JSON cmds: " << e.what();
        return false;
    }
    // A stream whose configuration could not be read has no token: writing
    // it would send the camera an empty configuration.
    for (std::uint64_t i : changed)
        if (records[i].token.empty()) {
            ONVIF_LOG(Error, "ConfigUpdateImpl") << "Parse JSON cmds: configuration of stream " << i
                                                 << " could not be read, refusing the update";
            return false;
        }
    for (std::uint64_t i : changed) {
        bool accepted = false;
        try {
            const std::string answer =
                calls_.Send(media, onvif_utils::media::request::SetVideoEncoderConfiguration(user, records[i]),
                            static_cast<int>(timeoutMs_), "SetVideoEncoderConfiguration");
            accepted = onvif_utils::media::parser::SetVideoEncoderConfigurationResponse(answer);
        } catch (const std::runtime_error& e) {
            ORV_LOG(cdi_onvif, ::orvlog::Error) << "SetVideoEncoderConfiguration" << ": " << e.what();
        }
        if (!accepted)
            ONVIF_LOG(Warning, "ConfigUpdateImpl") << "Failed to change encoder configuration stream_id = " << i;
    }
    const StreamItems after = GetStreamsConfig(streams, profiles, user, media, &records);
    if (after.empty()) return false;
    Json::Value extra(Json::objectValue);
    extra["type"] = "camera";
    extra["camera"] = camera;
    extra["is_stream_restarted"] = true;
    *out = Json::Value(Json::arrayValue);
    for (const auto& item : after) {
        auto old = before.find(item.first);
        if (old != before.end() && old->second["value"] == item.second["value"]) continue;
        Json::Value copy = item.second;
        utils::MergeJson(copy, extra);
        out->append(copy);
    }
    return true;
}

// ---- probing ----------------------------------------------------------------

void OnvifCdiService::OnProbeRequested(const cc_cdi::CmdWithCb& request) {
    Json::Value reply(Json::objectValue);
    const Json::Value& cmd = request.cmd;
    if (cmd.isObject()) {
        if (cmd.isMember("cmd")) reply["cmd"] = cmd["cmd"].isString() ? cmd["cmd"].asString() : std::string();
        if (cmd.isMember("uid")) reply["uid"] = cmd["uid"];
    }
    const Json::Value& args = cmd.isObject() ? cmd["args"] : Json::Value::nullSingleton();
    Json::Value& result = reply["args"]["result"];
    result = args.isObject() ? args : Json::Value(Json::objectValue);
    result["inspection_protocol"] = "onvif";
    auto answer = [&request, &reply] { request.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &reply, false)); };
    std::string host;
    if (!args.isObject() || (utils::ExtractSettings(args, "host", host), host.empty())) {
        SetStatus(reply, kBadRequest);
        answer();
        return;
    }
    int port = 80;
    bool https = false;
    std::string user, password;
    // A port or flag given as text is read as its number or word; anything
    // else that is no number or flag is a bad request.
    bool readable = true;
    if (args.isMember("port")) {
        const Json::Value& p = args["port"];
        if (p.isNull())
            port = 0;
        else if (p.isIntegral() && p.isInt())
            port = p.asInt();
        else if (!p.isString() || !StrictInt(p.asString(), &port))
            readable = false;
    }
    if (args.isMember("use_https")) {
        const Json::Value& h = args["use_https"];
        if (h.isBool() || h.isIntegral())
            https = h.asBool();
        else if (h.isString() && (h.asString() == "true" || h.asString() == "false"))
            https = h.asString() == "true";
        else if (!h.isNull())
            readable = false;
    }
    if (!readable || port < 0 || port > 65535) {
        SetStatus(reply, kBadRequest);
        answer();
        return;
    }
    utils::ExtractSettings(args, "user", user);
    utils::ExtractSettings(args, "password", password);

    auto params = boost::make_shared<WorkerParams>();
    params->camera = factory_.CameraUpdater("ONVIF", "", {});
    params->recorder = factory_.DvrUpdater("ONVIF", "", {});
    params->parameters.AddValue("host", host);
    params->parameters.AddValue("username", user);
    params->parameters.AddValue("password", password);
    if (port > 0) params->parameters.AddValue("http_port", std::to_string(port));
    if (https) params->parameters.AddValue("specific_use_https", "true");
    if (!params->camera && !params->recorder) {
        SetStatus(reply, kProtocolNotFound);
        answer();
        return;
    }
    WorkerResult found;
    worker_.Introspect(params, found);
    auto identity = [&result](const introspection::DeviceInfo& d) {
        result["manufacturer"] = d.manufacturer;
        result["model"] = d.model;
        result["sn"] = d.serial_number;
        result["mac"] = d.mac_address;
    };
    if (found.recorder && (found.channelParameter || !found.camera)) {
        identity(found.recorder->description);
        Json::Value channels(Json::arrayValue);
        for (const auto& c : found.recorder->channels) channels.append(Worker::MakeChannelInfo(c, c.source_token));
        result["channels"] = channels;
        SetStatus(reply, kOk);
    } else if (found.camera) {
        identity(*found.camera);
        Json::Value channels(Json::arrayValue);
        channels.append(Worker::MakeChannelInfo(*found.camera, found.camera->source_token));
        result["channels"] = channels;
        SetStatus(reply, kOk);
    } else {
        SetStatus(reply, found.code == introspection::AuthError           ? kAuthFailed
                         : found.code == introspection::ServiceUnavailable ? kUnavailable
                                                                           : kInvalidReply);
    }
    ORV_LOG(cdi_onvif, ::orvlog::Debug) << "Execute" << ": " << "finished";
    answer();
}

}  // namespace cdi_onvif

// ---- the registry's entry ---------------------------------------------------

namespace cdi_onvif {

bool ReadOnvifDeviceUrl(const utils::PropertyMap& settings, onvif_utils::OnvifConnectParams* connection) {
    const std::string* text = settings.GetValue<std::string>(cc_cdi::keys::kCdiUrl);
    if (!text || text->empty()) return false;
    utils::Url url;
    if (!url.Parse(*text, false) || url.Host().empty()) return false;
    utils::ParseUrlEscapedUserInfo(url.UserInfo(), &connection->user, &connection->password);
    connection->url = onvif_utils::MakeOnvifServiceUrl(url.Host(), url.Port(), url.Scheme() == "https");
    return true;
}

}  // namespace cdi_onvif

namespace device_db {

boost::shared_ptr<cc_cdi::Service> QueryOnvifCdiService(const utils::PropertyMap& settings, Error_t* error) {
    onvif_utils::OnvifConnectParams connection;
    if (!cdi_onvif::ReadOnvifDeviceUrl(settings, &connection)) {
        if (error) *error = kDeviceConfigFailed;
        return {};
    }
    if (error) *error = kNoErrors;
    return cc_cdi::MakeServicePtr(
        new cdi_onvif::OnvifCdiService(connection, settings, cdi_onvif::OnvifCdiService::kTimeoutMs));
}

}  // namespace device_db
