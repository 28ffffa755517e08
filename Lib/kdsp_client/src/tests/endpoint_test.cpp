// The endpoint and the service against the scripted device
// (tests/support/peers/kdsp_peer.py): what went on the wire is read from the
// device's own log.
#include <gtest/gtest.h>
#include <kvtest/kdsp_peer.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <json/reader.h>
#include <json/writer.h>

#include "kdsp/client.h"
#include "kdsp/msgpack_utils.h"
#include "utils/mbus/msg.h"
#include "utils/mbus/msgbus.h"
#include "utils/url.h"

namespace {

using namespace std::chrono_literals;

Json::Value ParseJson(const std::string& text) {
    Json::CharReaderBuilder b;
    Json::Value v;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    r->parse(text.data(), text.data() + text.size(), &v, &errors);
    return v;
}

// What the device's decoder read, in order.
std::vector<Json::Value> Incoming(const kvtest::KdspPeer& peer) {
    std::vector<Json::Value> out;
    for (const std::string& l : peer.LogLines()) {
        Json::Value v = ParseJson(l);
        if (v["dir"].asString() == "in") out.push_back(v);
    }
    return out;
}

std::string Compact(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

int Count(const kvtest::KdspPeer& peer, const std::string& event) {
    int n = 0;
    for (const std::string& l : peer.LogLines()) n += ParseJson(l)["event"].asString() == event;
    return n;
}

kdsp::Request::Data Method(const std::string& name, const std::string& blob = std::string()) {
    kdsp::Request::Data d(name, blob.empty() ? 0 : 1);
    if (!blob.empty()) {
        d.GetPacker().pack(std::string("blob"));
        d.GetPacker().pack_bin(static_cast<uint32_t>(blob.size()));
        d.GetPacker().pack_bin_body(blob.data(), static_cast<uint32_t>(blob.size()));
    }
    return d;
}

class KdspEndpointTest : public ::testing::Test {
protected:
    boost::shared_ptr<kdsp::Endpoint> Connect(const std::string& url, unsigned long mtu = 16384) {
        return service->GetEndpoint(url, mtu, "");
    }
    boost::shared_ptr<utils::mbus::MsgBus> bus = boost::make_shared<utils::mbus::MsgBus>("kdsp_test");
    boost::shared_ptr<kdsp::Service> service = kdsp::Service::Create(bus);
};

TEST_F(KdspEndpointTest, GivenHandshake_ThenHeaderBytesLoginAndOneShotReplyOverTcpAndUnixSocket) {
    for (bool unixSocket : {false, true}) {
        kvtest::KdspPeer peer(R"({"user": "op", "password": "p@ss:1", "keep_alive_ms": 30000,
            "replies": {"echo": {"reply": {"ok": 1}, "slice": 3}}})",
                              unixSocket);
        std::string url = peer.url();
        url.insert(url.find("//") + 2, unixSocket ? "" : "op:p%40ss%3A1@");
        if (unixSocket) url = "kdsp-local://op:p%40ss%3A1@x" + url.substr(std::string("kdsp-local://").size());
        kvtest::LogCapture log({"kdsp"});
        auto ep = Connect(url);
        ASSERT_TRUE(ep) << url;
        auto r = ep->CreateRequest(Method("echo"), kdsp::Request::Callback(), kdsp::Normal, kdsp::OneShot, kdsp::Window());
        kdsp::Response resp;
        ASSERT_EQ(kdsp::Ok, r->Recv(resp, false, 5000)) << url;
        EXPECT_EQ("{\"ok\": 1}", utils::msgpack::ToText(resp.AsObject()));
        EXPECT_EQ(kdsp::Closed, r->Recv(resp, false, 1000));
        EXPECT_EQ(1, Count(peer, "handshake"));
        bool loginOk = false;
        for (const std::string& l : peer.LogLines())
            if (ParseJson(l)["event"] == "handshake") loginOk = ParseJson(l)["login_ok"].asBool();
        EXPECT_TRUE(loginOk) << url;
        // Header bytes: 0x97 0x02, the time as uint64, rid, sid, system map, flags, bin header.
        const std::vector<Json::Value> in = Incoming(peer);
        ASSERT_GE(in.size(), 2u);
        const std::vector<std::string> methods = {"system.init", "echo"};
        for (size_t i = 0; i < methods.size(); ++i) {
            const std::string h = in[i]["header"].asString();
            char tail[16];
            std::snprintf(tail, sizeof(tail), "%02x%02x8002c4", in[i]["rid"].asUInt(), in[i]["sid"].asUInt());
            EXPECT_EQ(methods[i], in[i]["method"].asString());
            EXPECT_EQ("9702cf", h.substr(0, 6));
            EXPECT_EQ(tail, h.substr(22, 10)) << h;
            EXPECT_EQ(i, in[i]["sid"].asUInt());
        }
        EXPECT_FALSE(log.Contains("p@ss")) << "the password reached a log line";
        EXPECT_EQ("main://" + (unixSocket ? peer.url().substr(13) : std::string("127.0.0.1:") + std::to_string(peer.port())),
                  ep->GetId());
    }
}

TEST_F(KdspEndpointTest, GivenSendWindow_ThenSlicesWaitForAcksAndLevelsGoInPriorityOrder) {
    kvtest::KdspPeer peer(R"({"handshake_delay_ms": 300, "methods": {"upload": {"window": 4000}},
        "replies": {"upload": {"silent": true}, "bulk": {"silent": true}, "urgent": {"silent": true}}})");
    auto ep = Connect(peer.url());
    const std::string tenK(9971, 'u');  // a unit of exactly 10000 bytes
    // Made before the handshake ends: they go after it, level 1 first.
    auto up = ep->CreateRequest(Method("upload", tenK), {}, kdsp::Normal, 0, kdsp::Window());
    auto a = ep->CreateRequest(Method("bulk", std::string(40000, 'a')), {}, kdsp::Normal, 0, kdsp::Window());
    auto b = ep->CreateRequest(Method("bulk", std::string(40000, 'b')), {}, kdsp::Normal, 0, kdsp::Window());
    auto hi = ep->CreateRequest(Method("urgent", std::string(40000, 'h')), {}, kdsp::High, 0, kdsp::Window());
    ASSERT_TRUE(up && a && b && hi);
    EXPECT_FALSE(ep->CreateRequest(Method("x"), {}, kdsp::System, 0, kdsp::Window()));
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        size_t n = 0;
        for (const Json::Value& m : Incoming(peer)) n += m["len"].asUInt();
        return n >= 10000 + 3 * 40000;
    }));
    std::vector<uint64_t> order;
    std::vector<size_t> upSlices;
    std::vector<uint32_t> upFlags;
    for (const Json::Value& m : Incoming(peer)) {
        if (m["len"].asUInt() == 0) continue;
        order.push_back(m["rid"].asUInt64());
        if (m["rid"].asUInt64() == up->GetId()) {
            upSlices.push_back(m["len"].asUInt());
            upFlags.push_back(m["flags"].asUInt());
        }
    }
    EXPECT_EQ((std::vector<size_t>{4000, 4000, 2000}), upSlices);
    EXPECT_EQ((std::vector<uint32_t>{kdsp::kFlagMore, kdsp::kFlagMore, kdsp::kFlagLast}), upFlags);
    ASSERT_GE(order.size(), 4u);
    uint64_t init = 0;
    for (const Json::Value& m : Incoming(peer))
        if (m["method"] == "system.init") init = m["rid"].asUInt64();
    EXPECT_EQ(init, order[0]);
    for (size_t i = 1; i <= 3; ++i) EXPECT_EQ(hi->GetId(), order[i]) << i;
    // After the urgent one, the two bulk requests take turns.
    std::vector<uint64_t> bulk;
    for (uint64_t rid : order)
        if (rid == a->GetId() || rid == b->GetId()) bulk.push_back(rid);
    ASSERT_EQ(6u, bulk.size());
    for (size_t i = 1; i < bulk.size(); ++i) EXPECT_NE(bulk[i - 1], bulk[i]) << i;
}

TEST_F(KdspEndpointTest, GivenCancelOrLostConnection_ThenResetOrConnectionClosed) {
    kvtest::KdspPeer peer(R"({"replies": {"wait": {"silent": true}}})");
    auto ep = Connect(peer.url());
    auto r = ep->CreateRequest(Method("wait"), {}, kdsp::Normal, 0, kdsp::Window());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Incoming(peer).size() >= 2; }));
    r->Cancel();
    r->Cancel();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Incoming(peer).size() >= 3; }));
    const Json::Value reset = Incoming(peer).back();
    EXPECT_EQ(r->GetId(), reset["rid"].asUInt64());
    EXPECT_EQ(uint32_t(kdsp::kFlagReset), reset["flags"].asUInt());
    kdsp::Response resp;
    EXPECT_EQ(kdsp::Cancelled, r->Recv(resp, false, 0));

    // A started request ends with -2 when its connection goes.
    auto started = ep->CreateRequest(Method("wait"), {}, kdsp::Normal, 0, kdsp::Window());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Incoming(peer).size() >= 4; }));
    peer.Kill();
    EXPECT_EQ(kdsp::ConnectionClosed, started->Recv(resp, false, 10000));
}

TEST_F(KdspEndpointTest, GivenRefusingPort_ThenAttemptsBackOffAndAfterAGoodHandshakeALossReconnectsAtOnce) {
    const int port = kvtest::FreeTcpPort();
    kvtest::LogCapture log({"kdsp"});
    const auto t0 = std::chrono::steady_clock::now();
    auto ep = Connect("kdsp://127.0.0.1:" + std::to_string(port));
    std::vector<double> at;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            while (at.size() < 5 && log.Contains("starting connection to endpoint (attempt " + std::to_string(at.size()) + ")"))
                at.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            return at.size() == 5;
        },
        20s, 5ms));
    // Each wait counts from the attempt before it failed, so the lateness a
    // loaded machine adds to each step is not summed up: every gap is
    // checked on its own.
    EXPECT_NEAR(0, at[0], 0.5 * kvtest::TimeScale());
    const std::vector<double> gaps = {1, 2, 5, 5};
    for (size_t i = 0; i < gaps.size(); ++i) {
        EXPECT_GE(at[i + 1] - at[i], gaps[i] - 0.25) << i;
        EXPECT_LE(at[i + 1] - at[i], gaps[i] + 0.5 * kvtest::TimeScale()) << i;
    }
    EXPECT_TRUE(log.Contains("<cn_4> AsyncConnect: starting connection to endpoint (attempt 4)"));
}

TEST_F(KdspEndpointTest, GivenBadKeepAlive_ThenTheHandshakeFailsAndTheConnectionIsRetried) {
    for (const char* value : {"-5", "\"soon\"", "null"}) {
        kvtest::KdspPeer peer(std::string(R"({"keep_alive_ms": )") + value + "}");
        kvtest::LogCapture log({"kdsp"});
        auto ep = Connect(peer.url());
        EXPECT_TRUE(kvtest::WaitUntil([&] { return Count(peer, "handshake") >= 2; }, 20s)) << value;
        EXPECT_TRUE(log.Contains("SystemInitCb: system.init[")) << value;
        EXPECT_TRUE(log.Contains(" failed: ")) << value;
    }
}

TEST_F(KdspEndpointTest, GivenZeroKeepAlive_ThenPingsStillLeaveAtMostOncePerSecond) {
    kvtest::KdspPeer peer(R"({"keep_alive_ms": 0})");
    auto ep = Connect(peer.url());
    auto pings = [&] {
        int n = 0;
        for (const Json::Value& m : Incoming(peer)) n += m["method"] == "system.ping";
        return n;
    };
    ASSERT_TRUE(kvtest::WaitUntil([&] { return pings() >= 1; }, 20s, 5ms));
    const auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return pings() >= 3; }, 20s, 5ms));
    EXPECT_GE(std::chrono::steady_clock::now() - first, 1800ms);
}

TEST_F(KdspEndpointTest, GivenNoConnection_WhenTheLastHandleGoes_ThenQueuedRequestsEndCancelled) {
    auto ep = Connect("kdsp://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()));
    std::atomic<int> calls{0};
    auto r = ep->CreateRequest(Method("echo"), [&](kdsp::Request&) { ++calls; }, kdsp::Normal, 0, kdsp::Window());
    ASSERT_TRUE(r);
    ep.reset();
    kdsp::Response resp;
    EXPECT_EQ(kdsp::Cancelled, r->Recv(resp, false, -1));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return calls.load() == 1; }));
}

TEST_F(KdspEndpointTest, GivenLossAfterHandshake_ThenTheNextAttemptStartsAtOnce) {
    kvtest::KdspPeer peer(R"({"replies": {"drop": {"close": true}, "echo": {"reply": 1}}})");
    auto ep = Connect(peer.url());
    ep->CreateRequest(Method("drop"), {}, kdsp::Normal, 0, kdsp::Window());
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Count(peer, "handshake") >= 2; }));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, kvtest::Scaled(900ms));
    // A request made now goes on the new connection.
    auto r = ep->CreateRequest(Method("echo"), {}, kdsp::Normal, kdsp::OneShot, kdsp::Window());
    kdsp::Response resp;
    EXPECT_EQ(kdsp::Ok, r->Recv(resp, false, 5000));
}

TEST_F(KdspEndpointTest, GivenPeerIgnoringPings_ThenSilentIsDroppedButStreamingIsNot) {
    kvtest::LogCapture log({"kdsp"});
    kvtest::KdspPeer silent(R"({"keep_alive_ms": 2000, "pings": "ignore"})");
    kvtest::KdspPeer streaming(R"({"keep_alive_ms": 2000, "pings": "ignore",
        "replies": {"video.get": {"stream": "h264", "fps": 25}}})");
    auto a = Connect(silent.url());
    auto b = Connect(streaming.url());
    auto s = b->CreateRequest(Method("video.get"), {}, kdsp::High, 0, kdsp::Window(1 << 24));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("ping timeout! Closing connection"); }, 15s));
    EXPECT_TRUE(log.Contains("[connection->pingCtl.lastDataTimeMs - connection->pingCtl.lastRequestTimeMs: "));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Count(silent, "handshake") >= 2; }, 10s));
    EXPECT_EQ(1, Count(streaming, "handshake"));
    kdsp::Response resp;
    EXPECT_EQ(kdsp::Ok, s->Recv(resp, true, 2000));
}

TEST_F(KdspEndpointTest, GivenHostileDevice_ThenEachCaseEndsAsDesignedAndOtherDevicesKeepStreaming) {
    kvtest::KdspPeer good(R"({"replies": {"video.get": {"stream": "h264", "fps": 25}}})");
    auto goodEp = Connect(good.url());
    auto stream = goodEp->CreateRequest(Method("video.get"), {}, kdsp::High, 0, kdsp::Window(1 << 24));
    struct Case {
        std::string name, rule, logged;
        kdsp::Error result;  // of the request; Ok: not looked at
        bool reconnects;
    };
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "91";
    const std::vector<Case> cases = {
        {"not msgpack", R"({"raw_hex": "c1"})", "ParseReceivedData: Exception: ", kdsp::Ok, true},
        {"array32 of 4e9", R"({"raw_hex": "ddee6b2800"})", "ParseReceivedData: Exception: ", kdsp::Ok, true},
        {"bin of 4 GiB", R"({"raw_hex": "c6ffffffff"})", "ParseReceivedData: Exception: ", kdsp::Ok, true},
        {"nesting 10000 deep", R"({"raw_hex": ")" + deep + R"(c0"})", "ParseReceivedData: Exception: ", kdsp::Ok, true},
        {"endless unit", R"({"endless_more": true})", "Failed to enqueue response. Error -5", kdsp::NoRoom, false},
        {"ack past the window", R"({"ack_past_window": 100000})", "OnSystemMsg: Failed to increase window",
         kdsp::WindowOverflow, false},
        {"rid that is a string", R"({"raw_hex": "970200a178008002c400"})", "Process data failed: ", kdsp::Ok, false},
        {"error flag without its map", R"({"message": {"flags": 3}})", "failed: ", kdsp::Failed, false},
        {"cut mid-message", R"({"cut": true})", "OnDataReceived: Error: ", kdsp::ConnectionClosed, true},
    };
    for (const Case& c : cases) {
        kvtest::KdspPeer bad(R"({"keep_alive_ms": 2000, "methods": {"bad": {"window": 4000}}, "replies": {"bad": )" +
                             c.rule + "}}");
        kvtest::LogCapture log({"kdsp"});
        auto ep = Connect(bad.url());
        auto r = ep->CreateRequest(Method("bad", std::string(8000, 'p')), {}, kdsp::Normal, 0, kdsp::Window(1 << 20));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains(c.logged); }, 20s)) << c.name;
        if (c.result != kdsp::Ok) {
            kdsp::Response resp;
            kdsp::Error e = kdsp::NoData;
            kvtest::WaitUntil([&] { return (e = r->Recv(resp, true, 0)) != kdsp::NoData && e != kdsp::Ok; }, 20s);
            EXPECT_EQ(c.result, e) << c.name;
        }
        if (c.result == kdsp::Failed) {
            // A message its request cannot take ends it with a reset to the device.
            EXPECT_TRUE(kvtest::WaitUntil([&] {
                for (const Json::Value& in : Incoming(bad))
                    if (in["rid"].asUInt64() == r->GetId() && (in["flags"].asUInt() & kdsp::kFlagReset)) return true;
                return false;
            })) << c.name;
        }
        if (c.reconnects)
            EXPECT_TRUE(kvtest::WaitUntil([&] { return Count(bad, "handshake") >= 2; }, 20s)) << c.name;
        else
            EXPECT_EQ(1, Count(bad, "handshake")) << c.name;
        // The other device streams on.
        kdsp::Response frame;
        EXPECT_EQ(kdsp::Ok, stream->Recv(frame, true, 2000)) << c.name;
        while (stream->Recv(frame, true, 0) == kdsp::Ok) {
        }
    }
}

// A device that answers with hundreds of unusable messages (plain numbers,
// answers to requests nobody made, a request id that is a string) writes one
// line of each kind; the rest are counted for the next line. The burst is
// parsed well within the garbage watch's 3 s even under the thread checker
// on a loaded machine: a parse that took longer would rightly close the
// connection as a garbage sender before the last byte.
TEST_F(KdspEndpointTest, GivenDeviceSendingGarbage_ThenEachKindOfLineIsWrittenOnce) {
    std::string garbage;
    for (int i = 0; i < 300; ++i) garbage += "01";
    for (int i = 0; i < 300; ++i) garbage += "970200cd7530000000c0";
    for (int i = 0; i < 300; ++i) garbage += "970200a178008002c400";
    garbage += "c1";  // and then no msgpack at all: the connection ends
    kvtest::KdspPeer bad(R"({"replies": {"bad": {"raw_hex": ")" + garbage + R"("}}})");
    kvtest::LogCapture log({"kdsp"});
    auto ep = Connect(bad.url());
    ep->CreateRequest(Method("bad"), {}, kdsp::Normal, 0, kdsp::Window(1 << 20));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("ParseReceivedData: Exception: "); }, 20s))
        << (log.Contains("of no use for") ? "the garbage watch closed the connection first" : "");
    EXPECT_EQ(1u, log.Count("ParseReceivedData: Got invalid msg with type 2"));
    EXPECT_EQ(1u, log.Count("ParseReceivedData: Received unknown msg with rid: 30000"));
    EXPECT_EQ(1u, log.Count("ParseReceivedData: Process data failed: "));
}

// Each device sends the head of a message whose containers announce 7.9
// million entries (a few hundred bytes), then a bin that takes it past the
// largest message: nothing is reserved for what was announced, and every
// connection ends at the bin.
TEST_F(KdspEndpointTest, GivenManyDevicesAnnouncingHugeMessages_ThenNothingIsReservedAndEachIsDropped) {
    constexpr int kDevices = 200;
    std::string head;
    for (int i = 0; i < 60; ++i) head += "df0000ffff";  // a map of 65,535 pairs whose first key is the next
    head += "c600800000";                                // a bin of 8 MiB
    kvtest::KdspPeer bad(R"({"keep_alive_ms": 60000, "replies": {"bad": {"raw_hex": ")" + head + R"("}}})", false,
                         kDevices);
    kvtest::LogCapture log({"kdsp"});
    const long idleRss = kvtest::StatusKb("VmRSS"), idleData = kvtest::StatusKb("VmData");
    std::vector<boost::shared_ptr<kdsp::Endpoint>> eps;
    for (int i = 0; i < kDevices; ++i) {
        eps.push_back(Connect(bad.url(i)));
        eps.back()->CreateRequest(Method("bad"), {}, kdsp::Normal, 0, kdsp::Window());
    }
    long rss = 0, data = 0;
    const bool dropped = kvtest::WaitUntil(
        [&] {
            rss = std::max(rss, kvtest::StatusKb("VmRSS") - idleRss);
            data = std::max(data, kvtest::StatusKb("VmData") - idleData);
            return log.Count("ParseReceivedData: Exception: a message of at least ") >= kDevices;
        },
        60s);
    EXPECT_TRUE(dropped);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer keeps freed blocks resident (in quarantine, or beside
    // their shadow): only what was reserved says anything then.
    EXPECT_LT(rss, 50 * 1024);
#endif
    EXPECT_LT(data, 200 * 1024);
}

// A device that answers the handshake and pings but otherwise sends only
// messages of no use ("[1]" hundreds of times a second): each connection is
// closed about 3 s after its handshake with one line, and the next one waits
// 1, 2, then 4 s.
TEST_F(KdspEndpointTest, GivenADeviceSendingGarbage_ThenEachConnectionEndsWithOneLineAndTheNextWaitsLonger) {
    kvtest::KdspPeer bad(R"({"keep_alive_ms": 1000, "after_handshake": {"raw_hex": "91019101", "repeat": true,
                             "repeat_ms": 5}})");
    kvtest::LogCapture log({"kdsp"});
    const std::string dropped = "most messages of the device were of no use for 3 s; closing the connection";
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> handshakes, drops;
    auto ep = Connect(bad.url());
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            if (Count(bad, "handshake") > static_cast<int>(handshakes.size())) handshakes.push_back(Clock::now());
            if (log.Count(dropped) > drops.size()) drops.push_back(Clock::now());
            return handshakes.size() == 4;
        },
        60s, 5ms));
    ASSERT_EQ(drops.size(), 3u);
    const double pauses[] = {1, 2, 4};
    for (size_t i = 0; i < 3; ++i) {
        const double garbage = std::chrono::duration<double>(drops[i] - handshakes[i]).count();
        EXPECT_GT(garbage, 1.9) << i;
        EXPECT_LT(garbage, 3.5 * kvtest::TimeScale()) << i;
        EXPECT_NEAR(std::chrono::duration<double>(handshakes[i + 1] - drops[i]).count(), pauses[i],
                    0.5 * kvtest::TimeScale())
            << i;
    }
}

// What a subscriber on the bus sees of an endpoint: the peer's methods under
// "kdsp.caps.upd.e#<id>" then "kdsp.caps.stat.e#<id>" after each handshake
// (a new connection always counts as a change), the state alone on demand.
TEST_F(KdspEndpointTest, GivenHandshakes_ThenTheMethodsArePublishedOnTheBus) {
    ASSERT_TRUE(bus->CreateContext("caps", utils::mbus::GroupParams::kUnlimited, utils::mbus::GroupParams::kRefuse));
    std::mutex m;
    std::vector<std::pair<std::string, std::string>> seen;
    auto seenCopy = [&] {
        std::lock_guard<std::mutex> l(m);
        return seen;
    };
    std::vector<utils::mbus::SbsId> ids;
    auto subscribe = [&](const std::string& id) {
        for (const std::string& type : {kdsp::MakeCapsUpdMsgType(id), kdsp::MakeCapsStatMsgType(id)})
            ids.push_back(bus->Subscribe(utils::mbus::SbsParams(type, "caps",
                                                                [&](const boost::shared_ptr<utils::mbus::Msg>& msg) {
                                                                    std::lock_guard<std::mutex> l(m);
                                                                    seen.emplace_back(std::string(msg->GetType()),
                                                                                      Compact(msg->GetJsonData()));
                                                                    return utils::mbus::kKeepSubscription;
                                                                },
                                                                0),
                                         true));
    };
    kvtest::KdspPeer peer(R"({"methods": {"video.get": {"window": 65536}, "ptz.move": {"speeds": [1, 2]}}})");
    kvtest::KdspPeer bare(R"({})");
    const std::string id = "main://127.0.0.1:" + std::to_string(peer.port());
    const std::string bareId = "main://127.0.0.1:" + std::to_string(bare.port());
    subscribe(id);
    subscribe(bareId);
    const std::string methods = R"({"ptz.move":{"speeds":[1,2]},"video.get":{"window":65536}})";
    const std::string upd = "kdsp.caps.upd.e#" + id, stat = "kdsp.caps.stat.e#" + id;

    auto ep = Connect(peer.url());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return seenCopy().size() >= 2; }));
    std::vector<std::pair<std::string, std::string>> expected = {{upd, methods}, {stat, methods}};
    EXPECT_EQ(expected, seenCopy());

    ep->AnnounceCaps();
    expected.emplace_back(stat, methods);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return seenCopy().size() >= 3; }));
    EXPECT_EQ(expected, seenCopy());

    peer.Kill();
    peer.Start();
    expected.emplace_back(upd, methods);
    expected.emplace_back(stat, methods);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return seenCopy().size() >= 5; }, 30s));
    EXPECT_EQ(expected, seenCopy());

    // A device without methods: the state is an empty object, and nothing changed.
    auto bareEp = Connect(bare.url());
    expected.emplace_back("kdsp.caps.stat.e#" + bareId, "{}");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return seenCopy().size() >= 6; }));
    EXPECT_EQ(expected, seenCopy());
    bus->Unsubscribe(ids);
}

TEST_F(KdspEndpointTest, GivenServiceRules_ThenEndpointsPerIdAndBadUrlsRefused) {
    kvtest::KdspPeer peer(R"({})");
    auto a = service->GetEndpoint(peer.url(), 16384, "");
    auto b = service->GetEndpoint(peer.url() + "/?target=x", 1000, "");
    auto c = service->GetEndpoint(peer.url(), 16384, "probe");
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    EXPECT_EQ("probe://127.0.0.1:" + std::to_string(peer.port()), c->GetId());
    EXPECT_EQ("/tmp/dev.sock", kdsp::detail::GetUnixDomainSocketPath(utils::Url("kdsp-local://anything/tmp/dev.sock//", true)));
    kvtest::LogCapture log({"kdsp"});
    for (const char* bad : {"kdsp://camera.local:8000", "kdsp://10.0.0.1", "kdsp://10.0.0.1:", "kdsp://10.0.0.1:99999"})
        EXPECT_FALSE(service->GetEndpoint(bad, 16384, "")) << bad;
    EXPECT_FALSE(service->GetEndpoint("http://u:secret@127.0.0.1:1", 16384, ""));
    EXPECT_FALSE(service->GetEndpoint("not a url at all ::", 16384, ""));
    EXPECT_TRUE(log.Contains("CreateEndpoint: invalid host or port: kdsp://camera.local:8000"));
    EXPECT_TRUE(log.Contains("CreateEndpoint: invalid scheme: "));
    EXPECT_FALSE(log.Contains("secret"));
    // Releasing the last handle cancels; the id then gets a new endpoint.
    // (The allocator may hand the freed address out again, so the old handle is
    // followed through a weak pointer rather than compared by address.)
    boost::weak_ptr<kdsp::Endpoint> old = a;
    a.reset();
    b.reset();
    EXPECT_TRUE(old.expired());
    auto again = service->GetEndpoint(peer.url(), 16384, "");
    ASSERT_TRUE(again);
    EXPECT_TRUE(old.expired());
    service->Cancel();
    service->Cancel();
    EXPECT_FALSE(service->GetEndpoint(peer.url(), 16384, ""));
    EXPECT_FALSE(again->CreateRequest(Method("echo"), {}, kdsp::Normal, 0, kdsp::Window()));
    service->Stop();
}

}  // namespace
