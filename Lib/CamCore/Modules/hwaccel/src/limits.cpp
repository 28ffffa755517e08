#include "hwaccel/limits.h"

#include <stdexcept>
#include <string>

#include <json/json.h>

#include "utils/json_utils.h"

namespace cc_hwaccel {

namespace {

int32_t HwAccelNameToCodec(const std::string& name) {
    if (name == "h264")
        return 8;
    throw std::runtime_error("HwAccelNameToCodec error invalid codec: " + name);
}

const char* HwAccelCodecToName(int32_t codec) {
    if (codec == 8)
        return "h264";
    throw std::runtime_error("HwAccelCodecToName error invalid codec: " + std::to_string(codec));
}

}  // namespace

void ExtractCodecHwLimit(const Json::Value& root, CodecHwLimitMap& out) {
    if (root.isNull())
        return;
    if (!root.isArray())
        throw std::runtime_error("ExtractCodecHwLimit root is not array");
    CodecHwLimitMap limits;
    for (const Json::Value& item : root) {
        if (!item.isObject())
            throw std::runtime_error("ExtractCodecHwLimit array item is not object");
        std::string codecName;
        if (!utils::ExtractSettings(item, "codec", codecName) || codecName.empty())
            throw std::runtime_error("ExtractCodecHwLimit error get field codec");
        const int32_t codec = HwAccelNameToCodec(codecName);
        std::string hw;
        if (!utils::ExtractSettings(item, "hw", hw) || hw.empty())
            throw std::runtime_error("ExtractCodecHwLimit error invalid field: hw ");
        if (!item.isMember("limit"))
            throw std::runtime_error("ExtractCodecHwLimit error invalid field: limit ");
        const Json::Value& limitValue = item["limit"];
        const int limit = limitValue.isNull() ? 0 : limitValue.asInt();
        if (limit < 0)
            throw std::runtime_error("ExtractCodecHwLimit error invalid field: limit ");
        if (limit > 0)
            limits[codec][hw] = limit;
    }
    out.swap(limits);
}

void FillCodecHwLimit(const CodecHwLimitMap& limits, Json::Value& out) {
    Json::Value array(Json::arrayValue);
    for (const auto& codec : limits) {
        for (const auto& accel : codec.second) {
            if (accel.first.empty() || accel.second <= 0)
                continue;
            Json::Value item(Json::objectValue);
            item["codec"] = HwAccelCodecToName(codec.first);
            item["hw"] = accel.first;
            item["limit"] = Json::UInt(static_cast<uint32_t>(accel.second));
            array.append(item);
        }
    }
    out.swap(array);
}

}  // namespace cc_hwaccel
