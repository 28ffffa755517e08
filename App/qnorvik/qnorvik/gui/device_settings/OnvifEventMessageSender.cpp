#include "device_settings/OnvifEventMessageSender.h"

#include <onvif_utils/onvif_xml.h>

std::string CutTopicPrefixes(const std::string& topic) {
    std::string out;
    size_t begin = 0;
    while (true) {
        const size_t end = topic.find('/', begin);
        out += onvif_utils::impl::parser::cutPrefix(topic.substr(begin, end == std::string::npos ? end : end - begin));
        if (end == std::string::npos) return out;
        out += '/';
        begin = end + 1;
    }
}

void OnvifEventMessageSender::SourceMessage(const onvif_utils::events::EventMessage& message) {
    onvif_utils::events::EventMessage copy = message;
    copy.topic = CutTopicPrefixes(copy.topic);
    emit NewSourceMessage(copy, run_);
}

void OnvifEventMessageSender::FilteredMessage(const onvif_utils::events::OnvifCustomEvent& event,
                                              const std::string& source, bool repeated) {
    onvif_utils::events::OnvifCustomEvent copy = event;
    copy.topic = CutTopicPrefixes(copy.topic);
    emit NewFilteredMessage(copy, source, repeated, run_);
}
