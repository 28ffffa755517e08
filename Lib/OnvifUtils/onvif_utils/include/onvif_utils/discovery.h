// The WS-Discovery Probe that the LAN search multicasts and the parser of the
// ProbeMatches a device answers with. Both are stateless; any thread may call
// them.
#pragma once

#include <string>
#include <vector>

#include "onvif_utils/onvif_request.h"

namespace onvif_utils {
namespace discovery {

extern const char* const kMulticastGroup;  // "239.255.255.250", port 3702
// The MessageID of a Probe built without one of its own.
extern const char* const kClientUuid;
// Largest datagram the parser reads.
const size_t kMaxProbeMatchBytes = 64 * 1024;

struct DeviceType {
    std::string namespaceUri;  // bound to the prefix on Envelope; empty when not declared there
    std::string name;
};

struct DiscoveryData {
    std::string address;    // endpoint reference, last ":"-separated part
    std::string relatesTo;  // RelatesTo, last ":"-separated part
    std::vector<DeviceType> types;
    std::vector<std::string> scopes;
    std::vector<std::string> xaddrs;
};

// A fresh random UUID in the canonical lower-case form.
std::string MakeMessageUuid();

namespace request {

// The Probe for NetworkVideoTransmitter devices; messageUuid (a canonical
// UUID) goes into its MessageID after "uuid:".
OnvifRequest OnvifDiscoveryRequest(const std::string& messageUuid = kClientUuid);

}  // namespace request

namespace parser {

// Never throws: a message that is not XML, too large or too deep gives an
// empty record (with two error records on the "utils" logger).
DiscoveryData OnvifDiscoveryResponse(const std::string& text);

}  // namespace parser
}  // namespace discovery
}  // namespace onvif_utils
