// The request layer without a peer: the reply envelope, forms, masks, the
// proxy descriptor and the https rule.
#include <gtest/gtest.h>

#include "koravel_rest/attach.h"
#include "koravel_rest/rest.h"
#include "utils/http_request_helpers.h"

namespace {

using namespace koravel_rest;
using namespace koravel_rest::details;

// Which error a reply gives: 0 none, else the class.
enum Kind { kNone, kNetwork, kHttp, kBadData, kApi, kTooFrequent, kOther };

Kind KindOf(int status, const std::string& body, long* extra = nullptr) {
    try {
        ParseRequestResult(status, body);
        return kNone;
    } catch (const TooFrequentApiError& e) {
        if (extra) *extra = e.RetryDelayMs();
        return kTooFrequent;
    } catch (const ApiError& e) {
        if (extra) *extra = e.Code();
        return kApi;
    } catch (const NetworkError&) {
        return kNetwork;
    } catch (const HttpError& e) {
        if (extra) *extra = e.Status();
        return kHttp;
    } catch (const BadDataError&) {
        return kBadData;
    } catch (const Error&) {
        return kOther;
    }
}

TEST(RestEnvelope, RepliesMapToTheirErrors) {
    struct Case {
        int status;
        const char* body;
        Kind kind;
        long extra;
    } cases[] = {
        {200, R"({"success": true, "response": 5})", kNone, 0},
        {200, R"({"success": true})", kBadData, 0},
        {200, R"({"success": false, "response": {"code": 10016}})", kTooFrequent, 30000},
        {200, R"({"success": false, "response": {"code": 10016, "details": 1.5}})", kTooFrequent, 1500},
        {200, R"({"success": false, "response": {"code": 10016, "details": 1e12}})", kTooFrequent, 3600000},
        {200, R"({"success": false, "response": {"code": 10016, "details": -5}})", kTooFrequent, 0},
        {200, R"({"success": false, "response": {}})", kBadData, 0},
        {200, R"({"success": false, "response": "x"})", kBadData, 0},
        {200, R"({"success": false, "response": {"code": 10004}})", kApi, 10004},
        {200, R"({"success": false, "response": {"code": "x"}})", kOther, 0},
        {200, R"({"success": false, "response": {"code": 10016, "details": "x"}})", kOther, 0},
        {200, R"({"success": {}, "response": 1})", kOther, 0},
        {200, R"([1, 2])", kBadData, 0},
        {200, "not json", kBadData, 0},
        {404, R"({"success": true, "response": 5})", kHttp, 404},
        {-1, "", kNetwork, 0},
    };
    for (const Case& c : cases) {
        long extra = 0;
        EXPECT_EQ(c.kind, KindOf(c.status, c.body, &extra)) << c.body;
        if (c.kind != kNone && c.kind != kBadData && c.kind != kNetwork && c.kind != kOther) {
            EXPECT_EQ(c.extra, extra) << c.body;
        }
    }
    EXPECT_EQ(5, ParseRequestResult(200, R"({"success": true, "response": 5})").asInt());
}

TEST(RestForm, UrlsFormsAndMasks) {
    EXPECT_EQ("https://h/a/b", MakeUrl("https://h/a", "b"));
    EXPECT_EQ("https://h/a/b", MakeUrl("https://h/a/", "b"));
    EXPECT_THROW(MakeUrl("", "b"), NetworkError);
    utils::StringPairList form;
    form.AddValue("k y", "a&b=c+d/e~\xc3\xa9");
    form.AddValue("password", "s3cr et");
    EXPECT_EQ("k%20y=a%26b%3Dc%2Bd%2Fe~%C3%A9&password=s3cr%20et", ConvertToUrlEncodedString(form));
    EXPECT_EQ("k%20y=a%26b%3Dc%2Bd%2Fe~%C3%A9&password=~password~",
              MaskFormPasswords(ConvertToUrlEncodedString(form)));
    EXPECT_EQ("", ConvertToUrlEncodedString(utils::StringPairList()));
    EXPECT_FALSE(AddParamIfNotEmpty("a", "", &form));
    EXPECT_EQ(R"({"response":{"password":"*****","session_id":"*****","uin":5},"success":true})",
              MaskReplyCredentials(R"({"success": true, "response": {"uin": 5, "password": "p", "session_id": "s"}})"));
    EXPECT_EQ("plain", MaskReplyCredentials("plain"));
    EXPECT_EQ("https://h/public/sessions/*****", MaskUrlSession("https://h/public/sessions/abc"));
    EXPECT_EQ("https://h/x?a=1&session=*****&b=2", MaskUrlSession("https://h/x?a=1&session=abc&b=2"));
}

TEST(RestForm, OnlyHttpsLeavesTheMachine) {
    for (const char* ok : {"https://api.example.net/x", "http://127.0.0.1:8/x", "http://localhost/x", "http://[::1]:5/"})
        EXPECT_NO_THROW(CheckSecureUrl(ok)) << ok;
    for (const char* bad : {"http://api.example.net/x", "ftp://127.0.0.1/", "http://10.0.0.1/", "::"})
        EXPECT_THROW(CheckSecureUrl(bad), Error) << bad;
}

TEST(ProxyInfoFromUrl, PartsAndRefusals) {
    utils::HttpProxyInfo p;
    ASSERT_TRUE(utils::HttpProxyInfoFromUrl("http://us%40er:p%3Ass@Proxy.Local:3128", p));
    EXPECT_EQ("proxy.local", p.host);
    EXPECT_EQ(3128u, p.port);
    EXPECT_EQ("us@er", p.user);
    EXPECT_EQ("p:ss", p.password);
    ASSERT_TRUE(utils::HttpProxyInfoFromUrl("http://proxy", p));
    EXPECT_EQ(80u, p.port);
    EXPECT_EQ("", p.user);
    for (const char* bad : {"http://proxy:70000", "http://proxy:0", "http://:8080", "", "::::", "http://proxy:99999999999"}) {
        utils::HttpProxyInfo q;
        q.host = "kept";
        EXPECT_FALSE(utils::HttpProxyInfoFromUrl(bad, q)) << bad;
        EXPECT_EQ("kept", q.host);
    }
}

TEST(AttachForm, FieldsByWhatIsKnown) {
    using namespace koravel_rest::attach;
    Settings s;
    ServerSettings server;
    server.uin = 5;
    server.password = "pw";
    server.login = "token-1";
    server.serverName = "Office";
    std::string form = GetPersonalizationData(s, "", server, false);
    EXPECT_EQ(std::string::npos, form.find("uin="));
    EXPECT_NE(std::string::npos, form.find("login=token-1&name=Office"));
    server.login.clear();
    EXPECT_EQ(0u, GetPersonalizationData(s, "", server, false).find("uin=5&password=pw&extra="));
    EXPECT_EQ(0u, GetPersonalizationData(s, "", server, true).find("uin=5&password=%2A%2A%2A%2A%2A"));
    server.uin = 0;
    s.hwId.deviceId = "dev-1";
    s.device.serialNumberFormat = "fmt";
    EXPECT_EQ("dev-1", s.hwId.GetMacAddr());
    form = GetPersonalizationData(s, s.hwId.GetMacAddr(), server, false);
    EXPECT_EQ(0u, form.find("mac=dev-1&extra="));
    EXPECT_NE(std::string::npos, form.find("deviceId=dev-1"));
    EXPECT_NE(std::string::npos, form.find("sn_format=fmt"));
    EXPECT_EQ(std::string::npos, form.find("device_serial_number_format"));
    EXPECT_EQ("{\"app_version\":\"\",\"build_type\":\"\"}\n", GetExtraPersonalizationData(s.device, s.application));
    s.hwId.iface = "no-such-iface0";
    s.hwId.deviceId.clear();
    EXPECT_THROW(AttachRequest(s, server, AttachRequest::Callback()), koravel_rest::Error);

    ConnectionParams c;
    ASSERT_TRUE(c.SetHttpProxy("http://old:1"));
    Json::Value off;
    off["network"]["useHttpProxy"] = false;
    off["network"]["httpProxyUrl"] = "http://new:2";
    EXPECT_TRUE(c.UpdateHttpProxy(off));
    EXPECT_EQ("old", c.GetHttpProxy().host);
    Json::Value zero;
    zero["network"]["useHttpProxy"] = true;
    zero["network"]["httpProxyUrl"] = "http://new:0";
    EXPECT_FALSE(c.UpdateHttpProxy(zero));
    EXPECT_EQ("old", c.GetHttpProxy().host);
    Json::Value typed;
    typed["network"]["koravelApiUrl"] = 5;
    EXPECT_FALSE(c.UpdateFromConfig(typed));
    ServerSettings fromConfig;
    Json::Value account;
    account["account"]["uin"] = "x";
    EXPECT_FALSE(fromConfig.SetUinPassword(account));
}

}  // namespace
