#include "onvif_utils/OnvifCommon.h"

#include <map>
#include <vector>

#include <utils/string_utils.h>

namespace onvif_utils {

namespace {

struct TopicRow {
    Topic topic;
    const char* prefix;
    const char* url;
};

const TopicRow kTopicRows[] = {
    {Topic::Schema, "tt", "http://www.onvif.org/ver10/schema"},
    {Topic::Device, "device", "http://www.onvif.org/ver10/device/wsdl"},
    {Topic::Media, "media", "http://www.onvif.org/ver10/media/wsdl"},
    {Topic::Ptz, "tptz", "http://www.onvif.org/ver20/ptz/wsdl"},
    {Topic::Events, "tev", "http://www.onvif.org/ver10/events/wsdl"},
    {Topic::Addressing, "wsa", "http://www.w3.org/2005/08/addressing"},
    {Topic::BaseNotification, "wsnt", "http://docs.oasis-open.org/wsn/b-2"},
    {Topic::Topics, "tns1", "http://www.onvif.org/ver10/topics"},
    {Topic::AnalyticsDevice, "anl", "http://www.onvif.org/ver10/analyticsdevice/wsdl"},
    {Topic::Recording, "trc", "http://www.onvif.org/ver10/recording/wsdl"},
    {Topic::Search, "tse", "http://www.onvif.org/ver10/search/wsdl"},
    {Topic::Replay, "trp", "http://www.onvif.org/ver10/replay/wsdl"},
};

// Function-local statics: built exactly once, even when the first calls
// come from several threads at the same moment.
const std::map<unsigned int, std::string>& TopicsMap() {
    static const std::map<unsigned int, std::string> map = [] {
        std::map<unsigned int, std::string> m;
        for (const TopicRow& row : kTopicRows) m[row.topic] = row.url;
        return m;
    }();
    return map;
}

const std::map<unsigned int, std::string>& PrefixesMap() {
    static const std::map<unsigned int, std::string> map = [] {
        std::map<unsigned int, std::string> m;
        for (const TopicRow& row : kTopicRows) m[row.topic] = row.prefix;
        return m;
    }();
    return map;
}

std::string Lookup(const std::map<unsigned int, std::string>& map, unsigned int key) {
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

}  // namespace

std::string TopicPrefix(Topic topic) { return Lookup(PrefixesMap(), topic); }

std::string TopicUrl(Topic topic) { return Lookup(TopicsMap(), topic); }

std::string TopicToString(Topic topic, bool withPrefix) {
    std::string out = "xmlns";
    if (withPrefix) out += ":" + TopicPrefix(topic);
    out += "=\"" + TopicUrl(topic) + "\"";
    return out;
}

std::string TopicToString(unsigned int mask, bool withPrefix) {
    std::string out;
    for (unsigned int bit = 1; bit <= Topic::Replay; bit <<= 1)
        if (mask & bit) out += TopicToString(static_cast<Topic>(bit), withPrefix) + " ";
    if (!out.empty()) out.pop_back();
    return out;
}

Topic StringToTopic(const std::string& prefix) {
    for (const auto& entry : PrefixesMap())
        if (entry.second == prefix) return static_cast<Topic>(entry.first);
    return Topic::None;
}

std::string StripTopicFromNamespaces(std::string topicPath) {
    std::vector<std::string> parts;
    utils::SplitString(topicPath, "/", true, &parts);
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        const size_t colon = part.rfind(':');
        const std::string local = colon == std::string::npos ? part : part.substr(colon + 1);
        if (local.empty()) continue;
        if (!out.empty()) out += "/";
        out += local;
    }
    return out;
}

}  // namespace onvif_utils
