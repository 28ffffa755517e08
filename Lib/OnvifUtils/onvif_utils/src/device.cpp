#include "onvif_utils/device.h"

#include <stdexcept>

#include "onvif_utils/onvif_xml.h"

namespace onvif_utils {

using impl::request::ServiceRequest;
using impl::request::Tag;
using impl::request::TagSimple;
using impl::parser::FindText;
using impl::parser::Guarded;
using impl::parser::Tree;
using impl::parser::recursive_find_all_string;
using impl::parser::recursive_find_string;

namespace request {

OnvifRequest GetSystemDateAndTime() {
    return impl::request::Template(impl::request::MakeAction("GetSystemDateAndTime", Topic::Device),
                                   Tag("GetSystemDateAndTime", Topic::Device, ""), 0);
}

OnvifRequest GetSystemDateAndTime(const UserData& user) {
    return ServiceRequest("GetSystemDateAndTime", Topic::Device, user, "");
}

OnvifRequest GetDeviceInformation(const UserData& user) {
    return ServiceRequest("GetDeviceInformation", Topic::Device, user, "");
}

OnvifRequest GetNetworkInterfaces(const UserData& user) {
    return ServiceRequest("GetNetworkInterfaces", Topic::Device, user, "");
}

OnvifRequest GetCapabilities(const UserData& user) {
    return ServiceRequest("GetCapabilities", Topic::Device, user, TagSimple("Category", "All"));
}

OnvifRequest GetUsers(const UserData& user) { return ServiceRequest("GetUsers", Topic::Device, user, ""); }

OnvifRequest GetWsdlUrl(const UserData& user) { return ServiceRequest("GetWsdlUrl", Topic::Device, user, ""); }

OnvifRequest GetSystemUris(const UserData& user) {
    return ServiceRequest("GetSystemUris", Topic::Device, user, "");
}

OnvifRequest GetServices(const UserData& user) {
    return impl::request::Template(impl::request::MakeAction("GetServices", Topic::Device), user,
                                   TagSimple("device:GetServices", TagSimple("tt:IncludeCapability", "true")),
                                   Topic::Schema | Topic::Device, std::set<CustomTopic>());
}

}  // namespace request

namespace parser {

namespace {

time_t ReadClock(const std::string& answer, bool localOnly, bool localAsUtc, const std::string& name,
                 const std::string& tag) {
    return Guarded(name, tag, answer, time_t(-1), [&](Tree& tree) -> time_t {
        bool utc = true;
        Tree* d = localOnly ? nullptr : recursive_find_string(tree, "UTCDateTime");
        if (!d) {
            d = recursive_find_string(tree, "LocalDateTime");
            utc = localAsUtc;
        }
        if (!d) return -1;
        int fields[6];
        const char* names[6] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
        for (int i = 0; i < 6; ++i) {
            Tree* f = recursive_find_string(*d, names[i]);
            if (!f) return -1;
            fields[i] = f->get_value<int>();
        }
        if (fields[0] < 1 || fields[0] > 9999) throw std::runtime_error("year out of range");
        tm broken{};
        broken.tm_year = fields[0] - 1900;
        broken.tm_mon = fields[1] - 1;
        broken.tm_mday = fields[2];
        broken.tm_hour = fields[3];
        broken.tm_min = fields[4];
        broken.tm_sec = fields[5];
        broken.tm_isdst = 0;
        return utc ? timegm(&broken) : mktime(&broken);
    });
}

void GetSubNodeAddresses(Tree& node, const std::string& name, std::vector<std::string>& list) {
    std::vector<Tree*> found = recursive_find_all_string(node, name);
    list.reserve(found.size());
    for (Tree* element : found)
        if (Tree* address = recursive_find_string(*element, "Address")) list.push_back(address->data());
}

std::string FirstAddress(Tree& node, const std::string& name) {
    Tree* element = recursive_find_string(node, name);
    return element ? FindText(*element, "Address") : std::string();
}

}  // namespace

time_t GetSystemDateAndTimeResponse(const std::string& answer) {
    return ReadClock(answer, false, false, "onvif_utils::GetSystemDateAndTimeResponse()",
                     "GetSystemDateAndTimeResponse: ");
}

time_t GetSystemDateAndTimeResponseLocal(const std::string& answer) {
    return ReadClock(answer, true, true, "onvif_utils::GetSystemDateAndTimeResponseLocal()",
                     "GetSystemDateAndTimeResponseLocal: ");
}

bool GetDeviceInformationResponse(const std::string& answer, DeviceData& data) {
    return Guarded("onvif_utils::GetDeviceInformationResponse()", "GetDeviceInformationResponse: ", answer, false,
                   [&](Tree& tree) {
                       Tree* r = recursive_find_string(tree, "GetDeviceInformationResponse");
                       if (!r) return false;
                       DeviceData d;
                       d.manufacturer = FindText(*r, "Manufacturer");
                       d.model = FindText(*r, "Model");
                       d.firmwareVersion = FindText(*r, "FirmwareVersion");
                       d.serialNumber = FindText(*r, "SerialNumber");
                       d.hardwareId = FindText(*r, "HardwareId");
                       data = d;
                       return true;
                   });
}

bool GetNetworkInterfacesResponse(const std::string& answer, std::vector<NetworkInterfaceConfig>& interfaces) {
    return Guarded("onvif_utils::GetNetworkInterfacesResponse()", "GetNetworkInterfacesResponse: ", answer, false,
                   [&](Tree& tree) {
                       Tree* r = recursive_find_string(tree, "GetNetworkInterfacesResponse");
                       if (!r) return false;
                       std::vector<Tree*> list = recursive_find_all_string(*r, "NetworkInterfaces");
                       if (list.empty()) return false;
                       for (Tree* n : list) {
                           NetworkInterfaceConfig c;
                           if (Tree* info = recursive_find_string(*n, "Info")) c.hwAddress = FindText(*info, "HwAddress");
                           if (Tree* v4 = recursive_find_string(*n, "IPv4")) {
                               if (Tree* e = recursive_find_string(*v4, "Enabled")) c.ip4.enabled = e->get_value<bool>();
                               GetSubNodeAddresses(*v4, "Manual", c.ip4.manual);
                               c.ip4.linkLocal = FirstAddress(*v4, "LinkLocal");
                               c.ip4.fromDhcp = FirstAddress(*v4, "FromDHCP");
                               if (Tree* e = recursive_find_string(*v4, "DHCP")) c.ip4.dhcp = e->get_value<bool>();
                           }
                           if (Tree* v6 = recursive_find_string(*n, "IPv6")) {
                               if (Tree* e = recursive_find_string(*v6, "Enabled")) c.ip6.enabled = e->get_value<bool>();
                               if (Tree* e = recursive_find_string(*v6, "AcceptRouterAdvert"))
                                   c.ip6.acceptRouterAdvert = e->get_value<bool>();
                               c.ip6.dhcp = FindText(*v6, "DHCP");
                               GetSubNodeAddresses(*v6, "Manual", c.ip6.manual);
                               GetSubNodeAddresses(*v6, "LinkLocal", c.ip6.linkLocal);
                               GetSubNodeAddresses(*v6, "FromDHCP", c.ip6.fromDhcp);
                               GetSubNodeAddresses(*v6, "FromRA", c.ip6.fromRa);
                           }
                           interfaces.push_back(c);
                       }
                       return true;
                   });
}

std::map<std::string, std::string> GetCapabilitiesResponseServices(const std::string& answer) {
    typedef std::map<std::string, std::string> Services;
    return Guarded("onvif_utils::GetCapabilitiesResponseServices()", "GetCapabilitiesResponseServices: ", answer,
                   Services(), [&](Tree& tree) {
                       Services services;
                       for (const char* name : {"Analytics", "Device", "Events", "Imaging", "Media", "PTZ",
                                                "Recording", "Search", "Replay"})
                           if (Tree* s = recursive_find_string(tree, name)) services[name] = FindText(*s, "XAddr");
                       return services;
                   });
}

}  // namespace parser
}  // namespace onvif_utils
