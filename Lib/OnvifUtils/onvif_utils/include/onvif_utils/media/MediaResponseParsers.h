// Parsers of media service answers. They never throw for a bad answer: they
// log two error records on the "utils" logger and return the empty result.
// Stateless; any thread may call them.
#pragma once

#include <string>
#include <vector>

#include "onvif_utils/media/media_types.h"

namespace onvif_utils {
namespace media {
namespace parser {

std::vector<ProfileToken> GetProfilesResponseTokens(const std::string& answer);
// Also reads GetSnapshotUri answers.
MediaUri GetStreamUriResponse(const std::string& answer);
std::vector<VideoSourceConfiguration> GetVideoSourceConfigurationsResponse(const std::string& answer);
StreamingCapabilities GetServiceCapabilitiesResponseStreamingCapabilities(const std::string& answer);
bool SetVideoEncoderConfigurationResponse(const std::string& answer);
VideoEncoderConfiguration GetVideoEncoderConfigurationResponse(const std::string& answer);
EncoderOptions GetVideoEncoderConfigurationOptionsResponse(const std::string& answer);

}  // namespace parser
}  // namespace media
}  // namespace onvif_utils
