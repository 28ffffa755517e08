#include "startup/CommandLineSettings.h"

#include <exception>

#include "utils/getoptxx/option.h"

using utils::getoptxx::Option;

void ParseCommandLine(int argc, char** argv, CommandLineSettings* s, std::vector<std::string>* notes) {
    try {
        const Option forceHiddenMode("force-hidden-mode");
        const Option forceStartBroadcast("force-start-broadcast");
        const Option hideMainWindow("hide-main-window");
        const Option restartedAfterFail("restarted-after-fail");
        const Option startDelay = Option("start-delay").SetHasArg(true).SetArgDescription("SEC");
        const Option postInstall("post-install");
        const Option preRm("pre-rm");
        const Option disableRestart("disable-restart");
        const Option logLimit = Option("log-limit").SetHasArg(true);
        const std::vector<Option> options = {forceHiddenMode, forceStartBroadcast, hideMainWindow,
                                             restartedAfterFail, startDelay, postInstall,
                                             preRm, disableRestart, logLimit};
        utils::getoptxx::OptionMap map;
        utils::getoptxx::GetOptions(argc, argv, options, &map, utils::getoptxx::kMixedArguments);
        s->forceHiddenMode = map.IsSet(forceHiddenMode);
        s->forceStartBroadcast = map.IsSet(forceStartBroadcast);
        s->hideMainWindow = map.IsSet(hideMainWindow);
        s->restartedAfterFail = map.IsSet(restartedAfterFail);
        s->postInstall = map.IsSet(postInstall);
        s->preRm = map.IsSet(preRm);
        s->disableRestart = map.IsSet(disableRestart);
        // A delay that does not read as a number is no delay. Numbers are
        // read as long long so that "-5" is refused rather than wrapped.
        bool failed = false;
        std::string raw;
        const long long delay = map.ValueOf<long long>(startDelay, 0, &failed, &raw);
        if (failed || delay < 0) {
            notes->push_back("command line parsing error: start-delay `" + raw + "' is not a number of seconds");
        } else if (delay > kMaxStartDelaySec) {
            notes->push_back("start-delay " + std::to_string(delay) + " is cut down to " +
                             std::to_string(kMaxStartDelaySec) + " seconds");
            s->startDelay = kMaxStartDelaySec;
        } else {
            s->startDelay = static_cast<unsigned>(delay);
        }
        const long long limit = map.ValueOf<long long>(logLimit, 4);
        if (limit < 0) throw utils::getoptxx::OptionParserError(logLimit, utils::getoptxx::ArgumentInvalid,
                                                                std::to_string(limit));
        if (limit > kMaxLogLimit) {
            notes->push_back("log-limit " + std::to_string(limit) + " is cut down to " + std::to_string(kMaxLogLimit));
            s->logLimit = kMaxLogLimit;
        } else {
            s->logLimit = static_cast<unsigned>(limit);
        }
    } catch (const utils::getoptxx::OptionParserError& e) {
        notes->push_back("command line parsing error: " + utils::getoptxx::DescribeOptionParserError(e));
    } catch (const std::exception& e) {
        notes->push_back(std::string("command line parsing error: ") + e.what());
    }
    s->forceStartBroadcast = true;
}
