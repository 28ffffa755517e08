// koravel-server against a hostile local client that holds the token: bad
// envelopes, bad numbers, secrets it tries to read back or redirect, text
// that would forge log lines, oversized WebSocket messages.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/writer.h>

#include "server_run.h"

namespace {

using e2e::CountOf;
using e2e::JsonCmd;
using e2e::ServerRun;
using std::chrono::seconds;

std::string Compact(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

struct Answer {
    int status = 0;
    std::string body;
};

// One request by curl: GET, or POST of the file's bytes with a content type.
Answer Curl(const std::string& url, const std::string& bodyFile = {}, const std::string& type = {},
            int timeoutSeconds = 10) {
    kvtest::TempDir dir;
    std::vector<std::string> argv = {kvtest::FindProgram("curl"), "-s", "-m", std::to_string(timeoutSeconds), "-o",
                                     dir.file("out"), "-w", "%{http_code}"};
    if (!type.empty()) argv.insert(argv.end(), {"-X", "POST", "-H", "Content-Type: " + type});
    if (!bodyFile.empty()) argv.insert(argv.end(), {"--data-binary", "@" + bodyFile});
    argv.push_back(url);
    std::string code;
    kvtest::Run(argv, &code);
    Answer a;
    a.status = std::atoi(code.c_str());
    a.body = kvtest::ReadFile(dir.file("out"));
    return a;
}

Answer Post(const std::string& url, const std::string& body, const std::string& type = "application/json") {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("body"), body);
    return Curl(url, dir.file("body"), type);
}

// Runs a python3 script with the arguments; its standard output.
std::string Python(const std::string& script, const std::vector<std::string>& args) {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("script.py"), script);
    // Debian's own python3, which has python3-websockets.
    std::vector<std::string> argv = {kvtest::DebianPython(), dir.file("script.py")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    kvtest::Run(argv, &out);
    return out;
}

// Sends each argument as one message on one connection and prints the
// status of each reply (or "none" when none came within 10 s), one a line.
const char* const kWsEnvelopes = R"(
import asyncio, json, sys, websockets
async def main():
    async with websockets.connect(sys.argv[1], max_size=None) as ws:
        for m in sys.argv[2:]:
            await ws.send(m)
            try:
                reply = await asyncio.wait_for(ws.recv(), 10)
                print(json.loads(reply)['args']['status'])
            except asyncio.TimeoutError:
                print('none')
asyncio.run(main())
)";

// A hand-made client: the upgrade, then one masked binary frame whose header
// announces argv[3] bytes, of which at most the first KiB follows. Prints the
// close code the server answers with within 10 s, "message" for a message,
// or "none".
const char* const kWsAnnounced = R"(
import base64, os, socket, struct, sys
s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)
key = base64.b64encode(os.urandom(16)).decode()
s.sendall(('GET /?authToken=%s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
           'Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n' % (sys.argv[2], sys.argv[1], key)).encode())
head = b''
while b'\r\n\r\n' not in head:
    head += s.recv(4096)
assert head.startswith(b'HTTP/1.1 101'), head
rest = head.split(b'\r\n\r\n', 1)[1]
size = int(sys.argv[3])
length = bytes([0x80 | 126]) + struct.pack('>H', size) if size < 65536 else bytes([0x80 | 127]) + struct.pack('>Q', size)
s.sendall(bytes([0x82]) + length + b'\0\0\0\0' + b'{' * min(size, 1024))
try:
    while len(rest) < 4:
        more = s.recv(4096)
        if not more:
            break
        rest += more
    if len(rest) >= 4 and rest[0] & 0x0f == 8:
        print(struct.unpack('>H', rest[2:4])[0])
    elif rest:
        print('message')
    else:
        print('none')
except socket.timeout:
    print('none')
)";

// A channel command against the configuration as it is now; a command that
// comes while the core restarts after the previous change is sent again.
Json::Value ChannelPut(const ServerRun& server, Json::Value args) {
    Json::Value reply;
    kvtest::WaitUntil(
        [&] {
            args["config_state_id"] = JsonCmd(server, "device.channel.get")["config_state_id"];
            reply = JsonCmd(server, "device.channel.put", args);
            return reply["status"] != 429 && reply["status"] != 410;
        },
        seconds(30), std::chrono::milliseconds(200));
    return reply;
}

// The client's view of one running server; each member is one class of
// hostile requests, run in turn against the same start.
class HostileClient {
public:
    explicit HostileClient(const ServerRun& server) : server_(server) {}
    void MalformedCommands();
    void OversizedWebSocketMessages();
    void BadOrUnknownCameras();
    void ImpossibleArchiveTimes();
    void EncodedCredentialNames();
    void ControlCharactersInClientText();
    void CameraIdsOutOfRange();
    void StoredSecrets();
    void ArchivesPutBackAsListed();

private:
    const ServerRun& server() { return server_; }
    std::string Token() { return server_.Config()["localView"]["passwordHash"].asString(); }
    int Port() { return server_.Config()["localView"]["streamerPort"].asInt(); }

    const ServerRun& server_;
};

void HostileClient::MalformedCommands() {
    const std::string url = server().Url("/jsoncmd");
    struct Case {
        std::string body;
        std::string type;
        int status;  // of the reply; a refusal before the bus has it as the HTTP status too
    };
    const std::string json = "application/json", form = "application/x-www-form-urlencoded";
    const std::vector<Case> cases = {
        {"", json, 400},
        {"not json", json, 400},
        {"null", json, 400},
        {"[]", json, 400},
        {"123", json, 400},
        {"{}", json, 400},
        {std::string(100000, '['), json, 400},
        {R"({"uid": "u1"})", json, 400},
        {R"({"cmd": 5, "uid": "u1"})", json, 400},
        {R"({"cmd": "", "uid": "u1"})", json, 400},
        {R"({"cmd": "device.channel.get"})", json, 400},
        {R"({"cmd": "device.channel.get", "uid": ""})", json, 400},
        {R"({"cmd": "device.channel.get", "uid": 7})", json, 400},
        {R"({"cmd": "device.channel.get", "uid": {}})", json, 400},
        {R"({"cmd": "device.channel.get", "uid": "u1", "args": "all"})", json, 400},
        {"uid=u1", form, 400},
        {"cmd=device.channel.get", form, 400},
        {R"({"cmd": "no.such.command", "uid": "u1"})", json, 404},
        {R"({"cmd": "device.channel.nothing", "uid": "u1", "args": {}})", json, 404},
        {R"({"cmd": "device.fs.nothing", "uid": "u1", "args": {}})", json, 404},
        {R"({"cmd": "config.update", "uid": "u1", "args": {"config": [1, "fps"]}})", json, 400},
        {R"({"cmd": "config.get", "uid": "u1", "args": {"camera": {"id": 1}}})", json, 400},
        {R"({"cmd": "device.archive.put", "uid": "u1", "args": {"archives": [{"id": "a", "type": "sqlite",
            "path": "/tmp", "max_fragment_duration": "abc"}]}})", json, 400},
        {R"({"cmd": "device.archive.put", "uid": "u1", "args": {"archives": [{"id": "a", "type": "sqlite",
            "path": {}}]}})", json, 400},
        {R"({"cmd": "device.archive.put", "uid": "u1", "args": {"archives": [{"id": "a", "type": "sqlite",
            "path": "/tmp", "enabled": "yes"}]}})", json, 400},
        {R"({"cmd": "device.details.poll", "uid": "u1", "args": {}})", json, 400},
        {R"({"cmd": "device.details.poll", "uid": "u1", "args": {"host": "192.0.2.1", "port": 99999}})", json, 400},
        {R"({"cmd": "device.channel.delete", "uid": "u1", "args": {"channels": [65536]}})", json, 400},
    };
    for (const Case& c : cases) {
        const std::string shown = c.body.substr(0, 80);
        const auto before = std::chrono::steady_clock::now();
        const Answer a = Post(url, c.body, c.type);
        EXPECT_LT(std::chrono::steady_clock::now() - before, seconds(5)) << shown;
        ASSERT_NE(0, a.status) << shown;
        EXPECT_TRUE(a.status == c.status || a.status == 200) << shown << ": " << a.status;
        const Json::Value reply = e2e::ParseJsonText(a.body);
        EXPECT_EQ(c.status, reply["args"]["status"].asInt()) << shown << ": " << a.body;
        EXPECT_FALSE(reply["args"]["reason"].asString().empty()) << shown << ": " << a.body;
    }
    // None of them held a place: a good command is still answered.
    EXPECT_EQ(200, JsonCmd(server(), "device.channel.get")["status"].asInt());

    // The same over a WebSocket: every message gets its answer on the one
    // connection, in order.
    const std::vector<std::pair<std::string, std::string>> ws = {
        {"null", "400"},
        {"[]", "400"},
        {"{}", "400"},
        {R"({"cmd": "device.channel.get"})", "400"},
        {R"({"cmd": "device.channel.get", "uid": 3})", "400"},
        {R"({"cmd": "no.such.command", "uid": "w"})", "404"},
        {R"({"cmd": "device.archive.put", "uid": "w", "args": {"archives": [{"id": "a", "type": "sqlite",
            "path": "/tmp", "max_fragment_duration": "abc"}]}})", "400"},
        {R"({"cmd": "device.channel.get", "uid": "w"})", "200"},
    };
    std::vector<std::string> args = {"ws://127.0.0.1:" + std::to_string(Port()) + "/?authToken=" + Token()};
    std::string expected;
    for (const auto& c : ws) {
        args.push_back(c.first);
        expected += c.second + "\n";
    }
    EXPECT_EQ(expected, Python(kWsEnvelopes, args));
}

void HostileClient::OversizedWebSocketMessages() {
    // 15 MB announced, 1 KiB sent: the server closes with "message too big".
    EXPECT_EQ("1009\n", Python(kWsAnnounced, {std::to_string(Port()), Token(), "15000000"}));
    // A message within the limit is read and answered.
    EXPECT_EQ("message\n", Python(kWsAnnounced, {std::to_string(Port()), Token(), "1024"}));
}

void HostileClient::BadOrUnknownCameras() {
    struct Route {
        std::string path;  // "camera=" follows
        std::string rest;
        bool post;
    };
    const std::vector<Route> routes = {
        {"/flv/live", "", false},
        {"/preview/live", "", false},
        {"/archive/days", "&startTime=0&endTime=4102444800", false},
        {"/archive/list", "&startTime=0&endTime=4102444800", false},
        {"/flv/archive", "&startTime=1700000000", false},
        {"/preview/archive", "&time=1700000000", false},
        {"/cmd/archive/record", "&duration=1000", true},
        {"/archive/record_start", "", true},
    };
    const std::vector<std::string> malformed = {"1abc", "1.9", "+1", "1e3", "0x1", "", "%201", "99999999999"};
    // The routes also read the channel commands' numbering (N << 16): 131072
    // names camera 2, which is not there; 65536 would be camera 1.
    const std::vector<std::string> unknown = {"-1", "0", "7", "65537", "131072", "2147483647"};
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("empty"), "{}");
    for (const Route& r : routes) {
        auto ask = [&](const std::string& camera) {
            const std::string url = server().Url(r.path + "?camera=" + camera + r.rest);
            return r.post ? Curl(url, dir.file("empty"), "application/json", 5) : Curl(url, {}, {}, 5);
        };
        for (const std::string& camera : malformed) EXPECT_EQ(400, ask(camera).status) << r.path << " " << camera;
        for (const std::string& camera : unknown) {
            const Answer a = ask(camera);
            EXPECT_EQ(404, a.status) << r.path << " " << camera;
            EXPECT_EQ("camera " + camera + " not found", a.body) << r.path;
        }
    }
}

void HostileClient::ImpossibleArchiveTimes() {
    struct Case {
        std::string pathAndQuery;
        int status;
        std::string body;  // the start of it
    };
    const std::vector<Case> cases = {
        {"/archive/list?camera=1&startTime=200&endTime=100", 400, "endTime is before startTime"},
        {"/archive/days?camera=1&startTime=200&endTime=100", 400, "endTime is before startTime"},
        {"/archive/list?camera=1&startTime=-5&endTime=100", 400, "Invalid value for argument 'startTime'"},
        {"/archive/days?camera=1&startTime=0&endTime=-1", 400, "Invalid value for argument 'endTime'"},
        {"/archive/days?camera=1&startTime=-9223372036854775808&endTime=9223372036854775807", 400, "Invalid"},
        {"/flv/archive?camera=1&startTime=1000000000", 404, "no record at 1000000000000"},
        {"/flv/archive?camera=1&startTime=1000000100&endTime=1000000000", 400, "endTime is before startTime"},
        {"/preview/archive?camera=1&time=1000000000", 404, "no record at 1000000000000"},
        {"/preview/archive?camera=1&time=-1", 400, "Invalid value for argument 'time'"},
        {"/flv/archive?camera=1&startTime=1000000000&x1=500", 400, "Incorrect percent value: 500, 0, 100"},
        {"/flv/archive?camera=1&startTime=1000000000&x1=50&x2=50", 400, "Incorrect rectangle: 50, 0, 50"},
        {"/flv/live?camera=1&x1=0&y1=101", 400, "Incorrect percent value: 0, 101, 100"},
    };
    for (const Case& c : cases) {
        const Answer a = Curl(server().Url(c.pathAndQuery), {}, {}, 10);
        EXPECT_EQ(c.status, a.status) << c.pathAndQuery << ": " << a.body;
        EXPECT_EQ(0u, a.body.find(c.body)) << c.pathAndQuery << ": " << a.body;
    }
    // Once the camera has a record, a search over all of time lists only days
    // that have one, none after today.
    Json::Value records;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            records = e2e::JsonGet(server().Url("/archive/list?camera=1&startTime=0&endTime=4102444800"));
            return records.isArray() && !records.empty();
        },
        seconds(40), std::chrono::milliseconds(500)))
        << server().Log();
    const long long now = std::chrono::duration_cast<seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (const char* end : {"9223372036854775807", "253402300799", "4102444800"}) {
        const Json::Value days = e2e::JsonGet(server().Url(std::string("/archive/days?camera=1&startTime=0&endTime=") + end));
        ASSERT_TRUE(days.isArray()) << end;
        ASSERT_FALSE(days.empty()) << end;
        for (const Json::Value& d : days) {
            EXPECT_GE(d["recordsCount"].asInt(), 1) << end << ": " << Compact(days);
            EXPECT_LE(d["date"].asInt64(), now) << end << ": " << Compact(days);
        }
    }
}

void HostileClient::EncodedCredentialNames() {
    const std::string token = Token();
    const std::vector<std::string> names = {"authToken", "auth%54oken", "%61uthToken", "authTok%65n",
                                            "%61%75%74%68%54%6F%6B%65%6E"};
    for (const std::string& name : names)
        EXPECT_EQ(200, Curl(server().UrlWithoutToken("/status?" + name + "=" + token)).status) << name;
    // Other credential arguments a client sends are kept out of the log too.
    for (const char* arg : {"password=SECRET-A", "PWD=SECRET-B", "Secret=SECRET-C", "api_key=SECRET-D"})
        Curl(server().Url(std::string("/status?") + arg));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return server().Log().find("api_key=***") != std::string::npos; }));
    const std::string log = server().Log();
    EXPECT_EQ(std::string::npos, log.find(token));
    EXPECT_EQ(std::string::npos, log.find("SECRET-"));
}

void HostileClient::ControlCharactersInClientText() {
    Json::Value request(Json::objectValue);
    request["cmd"] = "device.channel.get";
    request["uid"] = "u\nFORGED 2026-01-01 [error] injected\r\x1b[31m\x07";
    const Answer a = Post(server().Url("/jsoncmd"), Compact(request));
    EXPECT_EQ(200, a.status) << a.body;
    EXPECT_EQ(request["uid"], e2e::ParseJsonText(a.body)["uid"]);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return server().Log().find("FORGED") != std::string::npos; }));
    const std::string log = server().Log();
    EXPECT_EQ(std::string::npos, log.find("\nFORGED")) << log;
    EXPECT_EQ(std::string::npos, log.find('\x1b'));
    EXPECT_NE(std::string::npos, log.find("u\\nFORGED 2026-01-01 [error] injected\\r\\x1b[31m\\x07")) << log;
}

void HostileClient::CameraIdsOutOfRange() {
    const Json::Value before = server().Config();
    for (const long long camId : {2147483647LL, 2147483648LL, -65536LL, -1LL, 65537LL}) {
        Json::Value args(Json::objectValue);
        args["config_state_id"] = JsonCmd(server(), "device.channel.get")["config_state_id"];
        args["port"] = 554;
        args["channels"][0]["cam_id"] = Json::Int64(camId);
        args["channels"][0]["name"] = "Far";
        args["channels"][0]["video"]["primary"] = "rtsp://127.0.0.1:1/far";
        const Json::Value reply = JsonCmd(server(), "device.channel.put", args);
        EXPECT_EQ(400, reply["status"].asInt()) << camId << ": " << Compact(reply);
        EXPECT_NE(std::string::npos, reply["reason"].asString().find("cam_id")) << Compact(reply);
    }
    EXPECT_EQ(before, server().Config());

    // The highest camera id is taken; a camera added later gets a free id
    // that is not negative.
    auto put = [&](const Json::Value& cam) {
        Json::Value args(Json::objectValue);
        args["port"] = 554;
        args["channels"][0] = cam;
        const Json::Value reply = ChannelPut(server(), args);
        EXPECT_EQ(200, reply["status"].asInt()) << Compact(reply);
        return reply["result"][0]["cam_id"].asInt();
    };
    Json::Value cam(Json::objectValue);
    cam["name"] = "Top";
    cam["video"]["primary"] = "rtsp://127.0.0.1:1/top";
    cam["cam_id"] = 2147418112;
    EXPECT_EQ(2147418112, put(cam));
    cam.removeMember("cam_id");
    cam["name"] = "Next";
    const int next = put(cam);
    EXPECT_GE(next, 0);
    EXPECT_EQ(0, next % 65536);
    EXPECT_NE(65536, next);  // the demo camera's
}

void HostileClient::StoredSecrets() {
    const std::string secretUrl =
        "rtsp://camuser:PW-SECRET@127.0.0.1:1/live?password=Q-SECRET&PWD=R-SECRET&authToken=S-SECRET&x=1";
    Json::Value args(Json::objectValue);
    args["port"] = 554;
    args["channels"][0]["name"] = "Locked";
    args["channels"][0]["video"]["primary"] = secretUrl;
    Json::Value reply = ChannelPut(server(), args);
    ASSERT_EQ(200, reply["status"].asInt()) << Compact(reply);
    const int camId = reply["result"][0]["cam_id"].asInt();

    Json::Value got;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return (got = JsonCmd(server(), "device.channel.get"))["status"] == 200; },
                                  seconds(30), std::chrono::milliseconds(200)));
    Json::Value channel;
    Json::Value device;
    for (const Json::Value& d : got["result"])
        for (const Json::Value& c : d["channels"])
            if (c["cam_id"].asInt() == camId) {
                channel = c;
                device = d;
            }
    ASSERT_TRUE(channel.isObject()) << Compact(got);
    EXPECT_EQ("rtsp://camuser:***@127.0.0.1:1/live?password=***&PWD=***&authToken=***&x=1",
              channel["video"]["primary"].asString());
    EXPECT_EQ(std::string::npos, Compact(got).find("SECRET"));

    // The camera exactly as the reply showed it, as a put sends it.
    Json::Value same(Json::objectValue);
    device["channels"] = Json::Value(Json::arrayValue);
    device["channels"].append(channel);
    for (const std::string& key : device.getMemberNames()) same[key] = device[key];
    same["config_state_id"] = got["config_state_id"];

    // The hidden values sent towards another address are refused, naming
    // the field; the stored camera stays as it was.
    const std::vector<std::string> elsewhere = {
        "rtsp://camuser:***@127.0.0.1:5554/live", "rtsp://camuser:***@127.0.0.2:1/live",
        "rtsp://other:***@127.0.0.1:1/live", "http://camuser:***@127.0.0.1:1/live",
        "rtsp://127.0.0.1:5554/live?password=***"};
    for (const std::string& url : elsewhere) {
        Json::Value put = same;
        put["channels"][0]["video"]["primary"] = url;
        reply = JsonCmd(server(), "device.channel.put", put);
        EXPECT_EQ(400, reply["status"].asInt()) << url << ": " << Compact(reply);
        EXPECT_NE(std::string::npos, reply["reason"].asString().find("channels[0].video.primary")) << Compact(reply);
    }
    EXPECT_NE(std::string::npos, kvtest::ReadFile(server().WorkFile("camcored.config")).find(secretUrl));

    // ... and taken back as it was shown, with its secrets.
    reply = JsonCmd(server(), "device.channel.put", same);
    EXPECT_EQ(200, reply["status"].asInt()) << Compact(same) << "\n" << Compact(reply);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return JsonCmd(server(), "device.channel.get")["status"] == 200; },
                                  seconds(30), std::chrono::milliseconds(200)));
    EXPECT_NE(std::string::npos, kvtest::ReadFile(server().WorkFile("camcored.config")).find(secretUrl));
    EXPECT_EQ(std::string::npos, server().Log().find("-SECRET")) << server().Log();
}

void HostileClient::ArchivesPutBackAsListed() {
    const Json::Value got = JsonCmd(server(), "device.archive.get");
    ASSERT_EQ(200, got["status"].asInt()) << Compact(got);
    ASSERT_FALSE(got["archives"].empty()) << Compact(got);
    Json::Value args(Json::objectValue);
    args["config_state_id"] = got["config_state_id"];
    args["archives"] = got["archives"];
    const Json::Value reply = JsonCmd(server(), "device.archive.put", args);
    EXPECT_EQ(200, reply["status"].asInt()) << Compact(args) << "\n" << Compact(reply);
    // Outside the work directory and the configured archives nothing goes.
    Json::Value outside = args;
    outside["config_state_id"] = reply["config_state_id"];
    outside["archives"][0]["path"] = "/etc";
    // The reply to a put comes before the core applies it, and until then
    // every put is answered 503: the refusal waits for that.
    int status = 0;
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            status = JsonCmd(server(), "device.archive.put", outside)["status"].asInt();
            return status != 503;
        },
        seconds(30), std::chrono::milliseconds(200)));
    EXPECT_EQ(400, status);
}

// 64 idle WebSocket sessions from one address, as many as the server's
// connection limit (localView.limit 64), then clients from other addresses: the first address
// holds a quarter of the places and is refused the rest, the others are served at
// once (WebSocket, /status, live video). 200 upgrade requests cut off before
// their end are closed once the header time (10 s) is up. Prints each
// answer's status, and the seconds until the last half-sent one was closed.
const char* const kOneAddressHoldsMany = R"(
import socket, sys, time
port, token = int(sys.argv[1]), sys.argv[2]
UP = ('GET /?authToken=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
      'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n' % (token, port)).encode()
def get(path):
    sep = '&' if '?' in path else '?'
    return ('GET %s%sauthToken=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n' % (path, sep, token, port)).encode()
def ask(source, request, until=b'\r\n\r\n'):
    s = socket.create_connection(('127.0.0.1', port), source_address=(source, 0), timeout=20)
    s.sendall(request)
    data = b''
    try:
        while until not in data:
            d = s.recv(65536)
            if not d: break
            data += d
    except socket.timeout:
        pass
    return s, (data.split(b' ')[1].decode() if data.startswith(b'HTTP/') else 'none'), data
held = [ask('127.0.0.1', UP) for _ in range(64)]
statuses = [h[1] for h in held]
print('one address', ' '.join('%s=%d' % (k, statuses.count(k)) for k in sorted(set(statuses))))
print('refused with', held[-1][2].split(b'\r\n\r\n', 1)[1].decode())
for n in range(2, 6):
    source = '127.0.0.%d' % n
    ws = ask(source, UP)
    status = ask(source, get('/status'))
    live = ask(source, get('/flv/live?camera=1'), b'FLV')
    print(source, ws[1], status[1], live[1], 'FLV' if b'FLV' in live[2] else 'no video')
    for s in (ws, status, live): s[0].close()
half = [socket.create_connection(('127.0.0.1', port), source_address=('127.0.0.6', 0)) for _ in range(200)]
for s in half: s.sendall(UP[:UP.index(b'Sec-WebSocket-Version')])
began = time.monotonic()
for s in half: s.settimeout(max(0.1, began + 30 - time.monotonic()))
closed = 0
for s in half:
    try:
        while s.recv(4096): pass
        closed += 1
    except socket.timeout:
        pass
    except OSError:
        closed += 1
print('half-sent closed', closed)
print('after', '%.1f' % (time.monotonic() - began))
)";

TEST(ServerEndToEnd, GivenOneAddressHoldingEveryConnection_ThenOthersAreServedAtOnceAndHalfSentRequestsAreClosed) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    server.EditConfig([](Json::Value& c) { c["localView"]["limit"] = 64; });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const Json::Value lv = server.Config()["localView"];
    const std::string out = Python(kOneAddressHoldsMany, {std::to_string(lv["streamerPort"].asInt()),
                                                          lv["passwordHash"].asString()});
    std::istringstream lines(out);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line)) got.push_back(line);
    const std::vector<std::string> expected = {
        "one address 101=16 429=48",
        "refused with Too many connections from this client. Raise localView.limit.",
        "127.0.0.2 101 200 200 FLV",
        "127.0.0.3 101 200 200 FLV",
        "127.0.0.4 101 200 200 FLV",
        "127.0.0.5 101 200 200 FLV",
        "half-sent closed 200",
    };
    ASSERT_EQ(expected.size() + 1, got.size()) << out << server.Log();
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], got[i]) << out;
    // Closed at the header time, not at 30 s: the time is the server's,
    // counted from the client's sending.
    const double closedAfter = std::atof(got.back().substr(6).c_str());
    std::cout << "half-sent requests closed after " << closedAfter << " s" << std::endl;
    EXPECT_LT(closedAfter, 25.0) << out;
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// The connections to the server's port from `address` that are established
// on the server's side, as the kernel's socket table says.
size_t EstablishedFrom(int port, const std::string& address) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    char remote[16];
    std::snprintf(remote, sizeof(remote), "%02X%02X%02X%02X:", d, c, b, a);
    size_t n = 0;
    std::istringstream lines(kvtest::ReadFile("/proc/net/tcp"));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state;
        if (!(fields >> slot >> local >> peer >> state) || state != "01") continue;
        n += std::strtol(local.c_str() + local.rfind(':') + 1, nullptr, 16) == port && peer.rfind(remote, 0) == 0;
    }
    return n;
}

// The descriptors a process has open.
size_t OpenDescriptors(int pid) {
    std::string out;
    kvtest::Run({"/bin/sh", "-c", "ls /proc/" + std::to_string(pid) + "/fd | wc -l"}, &out);
    return size_t(std::atoi(out.c_str()));
}

// Milliseconds until GET /status from `source` is answered 200 on a new
// connection, *connectMs of them until the connection was made; -1 when it
// is not within 10 s.
long long StatusServedMs(int port, const std::string& token, const std::string& source,
                         long long* connectMs = nullptr) {
    const auto began = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(uint16_t(port));
    const std::string request = "GET /status?authToken=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    std::string got;
    char buffer[4096];
    auto since = [&began] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    };
    const bool connected = ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) == 0 &&
                           ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
    if (connected && connectMs) *connectMs = since();
    if (connected && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size()))
        for (ssize_t n; got.find("\r\n\r\n") == std::string::npos && (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;)
            got.append(buffer, size_t(n));
    ::close(fd);
    if (got.rfind("HTTP/1.1 200", 0) != 0) return -1;
    return since();
}

// Connections from 127.0.0.2, each asking GET /status every 5 s and, once
// closed, connecting again 5 s later, for argv[3] seconds; argv[5] of them
// connect first and send nothing, each waiting for the server to close it.
// Prints the most it held open at once, the answers by status, how many
// refusals the server closed after its answer, a refusal's text, and how
// many connections that sent nothing the server ended.
const char* const kOneAddressFloods = R"(
import asyncio, resource, sys, time
port, token, seconds, clients, silent = int(sys.argv[1]), sys.argv[2], float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
REQUEST = ('GET /status?authToken=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n' % (token, port)).encode()
seen = {'open': 0, 'most': 0, 'closed': 0, 'refusal': '', 'silent ended': 0, 'silent open': 0}
answers = {}
async def client(stop):
    while time.monotonic() < stop:
        writer = None
        try:
            reader, writer = await asyncio.open_connection('127.0.0.1', port, local_addr=('127.0.0.2', 0))
            seen['open'] += 1
            seen['most'] = max(seen['most'], seen['open'])
            try:
                while time.monotonic() < stop:
                    writer.write(REQUEST)
                    await writer.drain()
                    head = await reader.readuntil(b'\r\n\r\n')
                    length = 0
                    for line in head.split(b'\r\n'):
                        name, _, value = line.partition(b':')
                        if name.strip().lower() == b'content-length':
                            length = int(value)
                    body = await reader.readexactly(length)
                    status = head.split(b' ')[1].decode()
                    answers[status] = answers.get(status, 0) + 1
                    if status == '429':
                        seen['refusal'] = body.decode()
                        if await asyncio.wait_for(reader.read(1), 10) == b'':
                            seen['closed'] += 1
                        break
                    await asyncio.sleep(5)
            finally:
                seen['open'] -= 1
        except (OSError, asyncio.IncompleteReadError, asyncio.TimeoutError):
            pass
        if writer:
            writer.close()
        await asyncio.sleep(5)
async def quiet(stop):
    while time.monotonic() < stop:
        writer = None
        try:
            reader, writer = await asyncio.open_connection('127.0.0.1', port, local_addr=('127.0.0.2', 0))
            seen['silent open'] += 1
            await asyncio.wait_for(reader.read(1), max(0.1, stop - time.monotonic()))
            seen['silent ended'] += 1
        except asyncio.TimeoutError:
            pass
        except OSError:
            seen['silent ended'] += 1
        if writer:
            writer.close()
        await asyncio.sleep(5)
async def main():
    stop = time.monotonic() + seconds
    quiets = [asyncio.create_task(quiet(stop)) for _ in range(silent)]
    began = time.monotonic()
    while seen['silent open'] < silent and time.monotonic() < began + 10:
        await asyncio.sleep(0.05)
    await asyncio.gather(*quiets, *[client(stop) for _ in range(clients - silent)])
    print('most open', seen['most'])
    print('answers', ' '.join('%s=%d' % kv for kv in sorted(answers.items())))
    print('closed after 429', seen['closed'])
    print('refusal', seen['refusal'])
    print('silent ended', seen['silent ended'])
asyncio.run(main())
)";

// What the flood scripts that drive their connections with a selector
// begin with: their open-file limit raised to the hard one, `stopping` set
// by SIGTERM, the selector `sel`, and open_from(address), a socket that
// connects without blocking from that address to the server's `port` (None
// when it could not start).
const char* const kFloodLoop = R"(
import collections, errno, resource, selectors, signal, socket, sys, time
hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
IP_BIND_ADDRESS_NO_PORT = 24
stopping = []
def stop(*_):
    stopping.append(1)
    # A second one may come as the interpreter ends, its handler gone.
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
signal.signal(signal.SIGTERM, stop)
sel = selectors.DefaultSelector()
def open_from(address):
    s = socket.socket()
    s.setblocking(False)
    s.setsockopt(socket.IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, 1)
    try:
        s.bind((address, 0))
        err = s.connect_ex(('127.0.0.1', port))
    except OSError:
        err = -1
    if err not in (0, errno.EINPROGRESS):
        s.close()
        return None
    return s
)";

// Connections from argv[3], argv[4] of them, each asking GET /status once
// and holding its connection; once closed, each connects again 5 s later,
// at most argv[5] at once connecting or waiting for their answer and
// argv[6] opened a second, until SIGTERM. Prints "ready" once
// each has been answered or closed once, and at the end the most it held
// open at once, the answers by status, how many were closed, and a
// refusal's text.
const std::string kAddressHoldsMany = std::string(kFloodLoop) + R"(
port, token, source, count, cap = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
rate = float(sys.argv[6])
REQUEST = ('GET /status?authToken=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n' % (token, port)).encode()
due = collections.deque((0.0, i) for i in range(count))
seen = {'waiting': 0, 'open': 0, 'most': 0, 'closed': 0, 'refusal': ''}
answers = collections.Counter()
tried = set()
def done_once(i):
    tried.add(i)
    if len(tried) == count and 'ready' not in seen:
        seen['ready'] = True
        print('ready', flush=True)
def again(i):
    done_once(i)
    due.append((time.monotonic() + 5, i))
def end(slot):
    sel.unregister(slot[1])
    slot[1].close()
    if slot[3] in ('connecting', 'reading'):
        seen['waiting'] -= 1
    if slot[3] != 'connecting':
        seen['open'] -= 1
        seen['closed'] += 1
    again(slot[0])
def connect(i):
    s = open_from(source)
    if s is None:
        again(i)
        return
    seen['waiting'] += 1
    sel.register(s, selectors.EVENT_WRITE, [i, s, b'', 'connecting'])
def handle(slot):
    i, s = slot[0], slot[1]
    if slot[3] == 'connecting':
        if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR):
            end(slot)
            return
        slot[3] = 'reading'
        seen['open'] += 1
        seen['most'] = max(seen['most'], seen['open'])
        try:
            s.send(REQUEST)
        except OSError:
            end(slot)
            return
        sel.modify(s, selectors.EVENT_READ, slot)
        return
    try:
        data = s.recv(65536)
    except BlockingIOError:
        return
    except OSError:
        data = b''
    if not data:
        end(slot)
        return
    if slot[3] != 'reading':
        return
    slot[2] += data
    head = slot[2].find(b'\r\n\r\n')
    if head < 0:
        return
    length = 0
    for line in slot[2][:head].split(b'\r\n'):
        name, _, value = line.partition(b':')
        if name.strip().lower() == b'content-length':
            length = int(value)
    if len(slot[2]) < head + 4 + length:
        return
    status = slot[2][9:12].decode()
    answers[status] += 1
    if status == '429':
        seen['refusal'] = slot[2][head + 4:head + 4 + length].decode()
    slot[2], slot[3] = b'', 'holding'
    seen['waiting'] -= 1
    done_once(i)
budget, budget_at = 0.0, time.monotonic()
while not stopping:
    now = time.monotonic()
    budget, budget_at = min(rate, budget + (now - budget_at) * rate), now
    while due and due[0][0] <= now and seen['waiting'] < cap and budget >= 1:
        connect(due.popleft()[1])
        budget -= 1
    for key, _ in sel.select(0.05):
        handle(key.data)
print('most open', seen['most'])
print('answers', ' '.join('%s=%d' % kv for kv in sorted(answers.items())))
print('closed', seen['closed'])
print('refusal', seen['refusal'], flush=True)
)";

// Connections from argv[3] addresses (127.0.2.1 on), argv[4] of them each:
// every other one sends the start of a GET /status, a byte a second, and
// never its end; the rest send nothing. Each is opened again half a second
// after it is closed, until SIGTERM. Prints "ready" once each has been
// opened once, and at the end how many were opened and the most open at
// once.
const std::string kManySmallClients = std::string(kFloodLoop) + R"(
port, token, addresses, each = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rate = float(sys.argv[5])  # connections opened a second, at most
HEAD = ('GET /status?authToken=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n' % (token, port)).encode()
slots = [['127.0.%d.%d' % (2 + a // 250, 1 + a % 250), k % 2 == 1] for a in range(addresses) for k in range(each)]
due = collections.deque((0.0, i) for i in range(len(slots)))
state = {}  # slot: [socket, bytes sent, next byte's time]
seen = {'opened': 0, 'open': 0, 'most': 0}
tried = set()
def again(i):
    due.append((time.monotonic() + 0.5, i))
def end(i):
    s = state.pop(i)[0]
    sel.unregister(s)
    s.close()
    seen['open'] -= 1
    again(i)
def connect(i):
    s = open_from(slots[i][0])
    if s is None:
        again(i)
        return
    state[i] = [s, 0, time.monotonic() + 1]
    seen['open'] += 1
    seen['opened'] += 1
    seen['most'] = max(seen['most'], seen['open'])
    sel.register(s, selectors.EVENT_READ, i)
    tried.add(i)
    if len(tried) == len(slots) and 'ready' not in seen:
        seen['ready'] = True
        print('ready', flush=True)
last = 0
budget, budget_at = 0.0, time.monotonic()
while not stopping:
    now = time.monotonic()
    budget, budget_at = min(rate, budget + (now - budget_at) * rate), now
    while due and due[0][0] <= now and budget >= 1:
        connect(due.popleft()[1])
        budget -= 1
    for key, _ in sel.select(0.05):
        i = key.data
        try:
            data = state[i][0].recv(4096)
        except BlockingIOError:
            continue
        except OSError:
            data = b''
        if not data:
            end(i)
    if now - last >= 0.2:
        last = now
        for i, st in list(state.items()):
            if slots[i][1] and st[2] <= now and st[1] < len(HEAD):
                try:
                    st[0].send(HEAD[st[1]:st[1] + 1])
                    st[1] += 1
                    st[2] = now + 1
                except OSError:
                    pass
print('opened', seen['opened'])
print('most open', seen['most'], flush=True)
)";

// The command line of a flooding client (a Python script and its
// arguments) at a niceness. A flood comes from other hosts; here its clients
// share the cores of the server and of the address that probes it. Clients
// that make thousands of connections a second run at the lowest priority, so
// that on two busy cores they do not take the time the server would have on
// a machine of its own. A client that must keep to its own schedule, each
// connection's request within the server's header time, runs at the
// server's: at the lowest, beside other work on two cores, one opened 350 of
// its 1,100 connections in 40 s and sent none of their requests in time, so
// that the server rightly closed them unanswered and there was no flood.
// (Connections that send nothing are part of such a flood on purpose.)
std::vector<std::string> Flooder(const std::vector<std::string>& script, int niceness = 19) {
    std::vector<std::string> argv = {kvtest::FindProgram("nice"), "-n", std::to_string(niceness),
                                     kvtest::DebianPython()};
    if (argv[0].empty()) throw std::runtime_error("Flooder: nice (coreutils) is not installed");
    argv.insert(argv.end(), script.begin(), script.end());
    return argv;
}

// The Flooder of dir's "flood.py" against the server's streamer port with its
// token, `args` after those.
std::vector<std::string> FloodOf(const ServerRun& server, const kvtest::TempDir& dir,
                                 const std::vector<std::string>& args, int niceness = 19) {
    const Json::Value lv = server.Config()["localView"];
    std::vector<std::string> script = {dir.file("flood.py"), lv["streamerPort"].asString(),
                                       lv["passwordHash"].asString()};
    script.insert(script.end(), args.begin(), args.end());
    return Flooder(script, niceness);
}

// Waits up to 180 s until `ready` says each flood connection was `done`
// once, and says how long that took.
void WaitForFlood(const std::function<bool()>& ready, const char* done) {
    const auto floodBegan = std::chrono::steady_clock::now();
    EXPECT_TRUE(kvtest::WaitUntil(ready, seconds(180)));
    std::cout << "every flood's connection " << done << " once after "
              << std::chrono::duration_cast<seconds>(std::chrono::steady_clock::now() - floodBegan).count() << " s"
              << std::endl;
}

// What GET /status from another address met while a flood ran.
struct Probes {
    size_t count = 0, unanswered = 0, descriptors = 0;
    long long slowest = 0;
    long long slowestConnect = 0;  // of the slowest, the handshake's part (a SYN the full listening queue dropped: 1 s)
};

// /status from `source` on a new connection every quarter second until
// `done`, within `bound`; the server's descriptors as they went.
Probes ProbeStatus(const ServerRun& server, const std::string& source, const std::function<bool()>& done,
                   std::chrono::seconds bound) {
    const Json::Value lv = server.Config()["localView"];
    Probes p;
    kvtest::WaitUntil(
        [&] {
            long long connectMs = -1;
            const long long ms =
                StatusServedMs(lv["streamerPort"].asInt(), lv["passwordHash"].asString(), source, &connectMs);
            ++p.count;
            p.unanswered += ms < 0;
            if (ms > p.slowest) {
                p.slowest = ms;
                p.slowestConnect = connectMs;
            }
            p.descriptors = std::max(p.descriptors, OpenDescriptors(server.Pid()));
            return done();
        },
        bound, std::chrono::milliseconds(250));
    return p;
}

// /status from `source` every quarter second for 40 s while a flood runs,
// the span in [*from, *to] (wall clock, ms): every one served within a
// second, the server's descriptors below its limit of 4,096.
void ExpectServedFor40s(const ServerRun& server, const std::string& source, int64_t* from, int64_t* to) {
    *from = e2e::WallMs();
    const auto until = std::chrono::steady_clock::now() + seconds(40);
    const Probes probes =
        ProbeStatus(server, source, [&] { return std::chrono::steady_clock::now() >= until; }, seconds(100));
    *to = e2e::WallMs();
    std::cout << source << ": " << probes.count << " requests, slowest " << probes.slowest << " ms ("
              << probes.slowestConnect << " ms of it connecting); at most "
              << probes.descriptors << " descriptors open" << std::endl;
    EXPECT_GE(probes.count, 40u);
    EXPECT_EQ(0u, probes.unanswered);
    EXPECT_LT(probes.slowest, 1000);
    EXPECT_LT(probes.descriptors, 4096u);
}

// The server with `files` descriptors (soft and hard limit) and a file
// camera recorded in records of 3 s, its first record made.
void StartRecordingServer(ServerRun& server, int files, int* camera) {
    const std::vector<std::string> unit = {kvtest::FindProgram("prlimit"),
                                           "--nofile=" + std::to_string(files) + ":" + std::to_string(files)};
    ASSERT_FALSE(unit[0].empty()) << "prlimit (util-linux) is not installed";
    ASSERT_TRUE(server.StartWithoutDemoCamera(unit)) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    server.EditConfig([](Json::Value& c) {
        Json::Value& a = c.isMember("archive") ? c["archive"] : c["archives"][0];
        a["maxFragmentDuration"] = 3;
    });
    server.Start({}, unit);
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ::mkdir(server.WorkFile("media").c_str(), 0700);
    const std::string clip = server.WorkFile("media/hall.mp4");
    ASSERT_TRUE(kvtest::RunFfmpegCached({"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25",
                                         "-t", "120", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-bf",
                                         "0", "-pix_fmt", "yuv420p"},
                                        clip));
    *camera = e2e::PutChannel(server, e2e::ChannelArgs(server, "Hall", "file://" + clip));
    ASSERT_GT(*camera, 0) << server.Log();
    ASSERT_FALSE(e2e::WaitForRecords(server, 1, seconds(60), *camera).empty()) << server.Log();
}

// The camera's records over [from, to]: none cut, none apart, every frame
// there, none dropped; no descriptor ran out.
void ExpectWholeRecords(const ServerRun& server, int camera, int64_t from, int64_t to) {
    const Json::Value records = e2e::WaitForRecordsWhere(
        server, camera,
        [&](const Json::Value& r) {
            return r.size() > 0 && r[r.size() - 1]["startTime"].asInt64() + r[r.size() - 1]["duration"].asInt64() >= to;
        },
        seconds(60));
    EXPECT_EQ(std::vector<std::string>(), e2e::CutsIn(records, from, to, 80, 2900)) << records.toStyledString();
    size_t played = 0;
    for (const Json::Value& r : records) {
        const int64_t start = r["startTime"].asInt64();
        if (start < from || start + r["duration"].asInt64() > to || played == 3) continue;
        ++played;
        const std::string url =
            server.Url("/flv/archive?camera=" + std::to_string(camera) + "&startTime=" + std::to_string(start) +
                       "&endTime=" + std::to_string(start + r["duration"].asInt64()));
        const std::vector<double> frames = e2e::ProbeFrameTimes(url, 60, 1000);
        const size_t expected = size_t(r["duration"].asInt64() / 40 + 1);
        if (frames.size() == expected) continue;
        // What the server answered that record, and what its log says.
        std::string answer;
        kvtest::Run({kvtest::FindProgram("curl"), "-sS", "-m", "20", "-o", "/dev/null", "-w",
                     "status %{http_code}, %{size_download} bytes", url},
                    &answer);
        EXPECT_EQ(expected, frames.size()) << r.toStyledString() << "asked again: " << answer << "\n" << server.Log();
    }
    EXPECT_EQ(3u, played) << records.toStyledString();
    for (const Json::Value& st : e2e::JsonGet(server.Url("/streams/info")))
        if (st["id"].asInt() == camera) {
            EXPECT_EQ(Json::Value(0), st["dropped_frames"]) << st.toStyledString();
        }
    EXPECT_EQ(std::string::npos, server.Log().find("Too many open files")) << server.Log();
}

// The service unit's descriptor limit of old (1024, soft and hard), a file
// camera recorded in records of 3 s, and 1,100 connections from one address
// for 40 s, the first 800 of them sending nothing until they are closed (as
// many as the descriptors leave room for), the rest asking for /status every
// 5 s: /status from another address is
// served within a second every time; the one address is served its share
// and told what to raise for the rest, each refused connection closed after
// the answer; the server's descriptors stay well below the limit; the
// camera's records have no hole and hold a frame every 40 ms, and it
// dropped none.
// The server sat at 1,024 descriptors, the other address waited more than
// 10 s, and the record had holes of up to 58 s; later, with the one address
// held to half the connections, the other still waited 2 s and more now and
// then; and with the flood's connections accepted and their requests not
// sent yet (a slow flooder on two busy cores), the listener waited at the
// open limit for one of them to end, the other address behind it up to 3.4 s.
// The flood's own silent connections make that wait here, whatever the
// flood's share of the cores.
TEST(ServerEndToEnd, GivenTheUnitsDescriptorLimit_WhenOneAddressOpens1100Connections_ThenOthersAndTheArchiveAreServed) {
    ServerRun server;
    int camera = 0;
    ASSERT_NO_FATAL_FAILURE(StartRecordingServer(server, 1024, &camera));
    EXPECT_NE(std::string::npos, server.Log().find("open files: up to 1024 (hard limit 1024)")) << server.Log();

    const int floodSeconds = 40;
    const int64_t from = e2e::WallMs();
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("flood.py"), kOneAddressFloods);
    kvtest::Process flood(FloodOf(server, dir, {std::to_string(floodSeconds), "1100", "800"}, 0),
                          dir.file("flood.log"));
    const Probes probes =
        ProbeStatus(server, "127.0.0.3", [&] { return !flood.Running(); }, seconds(floodSeconds + 60));
    const int64_t to = e2e::WallMs();
    const std::string out = kvtest::ReadFile(dir.file("flood.log"));
    std::cout << out << "other address: " << probes.count << " requests, slowest " << probes.slowest
              << " ms; at most " << probes.descriptors << " descriptors open" << std::endl;
    EXPECT_FALSE(flood.Running());
    EXPECT_EQ(0u, probes.unanswered);
    EXPECT_LT(probes.slowest, 1000);
    EXPECT_LT(probes.descriptors, 1024u - 128u);
    EXPECT_NE(std::string::npos, out.find("refusal Too many connections from this client. Raise the open-file limit"))
        << out;
    // Every refusal read whole was closed after it.
    std::istringstream lines(out);
    int most = 0, refused = 0, closed = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("most open ", 0) == 0) most = std::atoi(line.c_str() + 10);
        if (line.rfind("closed after 429 ", 0) == 0) closed = std::atoi(line.c_str() + 17);
        const size_t at = line.find("429=");
        if (line.rfind("answers", 0) == 0 && at != std::string::npos) refused = std::atoi(line.c_str() + at + 4);
    }
    EXPECT_GT(most, 100) << out;
    EXPECT_GT(refused, 0) << out;
    EXPECT_EQ(refused, closed) << out;
    ExpectWholeRecords(server, camera, from, to);
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// Three addresses with 9,000 keep-alive connections each, far more than the
// server's descriptor limit (4,096 here) holds, each connection asking
// /status once and coming back 5 s after it is closed: for 40 s a fourth
// address's /status is served within a second every time; each of the three
// is served its share and refused the rest, naming what to raise; the
// server's descriptors stay below the limit and the camera's records whole.
// With each address's share half of the connections served, the three took
// every descriptor; the fourth got a 429, then no answer for up to 58 s.
// Each flood keeps its own pace, 600 connections a second at the server's
// priority. At the lowest priority and unpaced, on a machine whose other
// work shared their scheduling group, the flooders waited for a core many
// times longer than they ran and took more than 180 s to try each
// connection once; and whenever they did run, their refused connections came
// back faster than the server, on the same cores, got the time to accept
// them: its listening queue held up to 3,200 of them, which the fourth
// address's connection waited behind, up to 1.4 s, while the server's one
// I/O thread spent 6 s of 30 waiting for a core and 2.6 s running. Paced
// alone, and counting a connection done with once its handshake was, they
// still outran a server that a busy machine starved: its listening queue
// held 3,128 of its 4,096 beside two busy cores, and a SYN that a full
// queue drops comes again a second later (in fuller runs probes took
// 1.2-1.4 s). So each flood waits for the server as a client does: at most
// 256 of its connections not yet answered at once (the queue then held at
// most 765).
TEST(ServerEndToEnd, GivenTheDescriptorLimit_WhenThreeAddressesHold9000ConnectionsEach_ThenAFourthIsServedAtOnce) {
    ServerRun server;
    int camera = 0;
    ASSERT_NO_FATAL_FAILURE(StartRecordingServer(server, 4096, &camera));

    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("flood.py"), kAddressHoldsMany);
    std::vector<std::unique_ptr<kvtest::Process>> floods;
    for (const char* source : {"127.0.0.10", "127.0.0.11", "127.0.0.12"})
        floods.push_back(std::make_unique<kvtest::Process>(FloodOf(server, dir, {source, "9000", "256", "600"}, 0),
                                                           dir.file(std::string(source) + ".log")));
    auto logOf = [&](size_t i) {
        return kvtest::ReadFile(dir.file("127.0.0." + std::to_string(10 + i) + ".log"));
    };
    // Each connection answered or closed once: the flood holds what it is
    // given. (A server that leaves connections unread never gets here.) At
    // their pace, 15 s.
    WaitForFlood(
        [&] {
            for (size_t i = 0; i < floods.size(); ++i)
                if (logOf(i).find("ready") == std::string::npos) return false;
            return true;
        },
        "tried");
    int64_t from = 0, to = 0;
    ExpectServedFor40s(server, "127.0.0.9", &from, &to);
    for (auto& flood : floods) EXPECT_EQ(0, flood->Stop(SIGTERM, seconds(30)));
    for (size_t i = 0; i < floods.size(); ++i) {
        const std::string out = logOf(i);
        std::cout << out;
        EXPECT_NE(std::string::npos, out.find(" 200=")) << out;
        EXPECT_NE(std::string::npos, out.find(" 429=")) << out;
        EXPECT_NE(std::string::npos, out.find("Raise the open-file limit (LimitNOFILE, ulimit -n).")) << out;
    }
    ExpectWholeRecords(server, camera, from, to);
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// 200 addresses with 25 connections each, more than the server's descriptor
// limit (1,024 here) leaves room for, none holding a quarter of them: half
// send the start of a request a byte a second and never its end, half send
// nothing, and each is opened again as soon as it is closed. For 40 s
// another address's /status is served within a second every time, and the
// camera's records stay whole. No address held more than a quarter, so none
// gave a place up: the newcomer waited for a header time-out, 7.4 s.
// The flood keeps its own pace, 600 connections a second at the server's
// priority: enough to hold every place however short the header time gets
// (2 s when all are taken). At the lowest priority beside other work on two
// cores it opened too few for the header times, so the places were never
// all taken; unpaced, it took the cores from the server.
TEST(ServerEndToEnd, GivenTheDescriptorLimit_When200AddressesHoldSlowAndSilentConnections_ThenAnotherIsServedAtOnce) {
    ServerRun server;
    int camera = 0;
    ASSERT_NO_FATAL_FAILURE(StartRecordingServer(server, 1024, &camera));

    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("flood.py"), kManySmallClients);
    kvtest::Process flood(FloodOf(server, dir, {"200", "25", "600"}, 0), dir.file("flood.log"));
    WaitForFlood([&] { return kvtest::ReadFile(dir.file("flood.log")).find("ready") != std::string::npos; },
                 "opened");
    int64_t from = 0, to = 0;
    ExpectServedFor40s(server, "127.0.0.9", &from, &to);
    EXPECT_EQ(0, flood.Stop(SIGTERM, seconds(30)));
    std::cout << kvtest::ReadFile(dir.file("flood.log"));
    // The flood filled the places, and gave them up.
    const std::string log = server.Log();
    EXPECT_NE(std::string::npos, log.find("closed to make room")) << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
    ExpectWholeRecords(server, camera, from, to);
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// 32 live viewers from one address that read nothing, with a live limit of
// 32 and a stall time of 3 s: half of them are served (its share), the rest
// told to raise localView.liveLimit; another address's live view plays
// meanwhile; each of the served ones is closed once it has taken nothing for
// the stall time. Every other address got "429 Limit of active connections
// reached." (no key, no log line), and a viewer that read nothing for 120 s
// was still served.
const char* const kStalledViewers = R"(
import socket, sys, time
port, token, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
request = ('GET /flv/live?camera=1&authToken=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n' % (token, port)).encode()
viewers, statuses, refusal = [], [], ''
for _ in range(count):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.bind(('127.0.0.2', 0))
    s.connect(('127.0.0.1', port))
    s.settimeout(20)
    s.sendall(request)
    head = b''
    while len(head) < 12:
        head = s.recv(12, socket.MSG_PEEK)
    status = head[9:12].decode()
    statuses.append(status)
    if status == '429':
        data = b''
        while b'\r\n\r\n' not in data or not data.endswith(b'.'):
            d = s.recv(4096)
            if not d: break
            data += d
        refusal = data.split(b'\r\n\r\n', 1)[1].decode()
        s.close()
        continue
    viewers.append(s)
print(' '.join('%s=%d' % (k, statuses.count(k)) for k in sorted(set(statuses))))
print(refusal)
sys.stdout.flush()
time.sleep(600)  # held, unread, until the test is done
)";

TEST(ServerEndToEnd, GivenLiveViewersOfOneAddressThatReadNothing_ThenAnotherAddressPlaysAndTheStalledOnesAreClosed) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    server.EditConfig([](Json::Value& c) {
        c["localView"]["liveLimit"] = 32;
        c["localView"]["stallTimeout"] = 3;
    });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ("h264,640,480", e2e::ProbeVideo(server.Url("/flv/live?camera=1"))) << server.Log();
    const Json::Value lv = server.Config()["localView"];
    const int port = lv["streamerPort"].asInt();
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("viewers.py"), kStalledViewers);
    kvtest::Process viewers({kvtest::DebianPython(), dir.file("viewers.py"), std::to_string(port),
                             lv["passwordHash"].asString(), "32"},
                            dir.file("viewers.log"));
    auto printed = [&] { return kvtest::ReadFile(dir.file("viewers.log")); };
    ASSERT_TRUE(kvtest::WaitUntil([&] { return CountOf(printed(), "\n") >= 2; }, seconds(60))) << printed();
    EXPECT_EQ("200=16 429=16\nToo many live streams from this client. Raise localView.liveLimit.\n", printed());
    EXPECT_EQ("h264,640,480", e2e::ProbeVideo(server.Url("/flv/live?camera=1"))) << server.Log();
    // Closed by the server: none of their connections is established on its side.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return EstablishedFrom(port, "127.0.0.2") == 0; }, seconds(30)))
        << EstablishedFrom(port, "127.0.0.2") << " still open\n" << server.Log();
    const std::string log = server.Log();
    EXPECT_EQ(1u, CountOf(log, "127.0.0.2: 429 \"Too many live streams from this client. Raise localView.liveLimit.\" "
                               "for /flv/live?camera=1"))
        << log;
    EXPECT_NE(std::string::npos, log.find("127.0.0.2: took no byte of a response for 3 s")) << log;
    viewers.Stop();
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// A video wall of 40 live views from one PC (or a reverse proxy on the
// server's own machine) with the default configuration: all are served, and
// so is its /status meanwhile. The defaults stopped it at 32 live views. The
// server started with a soft open-file limit below its hard one takes the
// hard one, and says so.
const char* const kVideoWall = R"(
import socket, sys
port, token, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
def ask(path, until):
    s = socket.create_connection(('127.0.0.1', port), source_address=('127.0.0.2', 0), timeout=60)
    s.sendall(('GET %s%sauthToken=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n'
               % (path, '&' if '?' in path else '?', token, port)).encode())
    data = b''
    while until not in data:
        d = s.recv(65536)
        if not d: break
        data += d
    return s, data.split(b' ')[1].decode() if data.startswith(b'HTTP/') else 'none', until in data
wall = [ask('/flv/live?camera=1', b'FLV') for _ in range(count)]
print('live', ' '.join('%s=%d' % (k, [w[1] for w in wall].count(k)) for k in sorted(set(w[1] for w in wall))),
      'video', sum(w[2] for w in wall))
print('status', ask('/status', b'null')[1])
)";

TEST(ServerEndToEnd, GivenTheDefaultConfiguration_WhenAVideoWallOpensFortyLiveViews_ThenAllAndItsStatusAreServed) {
    const std::string prlimit = kvtest::FindProgram("prlimit");
    ASSERT_FALSE(prlimit.empty()) << "prlimit (util-linux) is not installed";
    ServerRun server;
    server.Start({}, {prlimit, "--nofile=1024:4096"});
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        return server.Log().find("open files: up to 4096 (raised from 1024 at the start; hard limit 4096)") !=
               std::string::npos;
    })) << server.Log();
    const Json::Value lv = server.Config()["localView"];
    EXPECT_FALSE(lv.isMember("limit") && lv["limit"] != 0) << lv.toStyledString();
    EXPECT_FALSE(lv.isMember("liveLimit") && lv["liveLimit"] != 0) << lv.toStyledString();
    const std::string out =
        Python(kVideoWall, {std::to_string(lv["streamerPort"].asInt()), lv["passwordHash"].asString(), "40"});
    EXPECT_EQ("live 200=40 video 40\nstatus 200\n", out) << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// One start serves every case; the cases that change the configuration (the
// core restarts after each change) come last.
TEST(ServerEndToEnd, GivenAHostileClientWithTheToken_ThenEveryBadRequestIsAnsweredAndNothingLeaks) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    // Everything the server may say, debug lines included, where the client's
    // text and secrets are looked for.
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    server.EditConfig([](Json::Value& c) { c["logs"]["profile"]["rules"][0]["level"] = "debug"; });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    HostileClient client(server);
    const std::vector<std::pair<const char*, void (HostileClient::*)()>> classes = {
        {"MalformedCommands", &HostileClient::MalformedCommands},
        {"OversizedWebSocketMessages", &HostileClient::OversizedWebSocketMessages},
        {"BadOrUnknownCameras", &HostileClient::BadOrUnknownCameras},
        {"ImpossibleArchiveTimes", &HostileClient::ImpossibleArchiveTimes},
        {"EncodedCredentialNames", &HostileClient::EncodedCredentialNames},
        {"ControlCharactersInClientText", &HostileClient::ControlCharactersInClientText},
        {"CameraIdsOutOfRange", &HostileClient::CameraIdsOutOfRange},
        {"StoredSecrets", &HostileClient::StoredSecrets},
        {"ArchivesPutBackAsListed", &HostileClient::ArchivesPutBackAsListed},
    };
    for (const auto& c : classes) {
        SCOPED_TRACE(c.first);
        (client.*c.second)();
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

}  // namespace
