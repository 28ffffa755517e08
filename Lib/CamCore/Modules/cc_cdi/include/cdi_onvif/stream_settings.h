// The stream settings of an ONVIF camera as setting items: resolution,
// bitrate and frame rate of each stream, with the choices the camera offers.
// Pure conversions; any thread may call them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>
#include <onvif_utils/media/media_types.h>

namespace cdi_onvif {

struct ParamKey {
    std::uint64_t stream = 0;
    std::string name;
    bool operator<(const ParamKey& other) const {
        return stream != other.stream ? stream < other.stream : name < other.name;
    }
};
typedef std::map<ParamKey, Json::Value> StreamItems;

extern const std::vector<int> kDefaultBitrate;
extern const std::vector<int> kDefaultFps;

template <class T>
Json::Value ArrayToJson(const std::vector<T>& values) {
    Json::Value array(Json::arrayValue);
    for (const T& v : values) array.append(v);
    return array;
}

// The default table, or its entries inside range when the camera gave a
// usable one; the current value joins them (sorted) when it is missing.
std::vector<int> MakeChoices(const std::vector<int>& defaults, const onvif_utils::media::IntRange& range,
                             int current);

enum class ItemsOutcome { Ok, NoOptions, NoEncoding };

// Adds the items {stream, "resolution"/"bitrate"/"fps"} built from the
// stream's configuration and the options the camera offers for it: those of
// its encoding, else those of the first encoding offered (NoEncoding), else
// the default choices and no resolution item (NoOptions). A resolution item
// comes only with the sizes of a set of options.
ItemsOutcome MakeStreamItems(std::uint64_t stream, const onvif_utils::media::VideoEncoderConfiguration& configuration,
                             const onvif_utils::media::EncoderOptions& options, StreamItems* items);

// "streams/N/NAME".
std::string ItemName(std::uint64_t stream, const std::string& name);

}  // namespace cdi_onvif
