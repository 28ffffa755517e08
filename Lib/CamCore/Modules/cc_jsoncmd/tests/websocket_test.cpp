// WebSocket command sessions over a connection double that completes writes
// on a thread of its own, as the HTTP server's I/O thread does.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "cc_jsoncmd/json_cmd.h"
#include "cc_jsoncmd/websocket_processor.h"
#include "jsoncmd_test_util.h"
#include "kvtest/latch.h"
#include "kvtest/log_capture.h"

using jctest::ParseJson;

namespace {

// Writes complete on a worker thread, one at a time; Hold() keeps them pending.
class FakeConnection : public cc_jsoncmd::WsConnection {
public:
    explicit FakeConnection(std::uint64_t id) : id_(id), worker_([this] { Run(); }) {}
    ~FakeConnection() override {
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
            held_ = false;
        }
        cv_.notify_all();
        worker_.join();
    }
    std::uint64_t GetId() const override { return id_; }
    void Send(const void* data, std::size_t size, std::function<void(bool)> completion) override {
        std::lock_guard<std::mutex> l(m_);
        if (inFlight_) ++overlaps;
        inFlight_ = true;
        pending_.push_back({std::string(static_cast<const char*>(data), size), completion});
        cv_.notify_all();
    }
    void Close() override { closed = true; }
    // Counts the places held; at `placeLimit` (when not negative) no more.
    std::shared_ptr<void> TakeCommandPlace() override {
        std::shared_ptr<std::atomic<int>> held = placesHeld;
        if (placeLimit >= 0 && held->load() >= placeLimit) return nullptr;
        ++*held;
        return std::shared_ptr<void>(new char(0), [held](void* p) {
            --*held;
            delete static_cast<char*>(p);
        });
    }

    void Hold(bool on) {
        {
            std::lock_guard<std::mutex> l(m_);
            held_ = on;
        }
        cv_.notify_all();
    }
    std::vector<std::string> Written() {
        std::lock_guard<std::mutex> l(m_);
        return written_;
    }
    std::vector<Json::Value> WrittenJson() {
        std::vector<Json::Value> out;
        for (const std::string& s : Written()) out.push_back(ParseJson(s));
        return out;
    }
    bool WaitWritten(size_t n) { return kvtest::WaitUntil([&] { return Written().size() >= n; }); }

    std::atomic<int> overlaps{0};
    std::atomic<bool> closed{false};
    int placeLimit = -1;
    std::shared_ptr<std::atomic<int>> placesHeld = std::make_shared<std::atomic<int>>(0);

private:
    struct Pending {
        std::string bytes;
        std::function<void(bool)> done;
    };
    void Run() {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            cv_.wait(l, [this] { return stop_ || (!held_ && !pending_.empty()); });
            if (stop_) return;
            Pending p = pending_.front();
            pending_.erase(pending_.begin());
            written_.push_back(p.bytes);
            inFlight_ = false;
            l.unlock();
            p.done(true);
            l.lock();
        }
    }

    std::uint64_t id_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false, held_ = false, inFlight_ = false;
    std::vector<Pending> pending_;
    std::vector<std::string> written_;
    std::thread worker_;
};

class WebsocketTest : public jctest::BusFixture {
protected:
    WebsocketTest() {
        cc_jsoncmd::WebsocketSessionAcceptor::RegisterContext(bus, 131072);
        cc_jsoncmd::WebsocketSessionAcceptor::RegisterContext(bus, 131072);  // a second call keeps the first
        // An echo service for "device.channel.get": answers in the given number of chunks.
        bus->CreateContext("echo", boost::none, utils::mbus::GroupParams::kRefuse);
        ids.push_back(bus->Subscribe(
            utils::mbus::SbsParams("orv.jsoncmd.run.device.channel.get", "echo",
                                   [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                       const Json::Value& cmd = m->GetJsonData();
                                       int chunks = cmd["args"].get("chunks", 1).asInt();
                                       for (int i = 0; i < chunks; ++i) {
                                           Json::Value r = cc_jsoncmd::MakeReply(cmd, 200, "OK");
                                           r["chunk_num"] = i;
                                           r["has_more"] = i + 1 < chunks;
                                           bus->Post(m->GetResponseType(), r, utils::mbus::MsgParams());
                                       }
                                       return utils::mbus::kKeepSubscription;
                                   },
                                   0),
            true));
    }
    struct Client {
        std::shared_ptr<FakeConnection> conn;
        std::shared_ptr<cc_jsoncmd::WebsocketSession> session;
        void Send(const std::string& text) { session->HandleRecvWsMsg(text.data(), text.size()); }
    };
    Client Connect(std::uint64_t id, const cc_jsoncmd::WebsocketOptions& o = cc_jsoncmd::WebsocketOptions()) {
        Client c;
        c.conn = std::make_shared<FakeConnection>(id);
        c.session = cc_jsoncmd::WebsocketSessionAcceptor(bus, o)(c.conn);
        EXPECT_TRUE(c.session);
        return c;
    }
    void Settle() {
        Drain("echo");
        Drain("jsoncmd_websocket_ctx");
    }
};

}  // namespace

TEST_F(WebsocketTest, EachClientGetsOnlyItsOwnRepliesInChunkOrder) {
    Client a = Connect(1), b = Connect(2);
    a.Send(R"({"cmd": "device.channel.get", "uid": "same", "args": {"chunks": 3}})");
    b.Send(R"({"cmd": "device.channel.get", "uid": "same", "args": {}})");
    ASSERT_TRUE(a.conn->WaitWritten(3));
    ASSERT_TRUE(b.conn->WaitWritten(1));
    Settle();
    std::vector<Json::Value> got = a.conn->WrittenJson();
    ASSERT_EQ(3u, got.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ("device.channel.get.reply", got[i]["cmd"].asString());
        EXPECT_EQ(i, got[i]["chunk_num"].asInt());
    }
    EXPECT_EQ(1u, b.conn->Written().size());
    EXPECT_EQ('\n', a.conn->Written()[0].back());
}

// A command nothing answers gets its 504 once its time is up, and only that:
// a reply that comes later is not passed on as a second answer.
TEST_F(WebsocketTest, GivenACommandNothingAnswers_ThenItGetsOne504AndALateReplyIsDropped) {
    cc_jsoncmd::SetDefaultCommandAnswerTimeMs(200);
    bus->CreateContext("mute", boost::none, utils::mbus::GroupParams::kRefuse);
    // What the handler keeps is shared with it: the subscription lives until
    // the bus stops, after this body's locals are gone.
    struct Held {
        std::mutex m;
        boost::shared_ptr<utils::mbus::Msg> msg;
    };
    const auto held = std::make_shared<Held>();
    ids.push_back(bus->Subscribe(utils::mbus::SbsParams("orv.jsoncmd.run.device.archive.get", "mute",
                                                        [held](const boost::shared_ptr<utils::mbus::Msg>& msg) {
                                                            std::lock_guard<std::mutex> l(held->m);
                                                            held->msg = msg;
                                                            return utils::mbus::kKeepSubscription;
                                                        },
                                                        0),
                                 true));
    Client a = Connect(1);
    a.Send(R"({"cmd": "device.archive.get", "uid": "slow", "args": {}})");
    a.Send(R"({"cmd": "device.channel.get", "uid": "quick", "args": {}})");
    ASSERT_TRUE(a.conn->WaitWritten(2));
    std::vector<Json::Value> got = a.conn->WrittenJson();
    EXPECT_EQ("quick", got[0]["uid"].asString());
    EXPECT_EQ(ParseJson(R"({"cmd": "device.archive.get.reply", "uid": "slow",
                            "args": {"status": 504, "reason": "no answer to device.archive.get within 200 ms"}})"),
              got[1]);
    {
        std::lock_guard<std::mutex> l(held->m);
        ASSERT_TRUE(held->msg);
        bus->Post(held->msg->GetResponseType(), cc_jsoncmd::MakeReply(held->msg->GetJsonData(), 200, "OK"),
                  utils::mbus::MsgParams());
    }
    // A second unanswered command's 504 comes after the late reply was
    // handled and after the quick command's bound found it answered: the
    // session's messages are handled in order, and the bounds fire in order.
    a.Send(R"({"cmd": "device.archive.get", "uid": "slow2", "args": {}})");
    ASSERT_TRUE(a.conn->WaitWritten(3));
    Settle();
    got = a.conn->WrittenJson();
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ("slow2", got[2]["uid"].asString());
    EXPECT_EQ(504, got[2]["args"]["status"].asInt());
    cc_jsoncmd::SetDefaultCommandAnswerTimeMs(30000);
}

// A command holds one of its client's places until it is answered, whichever
// way: by its reply, by its 504, or by the end of the session. A client that
// holds them all gets 429 at once for its next command, which is not posted.
TEST_F(WebsocketTest, GivenAClientAtItsShare_ThenItsNextCommandIs429AtOnceUntilAnAnswerGivesAPlaceBack) {
    cc_jsoncmd::SetDefaultCommandAnswerTimeMs(400);
    bus->CreateContext("mute", boost::none, utils::mbus::GroupParams::kRefuse);
    struct Held {
        std::mutex m;
        std::vector<boost::shared_ptr<utils::mbus::Msg>> msgs;
    };
    const auto held = std::make_shared<Held>();
    ids.push_back(bus->Subscribe(utils::mbus::SbsParams("orv.jsoncmd.run.device.archive.get", "mute",
                                                        [held](const boost::shared_ptr<utils::mbus::Msg>& msg) {
                                                            std::lock_guard<std::mutex> l(held->m);
                                                            held->msgs.push_back(msg);
                                                            return utils::mbus::kKeepSubscription;
                                                        },
                                                        0),
                                 true));
    Watch("orv.jsoncmd.run.device.channel.get");
    Client a = Connect(1);
    a.conn->placeLimit = 2;
    a.Send(R"({"cmd": "device.archive.get", "uid": "w1", "args": {}})");
    a.Send(R"({"cmd": "device.archive.get", "uid": "w2", "args": {}})");
    a.Send(R"({"cmd": "device.channel.get", "uid": "over", "args": {}})");
    ASSERT_TRUE(a.conn->WaitWritten(1));
    EXPECT_EQ(ParseJson(R"({"cmd": "device.channel.get.reply", "uid": "over",
                            "args": {"status": 429, "reason": "Too many pending commands from this client."}})"),
              a.conn->WrittenJson()[0]);
    Drain("probe");
    EXPECT_EQ(0u, rec.Size());
    EXPECT_EQ(2, a.conn->placesHeld->load());

    // The reply to w1 gives its place back: the next command runs.
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> l(held->m);
        return held->msgs.size() == 2;
    }));
    {
        std::lock_guard<std::mutex> l(held->m);
        const boost::shared_ptr<utils::mbus::Msg>& w1 = held->msgs[0];
        bus->Post(w1->GetResponseType(), cc_jsoncmd::MakeReply(w1->GetJsonData(), 200, "OK"), utils::mbus::MsgParams());
    }
    ASSERT_TRUE(a.conn->WaitWritten(2));
    a.Send(R"({"cmd": "device.channel.get", "uid": "now", "args": {}})");
    // w2's 504 (which may come first) gives its place back too.
    ASSERT_TRUE(a.conn->WaitWritten(4));
    std::map<std::string, int> status;
    for (const Json::Value& r : a.conn->WrittenJson()) status[r["uid"].asString()] = r["args"]["status"].asInt();
    EXPECT_EQ((std::map<std::string, int>{{"over", 429}, {"w1", 200}, {"now", 200}, {"w2", 504}}), status);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return a.conn->placesHeld->load() == 0; }));

    // A session that ends gives back the places of what it still waited for.
    a.Send(R"({"cmd": "device.archive.get", "uid": "w3", "args": {}})");
    EXPECT_EQ(1, a.conn->placesHeld->load());
    a.session->OnCancelled();
    EXPECT_EQ(0, a.conn->placesHeld->load());
    cc_jsoncmd::SetDefaultCommandAnswerTimeMs(30000);
}

// A command whose handler's queue is full is answered 429 at once, not left
// to its 504; the commands the queue took are answered as usual.
TEST_F(WebsocketTest, GivenAFullQueue_ThenTheCommandItRefusesIsAnswered429AtOnce) {
    bus->CreateContext("tight", 1ul, utils::mbus::GroupParams::kRefuse);
    struct Gate {
        kvtest::Latch entered, release;
    };
    const auto gate = std::make_shared<Gate>();
    ids.push_back(bus->Subscribe(
        utils::mbus::SbsParams("orv.jsoncmd.run.device.archive.get", "tight",
                               [this, gate](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                   gate->entered.Open();
                                   gate->release.Wait();
                                   bus->Post(m->GetResponseType(), cc_jsoncmd::MakeReply(m->GetJsonData(), 200, "OK"),
                                             utils::mbus::MsgParams());
                                   return utils::mbus::kKeepSubscription;
                               },
                               0),
        true));
    Client a = Connect(1);
    a.Send(R"({"cmd": "device.archive.get", "uid": "running", "args": {}})");
    ASSERT_TRUE(gate->entered.Wait());
    a.Send(R"({"cmd": "device.archive.get", "uid": "queued", "args": {}})");
    a.Send(R"({"cmd": "device.archive.get", "uid": "refused", "args": {}})");
    ASSERT_TRUE(a.conn->WaitWritten(1));
    EXPECT_EQ(ParseJson(R"({"cmd": "device.archive.get.reply", "uid": "refused",
                            "args": {"status": 429, "reason": "busy: the queue of device.archive.get is full"}})"),
              a.conn->WrittenJson()[0]);
    gate->release.Open();
    ASSERT_TRUE(a.conn->WaitWritten(3));
    Settle();
    const std::vector<Json::Value> got = a.conn->WrittenJson();
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ("running", got[1]["uid"].asString());
    EXPECT_EQ("queued", got[2]["uid"].asString());
    EXPECT_EQ(0, a.conn->placesHeld->load());
}

TEST_F(WebsocketTest, BroadcastsAndDetectorEventsReachEveryClient) {
    Client a = Connect(1), b = Connect(2);
    bus->Post("orv.websock.send.all", ParseJson(R"({"cmd": "event", "args": {"x": 1}})"), utils::mbus::MsgParams());
    bus->Post("orv.stream.detect.s#3.motion", ParseJson(R"({"ts": 1000, "chain_id": "c", "time": 5})"),
              utils::mbus::MsgParams());
    bus->Post("orv.stream.detect.s#3.sound", ParseJson("{}"), utils::mbus::MsgParams());
    bus->Post("orv.stream.detect.bad.motion", ParseJson("5"), utils::mbus::MsgParams());
    for (Client* c : {&a, &b}) {
        ASSERT_TRUE(c->conn->WaitWritten(4));
        std::vector<Json::Value> got = c->conn->WrittenJson();
        EXPECT_EQ(ParseJson(R"({"cmd": "event", "args": {"x": 1}})"), got[0]);
        EXPECT_EQ(ParseJson(R"({"type": "orv.stream.detect.motion", "seq_number": 0, "camera": 3,
                                "seq_generation": "00000000-0000-0000-0000-000000000000", "ts": 1000,
                                "chain_id": "c", "event_data": {"ts": 1000, "chain_id": "c", "time": 5}})"),
                  got[1]);
        EXPECT_FALSE(got[2].isMember("event_data") || got[2].isMember("chain_id"));
        EXPECT_GT(got[2]["ts"].asInt64(), 1000000000000LL);
        EXPECT_FALSE(got[3].isMember("camera"));
    }
}

TEST_F(WebsocketTest, BadInputIsAnsweredWithAReasonAndNothingIsPosted) {
    Watch("orv.jsoncmd.run.*");
    kvtest::LogCapture log({"ccdll.jsoncmd"});
    Client a = Connect(7);
    std::string deep(200, '[');
    deep += std::string(200, ']');
    struct Case {
        std::string text;
        int status;
    } cases[] = {
        {"not json", 400},
        {"[1, 2]", 400},
        {R"({"uid": "1"})", 400},
        {R"({"cmd": 5})", 400},
        {deep, 400},
        {R"({"cmd": "server-deleted", "uid": "s"})", 403},
        {R"({"cmd": "device.channel.get"})", 400},
        {"{\"cmd\": \"device.channel.put\", \"args\": {\"x\": \"" + std::string(2 * 1024 * 1024, 'a') + "\"}}", 413},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        a.Send(cases[i].text);
        ASSERT_TRUE(a.conn->WaitWritten(i + 1));
        Json::Value r = a.conn->WrittenJson()[i];
        EXPECT_EQ(cases[i].status, r["args"]["status"].asInt()) << cases[i].text.substr(0, 60);
        EXPECT_FALSE(r["args"]["reason"].asString().empty());
    }
    EXPECT_EQ("server-deleted.reply", a.conn->WrittenJson()[5]["cmd"].asString());
    EXPECT_EQ("s", a.conn->WrittenJson()[5]["uid"].asString());
    Settle();
    Drain("probe");
    EXPECT_EQ(0u, rec.Size());
    EXPECT_TRUE(log.Contains("HandleRecvWsMsg: <websock> exception: Failed to parse JSON: "));
}

TEST_F(WebsocketTest, WritesGoOneAtATimeAndASlowClientIsClosedAtTheCap) {
    cc_jsoncmd::WebsocketOptions o;
    o.sendQueueByteCap = 4096;
    kvtest::LogCapture log({"ccdll.jsoncmd"});
    Client a = Connect(3, o);
    a.conn->Hold(true);
    for (int i = 0; i < 20; ++i) bus->Post("orv.websock.send.all", Json::Value(i), utils::mbus::MsgParams());
    Settle();
    a.conn->Hold(false);
    ASSERT_TRUE(a.conn->WaitWritten(20));
    std::vector<Json::Value> got = a.conn->WrittenJson();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(i, got[i].asInt());
    EXPECT_EQ(0, a.conn->overlaps.load());

    a.conn->Hold(true);
    std::string big(1000, 'x');
    for (int i = 0; i < 10; ++i) bus->Post("orv.websock.send.all", Json::Value(big), utils::mbus::MsgParams());
    Settle();
    EXPECT_TRUE(log.Contains("closing the session"));
    a.conn->Hold(false);
    // The write in flight completes, and its completion closes the connection.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return a.conn->closed.load(); }));
    Settle();
    EXPECT_LE(a.conn->Written().size(), 21u);
}

TEST_F(WebsocketTest, ACancelledSessionWritesNothingMore) {
    Client a = Connect(4);
    a.session->OnCancelled();
    bus->Post("orv.websock.send.all", Json::Value(1), utils::mbus::MsgParams());
    Settle();
    EXPECT_TRUE(a.conn->Written().empty());
    // The session goes; later messages find no subscriber of it.
    a.session.reset();
    bus->Post("orv.websock.send.all", Json::Value(2), utils::mbus::MsgParams());
    Settle();
    EXPECT_TRUE(a.conn->Written().empty());
}

TEST(WebsocketAcceptor, WithoutItsContextNoSessionIsMade) {
    auto bus = boost::make_shared<utils::mbus::MsgBus>("noctx");
    kvtest::LogCapture log({"ccdll.jsoncmd"});
    auto conn = std::make_shared<FakeConnection>(1);
    EXPECT_FALSE(cc_jsoncmd::WebsocketSessionAcceptor(bus)(conn));
    EXPECT_TRUE(log.Has("operator(): <websock> exception: failed to register handlers"));
    bus->Stop();
}
