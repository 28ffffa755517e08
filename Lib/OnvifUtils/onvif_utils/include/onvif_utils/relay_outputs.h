// The relay outputs of the device service: listing them and switching one.
// Builders and the parser are stateless; any thread may call them.
#pragma once

#include <string>
#include <vector>

#include "onvif_utils/onvif_request.h"

namespace onvif_utils {
namespace relay_outputs {

// One relay output as the device describes it; mode and idle state are
// lower-cased ("monostable"/"bistable", "open"/"closed").
struct Properties {
    std::string token;
    std::string mode;
    std::string idleState;
    // DelayTime in whole seconds.
    unsigned long delayTime = 0;
};

namespace request {

OnvifRequest GetRelayOutputs(const UserData& user);
// Mode and idle state are written as ONVIF spells them ("Monostable",
// "Bistable", "open", "closed") whatever their case here.
OnvifRequest SetRelayOutputSettings(const UserData& user, const Properties& properties);
// LogicalState "active" when active is set, else "inactive".
OnvifRequest SetRelayOutputState(const UserData& user, const std::string& token, bool active);

}  // namespace request

namespace parser {

// One entry per relay output, in answer order; an answer that cannot be
// read leaves the list empty.
void GetRelayOutputsResponse(const std::string& answer, std::vector<Properties>& outputs);

}  // namespace parser
}  // namespace relay_outputs
}  // namespace onvif_utils
