#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "kvtest/kvtest.h"
#include "utils/format.h"
#include "utils/hex_dump.h"
#include "utils/split_values.h"
#include "utils/template_engine.h"

namespace {

namespace te = utils::template_engine;

utils::StringPairList Dict(const std::vector<std::pair<std::string, std::string> >& pairs) {
    utils::StringPairList l;
    for (const auto& p : pairs) l.AddValue(p.first, p.second);
    return l;
}

TEST(FormatTest, GivenPlaceholders_WhenFormatted_ThenNumbersResolveAndOtherTextStays) {
    EXPECT_EQ(utils::Format("a%1%b%2%c", "x", "y"), "axbyc");
    EXPECT_EQ(utils::Format("100%% %1%", "sure"), "100% sure");
    EXPECT_EQ(utils::Format("A%3%B", "x", "y"), "AB");
    EXPECT_EQ(utils::Format("A%0%B", "x"), "AB");
    EXPECT_EQ(utils::Format("A%x%1%B", "y"), "A%xyB");
    EXPECT_EQ(utils::Format("%+2%%1%", std::string("a"), "b"), "ba");
    EXPECT_EQ(utils::Format("tail %1", "x"), "tail %1");
    EXPECT_EQ(utils::Format("%99999999999999999999999%", "x"), "%99999999999999999999999%");
    EXPECT_EQ(utils::Format("%1%", std::string("a\0b", 3)), "a");
    EXPECT_EQ(utils::Format("%1%", std::vector<std::string>{std::string("a\0b", 3)}), std::string("a\0b", 3));
}

TEST(FormatTest, GivenHostileArguments_WhenShellCommandBuilt_ThenTheShellSeesThemAsPlainWords) {
    const std::vector<std::string> hostile = {"a b", "x'; touch pwned; echo '", "$(touch pwned)", "`touch pwned`",
                                              "\"; touch pwned; \"", "back\\slash", "", "new\nline"};
    const std::vector<std::string> formats = {"printf '%%s\\n' %1%", "printf '%%s\\n' '%1%'",
                                              "printf '%%s\\n' \"%1%\"", "printf '%%s\\n' pre%1%post"};
    kvtest::TempDir dir;
    for (const std::string& f : formats) {
        for (const std::string& arg : hostile) {
            const std::string cmd = utils::FormatShellCommand(f, {arg});
            std::string out;
            ASSERT_EQ(kvtest::Run({"/bin/sh", "-c", "cd '" + dir.path() + "' && " + cmd}, &out), 0) << cmd;
            const bool wrapped = f.find("pre") != std::string::npos;
            EXPECT_EQ(out, (wrapped ? "pre" + arg + "post" : arg) + "\n") << cmd;
            EXPECT_NE(access(dir.file("pwned").c_str(), F_OK), 0) << cmd;
        }
    }
    EXPECT_EQ(utils::ShellQuote("it's"), "'it'\\''s'");
}

TEST(TemplateEngineTest, GivenOptionalParts_WhenSubstituted_ThenMissingValuesVanishWithTheirAffixes) {
    struct Case {
        std::string tmpl;
        std::vector<std::pair<std::string, std::string> > dict;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"rtsp://{|host|}{:|port|}", {}, "rtsp://"},
        {"rtsp://{|host|}{:|port|}", {{"host", "cam"}, {"port", "554"}}, "rtsp://cam:554"},
        {"{|port=554|}", {}, "554"},
        {"{|port=554|}", {{"port", ""}}, "554"},
        {"{|port=554|}", {{"port", "80"}}, "80"},
        {"a\\{b\\\\c", {}, "a{b\\c"},
        {"{a|{|which|}|b}", {{"which", "name"}, {"name", "X"}}, "aXb"},
        {"{pre{|x|}|y|}", {{"x", "1"}, {"y", "2"}}, "pre12"},
        {"trailing\\", {}, "trailing"},
        {"{|k|}", {{"k", "first"}, {"k", "second"}}, "first"},
    };
    for (const Case& c : cases) {
        std::string out = "unchanged";
        std::set<std::string> names;
        EXPECT_TRUE(te::Substitute(c.tmpl, Dict(c.dict), &out, &names)) << c.tmpl;
        EXPECT_EQ(out, c.expected) << c.tmpl;
    }
    std::set<std::string> names;
    std::string out;
    te::Substitute("rtsp://{|host|}{:|port|}", Dict({}), &out, &names);
    EXPECT_EQ(names, std::set<std::string>({"host", "port"}));

    out = "unchanged";
    EXPECT_FALSE(te::Substitute("rtsp://{|host", Dict({{"host", "h"}}), &out, nullptr));
    EXPECT_EQ(out, "unchanged");
    EXPECT_FALSE(te::Substitute("x", te::ValueCallback(), &out));

    te::PatternSymbols bad;
    bad.openSym = 0;
    try {
        te::Substitute("x", Dict({}), &out, nullptr, bad);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "TemplateEngine pattern null sym");
    }

    te::PatternSymbols percent;
    percent.openSym = percent.closeSym = percent.escapeSym = '%';
    EXPECT_TRUE(te::Substitute("100%% of %user%", Dict({{"user", "bob"}}), &out, nullptr, percent));
    EXPECT_EQ(out, "100% of bob");

    te::PatternSymbols simple;
    simple.sepSym = 0;
    EXPECT_TRUE(te::Substitute("<{a}|{b=2}>", Dict({{"a", "1"}}), &out, nullptr, simple));
    EXPECT_EQ(out, "<1|2>");
}

TEST(TemplateEngineTest, GivenHostileValues_WhenUrlOrShellEscaping_ThenEachValueStaysInItsComponent) {
    const std::string tmpl = "rtsp://{|user|}{:|password|@}{|host|}{:|port|}/{|path|}{?ch=|channel|}{&t=|token|}";
    std::string out;
    ASSERT_TRUE(te::Substitute(tmpl,
                               Dict({{"user", "ad@min"},
                                     {"password", "p:w/d?#&"},
                                     {"host", "cam.local"},
                                     {"port", "554"},
                                     {"path", "live/main stream?x"},
                                     {"channel", "1&admin=1"},
                                     {"token", "a b#c"}}),
                               &out, nullptr, te::PatternSymbols(), te::ValueEscaping::kUrl));
    EXPECT_EQ(out,
              "rtsp://ad%40min:p%3Aw%2Fd%3F%23%26@cam.local:554/live/main%20stream%3Fx?ch=1%26admin%3D1&t=a%20b%23c");
    ASSERT_TRUE(te::Substitute("http://{|host|}:{|port|}/", Dict({{"host", "fe80::1"}, {"port", "80"}}), &out, nullptr,
                               te::PatternSymbols(), te::ValueEscaping::kUrl));
    EXPECT_EQ(out, "http://[fe80::1]:80/");

    ASSERT_TRUE(te::Substitute("fw --url {|url|} --note \"{|note|}\"",
                               Dict({{"url", "http://x/$(id)"}, {"note", "say \"hi\" `id`"}}), &out, nullptr,
                               te::PatternSymbols(), te::ValueEscaping::kShell));
    EXPECT_EQ(out, "fw --url 'http://x/$(id)' --note \"say \\\"hi\\\" \\`id\\`\"");
}

TEST(HexDumpTest, GivenBytes_WhenDumped_ThenHexAndPrintableColumnsAlign) {
    const unsigned char three[] = {0x41, 0x00, 0x7F};
    EXPECT_EQ(utils::HexDump::ToString(three, 3, 4), "41 00 7F     A..\n");
    const char text[] = "abcdef";
    EXPECT_EQ(utils::HexDump::ToString(text, 6, 4), "61 62 63 64  abcd\n65 66        ef\n");
    EXPECT_EQ(utils::HexDump::ToString(nullptr, 3, 4), "");
    EXPECT_EQ(utils::HexDump::ToString(text, 0, 4), "");
    EXPECT_EQ(utils::HexDump::ToString(text, 3, 0), "");
}

TEST(SplitValuesTest, GivenKeyAndValue_WhenSplitTyped_ThenBothReadOrNothingIsAssigned) {
    std::string a, b;
    EXPECT_EQ(utils::SplitString("a = b c", "=", &a, &b), '=');
    EXPECT_EQ(a, "a");
    EXPECT_EQ(b, "b");
    int n = -1;
    double d = -1;
    EXPECT_EQ(utils::SplitString(" 12 : 2.5", ":=", &n, &d), ':');
    EXPECT_EQ(n, 12);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(utils::SplitString("x : 2.5", ":", &n, &d), 0);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(utils::SplitString("novalue", "=", &a, &b), 0);
    EXPECT_EQ(utils::SplitString("k=", "=", &a, &b), 0);
    EXPECT_EQ(a, "a");
}

}  // namespace
