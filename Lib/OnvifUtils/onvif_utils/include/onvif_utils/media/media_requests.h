// Requests of the media service (media WSDL 1.0). Tokens are escaped before
// they are written. Stateless; any thread may call them.
#pragma once

#include <string>

#include "onvif_utils/media/media_types.h"
#include "onvif_utils/onvif_request.h"

namespace onvif_utils {
namespace media {
namespace request {

OnvifRequest GetProfiles(const UserData& user);
OnvifRequest GetServiceCapabilities(const UserData& user);
OnvifRequest GetMasks(const UserData& user, const std::string& configurationToken);
OnvifRequest GetVideoEncoderConfigurations(const UserData& user);
OnvifRequest GetVideoEncoderConfiguration(const UserData& user, const std::string& configurationToken);
OnvifRequest GetVideoEncoderConfigurationOptions(const UserData& user, const std::string& configurationToken,
                                                 const std::string& profileToken);
OnvifRequest GetVideoSourceConfigurations(const UserData& user);
OnvifRequest GetVideoSources(const UserData& user);
OnvifRequest GetStreamUri(const UserData& user, const std::string& profileToken, const StreamSetup& setup);
OnvifRequest GetSnapshotUri(const UserData& user, const std::string& profileToken);
OnvifRequest SetVideoEncoderConfiguration(const UserData& user, const VideoEncoderConfiguration& configuration);

// The tt:Stream and tt:Transport elements of a stream set-up (also the
// replay service's).
std::string StreamSetupElements(const StreamSetup& setup);

}  // namespace request
}  // namespace media
}  // namespace onvif_utils
