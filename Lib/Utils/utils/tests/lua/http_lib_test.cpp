// The http script library against real servers on loopback: nginx (files,
// redirects, Basic authentication, repeated headers), apache2 (Digest) and a
// python3 server that answers with given bytes and records the requests.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvtest/apache.h"
#include "kvtest/kvtest.h"
#include "kvtest/nginx.h"
#include "kvtest/raw_http_server.h"
#include "lua_test_util.h"

namespace {

class HttpLibTest : public luatest::LuaTest {
protected:
    std::string ErrorText(const std::string& call) {
        return Eval("local ok, e = pcall(function() " + call + " end) return ok and 'no error' or e");
    }
    // Runs a request expression and renders its outcome as one line.
    std::string Outcome(const std::string& call) {
        return Eval("local ok, r = " + call +
                    " if not ok then return 'failed' end "
                    "return r.code .. '|' .. r.codeDescr .. '|' .. r.httpVersion .. '|' .. r.output");
    }
    void SetUrlBase(const std::string& base) { rt->RunString("BASE = '" + base + "'", true); }
};

TEST_F(HttpLibTest, GivenNginx_WhenFilesAndRedirectsAreFetched_ThenResultsCarryStatusHeadersAndBody) {
    kvtest::NginxOptions o;
    o.serverExtra =
        "location = /old { return 302 /file.txt; }\n"
        "location = /cookies { add_header Set-Cookie a=1; add_header Set-Cookie b=2; return 200 'c'; }\n";
    kvtest::NginxServer web(o);
    web.AddFile("file.txt", "hello from nginx");
    SetUrlBase(web.Url(""));

    EXPECT_EQ(Outcome("http.get({url = BASE .. '/file.txt'})"), "200|OK|HTTP/1.1|hello from nginx");
    EXPECT_EQ(Outcome("http.performRequest({method = 'GET', url = BASE .. '/old'})"), "200|OK|HTTP/1.1|hello from nginx");
    EXPECT_EQ(Eval("local ok, r = http.get({url = BASE .. '/old', allowRedirect = false}) "
                   "return r.code .. ' ' .. r.options.Location"),
              "302 " + web.Url("/file.txt"));
    EXPECT_EQ(Outcome("http.get({url = BASE .. '/missing'})").substr(0, 14), "404|Not Found|");
    EXPECT_EQ(Eval("local ok, r = http.get({url = BASE .. '/file.txt'}) return r.options['Content-Length']"), "16");
    EXPECT_EQ(Eval("local ok, r = http.get({url = BASE .. '/cookies'}) "
                   "local c = r.options['Set-Cookie'] return #c .. c[1] .. c[2]"),
              "2b=2a=1");
}

TEST_F(HttpLibTest, GivenProtectedServers_WhenCredentialsAreGiven_ThenBasicAndDigestSucceed) {
    kvtest::TempDir dir;
    kvtest::MakeHtpasswd(dir.file("htpasswd"), "viewer", "s3cret");
    kvtest::NginxOptions o;
    o.serverExtra = "location / { auth_basic \"cams\"; auth_basic_user_file " + dir.file("htpasswd") + "; }";
    kvtest::NginxServer basic(o);
    basic.AddFile("cam.txt", "basic ok");
    SetUrlBase(basic.Url(""));
    EXPECT_EQ(Outcome("http.get({url = BASE .. '/cam.txt', username = 'viewer', password = 's3cret'})"),
              "200|OK|HTTP/1.1|basic ok");
    EXPECT_EQ(Eval("local ok, r = http.get({url = BASE .. '/cam.txt', username = 'viewer', password = 'wrong'}) "
                   "return tostring(ok) .. r.code"),
              "true401");
    EXPECT_EQ(Eval("local ok, r = http.get({url = BASE .. '/cam.txt'}) return r.code"), "401");

    kvtest::ApacheOptions ao;
    ao.user = "digest user";
    ao.password = "p@ss:word";
    kvtest::ApacheServer digest(ao);
    digest.AddFile("cam.txt", "digest ok");
    SetUrlBase(digest.Url(""));
    EXPECT_EQ(Outcome("http.get({url = BASE .. '/cam.txt', username = 'digest user', password = 'p@ss:word'})"),
              "200|OK|HTTP/1.1|digest ok");
}

TEST_F(HttpLibTest, GivenRequestTable_WhenSent_ThenHeadersBodyAndMethodAreAsDescribed) {
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Reply: r\r\n\r\nok";
    kvtest::RawHttpServer raw({{ok}});
    SetUrlBase(raw.Url(""));
    EXPECT_EQ(Outcome("http.post({url = BASE .. '/p', input = '{\"a\":1}', "
                      "options = {['Content-Type'] = 'application/json', ['X-Multi'] = {'one', 'two'}}})"),
              "200|OK|HTTP/1.1|ok");
    EXPECT_EQ(Outcome("http.get({url = BASE .. '/g', method = 'DELETE', options = {Accept = 'text/xml'}})"),
              "200|OK|HTTP/1.1|ok");
    EXPECT_EQ(Outcome("http.get({url = BASE .. '/n'})"), "200|OK|HTTP/1.1|ok");
    EXPECT_EQ(Outcome("http.post({url = BASE .. '/e'})"), "200|OK|HTTP/1.1|ok");
    ASSERT_TRUE(raw.WaitForRequests(4));
    std::vector<std::string> r = raw.Requests();
    ASSERT_EQ(r.size(), 4u);

    EXPECT_EQ(r[0].find("POST /p HTTP/1.1\r\n"), 0u) << r[0];
    EXPECT_NE(r[0].find("User-Agent: Koravel/Utils\n"), std::string::npos) << r[0];
    EXPECT_NE(r[0].find("Content-Type: application/json\n"), std::string::npos) << r[0];
    EXPECT_NE(r[0].find("X-Multi: one\n"), std::string::npos) << r[0];
    EXPECT_NE(r[0].find("X-Multi: two\n"), std::string::npos) << r[0];
    EXPECT_NE(r[0].find("Accept: */*\n"), std::string::npos) << r[0];
    EXPECT_NE(r[0].find("Content-Length: 7\n"), std::string::npos) << r[0];
    EXPECT_NE(r[0].find("{\"a\":1}"), std::string::npos) << r[0];

    EXPECT_EQ(r[1].find("GET /g HTTP/1.1\r\n"), 0u) << r[1];
    EXPECT_NE(r[1].find("Accept: text/xml\n"), std::string::npos) << r[1];
    EXPECT_EQ(r[1].find("Accept: */*"), std::string::npos) << r[1];
    EXPECT_EQ(r[2].find("Accept:"), std::string::npos) << r[2];
    EXPECT_EQ(r[3].find("POST /e HTTP/1.1\r\n"), 0u) << r[3];

    EXPECT_EQ(ErrorText("http.post({url = BASE, input = 'x'})"), "\"Content-Type\" option is empty");
    EXPECT_EQ(ErrorText("http.post({url = BASE, input = 'x', options = {['content-type'] = 'a/b'}})"),
              "\"Content-Type\" option is empty");
    EXPECT_EQ(ErrorText("http.get()"), "expected 1 args");
    EXPECT_EQ(ErrorText("http.get('http://x')"), "Invalid param: expected type 'table', got 'string'");
    EXPECT_EQ(ErrorText("http.get({url = BASE, timeout = 'soon'})"), "Cpp: Invalid reference");
    EXPECT_EQ(ErrorText("http.get({url = BASE, allowRedirect = 1})"), "Cpp: Invalid reference");
    EXPECT_EQ(raw.Requests().size(), 4u);
}

TEST_F(HttpLibTest, GivenBrokenExchanges_WhenRequested_ThenTheCallReturnsFalse) {
    EXPECT_EQ(Eval("return tostring(http.get({}))"), "false");
    SetUrlBase("http://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()));
    EXPECT_EQ(Eval("return tostring(http.get({url = BASE .. '/'}))"), "false");

    // The status line arrives, then the connection drops mid-body.
    kvtest::RawHttpServer cut({{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"}});
    SetUrlBase(cut.Url(""));
    EXPECT_EQ(Eval("return tostring(http.get({url = BASE .. '/'}))"), "false");

    kvtest::RawHttpServer stall({{"", true}});
    SetUrlBase(stall.Url(""));
    EXPECT_EQ(Eval("return tostring(http.get({url = BASE .. '/', timeout = 300}))"), "false");

    // A body larger than a script may hold in memory.
    kvtest::NginxServer web;
    web.AddFile("big.bin", std::string(33 * 1024 * 1024, 'x'));
    web.AddFile("small.bin", std::string(1024 * 1024, 'y'));
    SetUrlBase(web.Url(""));
    EXPECT_EQ(Eval("return tostring(http.get({url = BASE .. '/big.bin'}))"), "false");
    EXPECT_EQ(Eval("local ok, r = http.get({url = BASE .. '/small.bin'}) return #r.output"), "1048576");
    EXPECT_EQ(Eval("return 1 + 1"), "2");
}

}  // namespace
