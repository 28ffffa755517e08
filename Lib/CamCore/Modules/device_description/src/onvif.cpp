#include "device_description/onvif.h"

#include "device_description/custom_updaters.h"

#include <atomic>
#include <ctime>
#include <stdexcept>

#include <onvif_utils/connect.h>
#include <onvif_utils/device.h>
#include <onvif_utils/media/MediaResponseParsers.h>
#include <onvif_utils/media/media_requests.h>
#include <onvif_utils/onvif_transport.h>
#include <utils/cancel_condition.h>
#include <utils/string_utils.h>
#include <utils/url.h>

ORV_LOG_DEFINE_LOGGER(introspection_onvif)

#define ONVIF_LOG(sev) ORV_LOG(introspection_onvif, ::orvlog::sev)

namespace introspection {
namespace onvif {

namespace {

const int kTimeoutMs = 5000;
typedef std::map<std::string, std::string> Services;
typedef std::map<std::string, std::vector<onvif_utils::media::ProfileToken>> MediaSources;
typedef utils::ClientCancelWrapper<utils::StreamSocketClient> Client;

// The stop request of an updater and the client of its exchanges: Cancel
// marks it and breaks the exchange in flight; nothing clears the mark.
class Exchanges {
public:
    bool Stopped() { return cancel_.IsStopped(); }
    void Cancel() {
        cancel_.Cancel();
        client_.Cancel();
    }
    std::string Send(const std::string& url, const onvif_utils::OnvifRequest& request, const char* action) {
        if (Stopped()) throw std::runtime_error(std::string("[") + action + "] cancelled");
        return onvif_utils::SendRequestAndGetAnswer(&client_, url, request, kTimeoutMs, action);
    }
    Client* client() { return &client_; }

private:
    utils::CancelCondition cancel_;
    Client client_;
};

bool CheckOnvifService(Exchanges& ex, const std::string& url, onvif_utils::UserData& user) {
    std::string answer;
    try {
        answer = ex.Send(url, onvif_utils::request::GetSystemDateAndTime(), "GetSystemDateAndTime");
    } catch (const std::runtime_error& e) {
        ONVIF_LOG(Error) << e.what();
        try {
            answer = ex.Send(url, onvif_utils::request::GetSystemDateAndTime(user), "GetSystemDateAndTime");
        } catch (const std::runtime_error& e2) {
            ONVIF_LOG(Error) << e2.what();
            return false;
        }
    }
    const time_t camera = onvif_utils::parser::GetSystemDateAndTimeResponse(answer);
    if (camera == -1) {
        ONVIF_LOG(Error) << "Failed to parse camera time";
        return false;
    }
    user.timeDelta = static_cast<int64_t>(time(nullptr)) - static_cast<int64_t>(camera);
    return true;
}

bool SameEndpoint(const utils::Url& a, const utils::Url& b) {
    auto port = [](const utils::Url& u) { return u.Port(u.Scheme() == "https" ? "443" : "80"); };
    return a.Scheme() == b.Scheme() && a.Host() == b.Host() && port(a) == port(b);
}

bool LoginToDevice(Exchanges& ex, const std::string& url, const onvif_utils::UserData& user,
                   onvif_utils::DeviceData& data, Services& services) {
    std::string answer;
    try {
        answer = ex.Send(url, onvif_utils::request::GetDeviceInformation(user), "GetDeviceInformation");
    } catch (const std::runtime_error& e) {
        ONVIF_LOG(Error) << e.what();
        return false;
    }
    if (!onvif_utils::parser::GetDeviceInformationResponse(answer, data)) {
        ONVIF_LOG(Error) << "Couldn't parse device information";
        return false;
    }
    try {
        answer = ex.Send(url, onvif_utils::request::GetCapabilities(user), "GetCapabilities");
    } catch (const std::runtime_error& e) {
        ONVIF_LOG(Error) << e.what();
        return false;
    }
    services = onvif_utils::parser::GetCapabilitiesResponseServices(answer);
    utils::Url device;
    if (!device.Parse(url, false)) return true;
    for (auto& service : services) {
        const std::string fixed = onvif_utils::FixServiceUrl(service.second, device);
        utils::Url reported, moved;
        if (reported.Parse(service.second, false) && moved.Parse(fixed, false)) {
            if (SameEndpoint(reported, moved))
                ONVIF_LOG(Info) << "Service url [" << service.first << "]: "
                                << utils::PrepareUrlForLogging(service.second);
            else
                ONVIF_LOG(Warning) << "Service url changed: [" << service.first << "]: "
                                   << utils::PrepareUrlForLogging(service.second) << " -> "
                                   << utils::PrepareUrlForLogging(fixed);
        } else {
            ONVIF_LOG(Error) << "Service url is invalid: [" << service.first << "]: "
                             << utils::PrepareUrlForLogging(service.second);
        }
        service.second = fixed;
    }
    return true;
}

void GetNetworkInterfacesInfo(Exchanges& ex, const std::string& url, const onvif_utils::UserData& user,
                              const std::string& host, std::string& mac) {
    std::vector<onvif_utils::NetworkInterfaceConfig> interfaces;
    try {
        const std::string answer =
            ex.Send(url, onvif_utils::request::GetNetworkInterfaces(user), "GetNetworkInterfaces");
        ONVIF_LOG(Debug) << answer;
        onvif_utils::parser::GetNetworkInterfacesResponse(answer, interfaces);
    } catch (const std::runtime_error& e) {
        ONVIF_LOG(Error) << e.what();
        return;
    }
    if (interfaces.empty()) return;
    if (interfaces.size() == 1) {
        mac = interfaces.front().hwAddress;
        return;
    }
    auto holds = [&host](const std::vector<std::string>& list) {
        for (const auto& a : list)
            if (a == host) return true;
        return false;
    };
    for (const auto& i : interfaces) {
        if (i.hwAddress.empty()) continue;
        if (i.ip4.fromDhcp == host || holds(i.ip4.manual) || holds(i.ip6.fromDhcp) ||
            holds(i.ip6.fromRa) || holds(i.ip6.manual)) {
            mac = i.hwAddress;
            break;
        }
    }
    if (mac.empty()) mac = interfaces.front().hwAddress;
}

bool GetMediaSources(Exchanges& ex, const std::string& url, const onvif_utils::UserData& user,
                     MediaSources& sources) {
    std::string answer;
    try {
        answer = ex.Send(url, onvif_utils::media::request::GetProfiles(user), "GetProfiles");
    } catch (const std::runtime_error& e) {
        ONVIF_LOG(Error) << e.what();
        return false;
    }
    MediaSources found;
    for (const auto& p : onvif_utils::media::parser::GetProfilesResponseTokens(answer))
        found[p.videoSourceConfiguration.sourceToken].push_back(p);
    if (found.empty()) {
        ONVIF_LOG(Error) << "No available video sources";
        return false;
    }
    sources.swap(found);
    return true;
}

void WarnAboutUri(const char* what, const onvif_utils::media::MediaUri& uri) {
    if (uri.timeout != 0)
        ONVIF_LOG(Warning) << what << uri.uri << " timeout is not empty = " << uri.timeout;
    if (uri.invalidAfterConnect) ONVIF_LOG(Warning) << what << uri.uri << " is invalidAfterConnect";
    if (uri.invalidAfterReboot) ONVIF_LOG(Warning) << what << uri.uri << " is invalidAfterReboot";
}

bool GetVideoStreamUrls(Exchanges& ex, const std::string& url, const onvif_utils::UserData& user,
                        const std::vector<onvif_utils::media::ProfileToken>& profiles, VideoStreamUrls& out) {
    if (ex.Stopped()) return false;
    std::string caps;
    try {
        caps = ex.Send(url, onvif_utils::media::request::GetServiceCapabilities(user), "GetServiceCapabilities");
    } catch (const std::runtime_error& e) {
        ONVIF_LOG(Warning) << e.what();
    }
    const bool rtsp =
        caps.empty() ||
        onvif_utils::media::parser::GetServiceCapabilitiesResponseStreamingCapabilities(caps).rtpRtspTcp;
    std::vector<std::string> uris;
    if (rtsp) {
        onvif_utils::media::StreamSetup setup;
        setup.stream = onvif_utils::media::RtpUnicast;
        setup.protocol = onvif_utils::media::Rtsp;
        for (const auto& p : profiles) {
            if (ex.Stopped()) return false;
            try {
                const std::string answer =
                    ex.Send(url, onvif_utils::media::request::GetStreamUri(user, p.token, setup), "GetStreamUri");
                const onvif_utils::media::MediaUri uri = onvif_utils::media::parser::GetStreamUriResponse(answer);
                WarnAboutUri("uri ", uri);
                uris.push_back(uri.uri);
            } catch (const std::runtime_error& e) {
                ONVIF_LOG(Error) << e.what();
            }
        }
    }
    if (uris.empty()) {
        ONVIF_LOG(Error) << "No available video urls";
        return false;
    }
    VideoStreamUrls urls;
    urls.video = uris[0];
    if (uris.size() > 1) urls.video_medium = uris[1];
    if (uris.size() > 2) urls.video_low = uris[2];
    urls.transport = Unset;
    out = urls;
    return true;
}

void GetSnapshotUri(Exchanges& ex, const std::string& url, const onvif_utils::UserData& user,
                    const std::vector<onvif_utils::media::ProfileToken>& profiles, VideoStreamUrls& out) {
    if (profiles.empty() || ex.Stopped()) return;
    try {
        const std::string answer =
            ex.Send(url, onvif_utils::media::request::GetSnapshotUri(user, profiles.front().token), "GetSnapshotUri");
        const onvif_utils::media::MediaUri uri = onvif_utils::media::parser::GetStreamUriResponse(answer);
        WarnAboutUri("snapshot uri ", uri);
        out.video_preview = uri.uri;
    } catch (const std::runtime_error& e) {
        ONVIF_LOG(Warning) << e.what();
    }
}

std::string MakeCameraName(const onvif_utils::DeviceData& d) {
    return d.manufacturer + " - " + d.model + " / " + d.serialNumber;
}

std::string BuildQueryStringUnescaped(const utils::StringPairList& pairs) {
    std::string query;
    std::string key, value;
    for (size_t i = 0; pairs.Value(i, &key, &value); ++i) {
        if (!query.empty()) query += "&";
        query += key + "=" + value;
    }
    return query;
}

bool HasArchiveServices(const Services& services) {
    for (const char* name : {"Media", "Events", "Recording", "Replay", "Search"})
        if (!services.count(name)) return false;
    return true;
}

std::string DefaultPort(const std::string& port, const std::string& scheme) {
    if (!port.empty()) return port;
    return scheme == "https" ? "443" : "80";
}

std::string MakeArchiveUrl(const onvif_utils::UserData& user, const std::string& host, const std::string& port,
                           const utils::StringPairList& query) {
    return utils::BuildUrl("onvif",
                           utils::BuildUserInfo(utils::UrlUnescape(user.user), utils::UrlUnescape(user.password)),
                           host, port, "", BuildQueryStringUnescaped(query), "");
}

// Where the device says one of its services is (the address as moved onto
// the device's own, see LoginToDevice): false when it names none.
bool ServiceEndpoint(const Services& services, const char* name, std::string* host, std::string* port) {
    auto it = services.find(name);
    utils::Url url;
    if (it == services.end() || !url.Parse(it->second, false) || url.Host().empty()) return false;
    *host = url.Host();
    *port = DefaultPort(url.Port(), url.Scheme());
    return true;
}

// PTZ, events and the device service go to the host the device names for
// them: the stream may come from another one (an encoder or a recorder in
// front of the camera).
CameraDescription MakeCameraDescription(const onvif_utils::UserData& user, const onvif_utils::DeviceData& data,
                                        const VideoStreamUrls& urls, const Services& services,
                                        const MediaSources& sources, const std::string& sourceToken,
                                        std::string port, const std::string& scheme,
                                        const utils::StringPairList& parameters) {
    CameraDescription d;
    d.name = MakeCameraName(data);
    static_cast<DeviceInfo&>(d) =
        DeviceInfo(data.manufacturer, data.model, data.firmwareVersion, data.serialNumber, data.hardwareId);
    d.urls.transport = urls.transport;
    d.urls.video = utils::ModifyUrlUserInfo(urls.video, user.user, user.password);
    d.urls.video_medium = utils::ModifyUrlUserInfo(urls.video_medium, user.user, user.password);
    d.urls.video_low = utils::ModifyUrlUserInfo(urls.video_low, user.user, user.password);
    d.urls.video_preview = utils::ModifyUrlUserInfo(urls.video_preview, user.user, user.password);
    port = DefaultPort(port, scheme);
    const bool https = scheme == "https";
    utils::Url video;
    const bool videoParsed = !urls.video.empty() && video.Parse(urls.video, true);
    // The host of one of the device's services, when the stream's is not it.
    auto otherHost = [&](const char* service) {
        std::string host, servicePort;
        if (!ServiceEndpoint(services, service, &host, &servicePort) || (videoParsed && host == video.Host()))
            return std::string();
        return host;
    };
    // The PTZ address names the device service, which the driver asks where
    // the PTZ service is: that may be a port of its own.
    if (services.count("PTZ") && sources.size() <= 1) {
        std::string host, servicePort;
        if (!ServiceEndpoint(services, "Device", &host, &servicePort)) {
            if (!ServiceEndpoint(services, "PTZ", &host, &servicePort) && videoParsed) host = video.Host();
            servicePort = port;
        }
        if (!host.empty()) {
            d.ptz = utils::ModifyUrlUserInfo(utils::BuildUrl("onvif-ptz", "", host, servicePort, "", "", ""),
                                             user.user, user.password);
            if (https) d.ptz += "?https=1";
        }
    }
    // Events and the device service are asked of the stream's host unless
    // the query names another.
    if (services.count("Events")) {
        d.md = "onvif";
        d.md += sourceToken.empty() ? "?port=" + port : "?source=" + sourceToken + "&port=" + port;
        if (https) d.md += "&https=1";
        const std::string host = otherHost("Events");
        if (!host.empty()) d.md += "&host=" + host;
    }
    d.custom_device_info = "onvif?port=" + port + (https ? "&https=1" : "");
    const std::string deviceHost = otherHost("Device");
    if (!deviceHost.empty()) d.custom_device_info += "&host=" + deviceHost;
    d.source_token = sourceToken.empty() && !sources.empty() ? sources.begin()->first : sourceToken;
    std::string host;
    if (HasArchiveServices(services) && parameters.Value("host", &host, true)) {
        utils::StringPairList query;
        std::string deviceId;
        if (parameters.Value("device_id", &deviceId) && !deviceId.empty() && !sourceToken.empty())
            query.AddValue("stream_map", deviceId + "=" + sourceToken + ";");
        if (https) query.AddValue("https", "1");
        query.AddValue("fix_timezone", "false");
        d.archive = MakeArchiveUrl(user, host, port, query);
    }
    return d;
}

boost::shared_ptr<introspection::CameraUpdater> MakeFastUpdater(const CameraDescription& d,
                                                               const std::set<std::string>& names, bool keepHost) {
    return MakeCustomIntrospector(d, names, keepHost);
}

boost::shared_ptr<introspection::DvrUpdater> MakeFastUpdater(const DvrDescription& d,
                                                            const std::set<std::string>& names, bool) {
    return MakeCustomDvrIntrospector(d, names);
}

bool GetValueAsBool(const utils::StringPairList& parameters, const std::string& key) {
    std::string text;
    parameters.Value(key, &text, true);
    if (text.empty() || text == "false") return false;
    if (text == "true") return true;
    long long n = 0;
    return utils::StringToInt(text.data(), text.data() + text.size(), &n, true) && n != 0;
}

}  // namespace

// The state of one ONVIF updater (camera or recorder).
template <class T, class Fast>
struct UpdaterHelper {
    UpdaterHelper(bool hint, const boost::shared_ptr<Fast>& fast) : fast_update_hint(hint) {
        if (hint) fast_updater = fast;
    }
    virtual ~UpdaterHelper() = default;
    virtual T MakeDescription(const std::string& sourceToken, const utils::StringPairList& parameters) = 0;

    std::set<std::string> AvailableParameters() const {
        std::set<std::string> names{"host", "http_port", "username", "password"};
        if (media_sources.size() > 1) names.insert("channel");
        return names;
    }

    void Clean() {
        device_data = onvif_utils::DeviceData();
        services.clear();
        media_sources.clear();
        stream_urls = VideoStreamUrls();
        description = T();
        updated = false;
    }

    void SpecifyServiceUrl(const std::string& url) {
        utils::Url parsed;
        if (parsed.Parse(url, false)) {
            device_service_url = url;
            host = parsed.Host();
        } else {
            ONVIF_LOG(Error) << "service url is invalid: " << utils::PrepareUrlForLogging(url);
            host.clear();
        }
    }

    // Steps shared by both updaters, up to the media sources; Ok to go on.
    UpdateResult Login(const utils::StringPairList& parameters) {
        parameters.Value("host", &host, true);
        parameters.Value("http_port", &http_port, true);
        parameters.Value("username", &user_data.user, true);
        parameters.Value("password", &user_data.password, true);
        scheme = GetValueAsBool(parameters, "specific_use_https") ? "https" : "http";
        if (host.empty()) return ServiceUnavailable;
        if ((scheme == "https" && http_port == "443") || (scheme != "https" && http_port == "80")) http_port.clear();
        device_service_url = utils::BuildUrl(scheme, "", host, http_port, "onvif/device_service", "", "");
        Clean();
        if (ex.Stopped()) return Cancelled;
        if (!CheckOnvifService(ex, device_service_url, user_data)) {
            if (ex.Stopped()) return Cancelled;
            ONVIF_LOG(Error) << "ONVIF service not available: " << device_service_url;
            return ServiceUnavailable;
        }
        if (ex.Stopped()) return Cancelled;
        if (!LoginToDevice(ex, device_service_url, user_data, device_data, services)) {
            if (ex.Stopped()) return Cancelled;
            ONVIF_LOG(Error) << "Incorrect login or password to onvif service, or onvif service is not available";
            return AuthError;
        }
        if (ex.Stopped()) return Cancelled;
        GetNetworkInterfacesInfo(ex, device_service_url, user_data, host, mac_address);
        if (ex.Stopped()) return Cancelled;
        auto media = services.find("Media");
        if (media == services.end()) {
            ONVIF_LOG(Error) << "Device does not support service: " << "Media";
            return MediaError;
        }
        if (!GetMediaSources(ex, media->second, user_data, media_sources)) {
            if (ex.Stopped()) return Cancelled;
            ONVIF_LOG(Error) << "Can't get onvif media profiles";
            return MediaError;
        }
        if (ex.Stopped()) return Cancelled;
        return Ok;
    }

    void Finish(const std::string& sourceToken, const utils::StringPairList& parameters) {
        description = MakeDescription(sourceToken, parameters);
        description.mac_address = mac_address;
        updated = true;
        // Later fast updates follow new hosts, ports and passwords from this
        // description without asking the device again.
        // The stream port is the device's, not a connection parameter: a
        // fast update without one keeps it.
        utils::Url main;
        const bool parsed = main.Parse(description.urls.video, true);
        stream_port = parsed ? main.Port() : std::string();
        // A stream served from another host than the device's own (a relay,
        // a NAT) keeps that host: the device's address is not the stream's.
        std::string bare = host;
        if (bare.size() > 1 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
        const bool otherHost = parsed && !main.Host().empty() && !bare.empty() && main.Host() != bare;
        if (fast_update_hint) fast_updater = MakeFastUpdater(description, AvailableParameters(), otherHost);
    }

    Described<onvif_utils::DeviceData> GetDeviceData() const {
        return updated ? Described<onvif_utils::DeviceData>(device_data, true)
                       : Described<onvif_utils::DeviceData>(onvif_utils::DeviceData(), false);
    }

    UpdateResult FastUpdate(const utils::StringPairList& given) {
        if (!fast_updater) return Ok;
        utils::StringPairList parameters = given;
        std::string port;
        if (!stream_port.empty() && !parameters.Value("port", &port)) parameters.AddValue("port", stream_port);
        const UpdateResult r = fast_updater->FastUpdate(parameters);
        if (r != Ok) return r;
        const Described<T> d = fast_updater->GetDeviceInfo();
        if (d.second) {
            description = d.first;
            updated = true;
        }
        return Ok;
    }

    Described<T> GetDeviceInfo() const { return updated ? Described<T>(description, true) : Described<T>(T(), false); }

    std::string host;
    std::string http_port;
    std::string scheme = "http";
    std::string device_service_url;
    onvif_utils::UserData user_data;
    Services services;
    onvif_utils::DeviceData device_data;
    std::string mac_address;
    MediaSources media_sources;
    VideoStreamUrls stream_urls;
    T description;
    bool updated = false;
    mutable Exchanges ex;
    bool fast_update_hint;
    boost::shared_ptr<Fast> fast_updater;
    std::string stream_port;
};

struct CameraUpdater::Private : UpdaterHelper<CameraDescription, introspection::CameraUpdater> {
    using UpdaterHelper::UpdaterHelper;
    CameraDescription MakeDescription(const std::string& sourceToken,
                                      const utils::StringPairList& parameters) override {
        return MakeCameraDescription(user_data, device_data, stream_urls, services, media_sources, sourceToken,
                                     http_port, scheme, parameters);
    }
};

struct DvrUpdater::Private : UpdaterHelper<DvrDescription, introspection::DvrUpdater> {
    using UpdaterHelper::UpdaterHelper;
    DvrDescription MakeDescription(const std::string&, const utils::StringPairList& parameters) override {
        DvrDescription d;
        d.name = MakeCameraName(device_data);
        static_cast<DeviceInfo&>(d) = DeviceInfo(device_data.manufacturer, device_data.model,
                                                 device_data.firmwareVersion, device_data.serialNumber,
                                                 device_data.hardwareId);
        d.urls = stream_urls;
        if (services.count("Events")) d.md = "onvif";
        d.channels.push_back(static_cast<std::uint32_t>(media_sources.size()));
        d.first_channel = 0;
        const std::string port = DefaultPort(http_port, scheme);
        std::string host;
        if (HasArchiveServices(services) && parameters.Value("host", &host, true)) {
            utils::StringPairList query;
            if (scheme == "https") query.AddValue("https", "1");
            query.AddValue("fix_timezone", "false");
            d.archive = MakeArchiveUrl(user_data, host, port, query);
        }
        return d;
    }
};

// ---- the source -----------------------------------------------------------

boost::shared_ptr<introspection::CameraUpdater> DeviceFactory::CreateCameraUpdater(
    const std::string&, const std::string&, const boost::shared_ptr<introspection::CameraUpdater>& fast) const {
    return boost::shared_ptr<introspection::CameraUpdater>(new CameraUpdater(fastUpdateHint_, fast));
}

boost::shared_ptr<introspection::DvrUpdater> DeviceFactory::CreateDvrUpdater(
    const std::string&, const std::string&, const boost::shared_ptr<introspection::DvrUpdater>& fast) const {
    return boost::shared_ptr<introspection::DvrUpdater>(new DvrUpdater(fastUpdateHint_, fast));
}

std::vector<DeviceKey> DeviceFactory::GetCameraKeys() const { return {DeviceKey("ONVIF", true)}; }
std::vector<std::string> DeviceFactory::GetCameraSubKeys(const DeviceKey&) const { return {std::string()}; }
std::vector<DeviceKey> DeviceFactory::GetDvrKeys() const { return {DeviceKey("ONVIF", true)}; }
std::vector<std::string> DeviceFactory::GetDvrSubKeys(const DeviceKey&) const { return {std::string()}; }

// ---- the camera updater ---------------------------------------------------

CameraUpdater::CameraUpdater(bool hint, const boost::shared_ptr<introspection::CameraUpdater>& fast)
    : d_(new Private(hint, fast)) {}
CameraUpdater::~CameraUpdater() = default;

UpdateResult CameraUpdater::Update(const utils::StringPairList& parameters) {
    Private& d = *d_;
    UpdateResult r = d.Login(parameters);
    if (r != Ok) return r;
    std::string channelText;
    parameters.Value("channel", &channelText, true);
    unsigned long long channel = 0;
    // The number at the front counts, whatever follows it.
    utils::StringToInt(channelText.data(), channelText.data() + channelText.size(), &channel, false);
    if (channel > 0xFFFFFFFFull) channel = 0xFFFFFFFFull;
    if (channel >= d.media_sources.size()) {
        ONVIF_LOG(Error) << "Wrong channel number = " << channel << "; sources size = " << d.media_sources.size();
        return MediaError;
    }
    auto chosen = d.media_sources.begin();
    std::advance(chosen, static_cast<long>(channel));
    const std::vector<onvif_utils::media::ProfileToken> profiles = chosen->second;
    const std::string& media = d.services["Media"];
    if (!GetVideoStreamUrls(d.ex, media, d.user_data, profiles, d.stream_urls)) {
        if (d.ex.Stopped()) return Cancelled;
        ONVIF_LOG(Error) << "Can't get device video urls";
        return MediaError;
    }
    if (d.ex.Stopped()) return Cancelled;
    GetSnapshotUri(d.ex, media, d.user_data, profiles, d.stream_urls);
    if (d.ex.Stopped()) return Cancelled;
    d.Finish(channelText.empty() ? std::string() : chosen->first, parameters);
    return Ok;
}

UpdateResult CameraUpdater::FastUpdate(const utils::StringPairList& parameters) { return d_->FastUpdate(parameters); }
Described<CameraDescription> CameraUpdater::GetDeviceInfo() const { return d_->GetDeviceInfo(); }
std::set<std::string> CameraUpdater::AvailableParameters() const { return d_->AvailableParameters(); }
void CameraUpdater::Cancel() { d_->ex.Cancel(); }
void CameraUpdater::SpecifyServiceUrl(const std::string& url) { d_->SpecifyServiceUrl(url); }
void CameraUpdater::Clean() { d_->Clean(); }
Described<onvif_utils::DeviceData> CameraUpdater::GetDeviceData() const { return d_->GetDeviceData(); }

// ---- the recorder updater -------------------------------------------------

DvrUpdater::DvrUpdater(bool hint, const boost::shared_ptr<introspection::DvrUpdater>& fast)
    : d_(new Private(hint, fast)) {}
DvrUpdater::~DvrUpdater() = default;

UpdateResult DvrUpdater::Update(const utils::StringPairList& parameters) {
    const UpdateResult r = d_->Login(parameters);
    if (r != Ok) return r;
    d_->Finish(std::string(), parameters);
    return Ok;
}

UpdateResult DvrUpdater::UpdateFrom(const CameraUpdater& camera, const utils::StringPairList& parameters) {
    const CameraUpdater::Private& c = *camera.d_;
    if (!c.updated) return Update(parameters);
    Private& d = *d_;
    d.Clean();
    if (d.ex.Stopped()) return Cancelled;
    d.host = c.host;
    d.http_port = c.http_port;
    d.scheme = c.scheme;
    d.device_service_url = c.device_service_url;
    d.user_data = c.user_data;
    d.services = c.services;
    d.device_data = c.device_data;
    d.mac_address = c.mac_address;
    d.media_sources = c.media_sources;
    d.Finish(std::string(), parameters);
    return Ok;
}

UpdateResult DvrUpdater::FastUpdate(const utils::StringPairList& parameters) { return d_->FastUpdate(parameters); }
Described<DvrDescription> DvrUpdater::GetDeviceInfo() const { return d_->GetDeviceInfo(); }
std::set<std::string> DvrUpdater::AvailableParameters() const { return d_->AvailableParameters(); }
void DvrUpdater::Cancel() { d_->ex.Cancel(); }
void DvrUpdater::SpecifyServiceUrl(const std::string& url) { d_->SpecifyServiceUrl(url); }
void DvrUpdater::Clean() { d_->Clean(); }
Described<onvif_utils::DeviceData> DvrUpdater::GetDeviceData() const { return d_->GetDeviceData(); }

Described<CameraDescription> DvrUpdater::UpdateChannel(const std::string& channelId) const {
    const Private& d = *d_;
    const Described<CameraDescription> none(CameraDescription(), false);
    if (!d.updated) {
        ONVIF_LOG(Error) << "Device is not ready, please check service url or login and pass: "
                         << d.device_service_url << " " << d.user_data.user;
        return none;
    }
    auto source = d.media_sources.find(channelId);
    if (source == d.media_sources.end()) {
        ONVIF_LOG(Error) << "Wrong channel number: " << channelId << ": Max channels: " << d.media_sources.size();
        return none;
    }
    auto media = d.services.find("Media");
    if (media == d.services.end()) {
        ONVIF_LOG(Error) << "Device does not support service: " << "Media";
        return none;
    }
    VideoStreamUrls urls;
    if (!GetVideoStreamUrls(d.ex, media->second, d.user_data, source->second, urls)) {
        if (!d.ex.Stopped()) ONVIF_LOG(Error) << "Can't get device video urls";
        return none;
    }
    GetSnapshotUri(d.ex, media->second, d.user_data, source->second, urls);
    if (d.ex.Stopped()) {
        ONVIF_LOG(Warning) << "stopped";
        return none;
    }
    CameraDescription c = MakeCameraDescription(d.user_data, d.device_data, urls, d.services, d.media_sources,
                                                channelId, d.http_port, d.scheme, utils::StringPairList());
    c.ptz.clear();
    return Described<CameraDescription>(c, true);
}

std::vector<std::string> DvrUpdater::ChannelsId(std::uint32_t count) const {
    std::vector<std::string> ids;
    if (!d_->updated) return ids;
    if (count != d_->media_sources.size())
        ONVIF_LOG(Warning) << "Available channels \"" << d_->media_sources.size()
                           << "\" doesn't match with asked channels \"" << count << "\"";
    for (const auto& source : d_->media_sources) ids.push_back(source.first);
    return ids;
}

Described<std::string> DvrUpdater::UpdateArchive(const std::map<utils::EntityId, std::string>& streams) const {
    if (!HasArchiveServices(d_->services)) return Described<std::string>(std::string(), true);
    utils::Url archive;
    if (d_->description.archive.empty() || !archive.Parse(d_->description.archive, false))
        return Described<std::string>(std::string(), true);
    utils::StringPairList pairs;
    archive.DissectQuery(&pairs);
    if (!streams.empty()) {
        // Named by the camera's stream id, as every other user of the map
        // names a camera's streams.
        std::string map;
        for (const auto& entry : streams)
            map += std::to_string(utils::CameraStreamId(entry.first).AsInt()) + "=" + entry.second + ";";
        pairs.AddValue("stream_map", map);
    }
    return Described<std::string>(utils::BuildUrl(archive.Scheme(), archive.UserInfo(), archive.Host(),
                                                   archive.Port(), "", BuildQueryStringUnescaped(pairs), ""),
                                  true);
}

}  // namespace onvif
}  // namespace introspection
