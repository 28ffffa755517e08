// The HTTP request helpers against real servers: nginx, apache2, tinyproxy,
// openssl s_server and a scripted server for broken answers.
#include <gtest/gtest.h>

#include <kvtest/apache.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/nginx.h>
#include <kvtest/openssl_server.h>
#include <kvtest/raw_http_server.h>
#include <kvtest/socat.h>
#include <kvtest/test_certs.h>
#include <kvtest/tinyproxy.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <utils/http_request_helpers.h>
#include <utils/sync_http_request.h>

using namespace std::chrono;
using Cb = utils::AbstractHttpRequestCallback;

namespace {

// Counts what the engine reports; repeats `repeats` times after `delayMs`.
class CountingCallback : public Cb {
public:
    bool OnHeader(int status, const utils::HttpResponse&) override {
        lastStatus = status;
        return true;
    }
    bool OnData(const void*, size_t size) override {
        bytes += size;
        if (dataPauseMs) std::this_thread::sleep_for(milliseconds(dataPauseMs));
        return true;
    }
    CompletionAction OnMessageComplete(Error_t error) override {
        lastError = error;
        const int n = ++completions;
        return CompletionAction{n <= repeats, delayMs};
    }
    std::atomic<int> lastStatus{-1};
    std::atomic<size_t> bytes{0};
    std::atomic<int> completions{0};
    std::atomic<int> lastError{-1};
    int repeats = 0;
    int delayMs = 0;
    int dataPauseMs = 0;  // a reader slower than its peer
};

}  // namespace

TEST(HttpHelpers, GivenRealServers_ThenGetPostAndTheProxyTunnelCarryTheBodyExactly) {
    kvtest::NginxServer nginx;
    std::string big(300000, 'x');
    for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    nginx.AddFile("big.bin", big);
    std::string body = "untouched";
    utils::HttpResponse head;
    EXPECT_EQ(200, utils::HttpGet(nginx.Url("/big.bin"), &body, &head, 10000, true));
    EXPECT_EQ(big, body);
    EXPECT_EQ("200", head.StatusCode());
    body = "untouched";
    EXPECT_EQ(404, utils::HttpGet(nginx.Url("/none"), &body, nullptr, 10000, true));

    kvtest::ApacheOptions open;
    open.authType = "";
    kvtest::ApacheServer apache(open);
    apache.AddFile("a.txt", "apache body");
    EXPECT_EQ(200, utils::HttpGet(apache.Url("/a.txt"), &body, nullptr, 10000, false));
    EXPECT_EQ("apache body", body);

    // Through tinyproxy: a CONNECT tunnel, and a request through the proxy.
    kvtest::TinyproxyServer proxy;
    utils::HttpProxyInfo info;
    info.host = "127.0.0.1";
    info.port = proxy.port();
    utils::StreamSocketClient tunnel;
    EXPECT_EQ(200, utils::ConnectThroughHttpProxy("127.0.0.1", std::to_string(nginx.port()), info, &tunnel, 4096,
                                                  10000));
    utils::HttpProxyInfo nowhere = info;
    nowhere.port = kvtest::FreeTcpPort();
    utils::StreamSocketClient refused;
    EXPECT_EQ(-1, utils::ConnectThroughHttpProxy("127.0.0.1", "80", nowhere, &refused, 4096, 5000));
    body.clear();
    EXPECT_EQ(200, utils::HttpGet(nginx.Url("/big.bin"), &info, &body, nullptr, 20000, true));
    EXPECT_EQ(big, body);

    // TLS against openssl s_server.
    kvtest::TempDir dir;
    kvtest::TestCa ca(dir.path());
    kvtest::LeafOptions leaf;
    leaf.name = "server";
    leaf.commonName = "127.0.0.1";
    leaf.ipNames = {"127.0.0.1"};
    const kvtest::CertFiles cert = ca.Issue(leaf);
    kvtest::OpensslServer tls(cert.cert, cert.key);
    utils::HttpRequestParams params = utils::impl::GetParams(utils::HttpRequestParams());
    params.tlsFlags = 1;
    params.timeoutMs = 10000;
    body.clear();
    EXPECT_EQ(200, utils::PerformHttpRequest("GET", "https://127.0.0.1:" + std::to_string(tls.port()) + "/", params,
                                             &body, nullptr));
    EXPECT_NE(std::string::npos, body.find("s_server")) << body.substr(0, 200);
}

TEST(HttpHelpers, GivenAnswersThatBreak_ThenTheResultIsAnErrorAndTheOutputsStayAsTheyWere) {
    kvtest::RawHttpServer server({
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part"},  // cut after the head
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
        {"", true},  // never answers
    });
    std::string body = "before";
    utils::HttpResponse head;
    head.SetStatusCode("kept");
    EXPECT_EQ(-1, utils::HttpGet(server.Url("/a"), &body, &head, 10000, false));
    EXPECT_EQ("before", body);
    EXPECT_EQ("kept", head.StatusCode());

    // POST: the content type only with a body.
    EXPECT_EQ(200, utils::HttpPost(server.Url("/b"), "", "text/plain", &body, nullptr, 10000, false));
    EXPECT_EQ("ok", body);
    const auto t0 = steady_clock::now();
    body = "before";
    EXPECT_EQ(-1, utils::HttpPost(server.Url("/c"), "data", "text/plain", &body, nullptr, 500, false));
    EXPECT_LT(steady_clock::now() - t0, kvtest::Scaled(seconds(5)));
    EXPECT_EQ("before", body);
    ASSERT_TRUE(server.WaitForRequests(3));
    const std::vector<std::string> requests = server.Requests();
    EXPECT_EQ(std::string::npos, requests[1].find("Content-Type")) << requests[1];
    EXPECT_NE(std::string::npos, requests[1].find("Accept: */*")) << requests[1];
    EXPECT_NE(std::string::npos, requests[2].find("Content-Type: text/plain")) << requests[2];

    // SyncHttpRequest, the same engine and collector: the error and the
    // status apart.
    kvtest::RawHttpServer cut({{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part"}});
    utils::SyncHttpRequest sync{utils::HttpRequestParams()};
    body = "before";
    const utils::SyncHttpRequest::Result r = sync.HttpGet(cut.Url("/"), &body, nullptr);
    EXPECT_NE(Cb::HttpNoError, r.first);
    EXPECT_EQ(200, r.second);
    EXPECT_EQ("before", body);
}

TEST(AsyncHttpRequest, GivenBadParams_ThenNoRequestAndAnErrorLine) {
    kvtest::LogCapture log;
    CountingCallback cb;
    utils::HttpRequestParams params;
    EXPECT_FALSE(utils::AsyncHttpRequest::Invoke("GET", "http://127.0.0.1:1/", nullptr, params));
    params.bodyBufferSize = 0;
    EXPECT_FALSE(utils::AsyncHttpRequest::Invoke("GET", "http://127.0.0.1:1/", &cb, params));
    EXPECT_EQ(2u, log.Count("Error: utils::AsyncHttpRequest::Private::Private(): Invalid params"));
}

TEST(AsyncHttpRequest, GivenRepeatsCancelsAndSlowBodies_ThenTheWorkerEndsWhenAsked) {
    kvtest::NginxOptions slow;
    slow.serverExtra = "location /slow/ { limit_rate 20k; }";
    kvtest::NginxServer nginx(slow);
    nginx.AddFile("small.txt", "small");
    nginx.AddFile("slow/big.bin", std::string(2000000, 'z'));
    utils::HttpRequestParams params;
    params.timeoutMs = 20000;

    // Repeated twice after a short pause, then done.
    {
        CountingCallback cb;
        cb.repeats = 2;
        cb.delayMs = 50;
        auto request = utils::AsyncHttpRequest::Invoke("GET", nginx.Url("/small.txt"), &cb, params);
        ASSERT_TRUE(request);
        request->Wait();
        EXPECT_TRUE(request->IsCompleted());
        EXPECT_EQ(3, cb.completions.load());
        EXPECT_EQ(15u, cb.bytes.load());
        request->Cancel();  // after completion: nothing
        request->Cancel();
    }
    // Cancelled in the long pause between repetitions: ends at once.
    {
        CountingCallback cb;
        cb.repeats = 5;
        cb.delayMs = 600000;
        auto request = utils::AsyncHttpRequest::Invoke("GET", nginx.Url("/small.txt"), &cb, params);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return cb.completions >= 1; }));
        const auto t0 = steady_clock::now();
        request->CancelAndWait();
        EXPECT_LT(steady_clock::now() - t0, kvtest::Scaled(seconds(3)));
        EXPECT_EQ(1, cb.completions.load());
    }
    // Cancelled in the middle of a slow body: the cancel error, no repeat.
    {
        CountingCallback cb;
        cb.repeats = 5;
        auto request = utils::AsyncHttpRequest::Invoke("GET", nginx.Url("/slow/big.bin"), &cb, params);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return cb.bytes > 0; }));
        const auto t0 = steady_clock::now();
        request->Cancel();
        request->Wait();
        EXPECT_LT(steady_clock::now() - t0, kvtest::Scaled(seconds(3)));
        EXPECT_EQ(Cb::HttpCanceled, cb.lastError.load());
        EXPECT_EQ(1, cb.completions.load());
        EXPECT_LT(cb.bytes.load(), 2000000u);
    }
    // Cancelled while the body comes faster than it is read, so that the
    // socket always has more and is never waited for: ends at once all the same.
    {
        kvtest::TempDir dir;
        kvtest::WriteFile(dir.file("flood.sh"), "printf 'HTTP/1.0 200 OK\\r\\n\\r\\n'\nexec cat /dev/zero\n");
        const int port = kvtest::FreeTcpPort();
        auto flood = std::make_unique<kvtest::SocatProcess>(
            std::vector<std::string>{"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,fork,reuseaddr",
                                     "EXEC:sh " + dir.file("flood.sh")},
            port);
        CountingCallback cb;
        cb.repeats = 5;
        cb.dataPauseMs = 2;
        utils::HttpRequestParams streaming = params;
        streaming.timeoutMs = -1;
        auto request = utils::AsyncHttpRequest::Invoke("GET", "http://127.0.0.1:" + std::to_string(port) + "/", &cb,
                                                       streaming);
        ASSERT_TRUE(request);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return cb.bytes > 1000000; }, kvtest::Scaled(seconds(20))));
        request->Cancel();
        auto waited = std::async(std::launch::async, [&] { request->Wait(); });
        EXPECT_EQ(std::future_status::ready, waited.wait_for(kvtest::Scaled(seconds(3))))
            << "the cancel waited for the peer to pause";
        flood.reset();  // a worker that missed the cancel ends with the stream
        waited.wait();
        EXPECT_EQ(Cb::HttpCanceled, cb.lastError.load());
        EXPECT_EQ(1, cb.completions.load());
    }
    // Destroyed while running: returns after the worker has ended.
    {
        CountingCallback cb;
        { auto request = utils::AsyncHttpRequest::Invoke("GET", nginx.Url("/slow/big.bin"), &cb, params); }
        EXPECT_EQ(1, cb.completions.load());
    }
}
