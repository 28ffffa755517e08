// A user's definition of which ONVIF notifications of a camera count as an
// event: the topic, the data item and values that mean "active", repetition
// while active, the source item naming the channel, and the event's kind.
// A plain value; any thread may use its own copies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

namespace onvif_utils {
namespace events {

class OnvifCustomEvent {
public:
    enum EventType : int32_t { Alarm = 0, Motion = 1, Sound = 2 };
    enum AutoRepeatType : int32_t { Off = 0, On = 1, Auto = 2 };
    enum SourceTokenType : int32_t { VideoSource = 0, VideoSourceConfiguration = 1, AudioSourceConfiguration = 2 };

    struct Data {
        Data() = default;
        // An empty name has no values; an empty or "true" activeValue gives
        // "true" and "1", "false" gives "false" and "0", anything else itself.
        Data(const std::string& name, const std::string& activeValue);
        bool IsActive(const std::string& value) const;
        std::string name;
        std::vector<std::string> values;
    };

    struct Channel {
        Channel() = default;
        Channel(const std::string& source, SourceTokenType tokenType) : source(source), tokenType(tokenType) {}
        std::string source;
        SourceTokenType tokenType = VideoSource;
    };

    // A definition with no topic, which matches no message (a value type
    // that queued signals can carry must have one).
    OnvifCustomEvent() = default;
    explicit OnvifCustomEvent(const std::string& topic) : topic(topic) {}
    OnvifCustomEvent(const std::string& topic, const Data& data, AutoRepeatType autoRepeat, const Channel& channel)
        : topic(topic), data(data), autoRepeat(autoRepeat), channel(channel) {}

    // One definition of the settings; std::runtime_error naming what is
    // wrong ("empty event topic", "invalid repeat value: X" ...).
    static OnvifCustomEvent ParseFromJson(const Json::Value& definition);

    bool operator<(const OnvifCustomEvent& other) const { return topic < other.topic; }

    std::string topic;
    Data data;
    AutoRepeatType autoRepeat = Off;
    Channel channel;
    EventType eventType = Alarm;
};

}  // namespace events
}  // namespace onvif_utils
