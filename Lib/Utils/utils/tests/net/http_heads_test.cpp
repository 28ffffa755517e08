#include <cstring>
#include <regex>

#include <gtest/gtest.h>

#include "utils/base64.h"
#include "utils/http_auth.h"
#include "utils/http_cookie.h"
#include "utils/http_request.h"
#include "utils/md5.h"
#include "utils/base64.h"

namespace {

const char* End(const std::string& s) { return s.data() + s.size(); }

TEST(HttpHeadTest, ResponseParsesVersionCodePhraseHeadersAndBodyStart) {
    std::string text = "HTTP/1.1 200 OK\r\nA: 1\r\n\r\nbody";
    utils::HttpResponse r;
    const char* body = r.Parse(text.data(), End(text));
    ASSERT_NE(nullptr, body);
    EXPECT_EQ("body", std::string(body, End(text)));
    EXPECT_EQ("HTTP/1.1", r.HttpVersion());
    EXPECT_EQ("200", r.StatusCode());
    EXPECT_EQ("OK", r.StatusPhrase());
    ASSERT_EQ(1u, r.Options()->Size());
}

TEST(HttpHeadTest, StartLineVariants) {
    struct Case {
        std::string text;
        bool ok;
        std::string phrase;
    } cases[] = {
        {"HTTP/1.1 404 Not Found\n\n", true, "Not Found"},
        {"HTTP/1.1  200   OK  \r\n\r\n", true, "OK  "},
        // An empty reason phrase is valid HTTP.
        {"HTTP/1.1 200\r\n\r\n", true, ""},
        {"HTTP/1.1 200 \r\n\r\n", true, ""},
        {"HTTP/1.1\r\n\r\n", false, ""},
        {"\nHTTP/1.1 200 OK\r\n\r\n", false, ""},
        {"HTTP/1.1 200 OK\r\nA: 1\r\n", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        utils::HttpResponse r;
        r.SetStatusCode("old");
        const char* end = r.Parse(c.text.data(), End(c.text));
        EXPECT_EQ(c.ok, end != nullptr) << c.text;
        if (c.ok)
            EXPECT_EQ(c.phrase, r.StatusPhrase()) << c.text;
        else
            EXPECT_EQ("old", r.StatusCode()) << c.text;
    }
    // A request needs all three fields.
    std::string request = "GET /\r\n\r\n";
    utils::HttpRequest req;
    EXPECT_EQ(nullptr, req.Parse(request.data(), End(request)));
}

TEST(HttpHeadTest, HeaderLinesAreTakenAsTheyAre) {
    std::string text = "GET /x HTTP/1.1\r\nHost:h\r\nX-A :  b  \r\nabc\r\n  \r\nrest";
    utils::HttpRequest r;
    const char* end = r.Parse(text.data(), End(text));
    ASSERT_NE(nullptr, end);
    EXPECT_EQ("rest", std::string(end, End(text)));
    const utils::StringPairList& o = *r.Options();
    ASSERT_EQ(3u, o.Size());
    std::string k, v;
    o.Value(0, &k, &v);
    EXPECT_EQ("h", v);
    o.Value(1, &k, &v);
    EXPECT_EQ("X-A ", k);
    EXPECT_EQ("b  ", v);
    o.Value(2, &k, &v);
    EXPECT_EQ("", k);
    EXPECT_EQ("abc", v);
    EXPECT_EQ("GET /x HTTP/1.1\r\nHost: h\r\nX-A : b  \r\n: abc\r\n\r\n", utils::ToString(r));
}

TEST(HttpHeadTest, EndOfHeadAndLine) {
    auto at = [](const std::string& s) -> long {
        const char* p = utils::ExtractHttpResponseRequestHeader(s.data(), End(s));
        return p ? p - s.data() : -1;
    };
    EXPECT_EQ(3, at("a\n\n"));
    EXPECT_EQ(-1, at("a\n\r"));
    EXPECT_EQ(-1, at("\r\na"));
    EXPECT_EQ(5, at("a\r\n\r\nxyz"));
    EXPECT_EQ(4, at("a\r\n\nb"));
    std::string line = "ab\ncd";
    EXPECT_EQ(line.data() + 3, utils::ExtractHttpLine(line.data(), End(line)));
    EXPECT_EQ(nullptr, utils::ExtractHttpLine(line.data(), line.data() + 2));
}

TEST(HttpHeadTest, ContentLengthOnlyAsWholeHeaderName) {
    struct Case {
        const char* text;
        int64_t value;
    } cases[] = {
        {"content-length:  1234\r\n", 1234},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", 5},
        {"Content-Length: abc\r\n", -1},
        {"Content-Length:: 7\r\n", -1},
        {"X-Content-Length: 7\r\n", -1},
        {"X-Note: see Content-Length: 9\r\n", -1},
        {"ContentLength 9\r\n", 9},
        {"X-Content-Length: 7\r\nContent-Length: 3\r\n", 3},
        {"Content-Length: 99999999999999999999\r\n", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value, utils::ParseContentLength(c.text, c.text + std::strlen(c.text))) << c.text;
        EXPECT_EQ(c.value, utils::ParseContentLength(c.text, nullptr)) << c.text;
    }
}

TEST(HttpHeadTest, ChunkedStringDecoding) {
    EXPECT_EQ("Wikipedia", utils::ParseChunkedEncodedString("4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n"));
    EXPECT_EQ("Wikipedia", utils::ParseChunkedEncodedString("4;x=1\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n"));
    EXPECT_EQ("", utils::ParseChunkedEncodedString("zz"));
    EXPECT_EQ("abc", utils::ParseChunkedEncodedString("a\r\nabc"));
    EXPECT_EQ("", utils::ParseChunkedEncodedString(""));
}

TEST(HttpHeadTest, BuildRequestFromInfo) {
    utils::HttpRequestInfo info;
    info.method = "GET";
    info.host = "10.0.0.5";
    info.port = "8080";
    info.uri = "/a?b=1";
    EXPECT_EQ("GET /a?b=1 HTTP/1.1\r\nHost: 10.0.0.5:8080\r\nUser-Agent: Koravel/Utils\r\nAccept: */*\r\n\r\n",
              utils::BuildHttpRequest(info));

    info.password = "pw";
    EXPECT_EQ(std::string::npos, utils::BuildHttpRequest(info).find("Authorization"));
    info.user = "a:b";
    std::string encoded;
    utils::Base64Encode("ab:pw", 5, &encoded);
    EXPECT_NE(std::string::npos, utils::BuildHttpRequest(info).find("Authorization: Basic " + encoded + "\r\n"));

    info.user.clear();
    info.body = "abc";
    info.contentType = "text/plain";
    info.headers.AddValue("Accept", "x/y");
    EXPECT_NE(std::string::npos,
              utils::BuildHttpRequest(info).find(
                  "Accept: */*\r\nContent-Type: text/plain\r\nContent-Length: 3\r\nAccept: x/y\r\n\r\n"));
}

TEST(HttpHeadTest, RequestInfoFromUrl) {
    utils::HttpRequestInfo info;
    info.method = "POST";
    info.user = "stale";
    EXPECT_FALSE(utils::SetupHttpRequestInfoFromUrl("http://a b/", &info));
    EXPECT_EQ("stale", info.user);
    ASSERT_TRUE(utils::SetupHttpRequestInfoFromUrl("http://cam/a%20b?x=1", &info));
    EXPECT_EQ("POST", info.method);
    EXPECT_EQ("cam", info.host);
    EXPECT_EQ("", info.port);
    EXPECT_EQ("", info.user);
    EXPECT_EQ("/a%20b?x=1", info.uri);
    EXPECT_EQ("a b", info.path);
}

TEST(HttpAuthTest, BasicCredentials) {
    utils::HttpRequest r;
    utils::AddBasicHttpAuthentication(&r, "a:b:c", "pw");
    utils::AddBasicHttpAuthentication(&r, "us%40er:p%3Aw");
    ASSERT_EQ(2u, r.Options()->Size());
    std::string user, password;
    ASSERT_TRUE(utils::ParseBasicHttpAuthentication(r, &user, &password));
    EXPECT_EQ("abc", user);
    EXPECT_EQ("pw", password);
    std::string v;
    r.Options()->Value(1, nullptr, &v);
    std::string decoded;
    utils::Base64Decode(v.substr(6), &decoded);
    EXPECT_EQ("us@er:p:w", decoded);

    utils::HttpRequest lower;
    lower.Options()->AddValue("authorization", v);
    EXPECT_FALSE(utils::ParseBasicHttpAuthentication(lower, &user, &password));
    utils::HttpRequest basicLower;
    basicLower.Options()->AddValue("Authorization", "basic " + v.substr(6));
    EXPECT_FALSE(utils::ParseBasicHttpAuthentication(basicLower, &user, &password));

    utils::HttpRequest proxy;
    utils::AddBasicHttpProxyAuthentication(&proxy, "p", "q");
    EXPECT_TRUE(utils::ParseBasicHttpProxyAuthentication(proxy, &user, &password));
    EXPECT_EQ("p", user);
}

utils::HttpResponse ResponseWithHeaders(std::initializer_list<std::pair<const char*, const char*>> headers) {
    utils::HttpResponse r;
    for (const auto& h : headers) r.Options()->AddValue(h.first, h.second);
    return r;
}

TEST(HttpAuthTest, ChallengesAreReadElementByElement) {
    auto r = ResponseWithHeaders(
        {{"WWW-Authenticate", "Digest realm=\"a\", nonce=\"b\", qop=\"auth,auth-int\", Basic realm=\"c\""},
         {"Proxy-Authenticate", "Basic realm=\"p\""},
         {"www-authenticate", "Negotiate"},
         {"WWW-Authenticate", "realm=\"lost\", Digest algorithm=SHA-256, nonce=\"n\""}});
    auto c = utils::GetAuthChallenges(r);
    ASSERT_EQ(4u, c.size());
    EXPECT_EQ("Digest", c[0].scheme);
    std::string v;
    EXPECT_TRUE(c[0].params.Value("qop", &v));
    EXPECT_EQ("auth,auth-int", v);
    EXPECT_EQ(3u, c[0].params.Size());
    EXPECT_EQ("Basic", c[1].scheme);
    EXPECT_EQ("Negotiate", c[2].scheme);
    EXPECT_EQ(0u, c[2].params.Size());
    EXPECT_EQ("Digest", c[3].scheme);
    // Unquoted tokens are read whole.
    EXPECT_TRUE(c[3].params.Value("algorithm", &v));
    EXPECT_EQ("SHA-256", v);
}

// Pulls directive=value (quoted or not) out of credentials.
std::string Directive(const std::string& text, const std::string& name) {
    std::smatch m;
    std::regex re("[ ,]" + name + "=(\"([^\"]*)\"|([^,]*))");
    if (!std::regex_search(text, m, re)) return "<none>";
    return m[2].matched ? m[2].str() : m[3].str();
}

std::string Md5(const std::string& s) { return utils::Md5Hash(s, true); }

utils::AuthChallenge Challenge(std::initializer_list<std::pair<const char*, const char*>> params) {
    utils::AuthChallenge c;
    c.scheme = "Digest";
    for (const auto& p : params) c.params.AddValue(p.first, p.second);
    return c;
}

TEST(HttpAuthTest, DigestWithQopFollowsRfc2617) {
    auto ch = Challenge({{"realm", "r"}, {"nonce", "n"}, {"qop", "auth,auth-int"}, {"opaque", "o"}});
    std::string text = utils::digest_auth::BuildDigestAuthCredentials(
        utils::digest_auth::AuthData("us%65r:pw", ch, "body", "/x", "GET"));
    ASSERT_EQ(0u, text.find("Digest username=\"user\""));
    EXPECT_NE(std::string::npos, text.find(", nc=00000001"));
    EXPECT_NE(std::string::npos, text.find(", qop=auth,"));
    std::string cnonce = Directive(text, "cnonce");
    ASSERT_EQ(16u, cnonce.size());
    for (char c : cnonce) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
    std::string ha1 = Md5("user:r:pw"), ha2 = Md5("GET:/x");
    EXPECT_EQ(Md5(ha1 + ":n:00000001:" + cnonce + ":auth:" + ha2), Directive(text, "response"));
    // Fixed order by name.
    std::vector<size_t> pos;
    for (const char* name : {"nonce=", "opaque=", "realm=", "uri=", "cnonce=", "nc=", "qop=", "response="})
        pos.push_back(text.find(name));
    EXPECT_TRUE(std::is_sorted(pos.begin(), pos.end())) << text;
}

TEST(HttpAuthTest, DigestVariants) {
    using utils::digest_auth::AuthData;
    using utils::digest_auth::BuildDigestAuthCredentials;
    // auth-int hashes the body.
    std::string text = BuildDigestAuthCredentials(
        AuthData("u:p", Challenge({{"realm", "r"}, {"nonce", "n"}, {"qop", "auth-int"}}), "B", "/", "POST"));
    std::string cnonce = Directive(text, "cnonce");
    EXPECT_EQ(Md5(Md5("u:r:p") + ":n:00000001:" + cnonce + ":auth-int:" + Md5("POST:/:" + Md5("B"))),
              Directive(text, "response"));
    // No qop: short form, no nc/cnonce/qop; no realm gives an empty one.
    text = BuildDigestAuthCredentials(AuthData("u:p", Challenge({{"nonce", "n"}}), "", "/", "GET"));
    EXPECT_EQ("<none>", Directive(text, "nc"));
    EXPECT_EQ("<none>", Directive(text, "cnonce"));
    EXPECT_EQ("", Directive(text, "realm"));
    EXPECT_EQ(Md5(Md5("u::p") + ":n:" + Md5("GET:/")), Directive(text, "response"));
    // MD5-sess: the session HA1 includes nonce and client nonce.
    text = BuildDigestAuthCredentials(
        AuthData("u:p", Challenge({{"realm", "r"}, {"nonce", "n"}, {"qop", "auth"}, {"algorithm", "MD5-sess"}}), "",
                 "/", "GET"));
    cnonce = Directive(text, "cnonce");
    std::string ha1 = Md5(Md5("u:r:p") + ":n:" + cnonce);
    EXPECT_EQ(Md5(ha1 + ":n:00000001:" + cnonce + ":auth:" + Md5("GET:/")), Directive(text, "response"));
    EXPECT_EQ("MD5-sess", Directive(text, "algorithm"));
    // Algorithms other than MD5 and unsupported qops give nothing.
    EXPECT_EQ("", BuildDigestAuthCredentials(
                      AuthData("u:p", Challenge({{"nonce", "n"}, {"algorithm", "SHA-256"}}), "", "/", "GET")));
    EXPECT_EQ("", BuildDigestAuthCredentials(
                      AuthData("u:p", Challenge({{"nonce", "n"}, {"qop", "auth-conf"}}), "", "/", "GET")));
    utils::StringPairList headers;
    utils::digest_auth::AddDigestHttpAuthentication(
        &headers, AuthData("u:p", Challenge({{"nonce", "n"}, {"algorithm", "SHA-256"}}), "", "/", "GET"));
    EXPECT_EQ(0u, headers.Size());
}

TEST(HttpCookieTest, ExtractPutAndRemove) {
    utils::StringPairList h;
    h.AddValue("Set-Cookie", "id = 42 ; HttpOnly");
    h.AddValue("Set-Cookie", "a=b=c; Path=/");
    h.AddValue("set-cookie", "low=1");
    for (const char* bad : {"flag", "x=", ""}) h.AddValue("Set-Cookie", bad);
    std::vector<utils::HttpCookie> cookies;
    ASSERT_TRUE(utils::ExtractResponseCookies(&cookies, h));
    ASSERT_EQ(2u, cookies.size());
    EXPECT_EQ("id", cookies[0].name);
    EXPECT_EQ("42", cookies[0].value);
    EXPECT_EQ("HttpOnly", cookies[0].attributes);
    EXPECT_EQ("b=c", cookies[1].value);
    EXPECT_EQ("Path=/", cookies[1].attributes);

    utils::StringPairList only;
    only.AddValue("Set-Cookie", "flag");
    std::vector<utils::HttpCookie> none;
    EXPECT_FALSE(utils::ExtractResponseCookies(&none, only));
    EXPECT_TRUE(none.empty());

    utils::StringPairList req;
    req.AddValue("Cookie", "old=1");
    req.AddValue("cookie", "lower=1");
    utils::HttpResponse resp;
    resp.Options()->AddValue("Set-Cookie", "a=1");
    resp.Options()->AddValue("Set-Cookie", "b=2");
    ASSERT_TRUE(utils::CopyCookiesFromResponse(&req, resp, true));
    std::string v;
    std::vector<std::string> all;
    req.ValueList("Cookie", all);
    ASSERT_EQ(1u, all.size());
    EXPECT_EQ("a=1; b=2", all[0]);
    EXPECT_TRUE(utils::PutRequestCookie(&req, cookies[0], false));
    all.clear();
    req.ValueList("Cookie", all);
    EXPECT_EQ(2u, all.size());
    utils::HttpCookie empty{"n", "", ""};
    size_t before = req.Size();
    EXPECT_FALSE(utils::PutRequestCookies(&req, {empty}, true));
    EXPECT_EQ(before, req.Size());
    EXPECT_TRUE(utils::RemoveRequestCookies(&req));
    EXPECT_TRUE(req.Value("cookie", &v));
    EXPECT_FALSE(utils::RemoveRequestCookies(&req));
}

}  // namespace
