#include "onvif_utils/media/media_requests.h"

#include <utils/int_to_string.h>

#include "onvif_utils/onvif_xml.h"

namespace onvif_utils {
namespace media {
namespace request {

using impl::request::ServiceRequest;
using impl::request::Tag;
using impl::request::TagSimple;
using impl::request::XmlEscape;

OnvifRequest GetProfiles(const UserData& user) { return ServiceRequest("GetProfiles", Topic::Media, user, ""); }

OnvifRequest GetServiceCapabilities(const UserData& user) {
    return ServiceRequest("GetServiceCapabilities", Topic::Media, user, "");
}

OnvifRequest GetMasks(const UserData& user, const std::string& configurationToken) {
    return ServiceRequest("GetMasks", Topic::Media, user,
                          configurationToken.empty()
                              ? std::string()
                              : TagSimple("ConfigurationToken", XmlEscape(configurationToken)));
}

OnvifRequest GetVideoEncoderConfigurations(const UserData& user) {
    return ServiceRequest("GetVideoEncoderConfigurations", Topic::Media, user, "");
}

OnvifRequest GetVideoEncoderConfiguration(const UserData& user, const std::string& configurationToken) {
    return ServiceRequest("GetVideoEncoderConfiguration", Topic::Media, user,
                          TagSimple("ConfigurationToken", XmlEscape(configurationToken)));
}

OnvifRequest GetVideoEncoderConfigurationOptions(const UserData& user, const std::string& configurationToken,
                                                 const std::string& profileToken) {
    return ServiceRequest("GetVideoEncoderConfigurationOptions", Topic::Media, user,
                          TagSimple("ConfigurationToken", XmlEscape(configurationToken)) +
                              TagSimple("ProfileToken", XmlEscape(profileToken)));
}

OnvifRequest GetVideoSourceConfigurations(const UserData& user) {
    return ServiceRequest("GetVideoSourceConfigurations", Topic::Media, user, "");
}

OnvifRequest GetVideoSources(const UserData& user) {
    return ServiceRequest("GetVideoSources", Topic::Media, user, "");
}

std::string StreamSetupElements(const StreamSetup& setup) {
    static const char* const kProtocols[] = {"UDP", "TCP", "RTSP", "HTTP"};
    const std::string protocol =
        setup.protocol >= 0 && setup.protocol <= 3 ? kProtocols[setup.protocol] : std::string();
    return TagSimple("tt:Stream", setup.stream == RtpUnicast ? "RTP-Unicast" : "RTP-Multicast") +
           TagSimple("tt:Transport", TagSimple("tt:Protocol", protocol));
}

OnvifRequest GetStreamUri(const UserData& user, const std::string& profileToken, const StreamSetup& setup) {
    const std::string body = TagSimple(
        "media:GetStreamUri", TagSimple("media:StreamSetup", StreamSetupElements(setup)) +
                                  TagSimple("media:ProfileToken", XmlEscape(profileToken)));
    return impl::request::Template(impl::request::MakeAction("GetStreamUri", Topic::Media), user, body,
                                   Topic::Schema | Topic::Media, std::set<CustomTopic>());
}

OnvifRequest GetSnapshotUri(const UserData& user, const std::string& profileToken) {
    return ServiceRequest("GetSnapshotUri", Topic::Media, user, TagSimple("ProfileToken", XmlEscape(profileToken)));
}

OnvifRequest SetVideoEncoderConfiguration(const UserData& user, const VideoEncoderConfiguration& c) {
    using utils::IntToString;
    auto schema = [](const std::string& name, const std::string& value) { return Tag(name, Topic::Schema, value); };
    auto codec = [](const CodecSettings& s, const char* profileName) {
        return TagSimple("GovLength", IntToString<int>(s.govLength)) + TagSimple(profileName, XmlEscape(s.profile));
    };
    std::string address = TagSimple("Type", c.multicast.addressType == IPv6 ? "IPv6" : "IPv4");
    if (!c.multicast.ipv4Address.empty()) address += TagSimple("IPv4Address", XmlEscape(c.multicast.ipv4Address));
    if (!c.multicast.ipv6Address.empty()) address += TagSimple("IPv6Address", XmlEscape(c.multicast.ipv6Address));
    std::string elements =
        schema("Name", XmlEscape(c.name)) + schema("UseCount", IntToString<int>(c.useCount)) +
        schema("Encoding", XmlEscape(c.encoding)) +
        schema("Resolution", TagSimple("Width", IntToString<int>(c.resolution.width)) +
                                 TagSimple("Height", IntToString<int>(c.resolution.height))) +
        schema("Quality", IntToString<float>(c.quality)) +
        schema("RateControl", TagSimple("FrameRateLimit", IntToString<int>(c.frameRateLimit)) +
                                  TagSimple("EncodingInterval", IntToString<int>(c.encodingInterval)) +
                                  TagSimple("BitrateLimit", IntToString<int>(c.bitrateLimit)));
    if (c.mpeg4) elements += schema("MPEG4", codec(*c.mpeg4, "Mpeg4Profile"));
    if (c.h264) elements += schema("H264", codec(*c.h264, "H264Profile"));
    elements += schema("Multicast", TagSimple("Address", address) +
                                        TagSimple("Port", IntToString<int>(c.multicast.port)) +
                                        TagSimple("TTL", IntToString<int>(c.multicast.ttl)) +
                                        TagSimple("AutoStart", c.multicast.autoStart ? "true" : "false"));
    // The schema types SessionTimeout as xs:duration.
    elements += schema("SessionTimeout", impl::MakeDuration(static_cast<unsigned int>(c.sessionTimeout)));
    const std::string configuration =
        Tag("Configuration", "token=\"" + XmlEscape(c.token) + "\"", elements) +
        TagSimple("ForcePersistence", "true");
    return impl::request::Template(impl::request::MakeAction("SetVideoEncoderConfiguration", Topic::Media), user,
                                   Tag("SetVideoEncoderConfiguration", Topic::Media, configuration), Topic::Schema,
                                   std::set<CustomTopic>());
}

}  // namespace request
}  // namespace media
}  // namespace onvif_utils
