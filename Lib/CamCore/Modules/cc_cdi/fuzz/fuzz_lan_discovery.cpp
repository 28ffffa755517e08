// Any bytes as an SSDP search reply, a UPnP device description and a
// WS-Discovery ProbeMatches: none may crash, hang or read outside the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include <onvif_utils/discovery.h>

#include "cc_cdi/discovery/onvif.h"
#include "cc_cdi/discovery/upnp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string location, usn, error, uuid, urn;
    if (discovery::UpnpDiscovery::ParseReply(text, &location, &usn, &error)) {
        discovery::UpnpDiscovery::IsFetchableLocation(location, "10.0.0.5");
        discovery::UpnpDiscovery::SplitUsn(usn, &uuid, &urn);
    }
    discovery::UpnpDiscovery::SplitUsn(text, &uuid, &urn);
    discovery::BasicDevice device;
    discovery::UpnpDiscovery::ParseDescription(text, "http://10.0.0.5/d.xml", urn, "10.0.0.5", &device, &error);
    const onvif_utils::discovery::DiscoveryData d = onvif_utils::discovery::parser::OnvifDiscoveryResponse(text);
    discovery::OnvifDiscovery::TitleFromScopes(d.scopes);
    for (const std::string& x : d.xaddrs) discovery::OnvifDiscovery::MakeDevice(x, "10.0.0.5", "t", &device, &error);
    return 0;
}
