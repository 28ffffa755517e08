#include "device_description/custom_updaters.h"

#include <algorithm>

#include "url_template.h"
#include "utils/url.h"

namespace introspection {

namespace {

const char* const kUserAndHost = "{|username|{:|password|}@}{|host|}";
const std::string kUser = "{|username|{:|password|}@}";
const char* const kPortPattern = "{:|port|}";

bool ParseUrl(const std::string& text, utils::Url* url) { return !text.empty() && url->Parse(text, true); }

bool IsDecimal(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string CreateCustomUrlTemplate(const std::string& text, bool keepPort, bool keepHost) {
    utils::Url url;
    if (!ParseUrl(text, &url)) return std::string();
    std::string out = url.Scheme() + "://";
    if (keepHost) {
        const std::string host = url.Host();
        out += kUser + detail::EscapeTemplateText(host.find(':') != std::string::npos ? "[" + host + "]" : host);
    } else {
        out += kUserAndHost;
    }
    if (keepPort) {
        const std::string port = url.Port();
        if (IsDecimal(port)) {
            const std::string digits = port.substr(std::min(port.find_first_not_of('0'), port.size() - 1));
            out += ":" + digits;
        }
    } else {
        out += kPortPattern;
    }
    const std::string path = url.Path(), query = url.Query(), fragment = url.Fragment();
    if (!path.empty() || !query.empty() || !fragment.empty()) out += "/" + detail::EscapeTemplateText(path);
    if (!query.empty()) out += "?" + detail::EscapeTemplateText(query);
    if (!fragment.empty()) out += "#" + detail::EscapeTemplateText(fragment);
    return out;
}

std::string MakeVideoUrlTemplate(const std::string& text, const std::string& userInfo, const std::string& host,
                                 bool keepHost) {
    utils::Url url;
    if (!ParseUrl(text, &url)) return std::string();
    if (url.UserInfo() == userInfo && url.Host() == host) return CreateCustomUrlTemplate(text, false, keepHost);
    return detail::EscapeTemplateText(text);
}

// ---- camera ----------------------------------------------------------------

struct CustomCameraUpdater::Private {
    CameraDescription current;
    CameraDescription templates;
    std::set<std::string> extra;
    bool updated = false;
};

CustomCameraUpdater::CustomCameraUpdater(const CameraDescription& d, const std::set<std::string>& parameters,
                                         bool keepHost)
    : d_(std::make_shared<Private>()) {
    CameraDescription& t = d_->templates;
    utils::Url main;
    if (ParseUrl(d.urls.video, &main)) {
        t.urls.video = CreateCustomUrlTemplate(d.urls.video, false, keepHost);
        t.urls.video_medium = MakeVideoUrlTemplate(d.urls.video_medium, main.UserInfo(), main.Host(), keepHost);
        t.urls.video_low = MakeVideoUrlTemplate(d.urls.video_low, main.UserInfo(), main.Host(), keepHost);
        t.urls.video_preview = MakeVideoUrlTemplate(d.urls.video_preview, main.UserInfo(), main.Host(), keepHost);
    } else {
        t.urls.video = detail::EscapeTemplateText(d.urls.video);
        t.urls.video_medium = detail::EscapeTemplateText(d.urls.video_medium);
        t.urls.video_low = detail::EscapeTemplateText(d.urls.video_low);
        t.urls.video_preview = detail::EscapeTemplateText(d.urls.video_preview);
    }
    t.urls.transport = d.urls.transport;
    t.ptz = CreateCustomUrlTemplate(d.ptz, true);
    t.audio = CreateCustomUrlTemplate(d.audio, true);
    t.md = d.md;
    t.archive = d.archive;
    t.custom_device_info = d.custom_device_info;
    d_->extra = parameters;
}

CustomCameraUpdater::~CustomCameraUpdater() = default;

void CustomCameraUpdater::Clean() {
    d_->current = CameraDescription();
    d_->updated = false;
}

UpdateResult CustomCameraUpdater::Update(const utils::StringPairList& parameters) {
    Clean();
    const CameraDescription& t = d_->templates;
    CameraDescription c;
    c.urls = detail::FillStreamTemplates(t.urls, parameters);
    c.ptz = detail::FillTemplate(t.ptz, parameters);
    c.audio = detail::FillTemplate(t.audio, parameters);
    c.md = detail::FillTemplate(t.md, parameters);
    c.archive = detail::FillTemplate(t.archive, parameters);
    c.custom_device_info = t.custom_device_info;
    d_->current = c;
    d_->updated = true;
    return Ok;
}

UpdateResult CustomCameraUpdater::FastUpdate(const utils::StringPairList& parameters) { return Update(parameters); }

Described<CameraDescription> CustomCameraUpdater::GetDeviceInfo() const {
    return d_->updated ? Described<CameraDescription>(d_->current, true)
                       : Described<CameraDescription>(CameraDescription(), false);
}

std::set<std::string> CustomCameraUpdater::AvailableParameters() const {
    std::set<std::string> names = d_->extra;
    detail::CollectTemplateNames(d_->templates.urls.video, &names);
    return names;
}

// ---- recorder --------------------------------------------------------------

struct CustomDvrUpdater::Private {
    DvrDescription templates;
    utils::StringPairList parameters;
    std::set<std::string> extra;
    bool updated = false;
};

CustomDvrUpdater::CustomDvrUpdater(const DvrDescription& d, const std::set<std::string>& parameters)
    : d_(std::make_shared<Private>()) {
    DvrDescription& t = d_->templates;
    t.urls.video = CreateCustomUrlTemplate(d.urls.video, false);
    t.urls.video_medium = CreateCustomUrlTemplate(d.urls.video_medium, false);
    t.urls.video_low = CreateCustomUrlTemplate(d.urls.video_low, false);
    t.urls.video_preview = CreateCustomUrlTemplate(d.urls.video_preview, false);
    t.urls.transport = d.urls.transport;
    t.first_channel = d.first_channel;
    t.channels = d.channels;
    t.archive = CreateCustomUrlTemplate(d.archive, false);
    t.md = d.md;
    d_->extra = parameters;
}

CustomDvrUpdater::~CustomDvrUpdater() = default;

void CustomDvrUpdater::Clean() { d_->updated = false; }

UpdateResult CustomDvrUpdater::Update(const utils::StringPairList& parameters) {
    Clean();
    d_->parameters = parameters;
    d_->updated = true;
    return Ok;
}

UpdateResult CustomDvrUpdater::FastUpdate(const utils::StringPairList& parameters) { return Update(parameters); }

Described<DvrDescription> CustomDvrUpdater::GetDeviceInfo() const {
    return d_->updated ? Described<DvrDescription>(d_->templates, true)
                       : Described<DvrDescription>(DvrDescription(), false);
}

std::set<std::string> CustomDvrUpdater::AvailableParameters() const {
    std::set<std::string> names = d_->extra;
    detail::CollectTemplateNames(d_->templates.urls.video, &names);
    return names;
}

Described<CameraDescription> CustomDvrUpdater::UpdateChannel(const std::string& channelId) const {
    if (!d_->updated) return Described<CameraDescription>(CameraDescription(), false);
    utils::StringPairList parameters = d_->parameters;
    parameters.AddValue("channel", channelId);
    const DvrDescription& t = d_->templates;
    CameraDescription c;
    c.urls = detail::FillStreamTemplates(t.urls, parameters);
    c.md = t.md;
    c.name = t.name;
    return Described<CameraDescription>(c, true);
}

Described<std::string> CustomDvrUpdater::UpdateArchive(const std::map<utils::EntityId, std::string>& streams) const {
    if (!d_->updated) return Described<std::string>(std::string(), false);
    const std::string url = detail::FillTemplate(d_->templates.archive, d_->parameters);
    if (url.empty()) return Described<std::string>(std::string(), false);
    return Described<std::string>(detail::AppendStreamMap(url, streams), true);
}

std::vector<std::string> CustomDvrUpdater::ChannelsId(std::uint32_t count) const {
    if (!d_->updated) return {};
    return detail::ChannelIds(d_->templates, count);
}

// ---- exported makers -------------------------------------------------------

boost::shared_ptr<CameraUpdater> MakeCustomIntrospector(const CameraDescription& description,
                                                        const std::set<std::string>& parameters,
                                                        bool keepStreamHost) {
    return boost::shared_ptr<CameraUpdater>(new CustomCameraUpdater(description, parameters, keepStreamHost));
}

boost::shared_ptr<DvrUpdater> MakeCustomDvrIntrospector(const DvrDescription& description,
                                                        const std::set<std::string>& parameters) {
    return boost::shared_ptr<DvrUpdater>(new CustomDvrUpdater(description, parameters));
}

}  // namespace introspection
