// Request parts that need no connection: query arguments, reader settings,
// log masking; the registrar and watchdog on an I/O context of the test; and
// which socket failures are a peer's end, on a loopback connection.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <kvtest/latch.h>
#include <kvtest/log_capture.h>

#include "cc_http/converter_info.h"
#include "cc_http/registrar.h"
#include "cc_http/release_queue.h"
#include "cc_http/request_handler.h"
#include "cc_http/request_query.h"
#include "cc_http/watchdog.h"
#include "http_test_support.h"
#include "server_util.h"

namespace cc_http_test {
namespace {

using cc_http_backend::RequestQuery;

// Status 0 means the value; otherwise the 400 text.
template <class T>
std::pair<T, std::string> Get(const std::string& target, const std::string& name) {
    try {
        return {RequestQuery(target).GetValue<T>(name), ""};
    } catch (const http_backend::HttpException& e) {
        EXPECT_EQ(e.status, boost::beast::http::status::bad_request);
        return {T{}, e.what()};
    }
}

TEST(RequestQuery, GivenTargets_ThenTypedValuesOrTheRight400Text) {
    const std::string missing = "'camera' argument not specified.";
    const std::string invalid = "Invalid value for argument 'camera'.";
    // An integer is the whole value, in plain decimal.
    for (const char* bad : {"12abc", "1.9", "+1", "1e3", "0x1", "%201", "1%20"})
        EXPECT_EQ(Get<int>(std::string("/x?camera=") + bad, "camera").second, invalid) << bad;
    EXPECT_EQ(Get<int>("/x?camera=-12", "camera"), std::make_pair(-12, std::string()));
    EXPECT_EQ(Get<int>("/x?camera=abc", "camera").second, invalid);
    EXPECT_EQ(Get<int>("/x", "camera").second, missing);
    EXPECT_EQ(Get<int>("/x?", "camera").second, missing);
    EXPECT_EQ(Get<int>("/x?camera=99999999999", "camera").second, invalid);
    EXPECT_EQ(Get<int>("/x?camera=1&camera=2", "camera").first, 1);
    EXPECT_EQ(Get<int>("/x?Camera=1", "camera").second, missing);
    EXPECT_EQ(Get<long long>("/x?camera=-99999999999", "camera").first, -99999999999LL);
    EXPECT_EQ(Get<unsigned int>("/x?camera=-1", "camera").second, invalid);
    EXPECT_EQ(Get<unsigned char>("/x?camera=50", "camera").first, 50);
    EXPECT_EQ(Get<unsigned char>("/x?camera=300", "camera").second, invalid);
    EXPECT_EQ(Get<bool>("/x?camera=1", "camera").first, true);
    EXPECT_EQ(Get<bool>("/x?camera=true", "camera").second, invalid);
    // Strings are read whole.
    EXPECT_EQ(Get<std::string>("/x?camera=a%20b", "camera").first, "a b");
    EXPECT_EQ(Get<std::string>("/x?camera=a+b", "camera").first, "a b");
    EXPECT_EQ(Get<std::string>("/x?camera=", "camera").second, invalid);
    EXPECT_EQ(Get<std::string>("/x?camera", "camera").second, invalid);
    EXPECT_EQ(RequestQuery(std::string("/x?a")).arguments.Size(), 1u);
}

TEST(MakeConverterInfo, GivenRequests_ThenStreamKeyOutputsAndZoomFollow) {
    struct Case {
        int x, y, size, quality, codec;
        bool valid;
        int right;
        StreamQuality expectQuality;
        bool preview;
    } cases[] = {
        {0, 0, 100, 1, 8, true, 100, STREAM_QUALITY_HIGH, false},
        {10, 0, 90, 2, 8, true, 100, STREAM_QUALITY_MEDIUM, false},
        {20, 90, 50, 3, 6, true, 70, STREAM_QUALITY_LOW, true},
        {0, 0, 100, 0, 7, true, 100, STREAM_QUALITY_HIGH, true},
        {0, 0, 100, 4, 8, true, 100, STREAM_QUALITY_HIGH, false},
        {50, 0, 60, 1, 8, false, 100, STREAM_QUALITY_HIGH, false},
        {101, 0, 0, 1, 8, false, 100, STREAM_QUALITY_HIGH, false},
        {0, 101, 0, 1, 8, false, 100, STREAM_QUALITY_HIGH, false},
    };
    for (const Case& c : cases) {
        REQUEST_VIDEO_EX r;
        r.stream = 65536;
        r.zoomX = static_cast<std::uint8_t>(c.x);
        r.zoomY = static_cast<std::uint8_t>(c.y);
        r.zoomSize = static_cast<std::uint8_t>(c.size);
        r.quality = static_cast<std::uint16_t>(c.quality);
        r.videoCodec = c.codec;
        r.audioCodec = 3;
        r.width = 640;
        r.csp = 2;
        const cc_stream::ConverterInfo info = cc_http_backend::MakeConverterInfo(r, true, true);
        if (!c.valid) {
            EXPECT_FALSE(info.key.stream.IsValid()) << c.x << "," << c.y << "," << c.size;
            EXPECT_FALSE(info.video);
            EXPECT_FALSE(info.audio);
            continue;
        }
        EXPECT_EQ(info.key.stream.AsInt(), 65536);
        ASSERT_TRUE(info.key.quality);
        EXPECT_EQ(*info.key.quality, c.expectQuality);
        EXPECT_EQ(info.key.preview, c.preview);
        EXPECT_EQ(info.zoom.left, c.x);
        EXPECT_EQ(info.zoom.top, c.y);
        EXPECT_EQ(info.zoom.right, c.right);
        EXPECT_EQ(info.zoom.bottom, 100);
        ASSERT_TRUE(info.video);
        EXPECT_EQ(info.video->width, 640);
        EXPECT_EQ(info.video->csp, 2u);
    }
    REQUEST_VIDEO_EX r;
    r.stream = 1;
    r.audioCodec = 1;
    const cc_stream::ConverterInfo audioOnly = cc_http_backend::MakeConverterInfo(r, false, true);
    EXPECT_FALSE(audioOnly.video);
    ASSERT_TRUE(audioOnly.audio);
    EXPECT_EQ(audioOnly.audio->format.channels, 1u);
    EXPECT_EQ(audioOnly.audio->format.sampleFormat, 2u);
    r.audioCodec = 3;
    EXPECT_EQ(cc_http_backend::MakeConverterInfo(r, false, true).audio->format.sampleFormat, 8u);
}

TEST(ServerLogs, GivenTargetsWithSecrets_ThenTheLoggedFormHidesThem) {
    EXPECT_EQ(http_backend::MaskTarget("/status?sessionId=abc&x=1&authToken=t"),
              "/status?sessionId=***&x=1&authToken=***");
    EXPECT_EQ(http_backend::MaskTarget("/status"), "/status");
    http_backend::Request req(boost::beast::http::verb::post, "/jsoncmd?authToken=t", 11);
    req.set(boost::beast::http::field::authorization, "Bearer t");
    req.body() = "{\"password\":\"p\"}";
    const std::string text = http_backend::DescribeRequest(req);
    EXPECT_EQ(text.find("Bearer t"), std::string::npos) << text;
    EXPECT_EQ(text.find("password"), std::string::npos) << text;
    EXPECT_EQ(text.find("authToken=t"), std::string::npos) << text;
}

// A viewer whose reset reaches the server before the server shuts its
// sending side: the shutdown fails, and that failure is the viewer's end, as
// a write after the reset is. A failure of another kind stays the server's.
TEST(ServerLogs, GivenAPeerThatResetFirst_ThenTheShutdownsFailureIsThePeersEnd) {
    namespace net = boost::asio;
    using net::ip::tcp;
    net::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(net::ip::address_v4::loopback(), 0));
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    tcp::socket served(io);
    acceptor.accept(served);
    client.set_option(net::socket_base::linger(true, 0));
    client.close();  // a reset, not an orderly end
    pollfd p{served.native_handle(), POLLIN, 0};
    ASSERT_EQ(1, ::poll(&p, 1, 10000)) << "the reset never arrived";

    boost::system::error_code ec;
    served.shutdown(tcp::socket::shutdown_send, ec);
    ASSERT_TRUE(ec) << "a shutdown after the peer's reset succeeded";
    EXPECT_TRUE(http_backend::IsPeerGone(ec)) << ec.message();
    served.write_some(net::buffer("x", 1), ec);
    ASSERT_TRUE(ec);
    EXPECT_TRUE(http_backend::IsPeerGone(ec)) << ec.message();

    tcp::socket never(io);
    never.shutdown(tcp::socket::shutdown_send, ec);
    ASSERT_TRUE(ec);
    EXPECT_FALSE(http_backend::IsPeerGone(ec)) << ec.message();
}

TEST(Registrar, GivenARunningHandler_ThenTheReportNamesItWithItsStartTime) {
    kvtest::LogCapture log({"http_backend"});
    http_backend::Registrar r;
    r.LogLastHandlerCall();
    EXPECT_TRUE(log.Lines().empty());
    {
        http_backend::HandlerScope scope(std::shared_ptr<http_backend::Registrar>(&r, [](void*) {}),
                                         "http/session[3]", "OnRead");
        r.LogLastHandlerCall();
    }
    r.LogLastHandlerCall();
    std::vector<std::string> warnings;
    for (const std::string& l : log.Lines())
        if (l.find("stuck in") != std::string::npos) warnings.push_back(l);
    ASSERT_EQ(warnings.size(), 1u);
    // The milliseconds follow the point without leading zeros.
    EXPECT_TRUE(std::regex_match(warnings[0],
                                 std::regex("The HTTP server has been stuck in <http/session\\[3\\]>::OnRead since "
                                            "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.(0|[1-9]\\d{0,2})")))
        << warnings[0];
}

TEST(Watchdog, GivenAStalledIoThread_ThenItReportsTheHandlerAndActs_AndAHealthyOneStaysQuiet) {
    {
        boost::asio::io_context unused;
        EXPECT_THROW(http_backend::Watchdog(unused, nullptr, 0), std::runtime_error);
    }

    kvtest::LogCapture log({"http_backend"});
    kvtest::Latch stalled;
    http_backend::Watchdog::SetStallActionForTests([&stalled] { stalled.Open(); });
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    std::thread ioThread([&io] { io.run(); });
    auto registrar = std::make_shared<http_backend::Registrar>();
    {
        auto dog = std::make_shared<http_backend::Watchdog>(io, registrar, 1);
        dog->Run();
        dog->Run();
        // Healthy for a little more than one check.
        EXPECT_FALSE(stalled.Wait(std::chrono::milliseconds(1300)));
        kvtest::Latch release;
        boost::asio::post(io, [&] {
            http_backend::HandlerScope scope(registrar, "http/session[3]", "OnRead");
            release.Wait(std::chrono::seconds(20));
        });
        EXPECT_TRUE(stalled.Wait(std::chrono::seconds(5)));
        release.Open();
        dog->Stop();
    }
    work.reset();
    io.stop();
    ioThread.join();
    http_backend::Watchdog::SetStallActionForTests(nullptr);
    EXPECT_TRUE(log.Contains("stuck in <http/session[3]>::OnRead since ")) << "no handler report";
    EXPECT_TRUE(log.Has("The HTTP server stopped answering: the server stops so that the service starts it again"));
}

// A handler that fails in its own way: a thrown runtime error answers 500,
// an exception out of a posted task is logged by the I/O loop, and the
// connection and server go on.
TEST(HttpServer, GivenFailingHandlers_ThenTheServerAnswersAndGoesOn) {
    kvtest::LogCapture log({"http_backend"});
    ServerOptions o;
    o.installRouter = false;
    o.httpHandler = [](http_backend::HttpSession& s) {
        const std::string target(s.GetRequest().target());
        if (target == "/throw") throw std::runtime_error("handler broke");
        if (target == "/post-throw") s.PostTask([] { throw std::runtime_error("task broke"); });
        auto res = std::make_shared<http_backend::Response>(boost::beast::http::status::ok, 11);
        res->body() = "ok";
        s.Send(res, {});
    };
    TestServer server(o);
    Reply r = Fetch(server.port(), "GET", "/throw");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "An unexpected error occurred.");
    EXPECT_EQ(Fetch(server.port(), "GET", "/post-throw").body, "ok");
    EXPECT_EQ(Fetch(server.port(), "GET", "/fine").body, "ok");
    EXPECT_TRUE(log.Contains("A task of the HTTP server failed: task broke"));
    EXPECT_TRUE(log.Contains("handler broke"));
}

// Handlers whose listener has gone are destroyed off the caller's thread,
// and the stop waits for them: none is left running once it returns, also
// one that another one's destructor released; a later release goes on.
TEST(ReleaseQueue, GivenHandlersReleasedAfterTheirListener_ThenJoinLateReleasesReturnsOnceTheyAreDestroyed) {
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        std::atomic<int> destroyed{0};
    };
    struct Slow : http_backend::Handler {
        Slow(Gate& g, std::shared_ptr<http_backend::Handler> next) : gate(g), inner(std::move(next)) {}
        ~Slow() override {
            std::unique_lock<std::mutex> l(gate.m);
            gate.cv.wait(l, [this] { return gate.open; });
            l.unlock();
            http_backend::ReleaseLast(std::move(inner), std::weak_ptr<http_backend::ReleaseQueue>());
            ++gate.destroyed;
        }
        Gate& gate;
        std::shared_ptr<http_backend::Handler> inner;
    };
    struct Last : http_backend::Handler {
        explicit Last(Gate& g) : gate(g) {}
        ~Last() override { ++gate.destroyed; }
        Gate& gate;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Gate gate;
        // Its destructor waits for the gate: were it run on this thread, the
        // release would never return.
        http_backend::ReleaseLast(std::make_shared<Slow>(gate, std::make_shared<Last>(gate)),
                                  std::weak_ptr<http_backend::ReleaseQueue>());
        EXPECT_EQ(0, gate.destroyed.load());
        {
            std::lock_guard<std::mutex> l(gate.m);
            gate.open = true;
        }
        gate.cv.notify_all();
        http_backend::JoinLateReleases();
        EXPECT_EQ(2, gate.destroyed.load());
    }
}

}  // namespace
}  // namespace cc_http_test
