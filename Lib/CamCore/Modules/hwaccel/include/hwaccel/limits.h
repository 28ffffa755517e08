// The hardware channel limits as the configuration stores them: an array of
// {"codec": "h264", "hw": name, "limit": channels}. Pure functions.
#pragma once

#include <json/value.h>

#include "hwaccel/manager.h"

namespace cc_hwaccel {

// Fills out from the array; a null root leaves out untouched. Throws
// std::runtime_error on malformed input, leaving out as it was.
void ExtractCodecHwLimit(const Json::Value& root, CodecHwLimitMap& out);
// Replaces out by the array (entries with an empty name or a limit of 0 or
// less are left out); throws std::runtime_error for a codec without a name.
void FillCodecHwLimit(const CodecHwLimitMap& limits, Json::Value& out);

}  // namespace cc_hwaccel
