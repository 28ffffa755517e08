// The XML namespaces that ONVIF requests declare ("topics"), the namespaces a
// camera announces for its own event topics, and the text helpers around
// them. The tables are built once on first use and read-only afterwards:
// every function here may be called from any thread.
#pragma once

#include <set>
#include <string>

namespace onvif_utils {

// Single bits, so that several combine into a namespace mask.
enum Topic : unsigned int {
    None = 0,
    Schema = 1,
    Device = 2,
    Media = 4,
    Ptz = 8,
    Events = 16,
    Addressing = 32,
    BaseNotification = 64,
    Topics = 128,
    AnalyticsDevice = 256,
    Recording = 512,
    Search = 1024,
    Replay = 2048,
};

// A namespace-qualified topic root a camera announces. Sets order and
// deduplicate by name alone: the first record of a name inserted stays.
struct CustomTopic {
    std::string prefix;
    std::string url;
    std::string name;
    Topic topic = Topic::None;

    bool operator<(const CustomTopic& other) const { return name < other.name; }
};

// xmlns[:PREFIX]="URL" for one topic.
std::string TopicToString(Topic topic, bool withPrefix);
// The declarations of every topic of the mask, ascending bit order, blank separated.
std::string TopicToString(unsigned int mask, bool withPrefix);
std::string TopicPrefix(Topic topic);
std::string TopicUrl(Topic topic);
// Topic::None for anything that is not exactly one of the prefixes.
Topic StringToTopic(const std::string& prefix);
// "tns1:RuleEngine/tns1:Cell" -> "RuleEngine/Cell"; empty parts disappear.
std::string StripTopicFromNamespaces(std::string topicPath);

}  // namespace onvif_utils
