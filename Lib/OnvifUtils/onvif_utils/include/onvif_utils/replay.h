// The replay service: the RTSP address of a recording, the replay session
// time-out and the service's capabilities. Stateless; any thread may call them.
#pragma once

#include <string>
#include <utility>

#include <boost/optional.hpp>

#include "onvif_utils/media/media_types.h"
#include "onvif_utils/onvif_request.h"

namespace onvif_utils {
namespace replay {

struct ServiceCapabilities {
    bool reversePlayback = false;
    boost::optional<std::pair<double, double>> sessionTimeoutRange;
    bool rtpRtspTcp = false;
    std::string rtspWebSocketUri;
};

namespace request {

OnvifRequest GetReplayUri(const UserData& user, const std::string& recordingToken, const media::StreamSetup& setup);
OnvifRequest GetServiceCapabilities(const UserData& user);
OnvifRequest GetReplayConfiguration(const UserData& user);
OnvifRequest SetReplayConfiguration(const UserData& user, int sessionTimeout);

}  // namespace request

namespace parser {

std::string GetReplayUriResponse(const std::string& answer);
// Seconds; 0 when none.
long GetReplayConfigurationResponse(const std::string& answer);
ServiceCapabilities GetServiceCapabilitiesResponse(const std::string& answer);

}  // namespace parser
}  // namespace replay
}  // namespace onvif_utils
