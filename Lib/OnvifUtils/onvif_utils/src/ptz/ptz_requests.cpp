#include "onvif_utils/ptz/ptz_requests.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "onvif_utils/onvif_xml.h"

namespace onvif_utils {
namespace ptz {
namespace request {

namespace {

using impl::request::ServiceRequest;
using impl::request::Tag;
using impl::request::TagSimple;
using impl::request::XmlEscape;

std::string ValToXmlAttr(const std::string& name, double value) {
    if (!std::isfinite(value)) throw std::invalid_argument("PTZ coordinate " + name + " is not a finite number");
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return name + "=\"" + out.str() + "\"";
}

std::string ValToXmlAttr(const std::string& name, const std::string& value) {
    return name + "=\"" + XmlEscape(value) + "\"";
}

std::string PtzVectorToXml(const std::string& name, const PtzVector& v) {
    const std::string schema = TopicToString(Topic::Schema, false);
    std::string parts;
    if (v.panTilt) {
        std::string attrs = schema + " " + ValToXmlAttr("x", v.panTilt->x) + " " + ValToXmlAttr("y", v.panTilt->y) + " ";
        if (!v.panTilt->space.empty()) attrs += ValToXmlAttr("space", v.panTilt->space);
        parts += Tag("PanTilt", attrs, "");
    }
    if (v.zoom) {
        std::string attrs = schema + " " + ValToXmlAttr("x", v.zoom->x) + " ";
        if (!v.zoom->space.empty()) attrs += ValToXmlAttr("space", v.zoom->space);
        parts += Tag("Zoom", attrs, "");
    }
    return TagSimple(name, parts);
}

std::string Token(const std::string& name, const std::string& token) { return TagSimple(name, XmlEscape(token)); }

}  // namespace

OnvifRequest GetServiceCapabilities(const UserData& user) {
    return ServiceRequest("GetServiceCapabilities", Topic::Ptz, user, "");
}

OnvifRequest GetStatus(const UserData& user, const std::string& profileToken) {
    return ServiceRequest("GetStatus", Topic::Ptz, user, Token("ProfileToken", profileToken));
}

OnvifRequest GetNode(const UserData& user, const std::string& nodeToken) {
    return ServiceRequest("GetNode", Topic::Ptz, user, Token("NodeToken", nodeToken));
}

OnvifRequest GetNodes(const UserData& user) { return ServiceRequest("GetNodes", Topic::Ptz, user, ""); }

OnvifRequest RelativeMove(const UserData& user, const std::string& profileToken, const PtzVector& translation,
                          const utils::maybe::Maybe<PtzVector>& speed) {
    std::string children = Token("ProfileToken", profileToken) + PtzVectorToXml("Translation", translation);
    if (speed) children += PtzVectorToXml("Speed", *speed);
    return ServiceRequest("RelativeMove", Topic::Ptz, user, children);
}

OnvifRequest ContinuousMove(const UserData& user, const std::string& profileToken, const PtzVector& velocity,
                            uint32_t timeoutMs) {
    std::string children = Token("ProfileToken", profileToken) + PtzVectorToXml("Velocity", velocity);
    if (timeoutMs) children += TagSimple("Timeout", impl::MakeDurationMs(timeoutMs));
    return ServiceRequest("ContinuousMove", Topic::Ptz, user, children);
}

OnvifRequest Stop(const UserData& user, const std::string& profileToken, bool panTilt, bool zoom) {
    return ServiceRequest("Stop", Topic::Ptz, user,
                          Token("ProfileToken", profileToken) + TagSimple("PanTilt", panTilt ? "true" : "false") +
                              TagSimple("Zoom", zoom ? "true" : "false"));
}

OnvifRequest GotoHomePosition(const UserData& user, const std::string& profileToken) {
    return ServiceRequest("GotoHomePosition", Topic::Ptz, user, Token("ProfileToken", profileToken));
}

}  // namespace request
}  // namespace ptz
}  // namespace onvif_utils
