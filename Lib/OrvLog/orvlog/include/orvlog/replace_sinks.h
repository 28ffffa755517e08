// Reconfiguring the core's sinks in one step.
#pragma once

#include <orvlog/logcore.h>

#include <utility>
#include <vector>

namespace orvlog {

// RemoveAllSinks and AddSink of each pair at once: a record that another
// thread logs meanwhile meets either the old sinks or the new ones, never
// none. Pairs with empty rules or an empty sink are skipped, as AddSink does.
void ReplaceAllSinks(const std::vector<std::pair<FilterRules, LogSinkPtr>>& sinks);

}  // namespace orvlog
