// The command-line option parser: matching, values, errors and the usage text.
#include <sstream>

#include <gtest/gtest.h>

#include "utils/getoptxx/option.h"

using utils::getoptxx::GetOptions;
using utils::getoptxx::Option;
using utils::getoptxx::OptionMap;
using utils::getoptxx::OptionParserError;

namespace {

int ErrorCode(const std::vector<std::string>& args, const std::vector<Option>& group, OptionMap* map = nullptr) {
    OptionMap local;
    try {
        GetOptions(args, group, map ? map : &local, utils::getoptxx::kMixedArguments);
    } catch (const OptionParserError& e) {
        return e.ErrorCode();
    }
    return -1;
}

TEST(Getoptxx, GivenLongNames_ThenExactPrefixAndAmbiguousMatches) {
    const Option log("log"), limit = Option("log-limit").SetHasArg(true), file = Option("log-file").SetHasArg(true);
    OptionMap map;
    EXPECT_EQ(-1, ErrorCode({"--log"}, {log, limit}, &map));
    EXPECT_TRUE(map.IsSet(log));
    EXPECT_EQ(utils::getoptxx::OptionAmbiguous, ErrorCode({"--log"}, {limit, file}));
    EXPECT_EQ(utils::getoptxx::OptionAmbiguous, ErrorCode({"--log"}, {limit, file, log}));
    // The refusal names every option the beginning could be.
    try {
        OptionMap m;
        GetOptions(std::vector<std::string>{"--log-"}, {limit, log, file}, &m, utils::getoptxx::kMixedArguments);
        ADD_FAILURE() << "--log- was taken";
    } catch (const OptionParserError& e) {
        EXPECT_EQ("ambiguous option --log- (--log-limit, --log-file)", utils::getoptxx::DescribeOptionParserError(e));
    }
    map.Clear();
    EXPECT_EQ(-1, ErrorCode({"--log-lim=7"}, {limit, file}, &map));
    EXPECT_EQ(7, map.ValueOf<int>(limit, 0));
    EXPECT_EQ(utils::getoptxx::OptionNotFound, ErrorCode({"--nope"}, {limit}));
    EXPECT_EQ(utils::getoptxx::ArgumentNotAllowed, ErrorCode({"--log=1"}, {log}));
}

TEST(Getoptxx, GivenValuesAndShortGroups_ThenTheyLandWhereTheySay) {
    const Option delay = Option("start-delay").SetHasArg(true), x("x"), pre("pre-rm");
    const Option a('a'), b('b'), aArg = Option('a').SetHasArg(true);
    EXPECT_EQ(utils::getoptxx::ArgumentMissing, ErrorCode({"--start-delay"}, {delay, x}));
    OptionMap map;
    GetOptions(std::vector<std::string>{"--start-delay", "--x"}, {delay, x}, &map, utils::getoptxx::kMixedArguments);
    EXPECT_EQ("--x", map.ValueOf<std::string>(delay, ""));
    EXPECT_FALSE(map.IsSet(x));
    map.Clear();
    GetOptions(std::vector<std::string>{"-ab"}, {a, b}, &map, utils::getoptxx::kMixedArguments);
    EXPECT_TRUE(map.IsSet(a) && map.IsSet(b));
    map.Clear();
    GetOptions(std::vector<std::string>{"-ab", "-p5"}, {aArg, b, Option('p').SetHasArg(true)}, &map,
               utils::getoptxx::kMixedArguments);
    EXPECT_EQ("b", map.ValueOf<std::string>(aArg, ""));
    EXPECT_FALSE(map.IsSet(b));
    map.Clear();
    GetOptions(std::vector<std::string>{"x", "--", "--pre-rm", "-"}, {pre}, &map, utils::getoptxx::kMixedArguments);
    EXPECT_FALSE(map.IsSet(pre));
    EXPECT_EQ((std::vector<std::string>{"x", "--pre-rm", "-"}), map.Positional());
    map.Clear();
    GetOptions(std::vector<std::string>{"pos", "--pre-rm"}, {pre}, &map, utils::getoptxx::kPositionalEndsOptions);
    EXPECT_FALSE(map.IsSet(pre));
    map.Clear();
    GetOptions(std::vector<std::string>{"--start-delay=1", "--start-delay", "2", "--start-delay=3abc"}, {delay}, &map,
               utils::getoptxx::kMixedArguments);
    EXPECT_EQ(3u, map.Count(delay));
    EXPECT_EQ(3, map.ValueOf<int>(delay, 0));
}

TEST(Getoptxx, GivenValueThatDoesNotConvert_ThenTheThrowingFormNamesIt) {
    const Option delay = Option("start-delay").SetHasArg(true);
    OptionMap map;
    GetOptions(std::vector<std::string>{"--start-delay=soon"}, {delay}, &map, utils::getoptxx::kMixedArguments);
    bool failed = false;
    std::string raw;
    EXPECT_EQ(0, map.ValueOf<int>(delay, 9, &failed, &raw));
    EXPECT_TRUE(failed);
    EXPECT_EQ("soon", raw);
    try {
        map.ValueOf<int>(delay, 0);
        FAIL();
    } catch (const OptionParserError& e) {
        EXPECT_EQ(utils::getoptxx::ArgumentInvalid, e.ErrorCode());
        EXPECT_EQ("soon", e.Argument());
        EXPECT_STREQ("option parser error", e.what());
    }
    EXPECT_EQ(5, map.ValueOf<int>(Option("other"), 5));
}

TEST(Getoptxx, GivenUsageTemplates_ThenPlaceholdersExpandAndColumnsAlign) {
    std::vector<Option> group;
    Option('c', "config-filename").SetHasArg(true).SetArgDescription("FILE").SetDescription("path to file").AddToList(&group);
    Option('v', "version").SetDescription("show\nversion").AddToList(&group);
    Option("active").SetHasArg(true).AddToList(&group);
    Option('p').SetHasArg(true).AddToList(&group);
    std::ostringstream out;
    utils::getoptxx::FormatUsage("prog", "Usage: ${PROGRAM} $$ ${OPTIONS}${UNKNOWN}\n", group, &out);
    const std::string pad29(29, ' ');
    EXPECT_EQ("Usage: prog $ "
              "  -c, --config-filename=FILE\n" + pad29 + "path to file\n"
              "  -v, --version" + std::string(27 - 13, ' ') + "show\n" + pad29 + "version\n"
              "      --active=ARG" + std::string(27 - 16, ' ') + "\n"
              "  -p ARG" + std::string(27 - 6, ' ') + "\n",
              out.str());
    std::ostringstream bad;
    EXPECT_THROW(utils::getoptxx::FormatUsage("prog", "Usage: $X", group, &bad), std::runtime_error);
    EXPECT_EQ("Usage: ", bad.str());
}

}  // namespace
