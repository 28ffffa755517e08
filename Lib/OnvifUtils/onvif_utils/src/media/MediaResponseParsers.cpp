#include "onvif_utils/media/MediaResponseParsers.h"

#include <boost/make_shared.hpp>

#include <utils/string_utils.h>

#include "onvif_utils/onvif_xml.h"

namespace onvif_utils {
namespace media {
namespace parser {

using impl::parser::FindText;
using impl::parser::Guarded;
using impl::parser::Tree;
using impl::parser::cutPrefix;
using impl::parser::recursive_find_all_string;
using impl::parser::recursive_find_string;

namespace {

std::string Name(const char* parser) { return std::string("onvif_utils::") + parser + "()"; }
std::string TagOf(const char* parser) { return std::string(parser) + ": "; }

MediaToken parseMediaToken(Tree* e) {
    MediaToken t;
    if (!e) return t;
    t.token = e->get<std::string>("<xmlattr>.token");
    t.name = FindText(*e, "Name");
    return t;
}

VideoSourceConfiguration parseVideoSource(Tree& e) {
    VideoSourceConfiguration v;
    const MediaToken t = parseMediaToken(&e);
    v.name = t.name;
    v.token = t.token;
    if (Tree* use = recursive_find_string(e, "UseCount")) v.useCount = use->get_value<int32_t>();
    v.sourceToken = FindText(e, "SourceToken");
    // A configuration without Bounds keeps zero bounds; one with Bounds
    // must state all four.
    if (Tree* b = recursive_find_string(e, "Bounds")) {
        v.bounds.x = b->get<int32_t>("<xmlattr>.x");
        v.bounds.y = b->get<int32_t>("<xmlattr>.y");
        v.bounds.width = b->get<int32_t>("<xmlattr>.width");
        v.bounds.height = b->get<int32_t>("<xmlattr>.height");
    }
    return v;
}

bool OptionalFlag(Tree& node, const char* name) {
    Tree* e = recursive_find_string(node, name);
    return e ? e->get_value<bool>() : false;
}

}  // namespace

std::vector<ProfileToken> GetProfilesResponseTokens(const std::string& answer) {
    return Guarded(Name("GetProfilesResponseTokens"), TagOf("GetProfilesResponseTokens"), answer,
                   std::vector<ProfileToken>(), [](Tree& tree) {
                       std::vector<ProfileToken> profiles;
                       for (Tree* p : recursive_find_all_string(tree, "Profiles")) {
                           ProfileToken t;
                           t.token = p->get<std::string>("<xmlattr>.token");
                           t.fixed = p->get<bool>("<xmlattr>.fixed");
                           t.name = FindText(*p, "Name");
                           if (Tree* v = recursive_find_string(*p, "VideoSourceConfiguration"))
                               t.videoSourceConfiguration = parseVideoSource(*v);
                           t.videoEncoderConfiguration =
                               parseMediaToken(recursive_find_string(*p, "VideoEncoderConfiguration"));
                           t.videoAnalyticsConfiguration =
                               parseMediaToken(recursive_find_string(*p, "VideoAnalyticsConfiguration"));
                           if (Tree* ptz = recursive_find_string(*p, "PTZConfiguration")) {
                               t.ptzConfiguration = parseMediaToken(ptz);
                               t.ptzNodeToken = FindText(*ptz, "NodeToken");
                           }
                           profiles.push_back(t);
                       }
                       return profiles;
                   });
}

MediaUri GetStreamUriResponse(const std::string& answer) {
    return Guarded(Name("GetStreamUriResponse"), TagOf("GetStreamUriResponse"), answer, MediaUri(), [](Tree& tree) {
        MediaUri uri;
        Tree* m = recursive_find_string(tree, "MediaUri");
        if (!m) return uri;
        uri.uri = FindText(*m, "Uri");
        uri.invalidAfterConnect = OptionalFlag(*m, "InvalidAfterConnect");
        uri.invalidAfterReboot = OptionalFlag(*m, "InvalidAfterReboot");
        // A missing Timeout means none, not a malformed one.
        if (Tree* t = recursive_find_string(*m, "Timeout")) uri.timeout = impl::ParseDuration(t->data());
        return uri;
    });
}

std::vector<VideoSourceConfiguration> GetVideoSourceConfigurationsResponse(const std::string& answer) {
    return Guarded(Name("GetVideoSourceConfigurationsResponse"), TagOf("GetVideoSourceConfigurationsResponse"),
                   answer, std::vector<VideoSourceConfiguration>(), [](Tree& tree) {
                       std::vector<VideoSourceConfiguration> list;
                       for (Tree* c : recursive_find_all_string(tree, "Configurations"))
                           list.push_back(parseVideoSource(*c));
                       return list;
                   });
}

StreamingCapabilities GetServiceCapabilitiesResponseStreamingCapabilities(const std::string& answer) {
    const char* name = "GetServiceCapabilitiesResponseStreamingCapabilities";
    return Guarded(Name(name), TagOf(name), answer, StreamingCapabilities(), [](Tree& tree) {
        StreamingCapabilities caps;
        Tree* s = recursive_find_string(tree, "StreamingCapabilities");
        if (!s) return caps;
        auto flag = [s](const char* attr) {
            boost::optional<bool> v = s->get_optional<bool>(std::string("<xmlattr>.") + attr);
            return v ? *v : true;
        };
        caps.rtpMulticast = flag("RTPMulticast");
        caps.rtpTcp = flag("RTP_TCP");
        caps.rtpRtspTcp = flag("RTP_RTSP_TCP");
        return caps;
    });
}

bool SetVideoEncoderConfigurationResponse(const std::string& answer) {
    return Guarded(Name("SetVideoEncoderConfigurationResponse"), TagOf("SetVideoEncoderConfigurationResponse"),
                   answer, false, [](Tree& tree) {
                       return recursive_find_string(tree, "SetVideoEncoderConfigurationResponse") != nullptr;
                   });
}

VideoEncoderConfiguration GetVideoEncoderConfigurationResponse(const std::string& answer) {
    return Guarded(Name("GetVideoEncoderConfiguration"), TagOf("GetVideoEncoderConfigurationResponse"), answer,
                   VideoEncoderConfiguration(), [](Tree& tree) {
                       VideoEncoderConfiguration c;
                       Tree* conf = recursive_find_string(tree, "Configuration");
                       if (!conf) return c;
                       c.token = conf->get<std::string>("<xmlattr>.token");
                       for (auto& child : *conf) {
                           const std::string n = cutPrefix(child.first);
                           Tree& v = child.second;
                           if (n == "Name") c.name = v.data();
                           else if (n == "Encoding") c.encoding = v.data();
                           else if (n == "UseCount") c.useCount = v.get_value<int32_t>();
                           else if (n == "Resolution") {
                               for (auto& r : v) {
                                   const std::string rn = cutPrefix(r.first);
                                   if (rn == "Width") c.resolution.width = r.second.get_value<int32_t>();
                                   else if (rn == "Height") c.resolution.height = r.second.get_value<int32_t>();
                               }
                           } else if (n == "Quality") c.quality = v.get_value<float>();
                           else if (n == "RateControl") {
                               c.frameRateLimit = c.bitrateLimit = c.encodingInterval = 0;
                               for (auto& r : v) {
                                   const std::string rn = cutPrefix(r.first);
                                   if (rn == "FrameRateLimit") c.frameRateLimit = r.second.get_value<int32_t>();
                                   else if (rn == "BitrateLimit") c.bitrateLimit = r.second.get_value<int32_t>();
                                   else if (rn == "EncodingInterval") c.encodingInterval = r.second.get_value<int32_t>();
                               }
                           } else if (n == "MPEG4" || n == "H264") {
                               CodecSettings s;
                               for (auto& r : v) {
                                   const std::string rn = cutPrefix(r.first);
                                   if (rn == "GovLength") s.govLength = r.second.get_value<int32_t>();
                                   else if (rn == "Mpeg4Profile" || rn == "H264Profile") s.profile = r.second.data();
                               }
                               (n == "MPEG4" ? c.mpeg4 : c.h264) = s;
                           } else if (n == "Multicast") {
                               MulticastSettings m;
                               for (auto& r : v) {
                                   const std::string rn = cutPrefix(r.first);
                                   if (rn == "Address") {
                                       for (auto& a : r.second) {
                                           const std::string an = cutPrefix(a.first);
                                           if (an == "Type") m.addressType = a.second.data() == "IPv6" ? IPv6 : IPv4;
                                           else if (an == "IPv4Address") m.ipv4Address = a.second.data();
                                           else if (an == "IPv6Address") m.ipv6Address = a.second.data();
                                       }
                                   } else if (rn == "Port") m.port = r.second.get_value<int32_t>();
                                   else if (rn == "TTL") m.ttl = r.second.get_value<int32_t>();
                                   else if (rn == "AutoStart") m.autoStart = r.second.get_value<bool>();
                               }
                               c.multicast = m;
                           } else if (n == "SessionTimeout") {
                               boost::optional<int32_t> seconds = v.get_value_optional<int32_t>();
                               c.sessionTimeout = seconds ? *seconds : impl::ParseDuration(v.data());
                           }
                       }
                       return c;
                   });
}

namespace {

IntRange ReadRange(Tree& node) {
    IntRange r;
    for (auto& child : node) {
        const std::string n = cutPrefix(child.first);
        if (n == "Min") r.min = child.second.get_value<int32_t>();
        else if (n == "Max") r.max = child.second.get_value<int32_t>();
    }
    return r;
}

void TakeRange(IntRange& target, const IntRange& gathered) {
    if (gathered.min != 0 && gathered.max != 0) target = gathered;
}

}  // namespace

EncoderOptions GetVideoEncoderConfigurationOptionsResponse(const std::string& answer) {
    const char* name = "GetVideoEncoderConfigurationOptionsResponse";
    return Guarded(Name(name), TagOf(name), answer, EncoderOptions(), [](Tree& tree) {
        EncoderOptions options;
        Tree* node = recursive_find_string(tree, "Options");
        if (!node) return options;
        boost::shared_ptr<AvailableConfigurationH264> h264;
        boost::shared_ptr<AvailableConfigurationMPEG4> mpeg4;
        boost::shared_ptr<AvailableConfigurationJPEG> jpeg;
        while (node) {
            Tree* extension = nullptr;
            for (auto& k : *node) {
                const std::string kn = cutPrefix(k.first);
                if (kn == "QualityRange") {
                    options.qualityRange = ReadRange(k.second);
                } else if (kn == "H264" || kn == "MPEG4" || kn == "JPEG") {
                    std::vector<Resolution> resolutions;
                    IntRange frameRate, interval, bitrate, gov;
                    std::vector<std::string> profiles;
                    for (auto& c : k.second) {
                        const std::string cn = cutPrefix(c.first);
                        if (cn == "ResolutionsAvailable") {
                            Resolution r;
                            for (auto& wh : c.second) {
                                const std::string whn = cutPrefix(wh.first);
                                if (whn == "Width") r.width = wh.second.get_value<int32_t>();
                                else if (whn == "Height") r.height = wh.second.get_value<int32_t>();
                            }
                            if (r.width != 0 && r.height != 0) resolutions.push_back(r);
                        } else if (cn == "FrameRateRange") frameRate = ReadRange(c.second);
                        else if (cn == "EncodingIntervalRange") interval = ReadRange(c.second);
                        else if (cn == "BitrateRange") bitrate = ReadRange(c.second);
                        else if (cn == "GovLengthRange") gov = ReadRange(c.second);
                        else if (cn == "Mpeg4ProfilesSupported" || cn == "H264ProfilesSupported") {
                            // Cameras write one element per profile, or all in one list.
                            std::vector<std::string> names;
                            utils::SplitString(c.second.data(), " \t\r\n", false, &names);
                            profiles.insert(profiles.end(), names.begin(), names.end());
                        }
                    }
                    if (k.second.empty()) continue;
                    AvailableConfiguration* record;
                    AvailableConfigurationExt* ext = nullptr;
                    if (kn == "H264") {
                        if (!h264) h264 = boost::make_shared<AvailableConfigurationH264>();
                        record = ext = h264.get();
                    } else if (kn == "MPEG4") {
                        if (!mpeg4) mpeg4 = boost::make_shared<AvailableConfigurationMPEG4>();
                        record = ext = mpeg4.get();
                    } else {
                        if (!jpeg) jpeg = boost::make_shared<AvailableConfigurationJPEG>();
                        record = jpeg.get();
                    }
                    if (!resolutions.empty()) record->resolutionsAvailable = resolutions;
                    TakeRange(record->frameRateRange, frameRate);
                    TakeRange(record->encodingIntervalRange, interval);
                    TakeRange(record->bitrateRange, bitrate);
                    if (ext) {
                        TakeRange(ext->govLengthRange, gov);
                        if (!profiles.empty()) ext->profilesSupported = profiles;
                    }
                } else if (kn == "Extension") {
                    extension = &k.second;
                    break;
                }
            }
            node = extension;
        }
        if (h264) options.configurations.push_back(h264);
        if (mpeg4) options.configurations.push_back(mpeg4);
        if (jpeg) options.configurations.push_back(jpeg);
        return options;
    });
}

}  // namespace parser
}  // namespace media
}  // namespace onvif_utils
