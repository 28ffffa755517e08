// What introspection tells about a device: its identity, the stream
// addresses of a camera or channel, and the whole description of a camera
// or of a recorder (DVR/NVR). Plain values, copied member by member.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace introspection {

enum RtspTransport : std::int32_t {
    Unset = -1,
    Auto = 0,
    Udp = 1,
    Tcp = 2,
};

struct DeviceInfo {
    DeviceInfo() = default;
    DeviceInfo(const std::string& manufacturer, const std::string& model, const std::string& firmwareVersion,
               const std::string& serialNumber, const std::string& hardwareId)
        : manufacturer(manufacturer),
          model(model),
          firmware_version(firmwareVersion),
          serial_number(serialNumber),
          hardware_id(hardwareId) {}
    std::string manufacturer;
    std::string model;
    std::string firmware_version;
    std::string serial_number;
    std::string hardware_id;
    std::string mac_address;
};

struct VideoStreamUrls {
    std::string video;
    std::string video_medium;
    std::string video_low;
    std::string video_preview;
    RtspTransport transport = Auto;
};

struct CameraDescription : DeviceInfo {
    std::string name;
    VideoStreamUrls urls;
    std::string ptz;
    std::string audio;
    // Event source: "onvif?port=..." and the like, or "@embedded".
    std::string md;
    std::string archive;
    // Device-information source: a scheme, "?" and a query.
    std::string custom_device_info;
    std::string source_token;
};

struct DvrDescription : DeviceInfo {
    std::string name;
    VideoStreamUrls urls;
    std::string archive;
    std::string md;
    std::int32_t first_channel = 0;
    std::string custom_device_info;
    // The channel counts the recorder can be configured with.
    std::vector<std::uint32_t> channels;
};

}  // namespace introspection
