#include <utils/string_utils.h>

#include "onvif_utils/events.h"
#include "onvif_utils/onvif_xml.h"

namespace onvif_utils {
namespace events {

using impl::request::Tag;
using impl::request::TagSimple;
using impl::request::XmlEscape;

namespace {

const char kConcreteSetDialect[] = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
const char kItemFilterDialect[] = "http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter";
const char kBaseNotificationWsdl[] = "http://docs.oasis-open.org/wsn/bw-2";
// Nothing in this system receives notifications pushed by a camera: the
// consumer address of Subscribe names no reachable host.
const char kConsumerAddress[] = "http://consumer.invalid/NotificationConsumer";

std::string TopicFilter(const std::string& value, const std::set<CustomTopic>& known, std::set<CustomTopic>* used) {
    std::vector<std::string> parts;
    utils::SplitString(value, "/", true, &parts);
    std::string out;
    const CustomTopic* current = nullptr;
    for (const std::string& part : parts) {
        CustomTopic probe;
        probe.name = part;
        auto it = known.find(probe);
        if (it == known.end()) {
            out += XmlEscape(part) + "/";
            continue;
        }
        if (current && it->url == current->url) {
            out += XmlEscape(it->name) + "/";
            continue;
        }
        current = &*it;
        if (!it->url.empty()) {
            used->insert(*it);
            if (!it->prefix.empty() && it->prefix != "tt") out += it->prefix + ":";
        }
        out += XmlEscape(it->name) + "/";
    }
    if (!out.empty()) out.pop_back();
    return out;
}

std::string HeaderEventActionExt(const std::string& action, const std::string& to, const std::string& id,
                                 const std::string& idNamespace) {
    std::string header = Tag("wsa:Action", "s:mustUnderstand=\"1\"", action) +
                         Tag("wsa:To", "s:mustUnderstand=\"1\"", XmlEscape(to));
    if (!id.empty())
        header += Tag("SubscriptionId", "wsa:IsReferenceParameter=\"true\" xmlns=\"" + XmlEscape(idNamespace) + "\"",
                      XmlEscape(id));
    return header;
}

std::string EventsAction(const std::string& suffix) { return TopicUrl(Topic::Events) + suffix; }
std::string NotificationAction(const std::string& suffix) { return kBaseNotificationWsdl + suffix; }

}  // namespace

std::string makeFilters(const std::vector<MessageFilter>& filters, const std::set<CustomTopic>& knownTopics,
                        std::set<CustomTopic>* usedTopics) {
    std::string topics, items;
    std::set<CustomTopic> used;
    for (const MessageFilter& f : filters) {
        if (f.kind == MessageFilter::TopicExpression) {
            if (!topics.empty()) topics += "|";
            topics += TopicFilter(f.value, knownTopics, &used);
        } else if (f.kind == MessageFilter::MessageContent) {
            std::vector<std::string> pieces;
            utils::SplitString(f.value, "=", true, &pieces);
            if (pieces.size() != 2) continue;
            if (pieces[0].find('"') != std::string::npos || pieces[1].find('"') != std::string::npos) continue;
            if (!items.empty()) items += " and ";
            items += "boolean(//tt:SimpleItem[@Name=\"" + XmlEscape(pieces[0]) + "\" and @Value=\"" +
                     XmlEscape(pieces[1]) + "\"] )";
        }
    }
    if (topics.empty() && items.empty()) return std::string();
    if (usedTopics) *usedTopics = used;
    std::string out;
    if (!topics.empty())
        out += Tag("wsnt:TopicExpression", std::string("Dialect=\"") + kConcreteSetDialect + "\"", topics);
    if (!items.empty())
        out += Tag("wsnt:MessageContent", std::string("Dialect=\"") + kItemFilterDialect + "\"", items);
    return out;
}

namespace request {

using impl::request::TemplateExt;

OnvifRequest GetEventProperties(const UserData& user) {
    const std::string action = EventsAction("/EventPortType/GetEventPropertiesRequest");
    return TemplateExt(action, user, impl::request::HeaderEventAction(action),
                       Tag("GetEventProperties", Topic::Events, ""), Topic::Addressing, std::set<CustomTopic>());
}

OnvifRequest CreatePullPointSubscription(const std::string& eventServiceAddress, const UserData& user,
                                         int initialTerminationTime, const std::vector<MessageFilter>& filters,
                                         const std::set<CustomTopic>& knownTopics) {
    std::set<CustomTopic> used;
    const std::string filter = makeFilters(filters, knownTopics, &used);
    std::string content;
    if (!filter.empty()) content += TagSimple("tev:Filter", filter);
    if (initialTerminationTime != 0)
        content += TagSimple("InitialTerminationTime", impl::MakeDuration(static_cast<unsigned>(initialTerminationTime)));
    const std::string action = EventsAction("/EventPortType/CreatePullPointSubscriptionRequest");
    return TemplateExt(action, user, HeaderEventActionExt(action, eventServiceAddress, "", ""),
                       Tag("CreatePullPointSubscription", Topic::Events, content),
                       Topic::Schema | Topic::Events | Topic::Addressing | Topic::BaseNotification, used);
}

OnvifRequest PullMessages(const UserData& user, const PullPointData& p, int timeoutSeconds, int messageLimit) {
    std::string content = TagSimple("Timeout", impl::MakeDuration(static_cast<unsigned>(timeoutSeconds)));
    if (messageLimit != 0) content += TagSimple("MessageLimit", impl::ConvertToString<int>(messageLimit));
    const std::string action = EventsAction("/PullPointSubscription/PullMessagesRequest");
    return TemplateExt(action, user,
                       HeaderEventActionExt(action, p.address, p.subscriptionId, p.subscriptionIdNamespace),
                       Tag("PullMessages", Topic::Events, content), Topic::Addressing, std::set<CustomTopic>());
}

OnvifRequest Renew(const UserData& user, const PullPointData& p, int terminationTime) {
    const std::string action = NotificationAction("/SubscriptionManager/RenewRequest");
    return TemplateExt(
        action, user, HeaderEventActionExt(action, p.address, p.subscriptionId, p.subscriptionIdNamespace),
        Tag("Renew", Topic::BaseNotification,
            TagSimple("TerminationTime", impl::MakeDuration(static_cast<unsigned>(terminationTime)))),
        Topic::Addressing, std::set<CustomTopic>());
}

OnvifRequest Unsubscribe(const UserData& user, PullPointData& p) {
    const std::string action = NotificationAction("/SubscriptionManager/UnsubscribeRequest");
    return TemplateExt(action, user,
                       HeaderEventActionExt(action, p.address, p.subscriptionId, p.subscriptionIdNamespace),
                       Tag("Unsubscribe", Topic::BaseNotification, ""), Topic::Addressing, std::set<CustomTopic>());
}

OnvifRequest Subscribe(const std::string& eventServiceAddress, const UserData& user, int initialTerminationTime,
                       const std::vector<MessageFilter>& filters, const std::set<CustomTopic>& knownTopics) {
    std::set<CustomTopic> used;
    const std::string filter = makeFilters(filters, knownTopics, &used);
    std::string content = TagSimple("ConsumerReference", TagSimple("wsa:Address", kConsumerAddress)) + filter;
    if (initialTerminationTime != 0)
        content += TagSimple("InitialTerminationTime", impl::MakeDuration(static_cast<unsigned>(initialTerminationTime)));
    const std::string action = NotificationAction("/NotificationProducer/SubscribeRequest");
    // The filter elements carry the wsnt and tt prefixes: declare both.
    return TemplateExt(action, user, HeaderEventActionExt(action, eventServiceAddress, "", ""),
                       Tag("Subscribe", Topic::BaseNotification, content),
                       Topic::Schema | Topic::Addressing | Topic::BaseNotification, used);
}

}  // namespace request
}  // namespace events
}  // namespace onvif_utils
