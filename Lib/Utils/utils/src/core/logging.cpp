#include "utils/logging.h"

#include <cassert>
#include <iostream>

#include <boost/make_shared.hpp>
#include <orvlog/appender.h>
#include <orvlog/logcore.h>

ORV_LOG_DEFINE_LOGGER(utils)

namespace utils {

void InstallLogger(std::ostream* os) {
    assert(os && "os");
    if (!os) return;
    orvlog::ConsoleAppender::OutStreamType target;
    if (os == &std::cerr) {
        target = orvlog::ConsoleAppender::kStdErr;
    } else if (os == &std::cout) {
        target = orvlog::ConsoleAppender::kStdOut;
    } else {
        return;
    }
    const orvlog::LogSinkPtr sink = boost::make_shared<orvlog::LogSink>();
    sink->AddAppender(boost::make_shared<orvlog::ConsoleAppender>(target));
    orvlog::FilterRules rules;
    rules.insert(orvlog::FilterRule(orvlog::kAllButTrace));
    orvlog::LogCore& core = orvlog::LogCore::Get();
    core.RemoveAllSinks();
    core.AddSink(rules, sink);
}

void InstallLogger() { orvlog::LogCore::Get().RemoveAllSinks(); }

}  // namespace utils
