#include "loghierarchy.h"

#include <algorithm>
#include <cassert>

namespace orvlog {

boost::shared_ptr<LogHierarchy::Node> LogHierarchy::Node::GetOrCreateChild(const std::string& part) {
    boost::shared_ptr<Node>& child = children[part];
    if (!child) child.reset(new Node);
    return child;
}

LogHierarchy::LogHierarchy() : root_(new Node) {}

void LogHierarchy::Clear() { root_.reset(new Node); }

void LogHierarchy::Add(const FilterRules& rules, unsigned long sink) {
    assert(sink < kMaxSinksCount && "sink < kMaxSinksCount");
    for (const FilterRule& rule : rules) {
        boost::shared_ptr<Node> node = root_;
        for (const std::string& part : rule.GetTag()) node = node->GetOrCreateChild(part);
        node->sinks.push_back(std::make_pair(sink, rule.GetSeverity()));
    }
}

void LogHierarchy::Collect(SinkList* out, const TagList& tag) const {
    out->assign(kMaxSinksCount, std::make_pair(0ul, static_cast<Severity>(0)));
    const Node* node = root_.get();
    TagList::const_iterator part = tag.begin();
    for (;;) {
        for (const auto& entry : node->sinks) (*out)[entry.first] = entry;
        if (part == tag.end()) break;
        auto child = node->children.find(*part);
        if (child == node->children.end()) break;
        node = child->second.get();
        ++part;
    }
    out->erase(std::remove_if(out->begin(), out->end(),
                              [](const std::pair<unsigned long, Severity>& slot) { return slot.second == 0; }),
               out->end());
}

}  // namespace orvlog
