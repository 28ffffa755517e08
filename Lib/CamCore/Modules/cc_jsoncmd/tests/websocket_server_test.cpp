// JSON command sessions on the embedded HTTP server, driven by a real
// WebSocket client (python3-websockets) on loopback.
#include <gtest/gtest.h>

#include <cc_http/context.h>
#include <cc_http/token_auth.h>

#include "cc_jsoncmd/json_cmd.h"
#include "cc_jsoncmd/websocket_http.h"
#include "cc_jsoncmd/websocket_processor.h"
#include "jsoncmd_test_util.h"

using jctest::ParseJson;

namespace {

// Sends each argument after the URL as one message and prints every message
// received, one per line, until `expect` have arrived or 5 s have passed.
const char* const kClient = R"(
import asyncio, sys, websockets
async def main():
    url, origin, expect, msgs = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    headers = {'Origin': origin} if origin else {}
    try:
        async with websockets.connect(url, extra_headers=headers, max_size=None) as ws:
            for m in msgs:
                await ws.send(m)
            for _ in range(expect):
                reply = await asyncio.wait_for(ws.recv(), 5)
                print(reply.decode() if isinstance(reply, bytes) else reply, end='')
    except websockets.InvalidStatusCode as e:
        print('status', e.status_code)
asyncio.run(main())
)";

class WebsocketServerTest : public jctest::BusFixture {
protected:
    explicit WebsocketServerTest(bool withToken = true) {
        cc_jsoncmd::WebsocketSessionAcceptor::RegisterContext(bus, 131072);
        bus->CreateContext("echo", boost::none, utils::mbus::GroupParams::kRefuse);
        // Answers "device.channel.get" and then tells every client about it.
        ids.push_back(bus->Subscribe(
            utils::mbus::SbsParams("orv.jsoncmd.run.device.channel.get", "echo",
                                   [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                       bus->Post(m->GetResponseType(), cc_jsoncmd::MakeReply(m->GetJsonData(), 200, "OK"),
                                                 utils::mbus::MsgParams());
                                       bus->Post("orv.websock.send.all", ParseJson(R"({"cmd": "event", "args": {}})"),
                                                 utils::mbus::MsgParams());
                                       return utils::mbus::kKeepSubscription;
                                   },
                                   0),
            true));
        port = kvtest::FreeTcpPort();
        http_backend::Settings s;
        s.port = static_cast<std::uint16_t>(port);
        s.accessTokenSet = withToken;
        ctx.reset(new http_backend::Context(s));
        auto l = ctx->GetListener();
        l->authenticator = cc_jsoncmd::AdmitWebsocketsOnlyWithToken(cc_http_backend::TokenAuth(withToken ? kToken : ""),
                                                                    withToken);
        l->webSocketHandler = cc_jsoncmd::WebsocketSessionAcceptor(bus);
        l->Start();
    }
    ~WebsocketServerTest() override { ctx.reset(); }

    std::vector<std::string> Client(const std::string& query, const std::string& origin, int expect,
                                    const std::vector<std::string>& msgs) {
        kvtest::TempDir dir;
        kvtest::WriteFile(dir.file("client.py"), kClient);
        std::vector<std::string> argv = {kvtest::DebianPython(), dir.file("client.py"),
                                         "ws://127.0.0.1:" + std::to_string(port) + "/" + query, origin,
                                         std::to_string(expect)};
        argv.insert(argv.end(), msgs.begin(), msgs.end());
        std::string out;
        kvtest::Run(argv, &out);
        std::vector<std::string> lines;
        size_t pos = 0;
        while (pos < out.size()) {
            size_t nl = out.find('\n', pos);
            if (nl == std::string::npos) nl = out.size();
            lines.push_back(out.substr(pos, nl - pos));
            pos = nl + 1;
        }
        return lines;
    }

    static constexpr const char* kToken = "ws-token";
    int port = 0;
    std::unique_ptr<http_backend::Context> ctx;
};

}  // namespace

TEST_F(WebsocketServerTest, CommandsGoInAndRepliesAndBroadcastsComeOut) {
    std::vector<std::string> got =
        Client(std::string("?authToken=") + kToken, "", 3,
               {R"({"cmd": "device.channel.get", "uid": "c1", "args": {}})", "not json"});
    ASSERT_EQ(3u, got.size());
    // The refusal of the bad message may overtake the reply that goes over the bus.
    std::map<std::string, Json::Value> byCmd;
    for (const std::string& line : got) {
        Json::Value v = ParseJson(line);
        byCmd[v["cmd"].asString()] = v;
    }
    EXPECT_EQ("c1", byCmd["device.channel.get.reply"]["uid"].asString());
    EXPECT_EQ(200, byCmd["device.channel.get.reply"]["args"]["status"].asInt());
    EXPECT_TRUE(byCmd.count("event"));
    EXPECT_EQ(400, byCmd["error"]["args"]["status"].asInt());
}

TEST_F(WebsocketServerTest, ATokenAndTheServersOwnOriginAreNeeded) {
    EXPECT_EQ((std::vector<std::string>{"status 401"}), Client("", "", 1, {}));
    EXPECT_EQ((std::vector<std::string>{"status 403"}),
              Client(std::string("?authToken=") + kToken, "http://evil.example", 1, {}));
    std::vector<std::string> refused = Client(std::string("?authToken=") + kToken, "", 1,
                                              {R"({"cmd": "no.such.command", "uid": "x", "args": {"path": "/"}})"});
    ASSERT_EQ(1u, refused.size());
    EXPECT_EQ(404, ParseJson(refused[0])["args"]["status"].asInt());
}

namespace {
class WebsocketServerWithoutTokenTest : public WebsocketServerTest {
protected:
    WebsocketServerWithoutTokenTest() : WebsocketServerTest(false) {}
};
}  // namespace

TEST_F(WebsocketServerWithoutTokenTest, NoCommandSessionWithoutAnAccessToken) {
    EXPECT_EQ((std::vector<std::string>{"status 401"}), Client("", "", 1, {}));
}
