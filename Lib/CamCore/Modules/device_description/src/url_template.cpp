#include "url_template.h"

#include <algorithm>

#include "utils/template_engine.h"

namespace introspection {
namespace detail {

std::string FillTemplate(const std::string& text, const utils::StringPairList& parameters) {
    std::string out;
    if (text.empty() || !utils::template_engine::Substitute(text, parameters, &out, nullptr)) return std::string();
    return out;
}

VideoStreamUrls FillStreamTemplates(const VideoStreamUrls& templates, const utils::StringPairList& parameters) {
    VideoStreamUrls urls;
    urls.video = FillTemplate(templates.video, parameters);
    urls.video_medium = FillTemplate(templates.video_medium, parameters);
    urls.video_low = FillTemplate(templates.video_low, parameters);
    urls.video_preview = FillTemplate(templates.video_preview, parameters);
    urls.transport = templates.transport;
    return urls;
}

void CollectTemplateNames(const std::string& text, std::set<std::string>* names) {
    std::string ignored;
    utils::template_engine::Substitute(text, utils::StringPairList(), &ignored, names);
}

std::string EscapeTemplateText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '{' || c == '}' || c == '|' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string AppendStreamMap(const std::string& url, const std::map<utils::EntityId, std::string>& streams) {
    if (streams.empty()) return url;
    std::string out = url + "?stream_map=";
    for (const auto& entry : streams)
        out += std::to_string(utils::CameraStreamId(entry.first).AsInt()) + "=" + entry.second + ";";
    return out + "&";
}

std::vector<std::string> ChannelIds(const DvrDescription& recorder, std::uint32_t count) {
    std::vector<std::string> ids;
    if (std::find(recorder.channels.begin(), recorder.channels.end(), count) == recorder.channels.end()) return ids;
    for (std::uint32_t i = 0; i < count; ++i)
        ids.push_back(std::to_string(static_cast<std::uint32_t>(recorder.first_channel) + i));
    return ids;
}

}  // namespace detail
}  // namespace introspection
