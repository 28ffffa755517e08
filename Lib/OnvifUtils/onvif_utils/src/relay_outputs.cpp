#include "onvif_utils/relay_outputs.h"

#include <algorithm>
#include <cctype>

#include "onvif_utils/onvif_xml.h"

namespace onvif_utils {
namespace relay_outputs {

using impl::parser::FindText;
using impl::parser::Guarded;
using impl::parser::Tree;
using impl::parser::recursive_find_all_string;
using impl::parser::recursive_find_string;
using impl::request::ServiceRequest;
using impl::request::TagSimple;
using impl::request::XmlEscape;

namespace request {

OnvifRequest GetRelayOutputs(const UserData& user) {
    return ServiceRequest("GetRelayOutputs", Topic::Device, user, "");
}

OnvifRequest SetRelayOutputState(const UserData& user, const std::string& token, bool active) {
    return ServiceRequest("SetRelayOutputState", Topic::Device, user,
                          TagSimple("RelayOutputToken", XmlEscape(token)) +
                              TagSimple("LogicalState", active ? "active" : "inactive"));
}

namespace {

// The mode and idle state as ONVIF spells them, whatever the case given;
// other texts are escaped and written as they are.
std::string Spelled(const std::string& text, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        const std::string word = w;
        if (text.size() == word.size() &&
            std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return word;
    }
    return XmlEscape(text);
}

}  // namespace

OnvifRequest SetRelayOutputSettings(const UserData& user, const Properties& properties) {
    using impl::request::Tag;
    const std::string content = Tag("Mode", Topic::Schema, Spelled(properties.mode, {"Monostable", "Bistable"})) +
                                Tag("DelayTime", Topic::Schema, impl::MakeDuration(static_cast<unsigned int>(properties.delayTime))) +
                                Tag("IdleState", Topic::Schema, Spelled(properties.idleState, {"closed", "open"}));
    return ServiceRequest("SetRelayOutputSettings", Topic::Device, user,
                          TagSimple("RelayOutputToken", XmlEscape(properties.token)) +
                              TagSimple("Properties", content));
}

}  // namespace request

namespace parser {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

void GetRelayOutputsResponse(const std::string& answer, std::vector<Properties>& outputs) {
    outputs = Guarded("onvif_utils::relay_outputs::GetRelayOutputsResponse()", "GetRelayOutputsResponse: ", answer,
                      std::vector<Properties>(), [](Tree& tree) {
                          std::vector<Properties> list;
                          Tree* r = recursive_find_string(tree, "GetRelayOutputsResponse");
                          if (!r) return list;
                          for (Tree* o : recursive_find_all_string(*r, "RelayOutputs")) {
                              Properties p;
                              p.token = o->get<std::string>("<xmlattr>.token");
                              p.mode = Lower(FindText(*o, "Mode"));
                              p.idleState = Lower(FindText(*o, "IdleState"));
                              const long delay = impl::ParseDuration(FindText(*o, "DelayTime"));
                              p.delayTime = delay > 0 ? static_cast<unsigned long>(delay) : 0;
                              list.push_back(p);
                          }
                          return list;
                      });
}

}  // namespace parser
}  // namespace relay_outputs
}  // namespace onvif_utils
