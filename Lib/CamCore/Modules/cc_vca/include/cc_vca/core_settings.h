// The "core" settings every analytics processor runs with: frame rate
// limit, which stream to read, minimum input size, downscale limit,
// frame-rate reports and named outputs.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <json/value.h>
#include <utils/entity_id.h>

#include "cc_vca/frame_source.h"

namespace cc_vca {

struct CoreSettings {
    int fpsLimit = 0;  // 0: no pacing
    StreamType streamType = kStreamHigh;
    uint32_t minInputWidth = 0;
    uint32_t minInputHeight = 0;
    int downscaleWidthLimit = 0;  // 0 or less: the source's width
    bool countFps = false;
    int fpsReportPeriodMs = 5000;
    std::map<std::string, utils::StreamId> outputs;
};

// Reads the object (null reads as every default). Throws std::runtime_error
// starting with tag for a value that is not an object, a member of the wrong
// type, or a negative "fps_limit" (": Invalid FPS: <value>").
CoreSettings ReadCoreSettings(const Json::Value& core, const std::string& tag);

// name[stream=<n>] (or [stream=invalid]): how processors name themselves.
std::string MakeLogTag(const char* name, const utils::StreamId& stream);

}  // namespace cc_vca
