// The filter rules of all sinks as a tree of logger-name parts. Not locked:
// the core guards it with its own lock.
#pragma once

#include <orvlog/logcore.h>

#include <boost/shared_ptr.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvlog {

class LogHierarchy {
public:
    // Sink indices run from 0 to kMaxSinksCount - 1.
    static const unsigned long kMaxSinksCount = 32;

    struct Node {
        std::map<std::string, boost::shared_ptr<Node>> children;
        std::vector<std::pair<unsigned long, Severity>> sinks;

        boost::shared_ptr<Node> GetOrCreateChild(const std::string& part);
    };

    LogHierarchy();

    void Add(const FilterRules& rules, unsigned long sink);
    // The sinks that apply to a logger with these name parts, each with the
    // mask of its deepest matching rule, ascending by index; mask 0 drops it.
    void Collect(SinkList* out, const TagList& tag) const;
    // Forgets every rule.
    void Clear();

private:
    boost::shared_ptr<Node> root_;
};

}  // namespace orvlog
