// The records of the media service: stream set-up, profiles and their
// configuration tokens, stream URIs, video source and encoder configurations
// and the encoder options a camera offers. Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

namespace onvif_utils {
namespace media {

enum StreamType : int32_t { RtpUnicast = 0, RtpMulticast = 1 };
enum TransportProtocol : int32_t { Udp = 0, Tcp = 1, Rtsp = 2, Http = 3 };

struct StreamSetup {
    StreamType stream = RtpUnicast;
    TransportProtocol protocol = Rtsp;
};

struct MediaToken {
    std::string name;
    std::string token;
};

struct Bounds {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct VideoSourceConfiguration {
    std::string name;
    std::string token;
    int32_t useCount = 0;
    std::string sourceToken;
    Bounds bounds;
};

struct ProfileToken {
    std::string name;
    std::string token;
    bool fixed = false;
    VideoSourceConfiguration videoSourceConfiguration;
    MediaToken videoEncoderConfiguration;
    MediaToken videoAnalyticsConfiguration;
    MediaToken ptzConfiguration;
    std::string ptzNodeToken;
};

struct MediaUri {
    std::string uri;
    bool invalidAfterConnect = false;
    bool invalidAfterReboot = false;
    int64_t timeout = 0;
};

struct StreamingCapabilities {
    bool rtpMulticast = true;
    bool rtpTcp = true;
    bool rtpRtspTcp = true;
};

struct Resolution {
    int32_t width = 0;
    int32_t height = 0;
};

struct CodecSettings {
    int32_t govLength = 0;
    std::string profile;
};

enum AddressType : int32_t { IPv4 = 0, IPv6 = 1 };

struct MulticastSettings {
    AddressType addressType = IPv4;
    std::string ipv4Address;
    std::string ipv6Address;
    int32_t port = 0;
    int32_t ttl = 0;
    bool autoStart = false;
};

struct VideoEncoderConfiguration {
    std::string token;
    std::string name;
    int32_t useCount = 0;
    std::string encoding;
    Resolution resolution;
    float quality = 0;
    int32_t frameRateLimit = 0;
    int32_t bitrateLimit = 0;
    int32_t encodingInterval = 0;
    boost::optional<CodecSettings> mpeg4;
    boost::optional<CodecSettings> h264;
    MulticastSettings multicast;
    int64_t sessionTimeout = 0;
};

// (0, 0): not stated.
struct IntRange {
    int32_t min = 0;
    int32_t max = 0;
};

struct AvailableConfiguration {
    explicit AvailableConfiguration(const std::string& encoding) : encoding(encoding) {}
    virtual ~AvailableConfiguration() {}
    std::string encoding;
    std::vector<Resolution> resolutionsAvailable;
    IntRange frameRateRange;
    IntRange encodingIntervalRange;
    IntRange bitrateRange;
};

struct AvailableConfigurationExt : AvailableConfiguration {
    using AvailableConfiguration::AvailableConfiguration;
    IntRange govLengthRange;
    std::vector<std::string> profilesSupported;
};

struct AvailableConfigurationH264 : AvailableConfigurationExt {
    AvailableConfigurationH264() : AvailableConfigurationExt("H264") {}
};

struct AvailableConfigurationMPEG4 : AvailableConfigurationExt {
    AvailableConfigurationMPEG4() : AvailableConfigurationExt("MPEG4") {}
};

struct AvailableConfigurationJPEG : AvailableConfiguration {
    AvailableConfigurationJPEG() : AvailableConfiguration("JPEG") {}
};

// At most one record per codec, in the order H264, MPEG4, JPEG.
struct EncoderOptions {
    IntRange qualityRange;
    std::vector<boost::shared_ptr<AvailableConfiguration>> configurations;
};

}  // namespace media
}  // namespace onvif_utils
