// Any bytes as a PTZ service answer, a relay-output answer and a
// WS-Discovery ProbeMatches: none may crash, hang or read outside the input.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "onvif_utils/discovery.h"
#include "onvif_utils/ptz/PtzResponseParsers.h"
#include "onvif_utils/relay_outputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace onvif_utils;
    const std::string answer(reinterpret_cast<const char*>(data), size);
    ptz::parser::GetServiceCapabilitiesResponse(answer);
    ptz::parser::GetNodeResponse(answer);
    ptz::parser::GetNodesResponse(answer);
    try {
        ptz::parser::GetStatusResponse(answer);
    } catch (const std::runtime_error&) {
    }
    std::vector<relay_outputs::Properties> outputs;
    relay_outputs::parser::GetRelayOutputsResponse(answer, outputs);
    discovery::parser::OnvifDiscoveryResponse(answer);
    return 0;
}
