// Members of the recording messages' JSON payloads. Absent, negative,
// fractional or out-of-range values read as 0: these messages come from the
// recording chain itself, and a bad one must not stop the "ArchiveCtx" thread.
#pragma once

#include <cstdint>

#include <json/value.h>

namespace cc_archive {
namespace detail {

inline uint32_t ReadUInt32(const Json::Value& payload, const char* key) {
    if (!payload.isObject()) return 0;
    const Json::Value& v = payload[key];
    return v.isUInt() ? v.asUInt() : 0;
}

inline int64_t ReadInt64(const Json::Value& payload, const char* key) {
    if (!payload.isObject()) return 0;
    const Json::Value& v = payload[key];
    return v.isInt64() ? v.asInt64() : 0;
}

// The point a record start's pre-recording reaches back to (monotonic ms,
// "start_time"); -1 when the start names none (the pre-recording then counts
// back from when the record stream takes it).
inline int64_t ReadStartTime(const Json::Value& payload) {
    if (!payload.isObject()) return -1;
    const Json::Value& v = payload["start_time"];
    return v.isInt64() && v.asInt64() >= 0 ? v.asInt64() : -1;
}

// A start of the continuous record ("continuous"), not of an event's.
inline bool ReadContinuous(const Json::Value& payload) {
    if (!payload.isObject()) return false;
    const Json::Value& v = payload["continuous"];
    return v.isBool() && v.asBool();
}

}  // namespace detail
}  // namespace cc_archive
