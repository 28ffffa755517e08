#include "cdi_onvif/stream_settings.h"

#include <algorithm>

namespace cdi_onvif {

const std::vector<int> kDefaultBitrate = {256, 512, 1024, 2048, 3072, 4096, 6144, 8192};
const std::vector<int> kDefaultFps = {5, 10, 15, 20, 25, 30};

std::string ItemName(std::uint64_t stream, const std::string& name) {
    return "streams/" + std::to_string(stream) + "/" + name;
}

std::vector<int> MakeChoices(const std::vector<int>& defaults, const onvif_utils::media::IntRange& range,
                             int current) {
    std::vector<int> choices;
    if (range.max < range.min || (range.min == 0 && range.max == 0)) {
        choices = defaults;
    } else {
        for (int d : defaults)
            if (range.min <= d && d <= range.max) choices.push_back(d);
    }
    if (std::find(choices.begin(), choices.end(), current) == choices.end()) {
        choices.push_back(current);
        std::sort(choices.begin(), choices.end());
    }
    return choices;
}

namespace {

Json::Value Item(std::uint64_t stream, const std::string& name, const Json::Value& value, const Json::Value& range) {
    Json::Value item(Json::objectValue);
    item["name"] = ItemName(stream, name);
    item["value"] = value;
    item["meta"]["type"] = "choice";
    item["meta"]["range"] = range;
    return item;
}

std::string ResolutionText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

ItemsOutcome MakeStreamItems(std::uint64_t stream, const onvif_utils::media::VideoEncoderConfiguration& configuration,
                             const onvif_utils::media::EncoderOptions& options, StreamItems* items) {
    ItemsOutcome outcome = ItemsOutcome::Ok;
    const onvif_utils::media::AvailableConfiguration* available = nullptr;
    for (const auto& c : options.configurations)
        if (c && c->encoding == configuration.encoding) {
            available = c.get();
            break;
        }
    // A camera that streams an encoding its options do not describe (H.265
    // over the first media service, which has no options for it) still has
    // its settings: the sizes and ranges of the first encoding it offers
    // stand for its encoder's, and without any the default choices.
    if (!available) {
        outcome = options.configurations.empty() ? ItemsOutcome::NoOptions : ItemsOutcome::NoEncoding;
        for (const auto& c : options.configurations)
            if (c) {
                available = c.get();
                break;
            }
    }
    static const onvif_utils::media::AvailableConfiguration kNone{std::string()};
    if (!available) available = &kNone;
    if (!available->resolutionsAvailable.empty()) {
        Json::Value range(Json::arrayValue);
        for (const auto& r : available->resolutionsAvailable) range.append(ResolutionText(r.width, r.height));
        (*items)[{stream, "resolution"}] =
            Item(stream, "resolution",
                 ResolutionText(configuration.resolution.width, configuration.resolution.height), range);
    }
    (*items)[{stream, "bitrate"}] =
        Item(stream, "bitrate", configuration.bitrateLimit,
             ArrayToJson(MakeChoices(kDefaultBitrate, available->bitrateRange, configuration.bitrateLimit)));
    (*items)[{stream, "fps"}] =
        Item(stream, "fps", configuration.frameRateLimit,
             ArrayToJson(MakeChoices(kDefaultFps, available->frameRateRange, configuration.frameRateLimit)));
    return outcome;
}

}  // namespace cdi_onvif
