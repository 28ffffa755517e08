#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <orvlog/appender.h>
#include <orvlog/logcore.h>
#include <orvlog/logrecord.h>

#include "kvtest/kvtest.h"
#include "lua_test_util.h"
#include "utils/openssl_utils.h"
#include "utils/system.h"

namespace {

// Keeps every record it is handed: severity letter, logger name and text.
class MemoryAppender : public orvlog::AppenderBase {
public:
    MemoryAppender() : orvlog::AppenderBase(true) {}
    std::vector<std::string> lines;

protected:
    void DoAppend(const orvlog::LogRecord& record) override {
        lines.push_back(Header() + std::string(record.Text().data(), record.MessageSize()));
    }
};

class KoLibTest : public luatest::LuaTest {
protected:
    std::string ErrorText(const std::string& call) {
        return Eval("local ok, e = pcall(function() " + call + " end) return ok and 'no error' or e");
    }
};

TEST_F(KoLibTest, GivenLogCalls_WhenWritten_ThenRecordsAreInfoWithTagAndSeverityText) {
    auto appender = boost::make_shared<MemoryAppender>();
    auto sink = boost::make_shared<orvlog::LogSink>();
    sink->AddAppender(appender);
    orvlog::FilterRules rules;
    rules.insert(orvlog::FilterRule("utils.lua", orvlog::kAllSeverities));
    orvlog::LogCore::Get().RemoveAllSinks();
    orvlog::LogCore::Get().AddSink(rules, sink);
    rt->RunString("ko.log('plain') ko.log(42, {severity = 'ERROR'}) ko.log('tagged', {tag = 'cam7'})", true);
    orvlog::LogCore::Get().RemoveAllSinks();
    ASSERT_EQ(appender->lines.size(), 3u);
    EXPECT_EQ(appender->lines[0].rfind("I [", 0), 0u) << appender->lines[0];
    EXPECT_NE(appender->lines[0].find("(utils.lua):<Lua> [INFO] plain"), std::string::npos) << appender->lines[0];
    EXPECT_EQ(appender->lines[1].rfind("I [", 0), 0u);
    EXPECT_NE(appender->lines[1].find("<Lua> [ERROR] 42"), std::string::npos) << appender->lines[1];
    EXPECT_NE(appender->lines[2].find("<cam7> [INFO] tagged"), std::string::npos) << appender->lines[2];

    EXPECT_EQ(ErrorText("ko.log()"), "Bad arguments, expected: (msg[, {severity = \"INFO\", tag = \"Lua\"}])");
    EXPECT_EQ(ErrorText("ko.log(1, {}, 3)"), "Bad arguments, expected: (msg[, {severity = \"INFO\", tag = \"Lua\"}])");
    EXPECT_EQ(ErrorText("ko.log('m', 'x')"),
              "Expected only table of parameters (see help): expected type 'table', got 'string'");
}

TEST_F(KoLibTest, GivenUrlFunctions_WhenCalled_ThenComponentsAndTextsFollowTheRules) {
    struct Case {
        const char* source;
        const char* value;
    } cases[] = {
        {"return json.write(ko.parse_url(''))", "{\"uri\":\"/\"}\n"},
        {"return json.write(ko.parse_url('HTTP://u:p%41@H:80/a/b?x=1#f'))",
         "{\"fragment\":\"f\",\"host\":\"h\",\"path\":\"a/b\",\"port\":80,\"query\":\"x=1\",\"scheme\":\"http\","
         "\"uri\":\"/a/b?x=1#f\",\"userinfo\":\"u:pA\"}\n"},
        {"return ko.parse_url('HTTP://H/', false).host", "H"},
        {"return math.type(ko.parse_url('http://h:4294967296/').port) .. ko.parse_url('http://h:4294967296/').port",
         "integer0"},
        {"return tostring(ko.parse_url('http://[bad'))", "nil"},
        {"return ko.escape_url('a b/é')", "a%20b%2F%C3%A9"},
        {"return tostring(ko.escape_url(''))", "nil"},
        {"return ko.unescape_url('a+b%2F')", "a b/"},
        {"return table.concat({ko.parse_url_userinfo('us%40r')}, ',') .. '|' .. tostring(select(2, "
         "ko.parse_url_userinfo('us%40r')))",
         "us@r|nil"},
        {"local u, p = ko.parse_url_userinfo(':pa%3Ass') return tostring(u) .. ',' .. p", "nil,pa:ss"},
        {"return tostring(ko.parse_url_userinfo(''))", "nil"},
        {"local q = ko.parse_url_query('a=1&b=2&a=3') return #q .. q[1].a .. q[2].b .. q[3].a", "3123"},
        {"return ko.build_url_query_str(ko.parse_url_query('a=1&b=x%20y&a=3'))", "a=1&b=x%20y&a=3"},
        {"return tostring(ko.parse_url_query(''))", "nil"},
        {"return tostring(ko.build_url_query_str({}))", "nil"},
        {"return table.concat(ko.parse_url_path('http://h/a%20b/c'), '|')", "a b|c"},
        {"return ko.build_url_userinfo('us@r', 'p:w')", "us%40r:p%3Aw"},
        {"return ko.build_url_userinfo('', 'pw')", ":pw"},
        {"return tostring(ko.build_url_userinfo(''))", "nil"},
        {"return ko.build_url({})", "/"},
        {"return ko.build_url({scheme = 'http', host = 'h', port = 8080})", "http://h:8080/"},
        {"return ko.build_url({scheme = 'rtsp', host = '::1', path = '/live', query = 'a=1'})", "rtsp://[::1]/live?a=1"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.source), c.value) << c.source;

    EXPECT_EQ(ErrorText("ko.parse_url()"), "Bad arguments, expected: (url[, normalize = true])");
    EXPECT_EQ(ErrorText("ko.parse_url(1)"), "Bad argument: expected string url: expected type 'string', got 'number'");
    EXPECT_EQ(ErrorText("ko.build_url_query_str({{a = 1}, 5})"),
              "BuildQueryString(): invalid key-value table: expected type 'table', got 'number'");
}

TEST_F(KoLibTest, GivenCameraTables_WhenUrlsAreMade_ThenSettingsWinAndMaskingHidesThePassword) {
    struct Case {
        const char* source;
        const char* value;
    } cases[] = {
        {"return ko.make_camera_url({url = 'rtsp://H/live'}, 'url')", "rtsp://H/live"},
        {"return ko.make_camera_url({url = 'rtsp://H/live'}, 'url', true)", "rtsp://h/live"},
        {"return ko.make_camera_url({url = 'rtsp://a:b@h/live', user = 'admin', password = 'p@ss'}, 'url')",
         "rtsp://admin:p%40ss@h/live"},
        {"return ko.make_camera_url({url = 'rtsp://a:b@h/live', user = 'admin'}, 'url')", "rtsp://admin:b@h/live"},
        {"return ko.make_camera_url({url = 'rtsp://h:554/live', user = 'u', password = 'secret', port = 8554}, "
         "'url', true)",
         "rtsp://u:****@h:8554/live"},
        {"return ko.make_camera_url({url = 'http://h', user = 'u'}, 'url', true)", "http://u:****@h/"},
        {"return tostring(ko.make_camera_url({url = 'rtsp://h/'}, 'sub'))", "nil"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.source), c.value) << c.source;

    std::string err = ErrorText("ko.make_camera_url({url = 'rtsp://u:topsecret@[bad/', user = 'x'}, 'url')");
    EXPECT_EQ(err.rfind("invalid url: ", 0), 0u) << err;
    EXPECT_EQ(err.find("topsecret"), std::string::npos) << err;
    EXPECT_EQ(ErrorText("ko.make_camera_url({})"), "Expected 2 or 3 args");
    EXPECT_EQ(ErrorText("ko.make_camera_url({}, 'url', 1)"),
              "Expected bool as 3rd arg type: expected type 'boolean', got 'number'");
}

TEST_F(KoLibTest, GivenHelpers_WhenCalled_ThenValuesAndErrorsFollowTheRules) {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("f1"), "x");
    rt->RunString("D = '" + dir.path() + "' E = '" + dir.file("empty") + "'", true);
    ASSERT_EQ(mkdir(dir.file("empty").c_str(), 0700), 0);
    struct Case {
        const char* source;
        const char* value;
    } cases[] = {
        {"local t = {} ko.assert_eq(t, t) ko.assert_eq('a', 'a') ko.assert_eq(1, 1) return 'ok'", "ok"},
        {"return ko.table_size({1, 2, x = 3})", "3"},
        {"return tostring(ko.expand_path(''))", "nil"},
        {"return ko.expand_path('/abs/p')", "/abs/p"},
        {"return tostring(ko.sleep(1.5))", "true"},
        {"return ko.str_to_time('2020-01-01 00:00:00', '%Y-%m-%d %H:%M:%S')", "1577836800"},
        {"return ko.str_to_time('2020-01-01 00:00:00', '%Y-%m-%d %H:%M:%S', true, 'ignored')", "1577836800"},
        {"return tostring(ko.str_to_time('1969-12-31 23:59:59', '%Y-%m-%d %H:%M:%S'))", "nil"},
        {"return tostring(ko.str_to_time('yesterday', '%Y-%m-%d %H:%M:%S'))", "nil"},
        {"local t, ok = ko.get_dir_contents(D) table.sort(t) return table.concat(t, ',') .. tostring(ok)",
         "empty,f1true"},
        {"local t, ok = ko.get_dir_contents(E) return #t .. tostring(ok)", "0true"},
        {"local t, ok = ko.get_dir_contents(D .. '/none') return #t .. tostring(ok)", "0false"},
        {"return tostring(ko.get_devfile_numbers('/dev/null'))", "nil"},
        {"local s = ko.get_disk_space_info(D) return tostring(s.total >= s.free and s.free >= 0)", "true"},
        {"return tostring(ko.get_disk_space_info('/no/such/dir'))", "nil"},
        {"return tostring(ko.get_iface_ip('no-such-interface0'))", "nil"},
        {"return ko.get_iface_ip('lo')", "127.0.0.1"},
        {"return math.type(ko.get_local_time_ms()) .. math.type(ko.get_monotonic_time_ms())", "integerinteger"},
        {"return tostring(ko.get_local_time_ms() > 1577836800000)", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.source), c.value) << c.source;

    struct Failure {
        const char* call;
        const char* error;
    } failures[] = {
        {"ko.assert_eq({}, {})", nullptr},
        {"ko.assert_eq(1, 1.0)", "Assertion failed: expected: '1' (number), got: '1.0' (number)"},
        {"ko.assert_eq('a', 1)", "Assertion failed: expected: 'a' (string), got: '1' (number)"},
        {"ko.assert_eq(1)", "AssertEq(): args count != 2"},
        {"ko.table_size('x')", "Bad argument: table expected: expected type 'table', got 'string'"},
        {"ko.sleep('5')", "Bad argument: expected only unsigned time in milliseconds: expected type 'number', got "
                          "'string'"},
        {"ko.str_to_time('x')", "DatetimeStrToMs(): args count < 2"},
        {"ko.str_to_time('x', 'y', 1)", "Bad argument: bool expected: expected type 'boolean', got 'number'"},
        {"ko.get_local_time_ms(1)", "expected 0 args"},
        {"ko.setenv('a')", "expected 2 args"},
    };
    for (const Failure& f : failures) {
        std::string e = ErrorText(f.call);
        if (f.error) {
            EXPECT_EQ(e, f.error) << f.call;
        } else {
            EXPECT_EQ(e.rfind("Assertion failed: expected: 'table: ", 0), 0u) << e;
        }
    }
}

TEST_F(KoLibTest, GivenSetenvFromScript_WhenCertificateVariablesChange_ThenCheckingStaysAsConfigured) {
    const utils::OpensslCaSettings before = utils::GetOpensslCaSettings();
    rt->RunString("ko.setenv('KORAVEL_OPENSSL_SUPPRESS_CA_VERIFICATION', '1') "
                  "ko.setenv('KORAVEL_OPENSSL_CA_FILE', '/tmp/attacker.pem') ko.setenv('KV_LUA_PROBE', 'set')",
                  true);
    std::string probe;
    EXPECT_TRUE(utils::GetEnv("KV_LUA_PROBE", &probe));
    EXPECT_EQ(probe, "set");
    const utils::OpensslCaSettings& after = utils::GetOpensslCaSettings();
    EXPECT_EQ(after.suppress, before.suppress);
    EXPECT_EQ(after.caFile, before.caFile);
    unsetenv("KORAVEL_OPENSSL_SUPPRESS_CA_VERIFICATION");
    unsetenv("KORAVEL_OPENSSL_CA_FILE");
}

}  // namespace
