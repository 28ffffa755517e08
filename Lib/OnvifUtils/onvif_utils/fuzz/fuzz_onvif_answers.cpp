// Any bytes as the answer of every ONVIF call: the transport's fault check
// and each parser of the device, media, event, recording, replay and search
// services. None may crash, hang or read outside the answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "onvif_utils/device.h"
#include "onvif_utils/events.h"
#include "onvif_utils/media/MediaResponseParsers.h"
#include "onvif_utils/onvif_transport.h"
#include "onvif_utils/recording.h"
#include "onvif_utils/replay.h"
#include "onvif_utils/search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace onvif_utils;
    const std::string answer(reinterpret_cast<const char*>(data), size);
    try {
        AnalyzeAnswerOnErrors("http://camera", {answer, 200}, "Fuzz");
    } catch (const std::runtime_error&) {
    }
    parser::GetSystemDateAndTimeResponse(answer);
    parser::GetSystemDateAndTimeResponseLocal(answer);
    DeviceData device;
    parser::GetDeviceInformationResponse(answer, device);
    std::vector<NetworkInterfaceConfig> interfaces;
    parser::GetNetworkInterfacesResponse(answer, interfaces);
    parser::GetCapabilitiesResponseServices(answer);
    media::parser::GetProfilesResponseTokens(answer);
    media::parser::GetStreamUriResponse(answer);
    media::parser::GetVideoSourceConfigurationsResponse(answer);
    media::parser::GetServiceCapabilitiesResponseStreamingCapabilities(answer);
    media::parser::SetVideoEncoderConfigurationResponse(answer);
    media::parser::GetVideoEncoderConfigurationResponse(answer);
    media::parser::GetVideoEncoderConfigurationOptionsResponse(answer);
    events::parser::GetEventPropertiesResponse(answer);
    events::parser::AvailableTopics(answer);
    events::parser::CreatePullPointSubscriptionResponse(answer);
    events::parser::SubscribeResponse(answer);
    events::parser::PullMessagesResponse(answer);
    events::parser::RenewResponse(answer);
    recording::parser::GetRecordingsResponse(answer);
    recording::parser::GetRecordingJobsResponse(answer);
    replay::parser::GetReplayUriResponse(answer);
    replay::parser::GetReplayConfigurationResponse(answer);
    replay::parser::GetServiceCapabilitiesResponse(answer);
    search::parser::GetRecordingSummaryResponse(answer);
    search::parser::GetSearchStateResponse(answer);
    search::parser::GetRecordingInformationResponse(answer);
    search::parser::GetFindResponse(answer);
    search::parser::EndPointResponse(answer);
    search::RecordStates states;
    search::parser::GetEventRecordingSearchResultsResponse(answer, "", "", states);
    search::parser::GetEventTrackSearchResultsResponse(answer, "R", "T", states);
    for (const auto& s : states)
        if (s.first == 0) __builtin_trap();  // never placed at time 0
    return 0;
}
