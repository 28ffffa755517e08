// The device management service: the clock (whose difference to ours signs
// every later request), identity, network interfaces and service addresses.
// Builders and parsers are stateless; any thread may call them.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "onvif_utils/onvif_request.h"

namespace onvif_utils {

struct DeviceData {
    std::string firmwareVersion;
    std::string hardwareId;
    std::string manufacturer;
    std::string model;
    std::string serialNumber;
};

struct NetworkInterfaceConfig {
    struct Ip4 {
        bool enabled = false;
        std::vector<std::string> manual;
        std::string linkLocal;
        std::string fromDhcp;
        bool dhcp = false;
    };
    struct Ip6 {
        bool enabled = false;
        boost::optional<bool> acceptRouterAdvert;
        std::string dhcp;
        std::vector<std::string> manual;
        std::vector<std::string> linkLocal;
        std::vector<std::string> fromDhcp;
        std::vector<std::string> fromRa;
    };
    Ip4 ip4;
    Ip6 ip6;
    std::string hwAddress;
};

namespace request {

// Unsigned: the first call to a device, before its clock is known.
OnvifRequest GetSystemDateAndTime();
OnvifRequest GetSystemDateAndTime(const UserData& user);
OnvifRequest GetDeviceInformation(const UserData& user);
OnvifRequest GetNetworkInterfaces(const UserData& user);
OnvifRequest GetCapabilities(const UserData& user);
OnvifRequest GetUsers(const UserData& user);
OnvifRequest GetWsdlUrl(const UserData& user);
OnvifRequest GetSystemUris(const UserData& user);
OnvifRequest GetServices(const UserData& user);

}  // namespace request

namespace parser {

// The device clock as UTC seconds; -1 when the answer holds none.
time_t GetSystemDateAndTimeResponse(const std::string& answer);
// The device's local wall-clock time read as if it were UTC; -1 when none.
time_t GetSystemDateAndTimeResponseLocal(const std::string& answer);
bool GetDeviceInformationResponse(const std::string& answer, DeviceData& data);
// Appends the interfaces after what the vector holds.
bool GetNetworkInterfacesResponse(const std::string& answer, std::vector<NetworkInterfaceConfig>& interfaces);
// Service name ("Media", "Events" ...) to its address.
std::map<std::string, std::string> GetCapabilitiesResponseServices(const std::string& answer);

}  // namespace parser
}  // namespace onvif_utils
