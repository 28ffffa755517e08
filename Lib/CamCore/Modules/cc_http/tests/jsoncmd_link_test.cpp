// The API over the command transport and the information service as they
// run in the server: the real request makers, command handlers and
// WebSocket command sessions.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <cc_jsoncmd/cc_info_service.h>
#include <cc_jsoncmd/file_ops_handler.h>
#include <cc_jsoncmd/websocket_processor.h>
#include <json/reader.h>
#include <kvtest/kvtest.h>
#include <utils/mbus/msgbus.h>

#include "cc_http/listener.h"
#include "http_test_support.h"

namespace cc_http_test {
namespace {

Json::Value ParseJson(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    r->parse(text.data(), text.data() + text.size(), &v, &errors);
    return v;
}

class Builder : public cc_msg::CcInfoBuilder {
public:
    Json::Value GetCamCoreInfo(bool) override {
        Json::Value v;
        v["version"] = "1.0";
        v["local_view"]["password"] = "secret";
        return v;
    }
    Json::Value GetStreamsInfo() override {
        Json::Value v;
        v["65536"]["name"] = "gate";
        v["65536"]["sources"]["2"] = "rtsp://admin:pw@10.1.1.1/live";
        return v;
    }
    Json::Value GetStreamInfoChanged(const utils::StreamId&) override { return Json::Value(); }
};

TEST(CommandTransportLink, GivenRealHandlers_ThenFiftyParallelCommandsEachGetTheirOwnReply) {
    TestServer server;
    cc_jsoncmd::FileOpsHandler files(server.bus());
    std::vector<std::thread> clients;
    std::atomic<int> matched{0};
    for (int i = 0; i < 50; ++i) {
        clients.emplace_back([&, i] {
            Reply r = Fetch(server.port(), "POST", "/jsoncmd",
                            "{\"cmd\":\"device.fs.ls\",\"uid\":\"u" + std::to_string(i) + "\",\"args\":{\"path\":\"/\"}}",
                            {{"Content-Type", "application/json"}});
            const Json::Value v = ParseJson(r.body);
            if (r.status == 200 && v["uid"].asString() == "u" + std::to_string(i) &&
                v["cmd"].asString() == "device.fs.ls.reply")
                ++matched;
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(matched.load(), 50);
}

TEST(CommandTransportLink, GivenTheInformationService_ThenInfoRoutesAnswerFromItWithoutSecrets) {
    cc_msg::SetCcInfoBuilder(boost::make_shared<Builder>());
    TestServer server;
    {
        cc_msg::CcInfoService service(server.bus());
        server.bus()->Post("orv.cc.start.begin", utils::mbus::MsgParams());
        Json::Value info;
        // The service answers from the builder once it has seen the start.
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            info = ParseJson(Fetch(server.port(), "GET", "/cc_info").body);
            return info.isMember("version");
        }));
        EXPECT_EQ(info["version"].asString(), "1.0");
        EXPECT_FALSE(info["local_view"].isMember("password"));
        EXPECT_TRUE(info["local_view"]["has_password"].asBool());
        const Json::Value streams = ParseJson(Fetch(server.port(), "GET", "/streams/info").body);
        ASSERT_TRUE(streams.isArray());
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0]["name"].asString(), "gate");
        EXPECT_EQ(streams[0]["sources"]["2"].asString(), "rtsp://admin:*password*@10.1.1.1/live");
    }
    cc_msg::SetCcInfoBuilder(nullptr);
}

TEST(CommandTransportLink, GivenWebSocketCommandSessions_ThenCommandsAreAnsweredOverTheSocket) {
    ServerOptions o;
    boost::shared_ptr<utils::mbus::MsgBus> bus;
    o.prepare = [&bus](const boost::shared_ptr<utils::mbus::MsgBus>& b) {
        cc_jsoncmd::WebsocketSessionAcceptor::RegisterContext(b, 131072);
        bus = b;
    };
    o.webSocketHandler = [&bus](http_backend::WebSocketSession& s) {
        const cc_jsoncmd::WebsocketSessionAcceptor acceptor(bus);
        acceptor(s);
    };
    TestServer server(o);
    const char* script = R"(
import asyncio, json, sys, websockets
async def main():
    async with websockets.connect(sys.argv[1]) as ws:
        await ws.send(json.dumps({'cmd': 'server.restart', 'uid': 'a1'}))
        r = json.loads(await asyncio.wait_for(ws.recv(), 10))
        print(r['cmd'], r['uid'])
        await ws.send('not json')
        await ws.send(json.dumps({'cmd': 'device.channel.get', 'uid': 'a2'}))
        # The text that is not JSON is answered too, with no uid, before or
        # after the command sent behind it.
        while True:
            r = json.loads(await asyncio.wait_for(ws.recv(), 10))
            if r.get('uid') == 'a2':
                break
            print('other', r.get('cmd'))
        print(r['uid'])
asyncio.run(main())
)";
    std::string out;
    Python(script, {"ws://127.0.0.1:" + std::to_string(server.port()) + "/"}, &out);
    // A command outside the local allow-list is refused with a reply of its own.
    EXPECT_EQ(out.substr(0, out.find('\n')), "server.restart.reply a1") << out;
}

}  // namespace
}  // namespace cc_http_test
