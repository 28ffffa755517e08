// The event service and the WS-BaseNotification subscription manager:
// subscription filters, the requests of a pull-point subscription (create,
// pull, renew, unsubscribe) and the parsers of their answers. Stateless; any
// thread may call them.
//
// The usual order: GetEventProperties (parsed by GetEventPropertiesResponse
// and AvailableTopics), CreatePullPointSubscription to the event service,
// then PullMessages and, before the termination time, Renew to the
// subscription's own address.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "onvif_utils/onvif_request.h"

namespace onvif_utils {
namespace events {

struct MessageFilter {
    enum Kind : int16_t { TopicExpression = 0, MessageContent = 1 };
    Kind kind = TopicExpression;
    // A topic path ("RuleEngine/CellMotionDetector/Motion"), or an item
    // test NAME=VALUE.
    std::string value;
};

struct PullPointData {
    std::string address;
    int64_t terminationTime = 0;
    std::string subscriptionId;
    std::string subscriptionIdNamespace;
};

// One item: its value in a message, its declared type in an event type.
struct EventData {
    std::string name;
    std::string value;
    bool operator<(const EventData& o) const { return name < o.name; }
    bool operator==(const EventData& o) const { return name == o.name && value == o.value; }
};

struct EventType {
    std::string topic;
    bool isProperty = false;
    std::set<EventData> source;
    std::set<EventData> data;
    std::set<EventData> key;
    bool operator<(const EventType& o) const { return topic < o.topic; }
};

struct EventMessage {
    std::string topic;
    int64_t utcTime = 0;
    boost::optional<std::string> propertyOperation;
    std::vector<EventData> source;
    std::vector<EventData> data;
    std::vector<EventData> key;
};

// The filter elements of a subscription; "" when no filter yields anything.
// usedTopics (when given) gets the custom topics whose namespaces the topic
// expressions use. An item test whose name or value holds a double quote is
// dropped: the filter's XPath string cannot escape it.
std::string makeFilters(const std::vector<MessageFilter>& filters, const std::set<CustomTopic>& knownTopics,
                        std::set<CustomTopic>* usedTopics);

namespace request {

OnvifRequest GetEventProperties(const UserData& user);
OnvifRequest CreatePullPointSubscription(const std::string& eventServiceAddress, const UserData& user,
                                         int initialTerminationTime, const std::vector<MessageFilter>& filters,
                                         const std::set<CustomTopic>& knownTopics);
OnvifRequest PullMessages(const UserData& user, const PullPointData& pullPoint, int timeoutSeconds,
                          int messageLimit);
OnvifRequest Renew(const UserData& user, const PullPointData& pullPoint, int terminationTime);
OnvifRequest Unsubscribe(const UserData& user, PullPointData& pullPoint);
OnvifRequest Subscribe(const std::string& eventServiceAddress, const UserData& user, int initialTerminationTime,
                       const std::vector<MessageFilter>& filters, const std::set<CustomTopic>& knownTopics);

}  // namespace request

namespace parser {

std::set<EventType> GetEventPropertiesResponse(const std::string& answer);
std::set<CustomTopic> AvailableTopics(const std::string& answer);
PullPointData CreatePullPointSubscriptionResponse(const std::string& answer);
PullPointData SubscribeResponse(const std::string& answer);
// A notification without a readable UtcTime is skipped (and logged) alone.
std::vector<EventMessage> PullMessagesResponse(const std::string& answer);
// The new termination time; 0 when there is none.
int64_t RenewResponse(const std::string& answer);

}  // namespace parser
}  // namespace events
}  // namespace onvif_utils
