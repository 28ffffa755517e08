// End-to-end tests of the HTTP engine and the blocking requests against real
// servers on loopback: nginx, apache2 (Digest), tinyproxy, and a python3
// responder for exact bytes.
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "kvtest/apache.h"
#include "kvtest/kvtest.h"
#include "kvtest/log_capture.h"
#include "kvtest/nginx.h"
#include "kvtest/raw_http_server.h"
#include "kvtest/tinyproxy.h"
#include "net_test_support.h"
#include "utils/base64.h"
#include "utils/http_client.h"
#include "utils/sync_http_request.h"

namespace {

using Cb = utils::AbstractHttpRequestCallback;
using Result = utils::SyncHttpRequest::Result;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

utils::HttpRequestParams QuickParams() {
    utils::HttpRequestParams p;
    p.requestTimeoutMs = 5000;
    p.recvTimeoutMs = 5000;
    return p;
}

utils::HttpRequestParams ViaProxy(int proxyPort) {
    utils::HttpRequestParams p = QuickParams();
    p.proxy.host = "127.0.0.1";
    p.proxy.port = static_cast<uint32_t>(proxyPort);
    return p;
}

kvtest::NginxOptions TlsOptions(const kvtest::CertFiles& cert) {
    kvtest::NginxOptions o;
    o.tlsCert = cert.cert;
    o.tlsKey = cert.key;
    return o;
}

std::string Header(const utils::HttpResponse& r, const std::string& name) {
    std::string v;
    r.Options()->Value(name, &v, true);
    return v;
}

// An nginx with the locations the tests use.
kvtest::NginxOptions WebOptions() {
    kvtest::NginxOptions o;
    o.serverExtra = R"(
    location /chunked/ { ssi on; ssi_types *; }
    location /post { proxy_pass http://127.0.0.1:$server_port/sink;
                     proxy_set_header X-Body $request_body; proxy_set_header X-Method $request_method; }
    location /sink { return 200 "$http_x_method:$http_x_body"; }
    location /method { return 200 "$request_method"; }
    location /see-other { return 303 /method; }
    location /relative { absolute_redirect off; return 302 sub/target.txt; }
    location /r0 { return 302 /r1; }
    location /r1 { return 302 /r2; }
    location /r2 { return 302 /r3; }
    location /r3 { return 302 /r4; }
    location /r4 { return 302 /a.txt; }
    location /loop { return 302 /loop; }
    location /missing { return 404 "nothing here"; }
    location /empty { return 204; }
    location /headers { return 200 "$http_authorization|$http_cookie|$http_x_test"; }
)";
    return o;
}

class NginxHttpTest : public ::testing::Test {
protected:
    NginxHttpTest() : web_(WebOptions()) {
        web_.AddFile("a.txt", "hello");
        web_.AddFile("sub/target.txt", "target");
        web_.AddFile("chunked/c.shtml", "one <!--# echo var=\"server_port\" --> two");
        web_.AddFile("big.bin", std::string(300000, 'x') + "end");
    }
    kvtest::NginxServer web_;
};

TEST_F(NginxHttpTest, GetLengthDelimitedAndChunkedBodies) {
    utils::SyncHttpRequest request(QuickParams());
    std::string body;
    utils::HttpResponse head;
    EXPECT_EQ(Result(Cb::HttpNoError, 200), request.HttpGet(web_.Url("/a.txt"), &body, &head));
    EXPECT_EQ("hello", body);
    EXPECT_EQ("5", Header(head, "Content-Length"));

    EXPECT_EQ(Result(Cb::HttpNoError, 200), request.HttpGet(web_.Url("/chunked/c.shtml"), &body, &head));
    EXPECT_EQ("one " + std::to_string(web_.port()) + " two", body);
    EXPECT_EQ("", Header(head, "Transfer-Encoding"));  // the decoded framing is gone

    EXPECT_EQ(Result(Cb::HttpNoError, 200), request.HttpGet(web_.Url("/big.bin"), &body, nullptr));
    EXPECT_EQ(300003u, body.size());
    EXPECT_EQ("end", body.substr(body.size() - 3));

    // A 404 is an answer like any other.
    EXPECT_EQ(Result(Cb::HttpNoError, 404), request.HttpGet(web_.Url("/missing"), &body, &head));
    EXPECT_EQ("nothing here", body);
}

TEST_F(NginxHttpTest, PostSendsBodyAndContentType) {
    utils::SyncHttpRequest request(QuickParams());
    std::string body;
    EXPECT_EQ(Result(Cb::HttpNoError, 200), request.HttpPost(web_.Url("/post"), "a=1&b=2", "text/plain", &body, nullptr));
    EXPECT_EQ("POST:a=1&b=2", body);
}

TEST_F(NginxHttpTest, HeadAnd204HaveNoBodyEvenOnAKeptConnection) {
    utils::SyncHttpRequest request(QuickParams());
    std::string body = "untouched";
    utils::HttpResponse head;
    auto start = Clock::now();
    // nginx keeps the connection open: reading a body here would wait for the time-out.
    EXPECT_EQ(Result(Cb::HttpNoError, 200),
              request.Perform("HEAD", web_.Url("/a.txt"), "", utils::StringPairList(), &body, &head));
    EXPECT_EQ("", body);
    EXPECT_EQ("5", Header(head, "Content-Length"));
    EXPECT_EQ(Result(Cb::HttpNoError, 204), request.HttpGet(web_.Url("/empty"), &body, nullptr));
    EXPECT_LT(MsSince(start), 3000);
}

TEST_F(NginxHttpTest, RedirectsFollowResolveAndAreCapped) {
    utils::HttpRequestParams params = QuickParams();
    std::string body;
    {
        utils::SyncHttpRequest request(params);
        EXPECT_EQ(Cb::HttpRedirectFailed, request.HttpGet(web_.Url("/r0"), &body, nullptr).first);  // 5 hops > 4
    }
    params.maxRedirects = 4;
    {
        utils::SyncHttpRequest request(params);
        EXPECT_EQ(Result(Cb::HttpNoError, 200), request.HttpGet(web_.Url("/r1"), &body, nullptr));  // 4 hops
        EXPECT_EQ("hello", body);
        EXPECT_EQ(Cb::HttpRedirectFailed, request.HttpGet(web_.Url("/r0"), &body, nullptr).first);
        // A relative Location resolves against the current URL.
        EXPECT_EQ(Result(Cb::HttpNoError, 200), request.HttpGet(web_.Url("/relative"), &body, nullptr));
        EXPECT_EQ("target", body);
    }
    params.maxRedirects = 0;
    {
        utils::SyncHttpRequest request(params);
        EXPECT_EQ(Result(Cb::HttpNoError, 302), request.HttpGet(web_.Url("/r4"), &body, nullptr));
    }
    params.maxRedirects = -1;  // "no limit" still ends a loop
    {
        utils::SyncHttpRequest request(params);
        EXPECT_EQ(Cb::HttpRedirectFailed, request.HttpGet(web_.Url("/loop"), &body, nullptr).first);
    }
}

TEST_F(NginxHttpTest, SeeOtherTurnsPostIntoGet) {
    utils::SyncHttpRequest request(QuickParams());
    std::string body;
    EXPECT_EQ(Result(Cb::HttpNoError, 200), request.HttpPost(web_.Url("/see-other"), "data", "text/plain", &body, nullptr));
    EXPECT_EQ("GET", body);
}

TEST_F(NginxHttpTest, BodyCollectedInMemoryHasACap) {
    utils::SyncHttpRequest request(QuickParams(), 1000);
    std::string body = "before";
    EXPECT_EQ(Result(Cb::HttpReadFailed, 200), request.HttpGet(web_.Url("/big.bin"), &body, nullptr));
    EXPECT_EQ("before", body);
    EXPECT_EQ(Result(Cb::HttpNoError, 200), request.HttpGet(web_.Url("/a.txt"), &body, nullptr));
}

TEST_F(NginxHttpTest, LineBreaksInHeadPartsAreRefusedBeforeConnecting) {
    kvtest::RawHttpServer raw({{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}});
    utils::SyncHttpRequest request(QuickParams());
    utils::StringPairList bad;
    bad.AddValue("X-Test", "a\r\nInjected: 1");
    EXPECT_EQ(Cb::HttpSendFailed, request.Perform("GET", raw.Url("/"), "", bad, nullptr, nullptr).first);
    utils::StringPairList badName;
    badName.AddValue(std::string("X-A\0B", 5), "v");
    EXPECT_EQ(Cb::HttpSendFailed, request.Perform("GET", raw.Url("/"), "", badName, nullptr, nullptr).first);
    EXPECT_EQ(Cb::HttpSendFailed,
              request.Perform("GET\r\nX: y", raw.Url("/"), "", utils::StringPairList(), nullptr, nullptr).first);
    // A good request afterwards is the first thing the server sees.
    EXPECT_EQ(Result(Cb::HttpNoError, 200), request.HttpGet(raw.Url("/ok"), nullptr, nullptr));
    auto requests = raw.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(0u, requests[0].find("GET /ok HTTP/1.1\r\n"));
}

TEST(HttpClientTest, DefaultsAreFinite) {
    utils::HttpRequestParams p;
    EXPECT_GT(p.requestTimeoutMs, 0);
    EXPECT_GT(p.recvTimeoutMs, 0);
    EXPECT_EQ(4, p.maxRedirects);
    EXPECT_EQ(2048u, p.headerBufferSize);
    EXPECT_EQ(1024u, p.bodyBufferSize);
    EXPECT_TRUE(p.requireResponseHeader);
    EXPECT_TRUE(p.decodeChunked);
    EXPECT_EQ("Unable to connect to to proxy", Cb::GetErrorDescription(Cb::HttpProxyConnectFailed));
    EXPECT_EQ("Other Error", Cb::GetErrorDescription(static_cast<Cb::Error_t>(99)));
}

TEST(HttpClientTest, SingleShotCallbacks) {
    std::ostringstream out;
    utils::HttpRequestStreamingResult cb(&out, true);
    EXPECT_FALSE(cb.OnData("x", 1));
    utils::HttpResponse head;
    head.SetStatusCode("0");
    EXPECT_FALSE(cb.OnHeader(0, head));
    EXPECT_EQ(0, cb.statusCode);
    EXPECT_EQ("", cb.response.StatusCode());
    head.SetStatusCode("200");
    EXPECT_TRUE(cb.OnHeader(200, head));
    EXPECT_TRUE(cb.OnData("xy", 2));
    EXPECT_EQ("xy", out.str());
    EXPECT_EQ("200", cb.response.StatusCode());
    EXPECT_FALSE(cb.OnMessageComplete(Cb::HttpNoError).repeat);
    EXPECT_TRUE(cb.completed);
}

TEST(HttpClientTest, ReplyWithoutHeadIsABodyWhenAllowed) {
    kvtest::RawHttpServer raw({{"just bytes, no status line", false}});
    utils::HttpRequestParams params = QuickParams();
    params.requireResponseHeader = false;
    utils::SyncHttpRequest lenient(params);
    std::string body;
    EXPECT_EQ(Result(Cb::HttpNoError, 200), lenient.HttpGet(raw.Url("/"), &body, nullptr));
    EXPECT_EQ("just bytes, no status line", body);
    utils::SyncHttpRequest strict(QuickParams());
    EXPECT_EQ(Cb::HttpHeaderParseFailed, strict.HttpGet(raw.Url("/"), &body, nullptr).first);
}

TEST(HttpClientTest, Ipv6HostIsBracketedInTheHostHeader) {
    kvtest::NginxOptions o;
    o.ipv6 = true;
    o.serverExtra = "location /host { return 200 \"$http_host\"; }";
    kvtest::NginxServer web(o);
    utils::SyncHttpRequest request(QuickParams());
    std::string body;
    const std::string port = std::to_string(web.port());
    EXPECT_EQ(Result(Cb::HttpNoError, 200), request.HttpGet("http://[::1]:" + port + "/host", &body, nullptr));
    EXPECT_EQ("[::1]:" + port, body);
}

TEST(HttpClientTest, UnreachableServersReportConnectFailures) {
    utils::SyncHttpRequest request(QuickParams());
    EXPECT_EQ(Result(Cb::HttpConnectFailed, -1),
              request.HttpGet("http://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/", nullptr, nullptr));
    EXPECT_EQ(Result(Cb::HttpConnectFailed, -1), request.HttpGet("http://no-such-host.invalid/", nullptr, nullptr));
    EXPECT_EQ(Result(Cb::HttpInvalidUrl, -1), request.HttpGet("http://a b/", nullptr, nullptr));
}

// Framing and malformed answers, each from a fresh responder.
TEST(HttpClientTest, FramingAndBadAnswers) {
    struct Case {
        const char* name;
        std::string reply;
        bool stall;
        Cb::Error_t error;
        int status;
        std::string body;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, Cb::HttpNoError, 200, "hello"},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nuntil close", false, Cb::HttpNoError, 200, "until close"},
        {"empty phrase", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", true, Cb::HttpNoError, 200, "ok"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n2\r\n!!\r\n0\r\n\r\n",
         true, Cb::HttpNoError, 200, "hello!!"},
        {"interim 100", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", true,
         Cb::HttpNoError, 200, "abc"},
        {"endless interim", std::string() + [] {
             std::string s;
             for (int i = 0; i < 40; ++i) s += "HTTP/1.1 100 Continue\r\n\r\n";
             return s;
         }(), true, Cb::HttpHeaderParseFailed, -1, ""},
        {"204 kept open", "HTTP/1.1 204 No Content\r\n\r\n", true, Cb::HttpNoError, 204, ""},
        {"304 kept open", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", true, Cb::HttpNoError, 304, ""},
        {"other length name", "HTTP/1.1 200 OK\r\nX-Content-Length: 2\r\n\r\nabcd", false, Cb::HttpNoError, 200, "abcd"},
        {"bad status code", "HTTP/1.1 abc OK\r\n\r\n", false, Cb::HttpHeaderParseFailed, -1, ""},
        {"no blank line", "HTTP/1.1 200 OK\r\nA: b", false, Cb::HttpHeaderParseFailed, -1, ""},
        {"closed at once", "", false, Cb::HttpHeaderReadFailed, -1, ""},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nabc", false, Cb::HttpBadContentLength, 200, ""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc", false, Cb::HttpBadContentLength, 200, ""},
        {"truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n0123456789", false, Cb::HttpReadFailed, 200, ""},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n", false,
         Cb::HttpChunkedFailed, 200, ""},
        {"negative chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\nab\r\n0\r\n\r\n", false,
         Cb::HttpChunkedFailed, 200, ""},
        {"long chunk line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(1030, '1'),
         false, Cb::HttpReadFailed, 200, ""},
        {"truncated chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc", false,
         Cb::HttpReadFailed, 200, ""},
        {"stalled body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, Cb::HttpTimeout, 200, ""},
        {"stalled head", "HTTP/1.1 200 OK\r\n", true, Cb::HttpTimeout, -1, ""},
    };
    for (const Case& c : cases) {
        kvtest::RawHttpServer raw({{c.reply, c.stall}});
        utils::HttpRequestParams params = QuickParams();
        params.recvTimeoutMs = 300;
        utils::SyncHttpRequest request(params);
        std::string body = "untouched";
        auto start = Clock::now();
        Result r = request.HttpGet(raw.Url("/x"), &body, nullptr);
        EXPECT_EQ(c.error, r.first) << c.name;
        if (c.error == Cb::HttpNoError) {
            EXPECT_EQ(c.status, r.second) << c.name;
            EXPECT_EQ(c.body, body) << c.name;
        } else {
            EXPECT_EQ("untouched", body) << c.name;
        }
        EXPECT_LT(MsSince(start), 3000) << c.name;
    }
}

TEST(HttpClientTest, CancelEndsAStalledRequestAndEveryLaterOne) {
    kvtest::RawHttpServer raw({{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true}});
    utils::HttpRequestParams params;
    params.recvTimeoutMs = -1;  // only the cancellation can end it
    utils::SyncHttpRequest request(params);
    auto result = std::async(std::launch::async, [&] { return request.HttpGet(raw.Url("/"), nullptr, nullptr); });
    ASSERT_TRUE(raw.WaitForRequests(1));
    // While the first request runs, a second one on the same object is refused at once.
    EXPECT_EQ(Result(Cb::HttpCanceled, -1), request.HttpGet(raw.Url("/"), nullptr, nullptr));
    auto start = Clock::now();
    request.Cancel();
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5)));
    EXPECT_EQ(Cb::HttpCanceled, result.get().first);
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_EQ(Result(Cb::HttpCanceled, -1), request.HttpGet(raw.Url("/"), nullptr, nullptr));
    EXPECT_EQ(1u, raw.Requests().size());
}

TEST(HttpClientTest, CancelAtAnyMomentIsNeverLost) {
    kvtest::RawHttpServer raw({{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true}});
    utils::HttpRequestParams params;
    params.recvTimeoutMs = -1;
    params.requestTimeoutMs = -1;
    for (int i = 0; i < 30; ++i) {
        utils::SyncHttpRequest request(params);
        auto result = std::async(std::launch::async, [&] { return request.HttpGet(raw.Url("/"), nullptr, nullptr); });
        if (i % 3 == 1) std::this_thread::yield();
        if (i % 3 == 2) raw.WaitForRequests(1);
        request.Cancel();
        ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5))) << i;
        EXPECT_EQ(Cb::HttpCanceled, result.get().first) << i;
    }
}

// Records everything and can ask for repetitions.
class RecordingCallback : public utils::HttpRequestStreamingResult {
public:
    RecordingCallback() : HttpRequestStreamingResult(&body, true) {}
    CompletionAction OnMessageComplete(Error_t e) override {
        HttpRequestStreamingResult::OnMessageComplete(e);
        ++completions;
        next = 0;  // a repetition streams the body again
        CompletionAction a = {completions < repeatTimes, repeatDelayMs};
        return a;
    }
    InputData GetNextInputData() override {
        if (next >= pieces.size()) return InputData{nullptr, 0, 0};
        const std::string& p = pieces[next++];
        return InputData{p.data(), p.size(), 0};
    }
    std::ostringstream body;
    int completions = 0;
    int repeatTimes = 1;
    int repeatDelayMs = 0;
    std::vector<std::string> pieces;
    size_t next = 0;
};

TEST(HttpClientTest, StreamedBodyAndRepetitionWithCancellableDelay) {
    kvtest::RawHttpServer raw({{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
    utils::ClientCancelWrapper<utils::StreamSocketClient> client;
    RecordingCallback cb;
    cb.pieces = {"3\r\nabc\r\n", "3\r\ndef\r\n", "0\r\n\r\n"};
    cb.repeatTimes = 2;
    cb.repeatDelayMs = 100;
    utils::HttpRequestParams params = QuickParams();
    params.headers.AddValue("Transfer-Encoding", "chunked");
    params.headers.AddValue("Content-Length", "99");
    utils::impl::PerformHttpRequestWithCallbackImpl(&client, "PUT", raw.Url("/up"), params, &cb);
    EXPECT_EQ(2, cb.completions);
    EXPECT_EQ(Cb::HttpNoError, cb.error);
    auto requests = raw.Requests();
    ASSERT_EQ(2u, requests.size());
    // The caller frames a streamed body; the engine drops a Content-Length beside chunked coding.
    EXPECT_EQ(std::string::npos, requests[0].find("Content-Length"));

    // A cancellation during the delay ends the call.
    RecordingCallback slow;
    slow.repeatTimes = 100;
    slow.repeatDelayMs = 60000;
    utils::ClientCancelWrapper<utils::StreamSocketClient> client2;
    auto done = std::async(std::launch::async, [&] {
        utils::impl::PerformHttpRequestWithCallbackImpl(&client2, "GET", raw.Url("/"), QuickParams(), &slow);
    });
    ASSERT_TRUE(raw.WaitForRequests(3));
    client2.Cancel();
    ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(5)));
    EXPECT_EQ(1, slow.completions);
}

TEST(HttpClientTest, CancelledWrapperNeverConnects) {
    kvtest::RawHttpServer raw({{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}});
    utils::ClientCancelWrapper<utils::StreamSocketClient> client;
    client.Cancel();
    RecordingCallback cb;
    cb.repeatTimes = 5;
    utils::impl::PerformHttpRequestWithCallbackImpl(&client, "GET", raw.Url("/"), QuickParams(), &cb);
    EXPECT_EQ(1, cb.completions);
    EXPECT_EQ(Cb::HttpCanceled, cb.error);
    EXPECT_TRUE(raw.Requests().empty());
}

TEST(HttpAuthEndToEndTest, BasicWithNginxAuthBasic) {
    kvtest::TempDir dir;
    kvtest::MakeHtpasswd(dir.file("htpasswd"), "viewer", "s3cret");
    kvtest::NginxOptions o;
    o.serverExtra = "location / { auth_basic \"cams\"; auth_basic_user_file " + dir.file("htpasswd") + "; }";
    kvtest::NginxServer web(o);
    web.AddFile("a.txt", "protected");
    utils::SyncHttpRequest request(QuickParams());
    std::string body;
    const std::string base = "http://127.0.0.1:" + std::to_string(web.port());
    EXPECT_EQ(Result(Cb::HttpNoError, 200), request.HttpGet("http://viewer:s3cret@127.0.0.1:" +
                                                                 std::to_string(web.port()) + "/a.txt",
                                                             &body, nullptr));
    EXPECT_EQ("protected", body);
    EXPECT_EQ(Result(Cb::HttpNoError, 401),
              request.HttpGet("http://viewer:wrong@127.0.0.1:" + std::to_string(web.port()) + "/a.txt", &body,
                              nullptr));
    EXPECT_EQ(Result(Cb::HttpNoError, 401), request.HttpGet(base + "/a.txt", &body, nullptr));
}

TEST(HttpAuthEndToEndTest, DigestWithApache) {
    // mod_auth_digest serves MD5 only; MD5-sess is checked against recorded requests below.
    for (const char* algorithm : {"MD5"}) {
        kvtest::ApacheOptions o;
        o.digestAlgorithm = algorithm;
        kvtest::ApacheServer web(o);
        web.AddFile("a.txt", "digest ok");
        const std::string host = "127.0.0.1:" + std::to_string(web.port());
        utils::SyncHttpRequest request(QuickParams());
        std::string body;
        EXPECT_EQ(Result(Cb::HttpNoError, 200), request.HttpGet("http://viewer:secret@" + host + "/a.txt", &body, nullptr))
            << algorithm << "\n" << web.ErrorLog();
        EXPECT_EQ("digest ok", body) << algorithm;
        EXPECT_EQ(Result(Cb::HttpNoError, 401),
                  request.HttpGet("http://viewer:wrong@" + host + "/a.txt", &body, nullptr)) << algorithm;
        // With the pre-request the body goes out only once, with credentials.
        utils::HttpRequestParams params = QuickParams();
        params.authPrerequest = true;
        utils::SyncHttpRequest pre(params);
        EXPECT_EQ(Result(Cb::HttpNoError, 200), pre.HttpGet("http://viewer:secret@" + host + "/a.txt", &body, nullptr))
            << algorithm;
    }
}

// Pulls directive=value (quoted or not) out of an Authorization line.
std::string DigestDirective(const std::string& request, const std::string& name) {
    size_t line = request.find("Authorization: Digest ");
    if (line == std::string::npos) return "<none>";
    std::string text = request.substr(line, request.find("\r\n", line) - line);
    size_t p = text.find(" " + name + "=");
    if (p == std::string::npos) p = text.find("," + name + "=");
    if (p == std::string::npos) return "<none>";
    p += name.size() + 2;
    if (text[p] == '"') return text.substr(p + 1, text.find('"', p + 1) - p - 1);
    return text.substr(p, text.find(',', p) == std::string::npos ? std::string::npos : text.find(',', p) - p);
}

TEST(HttpAuthEndToEndTest, DigestMd5SessUsesTheSessionKey) {
    kvtest::RawHttpServer raw({
        {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cams\", nonce=\"n0nce\", qop=\"auth\", "
         "algorithm=MD5-sess\r\nContent-Length: 0\r\n\r\n"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
    });
    utils::SyncHttpRequest request(QuickParams());
    std::string url = raw.Url("/live?ch=1");
    url.insert(7, "viewer:secret@");
    ASSERT_EQ(Result(Cb::HttpNoError, 200), request.HttpGet(url, nullptr, nullptr));
    auto requests = raw.Requests();
    ASSERT_EQ(2u, requests.size());
    const std::string& r = requests[1];
    auto md5 = [](const std::string& s) { return utils::Md5Hash(s, true); };
    const std::string cnonce = DigestDirective(r, "cnonce");
    ASSERT_EQ(16u, cnonce.size()) << r;
    const std::string ha1 = md5(md5("viewer:cams:secret") + ":n0nce:" + cnonce);
    EXPECT_EQ(md5(ha1 + ":n0nce:00000001:" + cnonce + ":auth:" + md5("GET:/live?ch=1")), DigestDirective(r, "response"))
        << r;
    EXPECT_EQ("MD5-sess", DigestDirective(r, "algorithm")) << r;
    EXPECT_EQ("/live?ch=1", DigestDirective(r, "uri")) << r;
}

TEST(HttpAuthEndToEndTest, PrerequestCarriesNoBodyAndTheRealRequestCarriesDigestAndBody) {
    kvtest::RawHttpServer raw({
        {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\"\r\n"
         "Content-Length: 0\r\n\r\n"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
    });
    utils::HttpRequestParams params = QuickParams();
    params.authPrerequest = true;
    utils::SyncHttpRequest request(params);
    std::string url = raw.Url("/upload");
    url.insert(7, "u:p@");
    EXPECT_EQ(Result(Cb::HttpNoError, 200), request.HttpPost(url, "payload", "text/plain", nullptr, nullptr));
    auto requests = raw.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(std::string::npos, requests[0].find("Content-Length")) << requests[0];
    EXPECT_EQ(std::string::npos, requests[0].find("payload")) << requests[0];
    EXPECT_NE(std::string::npos, requests[1].find("Authorization: Digest ")) << requests[1];
    EXPECT_NE(std::string::npos, requests[1].find("Content-Length: 7")) << requests[1];
    EXPECT_EQ(requests[1].size() - 7, requests[1].find("payload")) << requests[1];
}

TEST(HttpAuthEndToEndTest, DigestIsPreferredAndCredentialsStayWithTheirOrigin) {
    kvtest::RawHttpServer other({{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nother"}});
    kvtest::RawHttpServer origin;
    origin.SetReplies({
        {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
         "WWW-Authenticate: Digest realm=\"r\", nonce=\"abc\", qop=\"auth\"\r\nSet-Cookie: sid=42\r\n"
         "Content-Length: 0\r\n\r\n"},
        {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(other.port()) +
         "/landing\r\nContent-Length: 0\r\n\r\n"},
    });
    utils::SyncHttpRequest request(QuickParams());
    utils::StringPairList headers;
    headers.AddValue("Cookie", "mine=1");
    std::string body;
    kvtest::LogCapture log;
    EXPECT_EQ(Result(Cb::HttpNoError, 200),
              request.Perform("GET", "http://u:p@127.0.0.1:" + std::to_string(origin.port()) + "/start", "", headers,
                              &body, nullptr));
    EXPECT_EQ("other", body);
    auto first = origin.Requests();
    ASSERT_EQ(2u, first.size());
    EXPECT_EQ(std::string::npos, first[0].find("Authorization"));
    EXPECT_NE(std::string::npos, first[1].find("Authorization: Digest username=\"u\""));
    EXPECT_NE(std::string::npos, first[1].find("sid=42"));
    auto landed = other.Requests();
    ASSERT_EQ(1u, landed.size());
    EXPECT_EQ(std::string::npos, landed[0].find("Authorization")) << landed[0];
    EXPECT_EQ(std::string::npos, landed[0].find("Cookie")) << landed[0];
    EXPECT_EQ(1u, log.Count("redirect from 127.0.0.1:" + std::to_string(origin.port()) + " to 127.0.0.1:" +
                            std::to_string(other.port()) + ": followed without the credentials"))
        << ::testing::PrintToString(log.Lines());
}

TEST(HttpAuthEndToEndTest, BasicIsNotSentToAServerThatAskedOnlyForADigestWeCannotAnswer) {
    kvtest::RawHttpServer raw({{"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\", "
                                "algorithm=SHA-256\r\nContent-Length: 0\r\n\r\n"}});
    utils::SyncHttpRequest request(QuickParams());
    EXPECT_EQ(Result(Cb::HttpNoError, 401), request.HttpGet(raw.Url("/").insert(7, "u:p@"), nullptr, nullptr));
    auto requests = raw.Requests();
    ASSERT_EQ(1u, requests.size());
}

class HttpsTest : public ::testing::Test {
protected:
    static kvtest::NginxServer* Make(const kvtest::CertFiles& cert) {
        auto* s = new kvtest::NginxServer(TlsOptions(cert));
        s->AddFile("a.txt", "secure");
        return s;
    }
};

TEST_F(HttpsTest, TrustedWrongNameAndSelfSigned) {
    nettest::TestPki& pki = nettest::Pki();
    struct Case {
        const kvtest::CertFiles* cert;
        uint8_t flags;
        Cb::Error_t error;
    } cases[] = {
        {&pki.localhost, 0, Cb::HttpNoError},
        {&pki.otherHost, 0, Cb::HttpSecureSessionFailed},
        {&pki.selfSigned, 0, Cb::HttpSecureSessionFailed},
        {&pki.selfSigned, 1, Cb::HttpNoError},
    };
    for (const Case& c : cases) {
        std::unique_ptr<kvtest::NginxServer> web(Make(*c.cert));
        utils::HttpRequestParams params = QuickParams();
        params.tlsFlags = c.flags;
        utils::SyncHttpRequest request(params);
        std::string body;
        Result r = request.HttpGet(web->Url("/a.txt"), &body, nullptr);
        EXPECT_EQ(c.error, r.first) << c.cert->cert;
        if (c.error == Cb::HttpNoError) {
            EXPECT_EQ("secure", body);
        }
    }
}

TEST_F(HttpsTest, NeverFollowsARedirectFromHttpsToHttp) {
    kvtest::NginxServer plain;
    plain.AddFile("a.txt", "plain");
    kvtest::NginxOptions o = TlsOptions(nettest::Pki().localhost);
    o.serverExtra = "location /down { return 302 " + plain.Url("/a.txt") + "; }";
    kvtest::NginxServer secure(o);
    utils::SyncHttpRequest request(QuickParams());
    EXPECT_EQ(Cb::HttpRedirectFailed, request.HttpGet(secure.Url("/down"), nullptr, nullptr).first);
}

TEST(HttpProxyTest, ConnectTunnelWithAndWithoutProxyCredentials) {
    kvtest::NginxServer web;
    web.AddFile("a.txt", "through the tunnel");
    {
        kvtest::TinyproxyServer proxy;
        utils::HttpRequestParams params = ViaProxy(proxy.port());
        utils::SyncHttpRequest request(params);
        std::string body;
        EXPECT_EQ(Result(Cb::HttpNoError, 200), request.HttpGet(web.Url("/a.txt"), &body, nullptr)) << proxy.Log();
        EXPECT_EQ("through the tunnel", body);
    }
    {
        kvtest::TinyproxyServer proxy("puser", "ppass");
        utils::HttpRequestParams params = ViaProxy(proxy.port());
        {
            // A 407 is not a tunnel.
            utils::SyncHttpRequest request(params);
            EXPECT_EQ(Cb::HttpProxyConnectFailed, request.HttpGet(web.Url("/a.txt"), nullptr, nullptr).first);
        }
        params.proxy.user = "puser";
        params.proxy.password = "ppass";
        utils::SyncHttpRequest request(params);
        std::string body;
        EXPECT_EQ(Result(Cb::HttpNoError, 200), request.HttpGet(web.Url("/a.txt"), &body, nullptr)) << proxy.Log();
        EXPECT_EQ("through the tunnel", body);
    }
    {
        // TLS through the tunnel.
        kvtest::NginxServer secure(TlsOptions(nettest::Pki().localhost));
        secure.AddFile("s.txt", "secure tunnel");
        kvtest::TinyproxyServer proxy;
        utils::HttpRequestParams params = ViaProxy(proxy.port());
        utils::SyncHttpRequest request(params);
        std::string body;
        EXPECT_EQ(Result(Cb::HttpNoError, 200), request.HttpGet(secure.Url("/s.txt"), &body, nullptr));
        EXPECT_EQ("secure tunnel", body);
    }
    {
        // A proxy that is not there.
        utils::HttpRequestParams params = ViaProxy(kvtest::FreeTcpPort());
        utils::SyncHttpRequest request(params);
        EXPECT_EQ(Cb::HttpProxyConnectFailed, request.HttpGet(web.Url("/a.txt"), nullptr, nullptr).first);
    }
}

}  // namespace
