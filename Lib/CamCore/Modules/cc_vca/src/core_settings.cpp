#include "cc_vca/core_settings.h"

#include <limits>
#include <sstream>
#include <stdexcept>

namespace cc_vca {

namespace {

[[noreturn]] void BadMember(const std::string& tag, const char* key, const char* what) {
    throw std::runtime_error(tag + ": \"" + key + "\" must be " + what);
}

int ReadInt(const Json::Value& core, const char* key, int fallback, const std::string& tag) {
    const Json::Value& v = core[key];
    if (v.isNull()) return fallback;
    if (!v.isIntegral() || !v.isInt()) BadMember(tag, key, "an integer");
    return v.asInt();
}

uint32_t ReadSize(const Json::Value& core, const char* key, const std::string& tag) {
    const Json::Value& v = core[key];
    if (v.isNull()) return 0;
    if (!v.isIntegral() || !v.isUInt()) BadMember(tag, key, "a non-negative integer");
    return v.asUInt();
}

}  // namespace

std::string MakeLogTag(const char* name, const utils::StreamId& stream) {
    std::ostringstream s;
    s << (name ? name : "(null)") << "[" << stream << "]";
    return s.str();
}

CoreSettings ReadCoreSettings(const Json::Value& in, const std::string& tag) {
    if (!in.isNull() && !in.isObject()) throw std::runtime_error(tag + ": \"core\" must be an object");
    const Json::Value& core = in;  // const: reading adds no member
    CoreSettings s;
    s.fpsLimit = ReadInt(core, "fps_limit", 0, tag);
    if (s.fpsLimit < 0) throw std::runtime_error(tag + ": Invalid FPS: " + std::to_string(s.fpsLimit));
    const Json::Value& use = core["use_stream"];
    if (!use.isNull() && !use.isString()) BadMember(tag, "use_stream", "a text");
    s.streamType = GetAnalyticsStreamType(use.isNull() ? std::string("high") : use.asString(), tag);
    s.minInputWidth = ReadSize(core, "min_input_frame_width", tag);
    s.minInputHeight = ReadSize(core, "min_input_frame_height", tag);
    s.downscaleWidthLimit = ReadInt(core, "downscale_width_limit", 0, tag);
    const Json::Value& count = core["count_fps"];
    if (!count.isNull() && !count.isBool()) BadMember(tag, "count_fps", "true or false");
    s.countFps = count.asBool();
    const int period = ReadInt(core, "fps_report_period_ms", 5000, tag);
    s.fpsReportPeriodMs = period > 0 ? period : 5000;
    const Json::Value& outputs = core["outputs"];
    if (!outputs.isNull() && !outputs.isObject()) BadMember(tag, "outputs", "an object of camera ids");
    if (outputs.isObject()) {
        for (const std::string& name : outputs.getMemberNames()) {
            const Json::Value& v = outputs[name];
            int id = -1;
            if (v.isIntegral() && v.isInt()) id = v.asInt();
            const utils::EntityId entity = id >= 0 && id < 0xFFFF ? utils::EntityId::FromInt(id) : utils::EntityId();
            s.outputs[name] = utils::CameraStreamId(entity);
        }
    }
    return s;
}

}  // namespace cc_vca
