#include <gtest/gtest.h>
#include <kvtest/log_capture.h>

#include "cc_cdi/handlers.h"
#include "cdi_test_util.h"

namespace {

using cdi_test::Parse;

class HandlerTest : public ::testing::Test {
protected:
    HandlerTest() : bus(boost::make_shared<utils::mbus::MsgBus>("handlers")) {
        utils::PropertyMap s;
        s.SetValue("msgBus", bus);
        service = cdi_test::TestService::Make(s, cdi_test::Behaviour());
    }
    ~HandlerTest() override {
        service.reset();
        bus->Stop();
    }
    cc_cdi::CmdMetaPtr Meta(const std::string& name, bool useCache) {
        return boost::make_shared<cc_cdi::CmdMeta>(name, "5", service, useCache, false, boost::none);
    }
    // Runs the handler on a command; the replies its callback got.
    std::vector<Json::Value> Run(cc_cdi::BaseHandler& h, const cc_cdi::CmdMetaPtr& meta, const Json::Value& cmd,
                                 std::vector<int>* errors = nullptr) {
        std::vector<Json::Value> replies;
        h.Process(cc_cdi::CmdData("5", cmd,
                                  [&](const cc_cdi::ResultRef& r) {
                                      Json::Value v;
                                      r.Take(&v);
                                      replies.push_back(v);
                                      if (errors) errors->push_back(r.error);
                                  },
                                  meta, "0"));
        return replies;
    }

    boost::shared_ptr<utils::mbus::MsgBus> bus;
    boost::shared_ptr<cc_cdi::Service> service;
};

TEST_F(HandlerTest, InvokeRepliesOnlyWhenAskedAndCachesDeviceReplies) {
    int calls = 0;
    cc_cdi::Error answer = 0;
    cc_cdi::InvokeHandler h([&](const cc_cdi::CmdData& c) {
        ++calls;
        const Json::Value v(5);
        c.callback(answer ? cc_cdi::ResultRef(answer) : cc_cdi::ResultRef(0, &v, false));
    });
    auto meta = Meta("invoke.p", true);
    struct Case {
        const char* cmd;
        cc_cdi::Error answer;
        int calls;  // handler calls so far
        const char* result;  // null: no reply
        bool keepsArgs;
    } cases[] = {
        {R"({"cmd": "invoke", "uid": "1", "args": {"plugin": "p", "args": {"a": 1}}})", 0, 1, nullptr, false},
        {R"({"cmd": "invoke", "uid": "2", "args": {"plugin": "p", "need_reply": true, "args": {"a": 1}}})", 0, 1,
         "5\n", false},  // from the cache
        {R"({"cmd": "invoke", "uid": "3", "args": {"plugin": "q", "need_reply": 1, "need_args": true,
             "args": {"a": 1}}})", 4, 2, "Cdi error 4", true},
    };
    for (const Case& c : cases) {
        answer = c.answer;
        std::vector<int> errors;
        const std::vector<Json::Value> replies = Run(h, meta, Parse(c.cmd), &errors);
        EXPECT_EQ(c.calls, calls) << c.cmd;
        if (!c.result) {
            // Ended without a reply: answered with nothing, once.
            ASSERT_EQ(1u, replies.size()) << c.cmd;
            EXPECT_TRUE(replies[0].isNull());
            EXPECT_EQ(std::vector<int>{0}, errors);
            continue;
        }
        ASSERT_EQ(1u, replies.size()) << c.cmd;
        const Json::Value& args = replies[0]["args"];
        EXPECT_EQ("invoke.reply", replies[0]["cmd"].asString());
        EXPECT_EQ(c.answer == 0, args["success"].asBool());
        EXPECT_EQ(c.result, args["result"].asString());
        EXPECT_EQ(c.keepsArgs, args.isMember("args"));
        EXPECT_FALSE(args.isMember("need_reply"));
        EXPECT_FALSE(args.isMember("need_args"));
        EXPECT_EQ(Parse(c.cmd)["uid"], replies[0]["uid"]);
    }
}

TEST_F(HandlerTest, GivenInvokeAnsweredLaterWithMovableValue_ThenReplyHasTheCommandAndTheCacheTheValue) {
    // As a device service does: the answer comes after Process has returned.
    cc_cdi::ResultCallback pending;
    int calls = 0;
    cc_cdi::InvokeHandler h([&](const cc_cdi::CmdData& c) {
        ++calls;
        pending = c.callback;
    });
    auto meta = Meta("invoke.p", true);
    std::vector<Json::Value> replies;
    auto process = [&](const char* uid) {
        Json::Value cmd = Parse(R"({"cmd": "invoke", "args": {"plugin": "p", "need_reply": true, "args": {"a": 1}}})");
        cmd["uid"] = uid;
        h.Process(cc_cdi::CmdData("5", cmd,
                                  [&](const cc_cdi::ResultRef& r) {
                                      Json::Value v;
                                      r.Take(&v);
                                      replies.push_back(v);
                                  },
                                  meta, "0"));
    };
    process("1");
    ASSERT_TRUE(replies.empty());
    ASSERT_FALSE(pending.empty());
    Json::Value answer("done");
    pending(cc_cdi::ResultRef(0, &answer, true));
    pending.clear();
    process("2");  // from the cache
    EXPECT_EQ(1, calls);
    ASSERT_EQ(2u, replies.size());
    for (size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(std::to_string(i + 1), replies[i]["uid"].asString());
        EXPECT_EQ("invoke.reply", replies[i]["cmd"].asString());
        EXPECT_EQ("\"done\"\n", replies[i]["args"]["result"].asString());
        EXPECT_EQ("p", replies[i]["args"]["plugin"].asString());
    }
}

TEST_F(HandlerTest, StdHandlerWrapsValuesAndAnswersRepeatsFromTheCache) {
    int requests = 0, results = 0, fromCache = 0;
    cc_cdi::StdHandler h(
        [&](const cc_cdi::CmdData& c) {
            ++requests;
            const Json::Value v = Parse(R"({"model": "X"})");
            c.callback(cc_cdi::ResultRef(0, &v, false));
        },
        [&](const cc_cdi::CmdData&, const cc_cdi::ResultRef&, bool cache) {
            ++results;
            fromCache += cache;
        });
    auto meta = Meta("get_info", true);
    for (int i = 0; i < 2; ++i) {
        const std::vector<Json::Value> replies = Run(h, meta, Parse(R"({"cmd": "get_info", "uid": "u", "args": {}})"));
        ASSERT_EQ(1u, replies.size());
        EXPECT_EQ("get_info.reply", replies[0]["cmd"].asString());
        EXPECT_EQ("X", replies[0]["args"]["model"].asString());
        EXPECT_EQ("u", replies[0]["uid"].asString());
    }
    EXPECT_EQ(1, requests);
    EXPECT_EQ(2, results);
    EXPECT_EQ(1, fromCache);
}

TEST_F(HandlerTest, ConfigHandlerLoadsTheCacheMarksRestartsAndSkipsUnchangedUpdates) {
    std::vector<std::string> seen;
    Json::Value config = Parse(R"([{"name": "fps", "value": 25}, {"name": "bitrate", "value": 4000}])");
    cc_cdi::ConfigHandler h(
        [&](const cc_cdi::CmdData& c) {
            seen.push_back(c.cmd["cmd"].asString());
            if (c.cmd["cmd"] == "config.get") {
                c.callback(cc_cdi::ResultRef(0, &config, false));
                return;
            }
            Json::Value items = c.cmd["args"]["config"];
            c.callback(cc_cdi::ResultRef(0, &items, false));
        },
        {"fps"});
    auto meta = Meta("config", true);
    const Json::Value update = Parse(R"({"cmd": "config.update", "args": {"config": [{"name": "fps", "value": 15}]}})");
    std::vector<Json::Value> replies = Run(h, meta, update);
    EXPECT_EQ((std::vector<std::string>{"config.get", "config.update"}), seen);
    ASSERT_EQ(1u, replies.size());
    EXPECT_TRUE(replies[0][0]["is_stream_restarted"].asBool());
    // The same value again is answered from the cache, without a restart mark.
    replies = Run(h, meta, update);
    EXPECT_EQ(2u, seen.size());
    ASSERT_EQ(1u, replies.size());
    EXPECT_FALSE(replies[0][0].isMember("is_stream_restarted"));
    replies = Run(h, meta, Parse(R"({"cmd": "config.get", "args": {"camera": 5}})"));
    EXPECT_EQ(2u, seen.size());
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ(15, replies[0][0]["value"].asInt());
}

}  // namespace

namespace {

TEST(ConfigHandlerMerge, UpdateNeededAndMergeKeepOnlyWhatChanged) {
    const Json::Value cached = Parse(R"([{"name": "fps", "value": 25}, {"name": "gop", "value": 50}])");
    struct Case {
        const char* update;
        bool needed;
    } cases[] = {
        {R"({"args": {"config": [{"name": "fps", "value": 25}]}})", false},
        {R"({"args": {"config": [{"name": "fps", "value": 30}]}})", true},
        {R"({"args": {"config": [{"name": "bitrate", "value": 1}]}})", true},
        {R"({"args": {"config": []}})", false},
        {R"({"args": {}})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.needed, cc_cdi::ConfigHandler::IsUpdateNeeded(cached, Parse(c.update), "<t>")) << c.update;

    Json::Value updates = Parse(R"([
        {"name": "fps", "value": 30, "type": "camera", "camera": 1, "is_stream_restarted": true},
        {"name": "gop", "value": 50, "is_stream_restarted": true},
        {"name": "bitrate", "value": 900, "type": "camera"}])");
    Json::Value cache = cached;
    cc_cdi::ConfigHandler::MergeConfigs(updates, cache);
    EXPECT_TRUE(updates[0]["is_stream_restarted"].asBool());
    EXPECT_FALSE(updates[1].isMember("is_stream_restarted"));
    EXPECT_EQ(Parse(R"([{"name": "fps", "value": 30}, {"name": "gop", "value": 50},
                        {"name": "bitrate", "value": 900}])"),
              cache);
    EXPECT_EQ(nullptr, cc_cdi::ConfigHandler::FindMutSetting(cache, "fp"));
    EXPECT_EQ(cache.end(), cc_cdi::ConfigHandler::FindSetting(cache, "fpss"));
}

}  // namespace
