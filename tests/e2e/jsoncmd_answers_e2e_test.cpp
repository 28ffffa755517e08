// JSON commands from outside: every command the server serves is answered,
// once and soon, whatever its arguments and whether or not anything serves
// its target, also when one WebSocket client sends them faster than they are
// served; and a camera that no archive records says so.
#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/writer.h>
#include <kvtest/kvtest.h>

#include "server_run.h"

namespace jsoncmd_answers {
namespace {

using e2e::HttpStatus;
using e2e::JsonCmd;
using e2e::ServerRun;

// The commands of the reference page, by its headings; "device.fs.*" stands
// for the names its text lists.
std::vector<std::string> DocumentedCommands() {
    const std::string page = kvtest::ReadFile(std::string(KVTEST_SOURCE_DIR) + "/docs/reference/jsoncmd.md");
    std::vector<std::string> names;
    const std::regex heading("^#{2,4} `([a-z_][a-z0-9_.*-]*)`");
    std::istringstream lines(page);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_search(line, m, heading)) continue;
        const std::string name = m[1];
        if (name == "device.fs.*") {
            for (const char* fs : {"ls", "stat", "space_info", "mkdir", "mv", "rm"})
                names.push_back(std::string("device.fs.") + fs);
        } else {
            names.push_back(name);
        }
    }
    return names;
}

struct CmdAnswer {
    int http = 0;
    Json::Value reply;
    std::chrono::milliseconds took{0};
};

CmdAnswer Send(const ServerRun& server, const std::string& cmd, const std::string& uid, const Json::Value& args,
            int timeoutSeconds) {
    Json::Value request(Json::objectValue);
    request["cmd"] = cmd;
    request["uid"] = uid;
    if (!args.isNull()) request["args"] = args;
    CmdAnswer a;
    std::string body;
    const auto begin = std::chrono::steady_clock::now();
    a.http = HttpStatus(server.Url("/jsoncmd"), &body, Json::FastWriter().write(request), timeoutSeconds);
    a.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    a.reply = e2e::ParseJsonText(body);
    return a;
}

// Sends argv[2] "device.channel.get" commands on one WebSocket session at
// once (argv[1] the address), reads their replies for up to argv[3] seconds,
// then sends one more; prints, as its last line, the replies by status and
// the reasons of those that failed, how many commands had none or more than one, when the last came
// (seconds from the first send) and the status of the one sent after.
const char* const kWsBurst = R"(
import asyncio, collections, json, sys, time, websockets
async def main():
    n, wait = int(sys.argv[2]), float(sys.argv[3])
    async with websockets.connect(sys.argv[1], max_size=None) as ws:
        start = time.monotonic()
        async def send():
            for i in range(n):
                await ws.send(json.dumps({'cmd': 'device.channel.get', 'uid': 'b%d' % i, 'args': {}}))
        sender = asyncio.ensure_future(send())
        seen, statuses, reasons, dupes, last = set(), collections.Counter(), collections.Counter(), 0, 0.0
        try:
            while len(seen) < n:
                left = wait - (time.monotonic() - start)
                reply = json.loads(await asyncio.wait_for(ws.recv(), max(left, 0.001)))
                if reply.get('cmd') != 'device.channel.get.reply':
                    continue  # events
                if reply['uid'] in seen:
                    dupes += 1
                seen.add(reply['uid'])
                statuses[str(reply['args']['status'])] += 1
                if reply['args']['status'] != 200:
                    reasons[reply['args'].get('reason', '')] += 1
                last = time.monotonic() - start
        except asyncio.TimeoutError:
            pass
        await sender
        await ws.send(json.dumps({'cmd': 'device.channel.get', 'uid': 'after', 'args': {}}))
        after = None
        while after is None:
            reply = json.loads(await asyncio.wait_for(ws.recv(), 30))
            if reply.get('uid') == 'after':
                after = reply['args']['status']
    print(json.dumps({'statuses': statuses, 'reasons': reasons, 'unanswered': n - len(seen), 'dupes': dupes,
                      'last': last, 'after': after}))
asyncio.run(main())
)";

// Sends each command of the JSON list in argv[2] on one WebSocket session
// (argv[1] the address), one after the other, and reads its replies up to
// the last chunk; prints one JSON line per command: its uid, its replies'
// chunks joined as POST /jsoncmd joins them, and whether every reply came as
// a binary message.
const char* const kWsEach = R"(
import asyncio, json, sys, websockets
async def main():
    commands = json.load(open(sys.argv[2]))
    async with websockets.connect(sys.argv[1], max_size=None) as ws:
        for cmd in commands:
            await ws.send(json.dumps(cmd))
            joined, binary = None, True
            while True:
                try:
                    message = await asyncio.wait_for(ws.recv(), 40)
                except asyncio.TimeoutError:
                    break
                reply = json.loads(message)
                if not isinstance(reply, dict) or reply.get('uid') != cmd['uid']:
                    continue  # events, or the late chunk of an earlier command
                binary = binary and isinstance(message, bytes)
                more = reply.get('has_more', False)
                if joined is None:
                    joined = reply
                elif isinstance(joined.get('args', {}).get('result'), list) and \
                        isinstance(reply.get('args', {}).get('result'), list):
                    joined['args']['result'] += reply['args']['result']
                if not more:
                    break
            if joined is not None:
                joined.pop('chunk_num', None)
                if 'has_more' in joined:
                    joined['has_more'] = False
            print(json.dumps({'uid': cmd['uid'], 'reply': joined, 'binary': binary}), flush=True)
asyncio.run(main())
)";

// Each command of the list sent by kWsEach on one WebSocket session of the
// server: its line (uid, reply, binary) by uid; what the script printed in
// *out.
std::map<std::string, Json::Value> SentOverWebSocket(const ServerRun& server, const Json::Value& commands,
                                                     std::string* out) {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("each.py"), kWsEach);
    kvtest::WriteFile(dir.file("commands.json"), Json::FastWriter().write(commands));
    const std::string url = "ws://127.0.0.1:" + server.Config()["localView"]["streamerPort"].asString() +
                            "/?authToken=" + server.Config()["localView"]["passwordHash"].asString();
    EXPECT_EQ(0, kvtest::Run({kvtest::DebianPython(), dir.file("each.py"), url, dir.file("commands.json")}, out))
        << *out;
    std::map<std::string, Json::Value> byUid;
    std::istringstream lines(*out);
    for (std::string line; std::getline(lines, line);) {
        const Json::Value v = e2e::ParseJsonText(line);
        if (v.isObject()) byUid[v["uid"].asString()] = v;
    }
    return byUid;
}

// The text with each key of fill replaced by its value.
std::string Filled(std::string text, const std::map<std::string, std::string>& fill) {
    for (const auto& f : fill)
        for (size_t at = text.find(f.first); at != std::string::npos; at = text.find(f.first, at + f.second.size()))
            text.replace(at, f.first.size(), f.second);
    return text;
}

class JsonCmdAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.StartWithoutDemoCamera()) << server_.Output();
        // A recorded camera whose put names no quality, and one without an
        // archive; neither has a device service.
        Json::Value args = e2e::ChannelArgs(server_, "Recorded", e2e::SmallSceneUrl(server_));
        args["channels"][0]["local_storage"].removeMember("record_quality");
        recorded_ = e2e::PutChannel(server_, args);
        args = e2e::ChannelArgs(server_, "Plain", e2e::SmallSceneUrl(server_));
        args["channels"][0].removeMember("local_storage");
        plain_ = e2e::PutChannel(server_, args);
        ASSERT_NE(0, recorded_);
        ASSERT_NE(0, plain_);
    }

    ServerRun server_;
    int recorded_ = 0;
    int plain_ = 0;
};

TEST_F(JsonCmdAnswers, GivenEveryCommand_WhenSentBareWrongOrToACameraWithoutService_ThenEachIsAnsweredOnceWithin5s) {
    Json::Value wrong(Json::objectValue);
    for (const char* member : {"camera", "cam_id", "channels", "archives", "config", "plugin", "args", "method",
                               "host", "port", "list", "person_info", "files", "url", "state", "delay"})
        wrong[member] = Json::Value(Json::arrayValue);
    Json::Value target(Json::objectValue);
    target["camera"] = plain_;
    target["cam_id"] = plain_ << 16;
    struct Variant {
        const char* what;
        Json::Value args;
    };
    const std::vector<Variant> variants = {{"no arguments", Json::Value()},
                                           {"wrong arguments", wrong},
                                           {"a camera without a device service", target}};
    const std::vector<std::string> names = DocumentedCommands();
    ASSERT_GT(names.size(), 30u);
    int n = 0;
    for (const std::string& name : names)
        for (const Variant& v : variants) {
            const std::string uid = "u" + std::to_string(++n);
            // The LAN search takes its 5 s before it answers.
            const int limit = name == "device.discovery.request" ? 10 : 5;
            const CmdAnswer a = Send(server_, name, uid, v.args, limit + 5);
            SCOPED_TRACE(name + " with " + v.what + ": HTTP " + std::to_string(a.http) + " " + a.reply.toStyledString());
            ASSERT_NE(0, a.http) << "no answer";
            EXPECT_LE(a.took.count(), limit * 1000);
            // One reply, to this command: its name and uid, and a status.
            // (Some "<x>.request"s are answered "<x>.reply".)
            const std::string got = a.reply["cmd"].asString();
            const std::string request = ".request";
            const bool isRequest = name.size() > request.size() &&
                                   name.compare(name.size() - request.size(), request.size(), request) == 0;
            if (got != name + ".reply") {
                EXPECT_EQ(isRequest ? name.substr(0, name.size() - request.size()) + ".reply" : name + ".reply", got);
            }
            EXPECT_EQ(uid, a.reply["uid"].asString());
            // Every reply says how it ended.
            const Json::Value& status = a.reply["args"]["status"];
            EXPECT_TRUE(status.isIntegral());
            EXPECT_NE(504, status.asInt());
        }
}

// 2,000 commands sent at once on one WebSocket session, far more than the
// channel configuration's queue holds: each is answered once, either carried
// out or refused at once as over HTTP (429, its client at its share of
// waiting commands, or its handler's queue full); none waits for its 504.
TEST_F(JsonCmdAnswers, GivenABurstOnOneWebSocket_ThenEveryCommandIsCarriedOutOrRefusedAtOnceAsOverHttp) {
    const std::string url = "ws://127.0.0.1:" + server_.Config()["localView"]["streamerPort"].asString() +
                            "/?authToken=" + server_.Config()["localView"]["passwordHash"].asString();
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("burst.py"), kWsBurst);
    std::string out;
    // Long enough for the 504s of commands left unanswered to come.
    ASSERT_EQ(0, kvtest::Run({kvtest::DebianPython(), dir.file("burst.py"), url, "2000", "45"}, &out)) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    const Json::Value got = e2e::ParseJsonText(out.substr(out.rfind('\n') + 1));
    SCOPED_TRACE(out);
    EXPECT_EQ(0, got["unanswered"].asInt());
    EXPECT_EQ(0, got["dupes"].asInt());
    EXPECT_FALSE(got["statuses"].isMember("504"));
    EXPECT_GT(got["statuses"]["200"].asInt(), 0);
    EXPECT_EQ(2000, got["statuses"]["200"].asInt() + got["statuses"]["429"].asInt());
    for (const std::string& reason : got["reasons"].getMemberNames())
        EXPECT_TRUE(reason == "Too many pending commands from this client." ||
                    reason == "busy: the queue of device.channel.get is full")
            << reason;
    // On two busy cores; a command left to its bound would come at 30 s.
    EXPECT_LT(got["last"].asDouble(), 20.0);
    // Their places are given back: the next command is carried out.
    EXPECT_EQ(200, got["after"].asInt());
}

// Every command of the reference, bare and aimed at a camera, over a
// WebSocket session and then over POST /jsoncmd: the same reply (its name,
// uid, status, reason and members), each over the WebSocket a binary message.
TEST_F(JsonCmdAnswers, GivenEveryCommandOverAWebSocket_ThenItIsAnsweredAsOverHttp) {
    Json::Value target(Json::objectValue);
    target["camera"] = plain_;
    Json::Value commands(Json::arrayValue);
    for (const std::string& name : DocumentedCommands())
        for (const Json::Value& args : {Json::Value(), target}) {
            Json::Value c(Json::objectValue);
            c["cmd"] = name;
            c["uid"] = "w" + std::to_string(commands.size());
            if (!args.isNull()) c["args"] = args;
            commands.append(c);
        }
    commands.append(e2e::ParseJsonText(R"({"cmd": "no.such.command", "uid": "unknown"})"));
    std::string out;
    std::map<std::string, Json::Value> overWs = SentOverWebSocket(server_, commands, &out);
    auto members = [](const Json::Value& v) {
        return v.isObject() ? v.getMemberNames() : std::vector<std::string>();
    };
    for (const Json::Value& c : commands) {
        const std::string uid = c["uid"].asString();
        const CmdAnswer http = Send(server_, c["cmd"].asString(), uid, c["args"], 45);
        SCOPED_TRACE(Json::FastWriter().write(c) + "over HTTP: " + Json::FastWriter().write(http.reply));
        ASSERT_TRUE(overWs.count(uid)) << out;
        const Json::Value& ws = overWs[uid]["reply"];
        EXPECT_TRUE(overWs[uid]["binary"].asBool());
        EXPECT_EQ(http.reply["cmd"], ws["cmd"]) << ws;
        EXPECT_EQ(uid, ws["uid"].asString()) << ws;
        EXPECT_EQ(http.reply["args"]["status"], ws["args"]["status"]) << ws;
        EXPECT_EQ(http.reply["args"]["reason"], ws["args"]["reason"]) << ws;
        EXPECT_EQ(members(http.reply), members(ws)) << ws;
        EXPECT_EQ(members(http.reply["args"]), members(ws["args"])) << ws;
    }
    EXPECT_EQ(404, overWs["unknown"]["reply"]["args"]["status"].asInt()) << out;
    EXPECT_EQ("unknown command: no.such.command", overWs["unknown"]["reply"]["args"]["reason"].asString());
}

TEST_F(JsonCmdAnswers, GivenACameraWithoutADeviceService_ThenItsDeviceCommandsSaySo) {
    Json::Value camera(Json::objectValue);
    camera["camera"] = plain_;
    for (const char* name : {"get_info", "snapshot", "invoke.wifi_setup", "invoke.firmware", "invoke.local_user"}) {
        const CmdAnswer a = Send(server_, name, "d", camera, 5);
        EXPECT_EQ(404, a.reply["args"]["status"].asInt()) << name << ": " << a.reply.toStyledString();
        EXPECT_EQ(std::string("no device service serves ") + name + " for this target",
                  a.reply["args"]["reason"].asString());
    }
    // "invoke" with a camera's plug-in names that plug-in.
    Json::Value invoke(Json::objectValue);
    invoke["plugin"] = "wifi_setup";
    invoke["method"] = "GET";
    invoke["args"]["camera"] = plain_;
    invoke["need_reply"] = true;
    EXPECT_EQ("no device service serves invoke.wifi_setup for this target",
              JsonCmd(server_, "invoke", invoke, 5)["reason"].asString());
    // The older "config" answers as "config.get" does: the camera has no settings.
    const CmdAnswer config = Send(server_, "config", "c", camera, 5);
    EXPECT_EQ("config.reply", config.reply["cmd"].asString()) << config.reply.toStyledString();
    EXPECT_EQ(Json::Value(Json::arrayValue), config.reply["args"]["config"]);
}

TEST_F(JsonCmdAnswers, GivenThePluginsOwnCommand_ThenItNeedsNoPluginMember) {
    Json::Value args(Json::objectValue);
    args["method"] = "GET";
    args["args"] = Json::Value(Json::objectValue);
    args["need_reply"] = true;
    const CmdAnswer own = Send(server_, "invoke.archive_status", "a", args, 5);
    EXPECT_EQ("invoke.archive_status.reply", own.reply["cmd"].asString()) << own.reply.toStyledString();
    EXPECT_TRUE(own.reply["args"]["success"].asBool());
    // The plug-in's output as JSON text, which is the plug-in's text.
    Json::Value status = e2e::ParseJsonText(own.reply["args"]["result"].asString());
    if (status.isString()) status = e2e::ParseJsonText(status.asString());
    ASSERT_TRUE(status["archives"].isArray()) << own.reply.toStyledString();
    EXPECT_EQ(1u, status["archives"].size());
    EXPECT_EQ(200, own.reply["args"]["status"].asInt());
    args["plugin"] = "archive_status";
    const Json::Value invoked = JsonCmd(server_, "invoke", args, 5);
    EXPECT_TRUE(invoked["success"].asBool()) << invoked.toStyledString();
    EXPECT_EQ(200, invoked["status"].asInt());
    // A call without its method is the caller's mistake: told so, and no
    // error of the server's in its log.
    for (const char* method : {"", "none"}) {
        Json::Value call = args;
        if (*method) call.removeMember("method");
        else call["method"] = "";
        const Json::Value refused = Send(server_, "invoke", "m", call, 5).reply["args"];
        EXPECT_EQ(400, refused["status"].asInt()) << refused.toStyledString();
        EXPECT_EQ("invoke.archive_status: \"method\" is missing (\"GET\", \"POST\", ...)", refused["reason"].asString());
    }
    EXPECT_EQ(std::string::npos, server_.Log().find("ArchiveStatusCommand() FAILED")) << server_.Log();
    args["plugin"] = "file";
    EXPECT_EQ(400, Send(server_, "invoke.archive_status", "b", args, 5).reply["args"]["status"].asInt());
}

// Sends argv[2] as it is, a text message, on a WebSocket session (argv[1]
// the address) and prints the first reply that is not an event.
const char* const kWsRaw = R"(
import asyncio, json, sys, websockets
async def main():
    async with websockets.connect(sys.argv[1], max_size=None) as ws:
        await ws.send(sys.argv[2])
        while True:
            reply = json.loads(await asyncio.wait_for(ws.recv(), 30))
            if reply.get('cmd') != 'event':
                print(json.dumps(reply))
                return
asyncio.run(main())
)";

// A server plug-in's command with a wrong value is the caller's mistake: it
// is answered 400 with a reason that names the member (it was 500 "the
// plug-in failed", the member named only in the log), with or without
// need_reply. A body that is not JSON is answered with the uid it holds.
TEST_F(JsonCmdAnswers, GivenAPluginCommandWithAWrongValue_ThenItIsAnswered400NamingTheMember) {
    const std::string camera = std::to_string(plain_);
    struct Case {
        const char* cmd;
        const char* method;
        std::string args;
        const char* named;
    } cases[] = {
        {"invoke.mute_server", "POST", R"({"camera": )" + camera + R"(, "mute": "maybe"})", "'mute'"},
        {"invoke.mute_server", "POST", R"({"camera": "first", "mute": "on"})", "'camera'"},
        {"invoke.stream_prebuffer", "POST", R"({"camera": )" + camera + R"(, "substream": "ultra", "state": "on"})",
         "'substream'"},
        {"invoke.stream_prebuffer", "POST", R"({"camera": )" + camera + R"(, "substream": "high", "state": "up"})",
         "'state'"},
        {"invoke.stream_prebuffer", "BREW", R"({"camera": )" + camera + R"(, "substream": "high", "state": "on"})",
         "'method'"},
        {"invoke.stream_prebuffer", "POST", R"({"camera": [1], "substream": "high", "state": "on"})", "'camera'"},
        {"invoke.archive_status", "GET", R"({"camera": "all"})", "'camera'"},
        {"invoke.archive_status", "POST", "{}", "'method'"},
        {"invoke.motion_zone_search", "GET", R"({"camera": {}})", "'camera'"},
        {"invoke.motion_zone_search", "POST", R"({"camera": )" + camera + "}", "'method'"},
        {"invoke.json_cmd", "POST", R"({"uid": "inner"})", "\"cmd\""},
        {"invoke.cloud_cc_info", "POST", R"({"info": 5})", "'info'"},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (bool needReply : {true, false}) {
            Json::Value args(Json::objectValue);
            args["method"] = c.method;
            args["args"] = e2e::ParseJsonText(c.args);
            if (needReply) args["need_reply"] = true;
            const std::string uid = "v" + std::to_string(++n);
            const CmdAnswer a = Send(server_, c.cmd, uid, args, 10);
            SCOPED_TRACE(std::string(c.cmd) + " " + c.method + " " + c.args + (needReply ? " needing" : " without") +
                         " a reply: " + a.reply.toStyledString());
            EXPECT_EQ(std::string(c.cmd) + ".reply", a.reply["cmd"].asString());
            EXPECT_EQ(uid, a.reply["uid"].asString());
            EXPECT_EQ(400, a.reply["args"]["status"].asInt());
            const std::string reason = a.reply["args"]["reason"].asString();
            EXPECT_EQ(0u, reason.find(std::string(c.cmd) + ": ")) << reason;
            EXPECT_NE(std::string::npos, reason.find(c.named)) << reason;
        }
    }

    // Cut short: the uid and name it holds are read all the same.
    const std::string cut = R"({"cmd": "device.channel.get", "uid": "k\"7", "args": {)";
    std::string body;
    EXPECT_EQ(400, HttpStatus(server_.Url("/jsoncmd"), &body, cut, 10));
    const Json::Value posted = e2e::ParseJsonText(body);
    EXPECT_EQ("device.channel.get.reply", posted["cmd"].asString()) << body;
    EXPECT_EQ("k\"7", posted["uid"].asString()) << body;
    EXPECT_EQ(400, posted["args"]["status"].asInt()) << body;
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("raw.py"), kWsRaw);
    const std::string url = "ws://127.0.0.1:" + server_.Config()["localView"]["streamerPort"].asString() +
                            "/?authToken=" + server_.Config()["localView"]["passwordHash"].asString();
    std::string out;
    ASSERT_EQ(0, kvtest::Run({kvtest::DebianPython(), dir.file("raw.py"), url, cut}, &out)) << out;
    const Json::Value overWs = e2e::ParseJsonText(out);
    EXPECT_EQ(posted["cmd"], overWs["cmd"]) << out;
    EXPECT_EQ(posted["uid"], overWs["uid"]) << out;
    EXPECT_EQ(400, overWs["args"]["status"].asInt()) << out;
    // Nothing to read: an error without a uid.
    EXPECT_EQ(400, HttpStatus(server_.Url("/jsoncmd"), &body, "cmd=device.channel.get", 10));
    EXPECT_EQ("error", e2e::ParseJsonText(body)["cmd"].asString()) << body;
}

// Every command a local client may send, with a member of the wrong kind,
// out of its range or missing: answered 400 at once over POST and over a
// WebSocket alike, the member named (a camera without a device service
// included: its arguments are refused before anything looks for a service),
// never 500, and nothing of it applied, also where its other members or
// channels were right. (The commands only the cloud link sends are refused
// 403 before their arguments are read.)
TEST_F(JsonCmdAnswers, GivenEveryCommandWithAWrongValue_ThenItIsAnswered400NamingTheMemberAndChangesNothing) {
    const Json::Value before = JsonCmd(server_, "device.channel.get");
    const std::string stateId = before["config_state_id"].asString();
    ASSERT_FALSE(stateId.empty()) << before.toStyledString();
    const Json::Value archives = JsonCmd(server_, "device.archive.get");
    const Json::Value config = server_.Config();
    const std::map<std::string, std::string> fill = {
        {"@ID@", stateId},
        {"@CAM@", std::to_string(plain_)},
        {"@CAMID@", std::to_string(plain_ << 16)},
        {"@ARC@", config["archive"]["instanceId"].asString()},
        {"@DIR@", config["archive"]["path"].asString()},
    };
    // A channel that is right, and a put of it with one member changed.
    const std::string channel =
        R"({"name": "N", "video": {"primary": "rtsp://127.0.0.1:9/n"}, "local_storage": {"archive_id": "@ARC@", "record_type": "continuous"}})";
    const std::string put = R"({"config_state_id": "@ID@", "port": 554, "channels": [)" + channel + "]";
    const std::string archive = R"({"config_state_id": "@ID@", "archives": [{"id": "@ARC@", "type": "sqlite", "path": "@DIR@")";
    struct Row {
        const char* cmd;
        std::string args;
        const char* named;
    } rows[] = {
        {"device.channel.get", R"({"channels": 5})", "channels"},
        {"device.channel.get", R"({"channels": [{"cam_id": "x"}]})", "cam_id"},
        {"device.channel.put", put + R"(, "use_https": "yes"})", "use_https"},
        {"device.channel.put", R"({"config_state_id": "@ID@", "port": "554", "channels": [)" + channel + "]}", "port"},
        {"device.channel.put", R"({"config_state_id": "@ID@", "port": 70000, "channels": [)" + channel + "]}", "port"},
        {"device.channel.put", R"({"config_state_id": "@ID@", "channels": [)" + channel + "]}", "port"},
        {"device.channel.put", R"({"config_state_id": "@ID@", "port": 554, "channels": [)" + channel +
                                   R"(, {"name": ["N2"], "video": {"primary": "rtsp://127.0.0.1:9/m"}}]})", "name"},
        {"device.channel.put", R"({"config_state_id": "@ID@", "port": 554, "channels": [{"name": "N",
             "video": {"primary": "rtsp://127.0.0.1:9/n", "rtsp_transport": "carrier"}}]})", "rtspTransport"},
        {"device.channel.put", R"({"config_state_id": "@ID@", "port": 554, "channels": [{"name": "N",
             "video": {"primary": "rtsp://127.0.0.1:9/n"}, "local_storage": {"archive_id": "@ARC@",
             "record_type": "continuous", "record_quality": "best"}}]})", "record_quality"},
        {"device.channel.put", R"({"config_state_id": "@ID@", "port": 554, "channels": [{"name": "N", "cam_id": "5",
             "video": {"primary": "rtsp://127.0.0.1:9/n"}}]})", "cam_id"},
        {"device.channel.delete", R"({"config_state_id": "@ID@", "channels": "@CAMID@"})", "channels"},
        {"device.channel.delete", R"({"config_state_id": "@ID@", "channels": [{"cam_id": "@CAMID@"}]})", "cam_id"},
        {"device.archive.put", archive + R"(, "size_limit": "big"}]})", "size_limit"},
        {"device.archive.put", archive + R"(, "size_limit": 99999999999}]})", "size_limit"},
        {"device.archive.put", archive + R"(, "enabled": "yes"}]})", "enabled"},
        {"device.archive.put", R"({"config_state_id": "@ID@", "archives": {}})", "archives"},
        {"device.archive.delete", R"({"config_state_id": "@ID@", "archives": [{"id": 5}]})", "id"},
        {"device.archive.delete", R"({"config_state_id": "@ID@"})", "archives"},
        {"device.details.poll", R"({"host": 5, "port": 80})", "host"},
        {"device.details.poll", R"({"host": "cam.example", "port": 80, "timeout": "soon"})", "timeout"},
        {"device.details.request", R"({"host": "cam.example", "port": 99999, "inspection_protocol": "onvif"})",
         "port"},
        {"device.details.request", R"({"host": "cam.example", "use_https": "yes", "inspection_protocol": "onvif"})",
         "use_https"},
        {"get_info", R"({"camera": "first"})", "camera"},
        {"snapshot", R"({"camera": [@CAM@]})", "camera"},
        {"config.get", R"({"camera": {"id": @CAM@}})", "camera"},
        {"config.update", "{}", "config"},
        {"config.update", R"({"config": [5]})", "config[0]"},
        {"config.update",
         R"({"config": [{"name": "streams/0/fps", "value": 10, "type": "camera", "camera": "x"}]})",
         "config[0].camera"},
        {"config.update", R"({"config": [{"name": "streams/0/fps", "value": 10, "type": "camera"}]})",
         "config[0].camera"},
        {"config", R"({"config": 5})", "config"},
        {"device.ctl.relay_output.trigger", R"({"camera": @CAM@, "port": "R1", "state": "1x0", "delay": 0})",
         "state"},
        {"device.ctl.relay_output.trigger", R"({"camera": @CAM@, "port": "R1", "state": "1", "delay": 60001})",
         "delay"},
        {"device.ctl.relay_output.trigger", R"({"camera": @CAM@, "port": 1, "state": "1"})", "port"},
        {"anpr.list.put", R"({"camera": @CAM@, "list": "TrafficBlackList"})", "list"},
        {"anpr.list.put", R"({"camera": @CAM@, "list": {"id": "TrafficBlackList"}})", "list.url"},
        {"acs.person.put", R"({"cam_id": @CAMID@})", "person_info"},
        {"acs.person.put", R"({"cam_id": @CAMID@, "person_info": {"name": "Eve"}})", "person_info.person_id"},
        {"acs.person.delete", R"({"cam_id": @CAMID@, "person_id": 42})", "person_id"},
        {"acs.person.delete_all", R"({"cam_id": "all"})", "cam_id"},
        {"invoke", R"({"plugin": "archive_status", "method": "GET", "need_reply": "yes"})", "need_reply"},
        {"invoke", R"({"plugin": "archive_status", "method": "GET", "args": 5, "need_reply": true})", "args"},
        {"invoke", R"({"plugin": "archive_status", "method": "GET", "args": 5})", "args"},
        {"invoke", R"({"plugin": 5, "method": "GET", "need_reply": true})", "plugin"},
        {"invoke.file", R"({"method": "POST", "args": {"files": 5, "url": "https://example.com/u"}, "need_reply": true})",
         "'files'"},
        {"invoke.file", R"({"method": "POST", "args": {"files": ["/a"], "url": 5}})", "'url'"},
        {"invoke.wifi_setup", R"({"camera": "first", "method": "GET", "need_reply": true})", "camera"},
    };
    Json::Value commands(Json::arrayValue);
    for (const Row& row : rows) {
        const std::string args = Filled(row.args, fill);
        Json::Value c(Json::objectValue);
        c["cmd"] = row.cmd;
        c["uid"] = "x" + std::to_string(commands.size());
        c["args"] = e2e::ParseJsonText(args);
        ASSERT_FALSE(c["args"].isNull()) << args;
        commands.append(c);
    }
    std::string out;
    std::map<std::string, Json::Value> overWs = SentOverWebSocket(server_, commands, &out);
    for (Json::ArrayIndex i = 0; i < commands.size(); ++i) {
        const Json::Value& c = commands[i];
        const std::string uid = c["uid"].asString();
        const CmdAnswer a = Send(server_, c["cmd"].asString(), uid, c["args"], 10);
        SCOPED_TRACE(Json::FastWriter().write(c) + "over HTTP: " + Json::FastWriter().write(a.reply));
        EXPECT_EQ(400, a.reply["args"]["status"].asInt());
        EXPECT_EQ(uid, a.reply["uid"].asString());
        const std::string reason = a.reply["args"]["reason"].asString();
        EXPECT_NE(std::string::npos, reason.find(rows[i].named)) << reason;
        EXPECT_LE(a.took.count(), 5000);
        EXPECT_EQ(a.reply["args"]["status"], overWs[uid]["reply"]["args"]["status"]) << out;
        EXPECT_EQ(a.reply["args"]["reason"], overWs[uid]["reply"]["args"]["reason"]) << out;
    }
    EXPECT_EQ(stateId, JsonCmd(server_, "device.channel.get")["config_state_id"].asString());
    EXPECT_EQ(before["result"], JsonCmd(server_, "device.channel.get")["result"]);
    EXPECT_EQ(archives["archives"], JsonCmd(server_, "device.archive.get")["archives"]);
}

// The examples of the reference page, sent as written (the placeholders they
// name filled in, and the camera of the put on loopback), are carried out.
TEST_F(JsonCmdAnswers, GivenTheReferencesExamples_WhenSentAsWritten_ThenEachIsAnswered200) {
    const std::string page = kvtest::ReadFile(std::string(KVTEST_SOURCE_DIR) + "/docs/reference/jsoncmd.md");
    std::vector<std::string> bodies;
    // What curl posts, and the commands of the JSON blocks.
    const std::regex posted("-d '([^']*)'|```json\n(\\{\"cmd\"[^`]*)```");
    for (std::sregex_iterator it(page.begin(), page.end(), posted), end; it != end; ++it)
        bodies.push_back((*it)[1].matched ? (*it)[1] : (*it)[2]);
    ASSERT_GE(bodies.size(), 4u);
    for (std::string body : bodies) {
        const std::map<std::string, std::string> fill = {
            {"<from the get>", JsonCmd(server_, "device.channel.get")["config_state_id"].asString()},
            {"<archive.instanceId>", server_.Config()["archive"]["instanceId"].asString()},
            {"192.168.1.20", "127.0.0.1"},
        };
        body = Filled(body, fill);
        std::string answer;
        EXPECT_EQ(200, HttpStatus(server_.Url("/jsoncmd"), &answer, body, 15)) << body;
        const Json::Value reply = e2e::ParseJsonText(answer);
        EXPECT_EQ(200, reply["args"]["status"].asInt()) << body << "\n" << answer;
    }
}

TEST_F(JsonCmdAnswers, GivenACameraWithoutAnArchive_ThenItListsNothingAndRefusesARecording) {
    std::string body;
    const std::string plain = std::to_string(plain_);
    for (const std::string route : {"/archive/list", "/archive/days"}) {
        EXPECT_EQ(200, HttpStatus(server_.Url(route + "?startTime=0&endTime=4102444800&camera=" + plain), &body))
            << route << ": " << body;
        EXPECT_EQ(Json::Value(Json::arrayValue), e2e::ParseJsonText(body)) << route;
    }
    for (const std::string route : {"/archive/record_start?camera=", "/cmd/archive/record?duration=2000&camera="}) {
        EXPECT_EQ(409, HttpStatus(server_.Url(route + plain), &body, "{}")) << route;
        EXPECT_NE(std::string::npos, body.find("camera " + plain + " has no archive")) << route << body;
    }
    // The recorded camera, put without a quality, records its main stream
    // and takes a recording.
    const Json::Value get = JsonCmd(server_, "device.channel.get");
    std::string quality;
    for (const Json::Value& group : get["result"])
        for (const Json::Value& ch : group["channels"])
            if (ch["cam_id"].asInt() == recorded_ << 16) quality = ch["local_storage"]["record_quality"].asString();
    EXPECT_EQ("high", quality) << get.toStyledString();
    EXPECT_EQ(200, HttpStatus(server_.Url("/archive/record_start?camera=" + std::to_string(recorded_)), &body, "{}"))
        << body;
    EXPECT_FALSE(e2e::ParseJsonText(body)["record_id"].asString().empty()) << body;
}

}  // namespace
}  // namespace jsoncmd_answers
