#include "onvif_utils/replay.h"

#include <utils/logging.h>

#include "onvif_utils/media/media_requests.h"
#include "onvif_utils/onvif_xml.h"

namespace onvif_utils {
namespace replay {

namespace request {

using impl::request::TagSimple;
using impl::request::XmlEscape;

OnvifRequest GetReplayUri(const UserData& user, const std::string& recordingToken, const media::StreamSetup& setup) {
    const std::string content = TagSimple("StreamSetup", media::request::StreamSetupElements(setup)) +
                                TagSimple("RecordingToken", XmlEscape(recordingToken));
    return impl::request::Template(impl::request::MakeAction("GetReplayUri", Topic::Replay), user,
                                   impl::request::Tag("GetReplayUri", Topic::Replay, content), Topic::Schema,
                                   std::set<CustomTopic>());
}

OnvifRequest GetServiceCapabilities(const UserData& user) {
    return impl::request::ServiceRequest("GetServiceCapabilities", Topic::Replay, user, "");
}

OnvifRequest GetReplayConfiguration(const UserData& user) {
    return impl::request::ServiceRequest("GetReplayConfiguration", Topic::Replay, user, "");
}

OnvifRequest SetReplayConfiguration(const UserData& user, int sessionTimeout) {
    return impl::request::ServiceRequest(
        "SetReplayConfiguration", Topic::Replay, user,
        TagSimple("Configuration",
                  TagSimple("SessionTimeout", impl::MakeDuration(static_cast<unsigned int>(sessionTimeout)))));
}

}  // namespace request

namespace parser {

using impl::parser::FindText;
using impl::parser::Guarded;
using impl::parser::Tree;
using impl::parser::recursive_find_string;

std::string GetReplayUriResponse(const std::string& answer) {
    return Guarded("onvif_utils::GetReplayUriResponse()", "", answer, std::string(), [](Tree& tree) {
        Tree* r = recursive_find_string(tree, "GetReplayUriResponse");
        return r ? FindText(*r, "Uri") : std::string();
    });
}

long GetReplayConfigurationResponse(const std::string& answer) {
    return Guarded("onvif_utils::GetReplayConfigurationResponse()", "", answer, 0L, [](Tree& tree) {
        Tree* r = recursive_find_string(tree, "GetReplayConfigurationResponse");
        Tree* t = r ? recursive_find_string(*r, "SessionTimeout") : nullptr;
        return t ? impl::ParseDuration(t->data()) : 0L;
    });
}

ServiceCapabilities GetServiceCapabilitiesResponse(const std::string& answer) {
    return Guarded("onvif_utils::GetServiceCapabilitiesResponse()", "", answer, ServiceCapabilities(),
                   [](Tree& tree) {
                       ServiceCapabilities caps;
                       if (!recursive_find_string(tree, "GetServiceCapabilitiesResponse")) return caps;
                       Tree* c = recursive_find_string(tree, "Capabilities");
                       if (!c) return caps;
                       if (auto v = c->get_optional<std::string>("<xmlattr>.ReversePlayback"))
                           caps.reversePlayback = *v == "true";
                       if (auto v = c->get_optional<std::string>("<xmlattr>.RTP_RTSP_TCP"))
                           caps.rtpRtspTcp = *v == "true";
                       if (auto v = c->get_optional<std::string>("<xmlattr>.SessionTimeoutRange")) {
                           const size_t blank = v->find(' ');
                           if (blank != std::string::npos) {
                               const std::string low = v->substr(0, blank), high = v->substr(blank + 1);
                               UTILS_LOG_INFO("onvif_utils::GetServiceCapabilitiesResponse()") << low << " " << high;
                               if (!low.empty() && !high.empty())
                                   caps.sessionTimeoutRange = std::make_pair(impl::ConvertFromString<double>(low),
                                                                             impl::ConvertFromString<double>(high));
                           }
                       }
                       if (auto v = c->get_optional<std::string>("<xmlattr>.RTSPWebSocketUri"))
                           caps.rtspWebSocketUri = *v;
                       return caps;
                   });
}

}  // namespace parser
}  // namespace replay
}  // namespace onvif_utils
