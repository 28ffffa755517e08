// The notification matcher over any PullMessages answer: the messages the
// parser finds are judged against the built-in topics and a set of custom
// definitions, with the repeat pass after each; reports name only watched
// topics.
#include <cstdint>
#include <string>

#include <device_db/motion_detector/onvif_event_loop.h>

namespace {

class CountingProcessor : public onvif_utils::events::EventProcessor {
public:
    void FilteredMessage(const onvif_utils::events::OnvifCustomEvent& e, const std::string& channel, bool) override {
        if (e.topic.empty()) __builtin_trap();
        sum += channel.size();
    }
    size_t sum = 0;
};

std::vector<onvif_utils::events::KnownEventType> Types() {
    using onvif_utils::events::KnownEventType;
    using onvif_utils::events::OnvifCustomEvent;
    std::vector<KnownEventType> types = onvif_utils::events::BuiltInEventTypes();
    KnownEventType input = KnownEventType::CreateEvent(OnvifCustomEvent::Alarm, "Device/Trigger/DigitalInput",
                                                       "LogicalState", "InputToken", OnvifCustomEvent::VideoSource,
                                                       OnvifCustomEvent::Auto);
    input.keyNames.push_back("Index");
    types.push_back(input);
    types.push_back(KnownEventType::CreateEvent(OnvifCustomEvent::Alarm, "Device/Any", "", "", OnvifCustomEvent::VideoSource,
                                                OnvifCustomEvent::Off));
    return types;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    static const std::vector<onvif_utils::events::KnownEventType> types = Types();
    onvif_utils::events::MessageMatcher matcher(types, {{"VSC_1", "VideoSource_1"}});
    CountingProcessor processor;
    int64_t now = 1000;
    for (const auto& message : onvif_utils::events::parser::PullMessagesResponse(answer)) {
        bool accepted = false;
        matcher.Handle(message, processor, now, &accepted);
        now += 2500;
        matcher.RepeatPass(processor, now);
    }
    return 0;
}
