#include "device_db/motion_detector/onvif_custom_event.h"

#include <algorithm>
#include <stdexcept>

namespace onvif_utils {
namespace events {

namespace {

// A text member as the settings reader takes it (missing: unchanged, null:
// empty, numbers and booleans as their text); an array or object is refused.
void ReadText(const Json::Value& object, const char* key, std::string& out) {
    if (!object.isMember(key)) return;
    const Json::Value& v = object[key];
    if (v.isNull()) {
        out.clear();
    } else if (v.isString()) {
        out = v.asString();
    } else if (v.isBool()) {
        out = v.asBool() ? "true" : "false";
    } else if (v.isIntegral() || v.isDouble()) {
        std::string text = v.toStyledString();
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        out = text;
    } else {
        throw std::runtime_error(std::string("invalid ") + key + ": not a text");
    }
}

const Json::Value& ObjectMember(const Json::Value& parent, const char* key) {
    const Json::Value& v = parent[key];
    if (!v.isObject()) throw std::runtime_error(std::string("invalid ") + key + ": not an object");
    return v;
}

}  // namespace

OnvifCustomEvent::Data::Data(const std::string& name, const std::string& activeValue) : name(name) {
    if (name.empty()) return;
    if (activeValue.empty() || activeValue == "true")
        values = {"true", "1"};
    else if (activeValue == "false")
        values = {"false", "0"};
    else
        values = {activeValue};
}

bool OnvifCustomEvent::Data::IsActive(const std::string& value) const {
    return std::find(values.begin(), values.end(), value) != values.end();
}

OnvifCustomEvent OnvifCustomEvent::ParseFromJson(const Json::Value& definition) {
    if (!definition.isObject()) throw std::runtime_error("invalid event: not an object");
    std::string topic;
    ReadText(definition, "topic", topic);
    if (topic.empty()) throw std::runtime_error("empty event topic");
    OnvifCustomEvent result(topic);
    const bool hasData = definition.isMember("data") && !definition["data"].isNull();
    if (hasData) {
        const Json::Value& data = ObjectMember(definition, "data");
        std::string name, active;
        ReadText(data, "name", name);
        if (name.empty()) throw std::runtime_error("invalid data.name empty");
        ReadText(data, "activeValue", active);
        result.data = Data(name, active);
    }
    if (definition.isMember("repeat") && !definition["repeat"].isNull()) {
        std::string repeat;
        ReadText(definition, "repeat", repeat);
        if (repeat == "auto")
            result.autoRepeat = Auto;
        else if (repeat == "on")
            result.autoRepeat = On;
        else if (repeat == "off")
            result.autoRepeat = Off;
        else
            throw std::runtime_error("invalid repeat value: " + repeat);
    }
    if (definition.isMember("type") && !definition["type"].isNull()) {
        std::string type;
        ReadText(definition, "type", type);
        if (type == "motion")
            result.eventType = Motion;
        else if (type == "sound")
            result.eventType = Sound;
        else
            result.eventType = Alarm;
    }
    if (!hasData) result.autoRepeat = Off;
    if (definition.isMember("channelId") && !definition["channelId"].isNull()) {
        const Json::Value& channel = ObjectMember(definition, "channelId");
        std::string source, type;
        ReadText(channel, "source", source);
        if (source.empty()) throw std::runtime_error("invalid channelId.source empty");
        ReadText(channel, "type", type);
        SourceTokenType tokenType;
        if (type == "VideoSource")
            tokenType = VideoSource;
        else if (type == "VideoSourceConfiguration")
            tokenType = VideoSourceConfiguration;
        else if (type == "AudioSourceConfiguration")
            tokenType = AudioSourceConfiguration;
        else
            throw std::runtime_error("invalid channelId.type: " + type);
        result.channel = Channel(source, tokenType);
    }
    return result;
}

}  // namespace events
}  // namespace onvif_utils
