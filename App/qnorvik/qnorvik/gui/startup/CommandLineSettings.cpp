#include "startup/CommandLineSettings.h"

#include <exception>
#include <ostream>
#include <string>

#include "utils/getoptxx/option.h"
#include "velmora/paths.h"

using utils::getoptxx::Option;

namespace {

// Up to the work directory's paragraph.
const char* const kUsageStart =
    "Usage: ${PROGRAM} [OPTION]...\n"
    "Koravel Server: the video server and its window.\n"
    "\n"
    "Options:\n"
    "${OPTIONS}\n"
    "\n";
// After the work directory's paragraph.
const char* const kUsageEnd =
    "; koravel-server uses the same\n"
    "one, but the two do not run at the same time.\n";

// Every option long-only, in this order.
struct Options {
    Option forceHiddenMode = Option("force-hidden-mode").SetDescription("keep the window and the tray icon hidden");
    Option forceStartBroadcast =
        Option("force-start-broadcast").SetDescription("start the video server with the program (the default)");
    Option hideMainWindow = Option("hide-main-window").SetDescription("start without showing the window");
    Option restartedAfterFail =
        Option("restarted-after-fail").SetDescription("the program was started again after a failure");
    Option startDelay = Option("start-delay").SetHasArg(true).SetArgDescription("SEC").SetDescription(
        "wait SEC seconds before reading the configuration (at most 600)");
    Option postInstall = Option("post-install").SetDescription("import the settings of an older installation and exit");
    Option preRm = Option("pre-rm").SetDescription("exit at once (before the program is removed)");
    Option disableRestart = Option("disable-restart").SetDescription("do not start the program again after a failure");
    Option logLimit = Option("log-limit").SetHasArg(true).SetArgDescription("MIB").SetDescription(
        "the log file and its one backup stay within about MIB MiB (default 4)");
    Option help = Option("help").SetDescription("display this help and exit");
    Option version = Option("version").SetDescription("display version information and exit");
    std::vector<Option> all() const {
        return {forceHiddenMode, forceStartBroadcast, hideMainWindow, restartedAfterFail, startDelay,
                postInstall,     preRm,               disableRestart, logLimit,           help,
                version};
    }
};

}  // namespace

void PrintUsage(const char* program, std::ostream& os) {
    utils::getoptxx::FormatUsage(program ? program : "qnorvik",
                                 std::string(kUsageStart) + velmora::kWorkDirectoryHelp + kUsageEnd, Options().all(),
                                 &os);
}

void ParseCommandLine(int argc, char** argv, CommandLineSettings* s, std::vector<std::string>* notes) {
    try {
        const Options o;
        utils::getoptxx::OptionMap map;
        utils::getoptxx::GetOptions(argc, argv, o.all(), &map, utils::getoptxx::kMixedArguments);
        s->forceHiddenMode = map.IsSet(o.forceHiddenMode);
        s->forceStartBroadcast = map.IsSet(o.forceStartBroadcast);
        s->hideMainWindow = map.IsSet(o.hideMainWindow);
        s->restartedAfterFail = map.IsSet(o.restartedAfterFail);
        s->postInstall = map.IsSet(o.postInstall);
        s->preRm = map.IsSet(o.preRm);
        s->disableRestart = map.IsSet(o.disableRestart);
        s->help = map.IsSet(o.help);
        s->version = map.IsSet(o.version);
        // A delay that does not read as a number is no delay. Numbers are
        // read as long long so that "-5" is refused rather than wrapped.
        bool failed = false;
        std::string raw;
        const long long delay = map.ValueOf<long long>(o.startDelay, 0, &failed, &raw);
        if (failed || delay < 0) {
            notes->push_back("command line parsing error: start-delay `" + raw + "' is not a number of seconds");
        } else if (delay > kMaxStartDelaySec) {
            notes->push_back("start-delay " + std::to_string(delay) + " is cut down to " +
                             std::to_string(kMaxStartDelaySec) + " seconds");
            s->startDelay = kMaxStartDelaySec;
        } else {
            s->startDelay = static_cast<unsigned>(delay);
        }
        const long long limit = map.ValueOf<long long>(o.logLimit, 4);
        if (limit < 0) throw utils::getoptxx::OptionParserError(o.logLimit, utils::getoptxx::ArgumentInvalid,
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
