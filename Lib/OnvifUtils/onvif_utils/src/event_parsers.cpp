#include <deque>
#include <map>

#include <utils/logging.h>
#include <utils/string_utils.h>

#include "onvif_utils/events.h"
#include "onvif_utils/onvif_xml.h"

namespace onvif_utils {
namespace events {
namespace parser {

using impl::parser::Guarded;
using impl::parser::Tree;
using impl::parser::cutPrefix;
using impl::parser::recursive_find_all_string;
using impl::parser::recursive_find_string;

namespace {

const char kAttributes[] = "<xmlattr>";

struct StackElement {
    std::string name;
    Tree* tree;
    int depth;
};

void CollectDescriptions(Tree& description, const char* section, std::set<EventData>& out) {
    for (Tree* s : recursive_find_all_string(description, section))
        for (auto& item : *s) {
            EventData d;
            d.name = item.second.get<std::string>("<xmlattr>.Name");
            d.value = cutPrefix(item.second.get<std::string>("<xmlattr>.Type"));
            out.insert(d);
        }
}

// The SimpleItems of a message section; a value loses a namespace prefix only
// when the answer declares that prefix ("12:30" and "fe80::1" stay).
void CollectItems(Tree& message, const char* section, const std::set<std::string>& prefixes,
                  std::vector<EventData>& out) {
    for (Tree* s : recursive_find_all_string(message, section))
        for (auto& item : *s) {
            if (cutPrefix(item.first) != "SimpleItem") continue;
            EventData d;
            d.name = item.second.get<std::string>("<xmlattr>.Name");
            d.value = item.second.get<std::string>("<xmlattr>.Value");
            const size_t colon = d.value.find(':');
            if (colon != std::string::npos && prefixes.count(d.value.substr(0, colon)))
                d.value = d.value.substr(colon + 1);
            out.push_back(d);
        }
}

// Every prefix that some element of the tree declares.
void DeclaredPrefixes(Tree& tree, std::set<std::string>& prefixes) {
    std::deque<Tree*> queue{&tree};
    while (!queue.empty()) {
        Tree* node = queue.front();
        queue.pop_front();
        for (auto& child : *node) {
            if (child.first == kAttributes) {
                for (auto& attr : child.second)
                    if (attr.first.compare(0, 6, "xmlns:") == 0) prefixes.insert(attr.first.substr(6));
            } else if (!child.second.empty()) {
                queue.push_back(&child.second);
            }
        }
    }
}

PullPointData ReadSubscription(Tree& tree, const char* element, bool full) {
    Tree* r = recursive_find_string(tree, element);
    if (!r) throw std::runtime_error(std::string("No such node (") + element + ")");
    PullPointData p;
    for (auto& child : *r) {
        const std::string n = cutPrefix(child.first);
        if (n == "SubscriptionReference") {
            for (auto& ref : child.second) {
                const std::string rn = cutPrefix(ref.first);
                if (rn == "Address") {
                    p.address = ref.second.data();
                    if (!full) break;
                } else if (full && rn == "ReferenceParameters" && !ref.second.empty()) {
                    auto& first = ref.second.front();
                    if (cutPrefix(first.first) == "SubscriptionId") {
                        p.subscriptionId = first.second.data();
                        if (!first.second.empty() && !first.second.front().second.empty())
                            p.subscriptionIdNamespace = first.second.front().second.front().second.data();
                    }
                }
            }
        } else if (n == "TerminationTime") {
            p.terminationTime = impl::ParseTime(child.second.data());
        }
    }
    return p;
}

}  // namespace

std::set<EventType> GetEventPropertiesResponse(const std::string& answer) {
    return Guarded("onvif_utils::GetEventPropertiesResponse()", "GetEventPropertiesResponse: ", answer,
                   std::set<EventType>(), [](Tree& tree) {
                       std::set<EventType> types;
                       Tree* set = recursive_find_string(tree, "TopicSet");
                       if (!set) return types;
                       for (auto& top : *set) {
                           if (top.first == kAttributes) continue;
                           std::deque<StackElement> stack{{top.first, &top.second, 0}};
                           std::vector<std::string> path;
                           while (!stack.empty()) {
                               StackElement e = stack.front();
                               stack.pop_front();
                               path.resize(std::min<size_t>(path.size(), e.depth));
                               path.push_back(cutPrefix(e.name));
                               int elements = 0;
                               for (auto& c : *e.tree)
                                   if (c.first != kAttributes && ++elements == 2) break;
                               if (elements == 1) {
                                   auto& last = e.tree->back();
                                   if (cutPrefix(last.first) == "MessageDescription") {
                                       EventType t;
                                       for (size_t i = 0; i < path.size(); ++i) t.topic += (i ? "/" : "") + path[i];
                                       boost::optional<bool> prop =
                                           last.second.get_optional<bool>("<xmlattr>.IsProperty");
                                       t.isProperty = prop ? *prop : false;
                                       CollectDescriptions(last.second, "Source", t.source);
                                       CollectDescriptions(last.second, "Data", t.data);
                                       CollectDescriptions(last.second, "Key", t.key);
                                       types.insert(t);
                                   } else {
                                       stack.push_front({last.first, &last.second, e.depth + 1});
                                   }
                               } else if (elements > 1) {
                                   std::vector<StackElement> children;
                                   for (auto& c : *e.tree)
                                       if (c.first != kAttributes) children.push_back({c.first, &c.second, e.depth + 1});
                                   stack.insert(stack.begin(), children.begin(), children.end());
                               }
                           }
                       }
                       return types;
                   });
}

std::set<CustomTopic> AvailableTopics(const std::string& answer) {
    return Guarded("onvif_utils::ParseAvailableTopics()", "ParseAvailableTopics: ", answer, std::set<CustomTopic>(),
                   [](Tree& tree) {
                       std::set<CustomTopic> topics;
                       Tree* envelope = recursive_find_string(tree, "Envelope");
                       if (!envelope) return topics;
                       std::map<std::string, std::string> namespaces;
                       if (auto attrs = envelope->get_child_optional(kAttributes))
                           for (auto& a : *attrs) {
                               std::vector<std::string> pieces;
                               utils::SplitString(a.first, ":", true, &pieces);
                               if (pieces.size() != 2) return std::set<CustomTopic>();
                               namespaces.insert({pieces[1], a.second.data()});
                           }
                       Tree* set = recursive_find_string(tree, "TopicSet");
                       if (!set) return topics;
                       std::deque<std::pair<const std::string*, Tree*>> queue;
                       for (auto& c : *set) queue.push_back({&c.first, &c.second});
                       while (!queue.empty()) {
                           auto e = queue.front();
                           queue.pop_front();
                           std::vector<std::string> pieces;
                           utils::SplitString(*e.first, ":", true, &pieces);
                           if (pieces.size() == 2 && namespaces.count(pieces[0])) {
                               CustomTopic t;
                               t.prefix = pieces[0];
                               t.name = pieces[1];
                               t.url = namespaces[pieces[0]];
                               t.topic = StringToTopic(pieces[0]);
                               topics.insert(t);
                           }
                           for (auto& c : *e.second) {
                               if (cutPrefix(c.first) == "MessageDescription" || c.first == kAttributes) break;
                               queue.push_back({&c.first, &c.second});
                           }
                       }
                       return topics;
                   });
}

PullPointData CreatePullPointSubscriptionResponse(const std::string& answer) {
    return Guarded("onvif_utils::CreatePullPointSubscriptionResponse()", "CreatePullPointSubscriptionResponse: ",
                   answer, PullPointData(),
                   [](Tree& tree) { return ReadSubscription(tree, "CreatePullPointSubscriptionResponse", true); });
}

PullPointData SubscribeResponse(const std::string& answer) {
    return Guarded("onvif_utils::SubscribeResponse()", "SubscribeResponse: ", answer, PullPointData(),
                   [](Tree& tree) { return ReadSubscription(tree, "SubscribeResponse", false); });
}

std::vector<EventMessage> PullMessagesResponse(const std::string& answer) {
    return Guarded("onvif_utils::PullMessagesResponse()", "PullMessagesResponse: ", answer,
                   std::vector<EventMessage>(), [](Tree& tree) {
                       std::vector<EventMessage> messages;
                       Tree* r = recursive_find_string(tree, "PullMessagesResponse");
                       if (!r) return messages;
                       std::set<std::string> prefixes;
                       DeclaredPrefixes(tree, prefixes);
                       for (auto& n : *r) {
                           if (cutPrefix(n.first) != "NotificationMessage") continue;
                           EventMessage m;
                           bool timed = true;
                           for (auto& c : n.second) {
                               const std::string cn = cutPrefix(c.first);
                               if (cn == "Topic") {
                                   m.topic = c.second.data();
                               } else if (cn == "Message") {
                                   for (auto& inner : c.second) {
                                       if (cutPrefix(inner.first) != "Message") continue;
                                       boost::optional<std::string> time =
                                           inner.second.get_optional<std::string>("<xmlattr>.UtcTime");
                                       m.utcTime = time ? impl::ParseTime(*time) : 0;
                                       if (!time || m.utcTime == 0) timed = false;
                                       m.propertyOperation =
                                           inner.second.get_optional<std::string>("<xmlattr>.PropertyOperation");
                                       CollectItems(inner.second, "Source", prefixes, m.source);
                                       CollectItems(inner.second, "Data", prefixes, m.data);
                                       CollectItems(inner.second, "Key", prefixes, m.key);
                                   }
                               }
                           }
                           if (!timed) {
                               UTILS_LOG_ERROR("onvif_utils::PullMessagesResponse()")
                                   << "Skipped a notification without UtcTime: topic=`" << impl::LogExcerpt(m.topic)
                                   << "'";
                               continue;
                           }
                           messages.push_back(m);
                       }
                       return messages;
                   });
}

int64_t RenewResponse(const std::string& answer) {
    return Guarded("onvif_utils::RenewResponse()", "RenewResponse: ", answer, int64_t(0), [](Tree& tree) {
        Tree* t = recursive_find_string(tree, "TerminationTime");
        return t ? static_cast<int64_t>(impl::ParseTime(t->data())) : int64_t(0);
    });
}

}  // namespace parser
}  // namespace events
}  // namespace onvif_utils
