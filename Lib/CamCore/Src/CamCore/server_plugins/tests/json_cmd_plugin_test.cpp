#include <atomic>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "cc_jsoncmd/json_cmd.h"
#include "plugin_test_util.h"
#include "server_plugins/json_cmd_plugin.h"

namespace {

// Answers "echo" with its args and origin once the gate opens.
class EchoHandler {
public:
    explicit EchoHandler(const boost::shared_ptr<utils::mbus::MsgBus>& bus) : bus_(bus) {
        bus_->CreateContext("echo_ctx", utils::mbus::GroupParams::kUnlimited, utils::mbus::GroupParams::kRefuse);
        id_ = bus_->Subscribe(utils::mbus::SbsParams(cc_msg::MakeRunJsonCmdMsgType("echo"), "echo_ctx",
                                                     [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                                         std::unique_lock<std::mutex> l(lock_);
                                                         cond_.wait(l, [this] { return open_; });
                                                         const Json::Value cmd = m->GetJsonDataCopy();
                                                         Json::Value reply;
                                                         reply["cmd"] = "echo.reply";
                                                         reply["args"] = cmd["args"];
                                                         reply["args"]["origin"] = cmd["origin"];
                                                         bus_->Post(m->GetResponseType(), reply,
                                                                    utils::mbus::MsgParams());
                                                         return utils::mbus::kKeepSubscription;
                                                     },
                                                     0),
                              true);
    }
    void Open() {
        {
            std::lock_guard<std::mutex> l(lock_);
            open_ = true;
        }
        cond_.notify_all();
    }

private:
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    std::mutex lock_;
    std::condition_variable cond_;
    bool open_ = false;
    utils::mbus::SbsId id_;
};

Json::Value EchoCmd(int n) {
    Json::Value cmd;
    cmd["cmd"] = "echo";
    cmd["uid"] = "u";
    cmd["origin"] = "cloud";
    cmd["args"]["n"] = n;
    return cmd;
}

Json::Value ParseReply(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

}  // namespace

TEST(JsonCmdPlugin, PutGetPostAndTheirFailures) {
    auto bus = boost::make_shared<utils::mbus::MsgBus>("jcp");
    EchoHandler echo(bus);
    JsonCmdPlugin plugin(bus, 2);
    std::string id;
    ASSERT_TRUE(plugin.run("PUT", EchoCmd(1), &id));
    EXPECT_EQ(36u, id.size());
    EXPECT_EQ('4', id[14]);
    std::string reply;
    Json::Value get;
    get["id"] = id;
    ASSERT_TRUE(plugin.run("GET", get, &reply));
    EXPECT_EQ("NOT_READY", reply);

    // The limit counts kept results only.
    std::string id2;
    ASSERT_TRUE(plugin.run("PUT", EchoCmd(2), &id2));
    std::string untouched = "x";
    EXPECT_FALSE(plugin.run("PUT", EchoCmd(3), &untouched));
    EXPECT_EQ("x", untouched);

    echo.Open();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return plugin.run("GET", get, &reply) && reply != "NOT_READY"; },
                                  std::chrono::milliseconds(10000)));
    EXPECT_EQ('\n', reply.back());
    const Json::Value args = ParseReply(reply);
    EXPECT_EQ(1, args["n"].asInt());
    EXPECT_EQ("plugin", args["origin"].asString());  // the caller's origin is not passed on
    EXPECT_FALSE(plugin.run("GET", get, &reply));     // collected

    ASSERT_TRUE(plugin.run("POST", EchoCmd(4), &reply));
    EXPECT_EQ(4, ParseReply(reply)["n"].asInt());

    // A command that is not one is refused as the caller's mistake.
    struct Bad {
        const char* method;
        Json::Value args;
        bool refused;
    } bad[] = {
        {"get", get, false},
        {"GET", Json::Value(Json::objectValue), false},
        {"POST", Json::Value("no command"), true},
        {"PUT", Json::Value(Json::objectValue), true},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.method);
        if (b.refused)
            EXPECT_THROW(plugin.run(b.method, b.args, &reply), Koravel::Plugin::BadArgument);
        else
            EXPECT_FALSE(plugin.run(b.method, b.args, &reply));
    }
    EXPECT_FALSE(plugin.run("GET", get, nullptr));
}

// A command that no handler would answer fails at once, naming what is
// wrong (a member it lacks is the caller's mistake, thrown as a refusal of
// its arguments), instead of after the whole wait for an answer.
TEST(JsonCmdPlugin, GivenACommandWithoutUidOrUnknown_ThenItFailsAtOnceWithTheReason) {
    auto bus = boost::make_shared<utils::mbus::MsgBus>("jcp");
    EchoHandler echo(bus);
    JsonCmdPlugin plugin(bus, 2);
    Json::Value noUid = EchoCmd(1);
    noUid.removeMember("uid");
    Json::Value unknown = EchoCmd(1);
    unknown["cmd"] = "no.such.command";
    struct Case {
        const char* method;
        Json::Value cmd;
        int status;
        const char* named;
    } cases[] = {{"POST", noUid, 400, "uid"}, {"PUT", noUid, 400, "uid"}, {"POST", unknown, 404, "no.such.command"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + std::string(" ") + c.named);
        std::string reply;
        const auto start = std::chrono::steady_clock::now();
        if (c.status == 400) {
            try {
                plugin.run(c.method, c.cmd, &reply);
                ADD_FAILURE() << "not refused";
            } catch (const Koravel::Plugin::BadArgument& e) {
                EXPECT_NE(std::string::npos, std::string(e.what()).find(c.named)) << e.what();
            }
        } else {
            EXPECT_FALSE(plugin.run(c.method, c.cmd, &reply));
            const Json::Value r = ParseReply(reply);
            EXPECT_EQ(c.status, r["status"].asInt()) << reply;
            EXPECT_NE(std::string::npos, r["reason"].asString().find(c.named)) << reply;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}
