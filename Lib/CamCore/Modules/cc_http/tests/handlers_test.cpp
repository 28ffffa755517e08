// The control and information routes over a real server and the real bus.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <mutex>
#include <thread>

#include <boost/optional.hpp>
#include <json/reader.h>
#include <kvtest/kvtest.h>
#include <kvtest/latch.h>
#include <plugins2/plugin.h>
#include <utils/entity_id.h>
#include <utils/json_persistent_storage.h>
#include <cc_jsoncmd/json_cmd.h>
#include <utils/mbus/msgbus.h>
#include <utils/time.h>

#include "cc_http/request_handler.h"
#include "http_test_support.h"

namespace cc_http_test {
namespace {

namespace mbus = utils::mbus;

Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    r->parse(text.data(), text.data() + text.size(), &v, &errors);
    return v;
}

// Collects the messages of one type pattern in a context of its own.
class BusRecorder {
public:
    BusRecorder(const boost::shared_ptr<mbus::MsgBus>& bus, const std::string& pattern) {
        bus->CreateContext("recorder", 1000ul, mbus::GroupParams::kRefuse);
        id_ = bus->Subscribe(mbus::SbsParams(pattern, "recorder",
                                             [this](const boost::shared_ptr<mbus::Msg>& m) {
                                                 std::lock_guard<std::mutex> l(mutex_);
                                                 types_.push_back(std::string(m->GetType()));
                                                 data_.push_back(m->GetJsonData());
                                                 return mbus::kKeepSubscription;
                                             },
                                             0),
                             true);
    }
    bool WaitFor(std::size_t n) {
        return kvtest::WaitUntil([&] {
            std::lock_guard<std::mutex> l(mutex_);
            return types_.size() >= n;
        });
    }
    std::string Type(std::size_t i) {
        std::lock_guard<std::mutex> l(mutex_);
        return types_.at(i);
    }
    Json::Value Data(std::size_t i) {
        std::lock_guard<std::mutex> l(mutex_);
        return data_.at(i);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> types_;
    std::vector<Json::Value> data_;
    mbus::SbsId id_;
};

// Answers every JSON command with {"cmd": cmd + ".reply", "uid", "args": the
// command's args}, except one whose args hold "silent": true; a command whose args hold "chunks": k answers in k chunks
// instead, chunk c with the results [2c, 2c + 1] (the text "piece" with
// "noList"), status 500 from chunk "failAt" on; chunk "lose" is not sent.
class FakeCommandProcessor {
public:
    explicit FakeCommandProcessor(const boost::shared_ptr<mbus::MsgBus>& bus) : bus_(bus) {
        bus->CreateContext("fake-jsoncmd", 1000ul, mbus::GroupParams::kRefuse);
        id_ = bus->Subscribe(mbus::SbsParams("orv.jsoncmd.run.*", "fake-jsoncmd",
                                             [this](const boost::shared_ptr<mbus::Msg>& m) {
                                                 const Json::Value& cmd = m->GetJsonData();
                                                 {
                                                     std::lock_guard<std::mutex> l(mutex_);
                                                     last_ = cmd;
                                                 }
                                                 Json::Value reply;
                                                 reply["cmd"] = cmd["cmd"].asString() + ".reply";
                                                 reply["uid"] = cmd["uid"];
                                                 const Json::Value& args = cmd["args"];
                                                 if (args.isObject() && args["silent"].asBool())
                                                     return mbus::kKeepSubscription;
                                                 if (args.isObject() && args.isMember("chunks")) {
                                                     PostChunks(m->GetResponseType(), reply, args);
                                                     return mbus::kKeepSubscription;
                                                 }
                                                 reply["args"] = args;
                                                 bus_->Post(m->GetResponseType(), std::move(reply));
                                                 return mbus::kKeepSubscription;
                                             },
                                             0),
                             true);
    }
    Json::Value Last() {
        std::lock_guard<std::mutex> l(mutex_);
        return last_;
    }

private:
    void PostChunks(const boost::string_view& type, const Json::Value& envelope, const Json::Value& args) {
        const int count = args["chunks"].asInt();
        const int failAt = args.get("failAt", count).asInt();
        const int lose = args.get("lose", -1).asInt();
        for (int c = 0; c < count; ++c) {
            if (c == lose) continue;
            Json::Value chunk = envelope;
            chunk["args"]["status"] = c < failAt ? 200 : 500;
            chunk["args"]["reason"] = c < failAt ? "OK" : "failed";
            if (args["noList"].asBool()) {
                chunk["args"]["result"] = "piece";
            } else {
                chunk["args"]["result"] = Json::Value(Json::arrayValue);
                chunk["args"]["result"].append(2 * c);
                chunk["args"]["result"].append(2 * c + 1);
            }
            chunk["has_more"] = c + 1 < count;
            if (count > 1 || args["numbered"].asBool()) chunk["chunk_num"] = c;
            bus_->Post(type, std::move(chunk));
            ++chunksPosted;
        }
    }

public:
    std::atomic<int> chunksPosted{0};  // tried, whether the bus took them or not

private:

    boost::shared_ptr<mbus::MsgBus> bus_;
    std::mutex mutex_;
    Json::Value last_;
    mbus::SbsId id_;
};

TEST(JsonCmdRoute, GivenCommands_WhenPosted_ThenEachGetsItsOwnReply) {
    TestServer server;
    FakeCommandProcessor processor(server.bus());

    Reply r = Fetch(server.port(), "POST", "/jsoncmd", R"({"cmd":"ping","uid":"7","args":{"a":1}})",
                    {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "application/json");
    EXPECT_EQ(r.body, "{\"args\":{\"a\":1},\"cmd\":\"ping.reply\",\"uid\":\"7\"}\n");

    r = Fetch(server.port(), "POST", "/jsoncmd?jsonp=cb", R"({"cmd":"ping","uid":"8"})",
              {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.contentType, "application/javascript");
    EXPECT_EQ(r.body, "cb({\"args\":null,\"cmd\":\"ping.reply\",\"uid\":\"8\"}\n);");

    r = Fetch(server.port(), "POST", "/jsoncmd", "cmd=x&a=1&uid=f");
    EXPECT_EQ(r.status, 200);
    Json::Value form;
    form["a"] = "1";
    form["cmd"] = "x";
    form["origin"] = "http";
    form["uid"] = "f";
    EXPECT_EQ(processor.Last(), form);
    // A JSON command labelled as a form, or not labelled, is still JSON.
    for (const std::string type : {"application/x-www-form-urlencoded", "text/plain", ""}) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (!type.empty()) headers.emplace_back("Content-Type", type);
        r = Fetch(server.port(), "POST", "/jsoncmd", " {\"cmd\":\"ping\",\"uid\":\"9\"}", headers);
        EXPECT_EQ(r.status, 200) << type << ": " << r.body;
        EXPECT_EQ(processor.Last()["uid"].asString(), "9") << type;
    }

    // A client cannot pass its command off as one from the cloud.
    Fetch(server.port(), "POST", "/jsoncmd", R"({"cmd":"server_deleted","uid":"s","origin":"cloud"})",
          {{"Content-Type", "application/json"}});
    EXPECT_EQ(processor.Last()["origin"].asString(), "http");

    // A client that half-closes right after its command still gets the reply,
    // which comes later from the bus.
    std::string out;
    Python("import socket, sys\n"
           "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
           "b = b'{\"cmd\":\"late\",\"uid\":\"3\"}'\n"
           "s.sendall(b'POST /jsoncmd HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nContent-Type: application/json\\r\\n'\n"
           "          b'Content-Length: %d\\r\\n\\r\\n' % len(b) + b)\n"
           "s.shutdown(socket.SHUT_WR)\n"
           "s.settimeout(10)\n"
           "data = b''\n"
           "while True:\n"
           "    d = s.recv(4096)\n"
           "    if not d: break\n"
           "    data += d\n"
           "print(data.split(b'\\r\\n\\r\\n', 1)[1].decode(), end='')\n",
           {std::to_string(server.port())}, &out);
    EXPECT_EQ(out, "{\"args\":null,\"cmd\":\"late.reply\",\"uid\":\"3\"}\n");

    std::vector<std::thread> clients;
    std::atomic<int> matched{0};
    for (int i = 0; i < 50; ++i) {
        clients.emplace_back([&, i] {
            Reply rr = Fetch(server.port(), "POST", "/jsoncmd",
                             "{\"cmd\":\"c" + std::to_string(i) + "\",\"uid\":\"" + std::to_string(i) + "\"}",
                             {{"Content-Type", "application/json"}});
            const Json::Value v = Parse(rr.body);
            if (v["uid"].asString() == std::to_string(i) && v["cmd"].asString() == "c" + std::to_string(i) + ".reply") ++matched;
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(matched.load(), 50);
}

// HTTP has one answer per command: a reply in chunks comes whole, in the form
// of a reply in one piece; a chunk that failed, one that went missing, or
// chunks that cannot be joined give a failure instead of a part passed off as
// the whole.
TEST(JsonCmdRoute, GivenAReplyInChunks_ThenTheAnswerHoldsEveryChunk) {
    TestServer server;
    FakeCommandProcessor processor(server.bus());
    struct Case {
        std::string args;
        std::string body;
    } cases[] = {
        {R"({"chunks": 3})", R"({"args":{"reason":"OK","result":[0,1,2,3,4,5],"status":200},"cmd":"list.reply",)"
                             R"("has_more":false,"uid":"c"})"},
        {R"({"chunks": 1})", R"({"args":{"reason":"OK","result":[0,1],"status":200},"cmd":"list.reply",)"
                             R"("has_more":false,"uid":"c"})"},
        // A file's only chunk is numbered 0; one answer has no number.
        {R"({"chunks": 1, "numbered": true})", R"({"args":{"reason":"OK","result":[0,1],"status":200},)"
                                               R"("cmd":"list.reply","has_more":false,"uid":"c"})"},
        {R"({"chunks": 3, "failAt": 1})", R"({"args":{"reason":"failed","result":[2,3],"status":500},)"
                                          R"("cmd":"list.reply","has_more":false,"uid":"c"})"},
        {R"({"chunks": 3, "lose": 1})", R"({"args":{"reason":"a chunk of the reply was lost","status":500},)"
                                        R"("cmd":"list.reply","uid":"c"})"},
        {R"({"chunks": 2, "noList": true})", R"({"args":{"reason":"the reply came in chunks that cannot be joined",)"
                                             R"("status":500},"cmd":"list.reply","uid":"c"})"},
    };
    for (const Case& c : cases) {
        const Reply r = Fetch(server.port(), "POST", "/jsoncmd", R"({"cmd":"list","uid":"c","args":)" + c.args + "}",
                              {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, 200) << c.args;
        EXPECT_EQ(r.body, c.body + "\n") << c.args;
    }
}

// A command its handler drops, or whose last chunk never comes, is answered
// 504 naming it once its time is up, not left to the client's patience.
TEST(JsonCmdRoute, GivenACommandNothingAnswers_WhenItsTimeIsUp_ThenItGets504NamingIt) {
    TestServer server;
    FakeCommandProcessor processor(server.bus());
    cc_jsoncmd::SetDefaultCommandAnswerTimeMs(300);
    struct Case {
        std::string cmd;
        std::string body;
    } cases[] = {
        {R"({"cmd":"quiet","uid":"q","args":{"silent":true}})",
         R"({"args":{"reason":"no answer to quiet within 300 ms","status":504},"cmd":"quiet.reply","uid":"q"})"},
        {R"({"cmd":"list","uid":"l","args":{"chunks":3,"lose":2}})",
         R"({"args":{"reason":"no answer to list within 300 ms","status":504},"cmd":"list.reply","uid":"l"})"},
    };
    for (const Case& c : cases) {
        const auto begin = std::chrono::steady_clock::now();
        const Reply r = Fetch(server.port(), "POST", "/jsoncmd", c.cmd, {{"Content-Type", "application/json"}});
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5)) << c.cmd;
        EXPECT_EQ(r.status, 200) << c.cmd;
        EXPECT_EQ(r.body, c.body + "\n") << c.cmd;
    }
    // A command answered in time gets that answer, and its bound reaches nobody.
    const Reply r = Fetch(server.port(), "POST", "/jsoncmd", R"({"cmd":"ping","uid":"p"})",
                          {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.body, "{\"args\":null,\"cmd\":\"ping.reply\",\"uid\":\"p\"}\n");
    cc_jsoncmd::SetDefaultCommandAnswerTimeMs(30000);
}

// Commands that wait on a device hold their connections: one client may have
// half the connection limit of them pending, and the command over its share
// is answered 429 at once, while other clients are still served. Once its
// commands are answered, it has its share again. (Each command post holding
// a connection, the client's share of connections is what refuses it; its
// WebSocket commands count towards the share of commands too.)
TEST(JsonCmdRoute, GivenAClientWithHalfTheLimitOfCommandsPending_ThenItsNextCommandGets429AndOthersAreServed) {
    ServerOptions o;
    o.settings.connectionLimit = 8;  // a share of 2 connections (a quarter), of 4 commands (half)
    TestServer server(o);
    FakeCommandProcessor processor(server.bus());
    cc_jsoncmd::SetDefaultCommandAnswerTimeMs(3000);
    const std::string quiet = R"({"cmd":"quiet","uid":"q","args":{"silent":true}})";
    std::vector<std::future<Reply>> sent;
    for (int i = 0; i < 3; ++i)
        sent.push_back(std::async(std::launch::async, [&] {
            return Fetch(server.port(), "POST", "/jsoncmd", quiet, {{"Content-Type", "application/json"}});
        }));
    // The one over the share is answered at once; the other two wait.
    std::vector<Reply> replies(3);
    size_t refused = 3;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        for (size_t i = 0; i < sent.size(); ++i)
            if (sent[i].wait_for(std::chrono::seconds(0)) == std::future_status::ready) refused = i;
        return refused < sent.size();
    }, std::chrono::seconds(2)));
    replies[refused] = sent[refused].get();
    EXPECT_EQ(429, replies[refused].status);
    EXPECT_EQ("Too many connections from this client.", replies[refused].body);
    EXPECT_EQ(200, Fetch(server.port(), "GET", "/status", "", {}, "127.0.0.2").status);
    for (size_t i = 0; i < sent.size(); ++i)
        if (i != refused) {
            EXPECT_NE(std::string::npos, sent[i].get().body.find("\"status\":504"));
        }
    EXPECT_EQ(200, Fetch(server.port(), "POST", "/jsoncmd", R"({"cmd":"ping","uid":"p"})",
                         {{"Content-Type", "application/json"}}).status);
    cc_jsoncmd::SetDefaultCommandAnswerTimeMs(30000);
}

// A command its handler's full queue refuses is answered 429 at once, not
// left to its 504; the command the queue took is answered when its turn comes.
TEST(JsonCmdRoute, GivenTheHandlersQueueIsFull_ThenTheCommandItRefusesGets429AtOnce) {
    TestServer server;
    server.bus()->CreateContext("tight", 1ul, mbus::GroupParams::kRefuse);
    struct Gate {
        kvtest::Latch entered, release;
    };
    const auto gate = std::make_shared<Gate>();
    boost::shared_ptr<mbus::MsgBus> bus = server.bus();
    mbus::SbsId id = bus->Subscribe(mbus::SbsParams("orv.jsoncmd.run.held", "tight",
                                                    [bus, gate](const boost::shared_ptr<mbus::Msg>& m) {
                                                        gate->entered.Open();
                                                        gate->release.Wait();
                                                        bus->Post(m->GetResponseType(),
                                                                  cc_jsoncmd::MakeReply(m->GetJsonData(), 200, "OK"));
                                                        return mbus::kKeepSubscription;
                                                    },
                                                    0),
                                    true);
    // Opened however the test ends, before the subscription goes.
    const std::shared_ptr<void> opener(nullptr, [gate](void*) { gate->release.Open(); });
    auto send = [&server](const std::string& uid) {
        return std::async(std::launch::async, [&server, uid] {
            return Fetch(server.port(), "POST", "/jsoncmd", R"({"cmd":"held","uid":")" + uid + "\"}",
                         {{"Content-Type", "application/json"}});
        });
    };
    std::future<Reply> running = send("r");
    ASSERT_TRUE(gate->entered.Wait());
    std::vector<std::future<Reply>> more;
    more.push_back(send("a"));
    more.push_back(send("b"));
    size_t refused = more.size();
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        for (size_t i = 0; i < more.size(); ++i)
            if (more[i].wait_for(std::chrono::seconds(0)) == std::future_status::ready) refused = i;
        return refused < more.size();
    }, std::chrono::seconds(5)));
    const Json::Value busy = Parse(more[refused].get().body);
    EXPECT_EQ(429, busy["args"]["status"].asInt());
    EXPECT_EQ("busy: the queue of held is full", busy["args"]["reason"].asString());
    gate->release.Open();
    EXPECT_EQ(200, Parse(running.get().body)["args"]["status"].asInt());
    EXPECT_EQ(200, Parse(more[1 - refused].get().body)["args"]["status"].asInt());
}

// The replies' queue is busy (its thread held here) while a reply comes in
// more chunks than a bounded queue would take, none of whose posts waits:
// every chunk waits its turn, and the answer holds them all.
TEST(JsonCmdRoute, GivenAReplyInManyChunksWhileTheRepliesQueueIsBusy_ThenTheAnswerHoldsEveryChunk) {
    TestServer server;
    FakeCommandProcessor processor(server.bus());
    ASSERT_EQ(Fetch(server.port(), "POST", "/jsoncmd", R"({"cmd":"ping","uid":"1"})").status, 200);
    kvtest::Latch entered, release;
    mbus::SbsId blocker = server.bus()->Subscribe(mbus::SbsParams("test.hold", "jsoncmd_http_backend_ctx",
                                                                  [&](const boost::shared_ptr<mbus::Msg>&) {
                                                                      entered.Open();
                                                                      release.Wait(std::chrono::seconds(30));
                                                                      return mbus::kEndSubscription;
                                                                  },
                                                                  0),
                                                  true);
    ASSERT_TRUE(blocker.IsValid());
    ASSERT_TRUE(server.bus()->Post("test.hold", Json::Value()));
    ASSERT_TRUE(entered.Wait());
    const int chunks = 300;
    // curl, for its time limit: a request left without its answer fails.
    auto reply = std::async(std::launch::async, [&] {
        return Curl({"-X", "POST", "-H", "Content-Type: application/json", "--data-binary",
                     R"({"cmd":"list","uid":"m","args":{"chunks":)" + std::to_string(chunks) + "}}"},
                    "http://127.0.0.1:" + std::to_string(server.port()) + "/jsoncmd");
    });
    EXPECT_TRUE(kvtest::WaitUntil([&] { return processor.chunksPosted == chunks; }));
    release.Open();
    const CurlResult r = reply.get();
    EXPECT_EQ(r.status, 200);
    const Json::Value v = Parse(r.body);
    EXPECT_EQ(v["args"]["status"].asInt(), 200) << r.body.substr(0, 300);
    ASSERT_EQ(v["args"]["result"].size(), 2u * chunks) << r.body.substr(0, 300);
    for (Json::ArrayIndex i = 0; i < 2u * chunks; ++i) ASSERT_EQ(v["args"]["result"][i].asUInt(), i);
}

TEST(JsonCmdRoute, GivenBadCommands_ThenTheyAreRefused) {
    TestServer server;
    FakeCommandProcessor processor(server.bus());
    struct Case {
        std::string target;
        std::string body;
        int status;
    } cases[] = {
        {"/jsoncmd", "", 400},
        {"/jsoncmd", "{\"cmd\":", 400},
        {"/jsoncmd", "{\"uid\":\"1\"}", 400},
        {"/jsoncmd", "[1,2]", 400},
        {"/jsoncmd", "{\"cmd\":\"x\",\"uid\":1}", 400},
        {"/jsoncmd?jsonp=alert(1)", "{\"cmd\":\"x\",\"uid\":\"1\"}", 400},
        // A control character in the name: the query's decoder would end the name there.
        {"/jsoncmd?jsonp=a%00b", "{\"cmd\":\"x\",\"uid\":\"1\"}", 400},
        {"/jsoncmd?x=1&jsonp=a%0ab", "{\"cmd\":\"x\",\"uid\":\"1\"}", 400},
        {"/jsoncmd?jsonp=a%7Fb", "{\"cmd\":\"x\",\"uid\":\"1\"}", 400},
    };
    for (const Case& c : cases) {
        Reply r = Fetch(server.port(), "POST", c.target, c.body, {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, c.status) << c.body;
    }
    EXPECT_EQ(Fetch(server.port(), "POST", "/jsoncmd", "{\"uid\":\"1\"}", {{"Content-Type", "application/json"}}).body,
              "{\"args\":{\"reason\":\"\\\"cmd\\\" must be a non-empty string\",\"status\":400},\"cmd\":\"error\","
              "\"uid\":\"1\"}\n");
}

TEST(EventRoute, GivenEvents_ThenTheyArePostedUnderTheHttpEventPrefix) {
    TestServer server;
    BusRecorder events(server.bus(), "orv.http.event.*");
    const long long before = utils::GetLocalTimeInMs();

    Reply r = Fetch(server.port(), "POST", "/event?type=motion&camera=1", "{\"zone\":2}",
                    {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "null\n");
    EXPECT_EQ(Fetch(server.port(), "POST", "/event?type=door&subtype=open&ts=-5&chainId=c1", "not json",
                    {{"Content-Type", "application/json"}})
                  .status,
              200);
    EXPECT_EQ(Fetch(server.port(), "POST", "/event?type=orv.jsoncmd.run.kill&ts=42").status, 200);
    EXPECT_EQ(Fetch(server.port(), "POST", "/event?camera=1").status, 400);
    EXPECT_EQ(Fetch(server.port(), "GET", "/event?type=motion").status, 405);

    ASSERT_TRUE(events.WaitFor(3));
    EXPECT_EQ(events.Type(0), "orv.http.event.motion.s#1");
    const Json::Value first = events.Data(0);
    EXPECT_TRUE(first["cloud_fmt"].asBool());
    EXPECT_EQ(first["type"].asString(), "motion");
    EXPECT_EQ(first["camera"].asInt(), 1);
    EXPECT_EQ(first["event_data"]["zone"].asInt(), 2);
    EXPECT_GE(first["ts"].asInt64(), before);

    EXPECT_EQ(events.Type(1), "orv.http.event.door.open");
    const Json::Value second = events.Data(1);
    EXPECT_FALSE(second.isMember("event_data"));
    EXPECT_EQ(second["chain_id"].asString(), "c1");
    EXPECT_GE(second["ts"].asInt64(), before);

    EXPECT_EQ(events.Type(2), "orv.http.event.orv.jsoncmd.run.kill");
    EXPECT_EQ(events.Data(2)["ts"].asInt64(), 42);
}

class TestPlugin : public Koravel::Plugin::AbstractPlugin {
public:
    enum Mode { kEcho, kFail, kSlow, kThrow };
    explicit TestPlugin(Mode m) : mode_(m) {}
    bool run(const std::string& method, const Json::Value& args, std::string* reply) override {
        ++calls;
        if (mode_ == kSlow) gate.Wait(std::chrono::seconds(20));
        if (mode_ == kThrow) throw std::runtime_error("plugin broke");
        Json::Value r;
        r["method"] = method;
        r["args"] = args;
        *reply = cc_http_backend::WriteCompactJson(r);
        ++finished;
        return mode_ == kEcho;
    }
    std::atomic<int> calls{0};
    std::atomic<int> finished{0};
    kvtest::Latch gate;

private:
    Mode mode_;
};

struct PluginServer {
    PluginServer() {
        manager = std::make_shared<Koravel::Plugin::Manager>();
        manager->registerPlugin("echo", echo);
        manager->registerPlugin("a/b", echo);
        manager->registerPlugin("fail", fail);
        manager->registerPlugin("slow", slow);
        manager->registerPlugin("throw", thrower);
        ServerOptions o;
        auto m = manager;
        o.hooks.pluginManager = [m] { return m; };
        server = std::make_unique<TestServer>(o);
    }
    std::shared_ptr<Koravel::Plugin::Manager> manager;
    std::shared_ptr<TestPlugin> echo = std::make_shared<TestPlugin>(TestPlugin::kEcho);
    std::shared_ptr<TestPlugin> fail = std::make_shared<TestPlugin>(TestPlugin::kFail);
    std::shared_ptr<TestPlugin> slow = std::make_shared<TestPlugin>(TestPlugin::kSlow);
    std::shared_ptr<TestPlugin> thrower = std::make_shared<TestPlugin>(TestPlugin::kThrow);
    std::unique_ptr<TestServer> server;
};

TEST(PluginRoute, GivenPlugins_WhenCalled_ThenTheyGetTheArgumentsAndAnswer) {
    PluginServer ps;
    const int port = ps.server->port();
    // "@json" sorts before letters: plain arguments win over its members, and
    // its members win over arguments that sort before it.
    Reply r = Fetch(port, "PUT", "/plugin/echo?a=1&%40json=%7B%22a%22%3A2%2C%220a%22%3A3%2C%22n%22%3A%5B1%5D%7D&0a=x&e=&w=two+words");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "application/json");
    const Json::Value v = Parse(r.body);
    EXPECT_EQ(v["cmd"].asString(), "plugin");
    EXPECT_EQ(v["type"].asString(), "response");
    EXPECT_TRUE(v["args"]["success"].asBool());
    const Json::Value sent = Parse(v["args"]["response"].asString());
    EXPECT_EQ(sent["method"].asString(), "PUT");
    EXPECT_EQ(sent["args"]["a"].asString(), "1");
    EXPECT_EQ(sent["args"]["0a"].asInt(), 3);
    EXPECT_EQ(sent["args"]["n"][0].asInt(), 1);
    EXPECT_FALSE(sent["args"].isMember("e"));
    EXPECT_EQ(sent["args"]["w"].asString(), "two words");

    EXPECT_EQ(Fetch(port, "GET", "/plugin/a/b").status, 200);
    r = Fetch(port, "POST", "/plugin/fail");
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(Parse(r.body)["args"]["success"].asBool());
    r = Fetch(port, "GET", "/plugin/nosuch?x=1");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "The resource '/plugin/nosuch' was not found.");
    EXPECT_EQ(Fetch(port, "GET", "/plugin/throw").status, 500);

    TestServer bare;
    r = Fetch(bare.port(), "GET", "/plugin/echo");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "Internal Server Error");
}

TEST(PluginRoute, GivenARunningPlugin_WhenTheClientMovesOnOrLeaves_ThenNoReplyIsSentAndTheTaskEnds) {
    PluginServer ps;
    const int port = ps.server->port();
    const char* script = R"(
import socket, sys
s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))
s.sendall(b'GET /plugin/slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n')
s.settimeout(10)
data = b''
while b'null\n' not in data:
    data += s.recv(4096)
print(data.count(b'HTTP/1.1'), data.split(b' ')[1].decode(), flush=True)
sys.stdin.readline()
s.settimeout(0.5)
try:
    extra = s.recv(4096)
except socket.timeout:
    extra = b''
print(len(extra))
)";
    kvtest::TempDir dir;
    const std::string fifo = dir.file("go"), log = dir.file("out");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    kvtest::Process client({"/bin/sh", "-c", std::string("/usr/bin/python3 -c \"$0\" $1 < ") + fifo + " > " + log,
                            script, std::to_string(port)});
    std::ofstream go(fifo);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(log).find('\n') != std::string::npos; }));
    EXPECT_EQ(kvtest::ReadFile(log), "1 200\n");
    ps.slow->gate.Open();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ps.slow->finished.load() == 1; }));
    go << "\n";
    go.close();
    ASSERT_EQ(client.Wait(std::chrono::seconds(10)), 0);
    EXPECT_EQ(kvtest::ReadFile(log), "1 200\n0\n");
}

TEST(PluginRoute, GivenARunningPlugin_WhenTheClientDisconnects_ThenTheTaskStillEndsAndTheServerStops) {
    PluginServer ps;
    std::string out;
    // The client sends its request and goes away at once.
    Python("import socket, sys\n"
           "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
           "s.sendall(b'GET /plugin/slow HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n')\n",
           {std::to_string(ps.server->port())}, &out);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ps.slow->calls.load() == 1; }));
    ps.slow->gate.Open();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ps.slow->finished.load() == 1; }));
    EXPECT_EQ(Fetch(ps.server->port(), "GET", "/status").status, 200);
    EXPECT_LT(ps.server->Destroy(), 5000);
}

TEST(InfoRoutes, GivenCoreAndInformationService_ThenTheRoutesAnswerWithoutSecrets) {
    utils::JsonPersistentStorage storage;
    {
        utils::JsonPersistentStorage::Lock lock(&storage);
        lock.GetRoot()["statistics"]["uptime"] = Json::Int64(utils::GetMonotonicTimeInMs() - 5000);
    }
    std::atomic<int> ccInfoRequests{0};
    ServerOptions o;
    o.hooks.isConnectedToKoravel = [] { return true; };
    o.hooks.sharedStorage = [&storage] { return &storage; };
    o.hooks.requestStreamInfo = [](const boost::shared_ptr<mbus::MsgBus>& bus, int) {
        Json::Value all;
        all["s#2"]["name"] = "yard";
        all["s#2"]["sources"]["2"] = "rtsp://admin:secret@10.0.0.2/stream";
        all["s#1"]["name"] = "door";
        return static_cast<bool>(bus->Post("orv.ccis.stream.info.all.stat", std::move(all)));
    };
    o.hooks.requestCcInfo = [&ccInfoRequests](const boost::shared_ptr<mbus::MsgBus>&, int) {
        ++ccInfoRequests;
        return true;
    };
    TestServer server(o);
    const int port = server.port();

    EXPECT_EQ(Fetch(port, "GET", "/koravel_connect_info").body, "{\"connection\":true}\n");
    const long long uptime = std::stoll(Fetch(port, "GET", "/cc_uptime").body);
    EXPECT_GE(uptime, 5000);
    EXPECT_LT(uptime, 65000);

    const std::string streams = Fetch(port, "GET", "/streams/info").body;
    EXPECT_EQ(streams, "[{\"name\":\"door\"},{\"name\":\"yard\",\"sources\":{\"2\":\"rtsp://admin:*password*@10.0.0.2/stream\"}}]\n");
    EXPECT_EQ(Fetch(port, "GET", "/streams_info").body, streams);
    EXPECT_EQ(Fetch(port, "GET", "/streams_info?jsonp=f").body, "f(" + streams + ");");

    // Two requests wait for one answer of the service; both get it.
    std::vector<Reply> replies(2);
    std::vector<std::thread> clients;
    for (int i = 0; i < 2; ++i) clients.emplace_back([&, i] { replies[i] = Fetch(port, "GET", "/cc_info"); });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ccInfoRequests.load() == 2; }));
    Json::Value info;
    info["local_view"]["password"] = "pw";
    info["local_view"]["port"] = 8080;
    server.bus()->Post("orv.ccis.cc_info.stat", std::move(info));
    for (auto& t : clients) t.join();
    for (const Reply& r : replies) EXPECT_EQ(r.body, "{\"local_view\":{\"has_password\":true,\"port\":8080}}\n");
}

TEST(InfoRoutes, GivenNoCoreOrService_ThenTheRoutesAnswerTheirDefaults) {
    TestServer server;
    const int port = server.port();
    EXPECT_EQ(Fetch(port, "GET", "/koravel_connect_info").body, "{\"connection\":false}\n");
    const long long uptime = std::stoll(Fetch(port, "GET", "/cc_uptime").body);
    EXPECT_NEAR(static_cast<double>(uptime), static_cast<double>(utils::GetMonotonicTimeInMs()), 5000.0);
    Reply r = Fetch(port, "GET", "/cc_info");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "An unexpected error occurred.");
    EXPECT_EQ(Fetch(port, "GET", "/status?anything=1").body, "null\n");
}

// JSONP is the session's: every JSON answer is wrapped, whichever handler made
// it, while error texts stay plain and a callback that could carry script is
// refused before the route runs.
TEST(Jsonp, GivenACallback_ThenEveryJsonAnswerIsWrappedAndNothingElse) {
    ServerOptions o;
    o.hooks.isConnectedToKoravel = [] { return true; };
    o.hooks.requestStreamInfo = [](const boost::shared_ptr<mbus::MsgBus>& bus, int) {
        Json::Value all;
        all["s#1"]["name"] = "door";
        return static_cast<bool>(bus->Post("orv.ccis.stream.info.all.stat", std::move(all)));
    };
    TestServer server(o);
    FakeCommandProcessor processor(server.bus());
    struct Case {
        const char* method;
        const char* target;
        const char* body;
        int status;
        const char* type;
        const char* answer;  // "" : only checked to begin with "cb("
    } cases[] = {
        {"GET", "/status?jsonp=cb", "", 200, "application/javascript", "cb(null\n);"},
        {"GET", "/koravel_connect_info?jsonp=cb", "", 200, "application/javascript", "cb({\"connection\":true}\n);"},
        {"GET", "/cc_uptime?jsonp=cb", "", 200, "application/javascript", ""},
        {"GET", "/streams/info?jsonp=cb", "", 200, "application/javascript", "cb([{\"name\":\"door\"}]\n);"},
        {"POST", "/event?type=door&jsonp=cb.x$1", "", 200, "application/javascript", "cb.x$1(null\n);"},
        {"POST", "/jsoncmd?jsonp=cb", R"({"cmd":"ping","uid":"8"})", 200, "application/javascript",
         "cb({\"args\":null,\"cmd\":\"ping.reply\",\"uid\":\"8\"}\n);"},
        // A command refused before it runs is a JSON answer too.
        {"POST", "/jsoncmd?jsonp=cb", "[1]", 400, "application/javascript", ""},
        // Error texts are not JSON.
        {"GET", "/nowhere?jsonp=cb", "", 404, "text/plain", "The resource '/nowhere' was not found."},
        {"GET", "/status?jsonp=alert(1)", "", 400, "text/plain", "Invalid value for argument 'jsonp'."},
        {"POST", "/event?type=door&jsonp=1cb", "", 400, "text/plain", "Invalid value for argument 'jsonp'."},
        {"GET", "/status?jsonp=", "", 200, "application/json", "null\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const Reply r = Fetch(server.port(), c.method, c.target, c.body, {{"Content-Type", "application/json"}});
        EXPECT_EQ(c.status, r.status) << r.body;
        EXPECT_EQ(c.type, r.contentType);
        if (*c.answer) {
            EXPECT_EQ(c.answer, r.body);
        } else {
            EXPECT_EQ("cb(", r.body.substr(0, 3));
            EXPECT_EQ(");", r.body.substr(r.body.size() - 2));
        }
    }
}

TEST(PtzRoute, GivenRequests_ThenCommandsAreQueuedOrRefusedWithTheRightStatus) {
    std::mutex m;
    std::vector<std::string> queued;
    bool full = false;
    ServerOptions o;
    o.hooks.ptz.getInfo = [](const utils::StreamId& camera) -> boost::optional<std::string> {
        if (camera.AsInt() != 65536) return boost::none;
        return std::string(R"({"pan": true})");
    };
    o.hooks.ptz.addCommand = [&](const utils::StreamId& camera, int move, int zoom) {
        std::lock_guard<std::mutex> lock(m);
        if (full) return false;
        queued.push_back(std::to_string(camera.AsInt()) + " " + std::to_string(move) + " " + std::to_string(zoom));
        return true;
    };
    // Cameras 1 and 2; only the first has PTZ.
    o.hooks.knowsCamera = [](const utils::StreamId& camera) { return camera.AsInt() == 1 || camera.AsInt() == 2; };
    TestServer server(o);
    struct Case {
        const char* target;
        int status;
        const char* body;    // the reply, or part of the error text
        const char* queued;  // what reached the queue ("" nothing)
    } cases[] = {
        {"/ptz?camera=65536&move=up", 200, "null\n", "65536 2 0"},
        {"/ptz?camera=65536&move=left&rzoom=-3", 200, "null\n", "65536 0 -3"},
        {"/ptz?camera=65536&move=home", 200, "null\n", "65536 4 0"},
        {"/ptz?camera=65536&move=zoomin&rzoom=1", 200, "null\n", "65536 -1 1"},
        {"/ptz?camera=65536&move=LEFT&rzoom=x", 200, "null\n", "65536 -1 0"},
        {"/ptz?camera=65536", 200, "null\n", "65536 -1 0"},
        {"/ptz?camera=131072&move=up", 400, "Invalid PTZ device requested: 131072.", ""},
        {"/ptz?camera=999&move=up", 404, "camera 999 not found", ""},
        {"/ptz?move=up", 400, "'camera' argument not specified.", ""},
        {"/ptz?camera=one&move=up", 400, "Invalid value for argument 'camera'.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const size_t before = queued.size();
        const Reply r = Fetch(server.port(), "GET", c.target);
        EXPECT_EQ(c.status, r.status);
        EXPECT_NE(std::string::npos, r.body.find(c.body)) << r.body;
        std::lock_guard<std::mutex> lock(m);
        if (*c.queued) {
            ASSERT_EQ(before + 1, queued.size());
            EXPECT_EQ(c.queued, queued.back());
        } else {
            EXPECT_EQ(before, queued.size());
        }
    }
    {
        std::lock_guard<std::mutex> lock(m);
        full = true;
    }
    const Reply refused = Fetch(server.port(), "GET", "/ptz?camera=65536&move=up");
    EXPECT_EQ(503, refused.status);
    EXPECT_NE(std::string::npos, refused.body.find("Cannot add PTZ command to the queue")) << refused.body;
    EXPECT_EQ(405, Fetch(server.port(), "POST", "/ptz?camera=65536&move=up").status);
}

}  // namespace
}  // namespace cc_http_test
