// A camera's answers to GetVideoEncoderConfiguration and
// GetVideoEncoderConfigurationOptions (the input split at its first NUL byte;
// without one both answers are the whole input), read by the media parsers
// and turned into the stream setting items a "config.get" answers with.
#include <cstddef>
#include <cstdint>
#include <string>

#include <onvif_utils/media/MediaResponseParsers.h>

#include "cdi_onvif/stream_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string configurationText = cut == std::string::npos ? input : input.substr(0, cut);
    const std::string optionsText = cut == std::string::npos ? input : input.substr(cut + 1);
    const onvif_utils::media::VideoEncoderConfiguration configuration =
        onvif_utils::media::parser::GetVideoEncoderConfigurationResponse(configurationText);
    const onvif_utils::media::EncoderOptions options =
        onvif_utils::media::parser::GetVideoEncoderConfigurationOptionsResponse(optionsText);
    cdi_onvif::StreamItems items;
    for (std::uint64_t stream : {0u, 1u}) cdi_onvif::MakeStreamItems(stream, configuration, options, &items);
    for (const auto& item : items) {
        const Json::Value& range = item.second["meta"]["range"];
        if (!range.isArray()) __builtin_trap();
        // A value is always one of the choices offered beside it (resolution
        // lists are the camera's own and may leave it out).
        if (item.first.name != "resolution") {
            bool found = false;
            for (const Json::Value& choice : range) found = found || choice == item.second["value"];
            if (!found) __builtin_trap();
        }
    }
    return 0;
}
