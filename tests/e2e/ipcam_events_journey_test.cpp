// Camera events on one koravel-server, as a user with several kinds of
// camera meets them: an ONVIF camera's pull-point motion, an ISAPI camera's
// alert stream and a device-protocol camera's alarm each start an event
// recording that reaches back the pre-recording to a key frame, is listed
// and plays; each of those events reaches a WebSocket client of the command
// session and the "notify_event" plug-in that watches the bus; the line
// crossings of the ISAPI and the device-protocol camera are kept in the
// local event storage with their camera and time.
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/writer.h>
#include <kvtest/http_devices.h>
#include <kvtest/kdsp_peer.h>
#include <kvtest/kvtest.h>
#include <kvtest/onvif_device.h>
#include <kvtest/rtsp_server.h>
#include <utils/base64.h>

#include "server_run.h"

namespace {

using e2e::ServerRun;
using e2e::WallMs;
using std::chrono::milliseconds;
using std::chrono::seconds;

const int kPreRecordMs = 6000;
const int kSlackMs = 1500;
// Key frames of every camera here come once a second.
const int kKeyIntervalMs = 1000;

// A WebSocket client of the command session that writes every message it
// gets on a line of its own ("open" first, once connected).
const char* const kWsListener = R"(
import asyncio, sys, websockets
async def main():
    async with websockets.connect(sys.argv[1], max_size=None) as ws:
        print('open', flush=True)
        async for m in ws:
            if isinstance(m, bytes):
                m = m.decode()
            print(m.strip(), flush=True)
asyncio.run(main())
)";

class WsListener {
public:
    explicit WsListener(const ServerRun& server) {
        kvtest::WriteFile(dir_.file("listen.py"), kWsListener);
        const std::string url = "ws" + server.Url("/").substr(4);  // http://... -> ws://...
        process_ = std::make_unique<kvtest::Process>(
            std::vector<std::string>{kvtest::DebianPython(), dir_.file("listen.py"), url}, dir_.file("out"));
    }
    bool WaitOpen() {
        return kvtest::WaitUntil([&] { return Text().rfind("open\n", 0) == 0 || !process_->Running(); }, seconds(30)) &&
               Text().rfind("open\n", 0) == 0;
    }
    std::string Text() const { return kvtest::ReadFile(dir_.file("out")); }
    // The events received so far.
    std::vector<Json::Value> Events() const {
        std::vector<Json::Value> out;
        std::istringstream lines(Text());
        std::string line;
        while (std::getline(lines, line)) {
            const Json::Value v = e2e::ParseJsonText(line);
            if (v.isObject() && v.isMember("type")) out.push_back(v);
        }
        return out;
    }

private:
    kvtest::TempDir dir_;
    std::unique_ptr<kvtest::Process> process_;
};

// The first WebSocket event of that type and camera, waiting for it.
Json::Value WaitWsEvent(const WsListener& ws, const std::string& type, int camera) {
    Json::Value found;
    kvtest::WaitUntil(
        [&] {
            for (const Json::Value& e : ws.Events())
                if (e["type"].asString() == type && e["camera"].asInt() == camera) {
                    found = e;
                    return true;
                }
            return false;
        },
        seconds(60), milliseconds(250));
    return found;
}

// What the "notify_event" plug-in was run with: its type, camera and data.
struct Notified {
    std::string type;
    std::string camera;
    Json::Value data;
};

std::vector<Notified> NotifiedEvents(const std::string& file) {
    std::vector<Notified> out;
    std::istringstream lines(kvtest::ReadFile(file));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        Notified n;
        std::string encoded, json;
        if (!(words >> n.type >> n.camera >> encoded)) continue;
        if (utils::Base64Decode(encoded, &json)) n.data = e2e::ParseJsonText(json);
        out.push_back(n);
    }
    return out;
}

bool WasNotified(const std::string& file, const std::string& type, int camera) {
    for (const Notified& n : NotifiedEvents(file))
        if (n.type == type && n.camera == std::to_string(camera)) return true;
    return false;
}

// The first record of a camera, waiting for it.
Json::Value WaitFirstRecord(const ServerRun& server, int camera) {
    Json::Value records;
    kvtest::WaitUntil(
        [&] {
            records = e2e::ArchiveRecords(server, camera);
            return records.size() >= 1;
        },
        seconds(60), milliseconds(500));
    Json::Value first;
    for (const Json::Value& r : records)
        if (first.isNull() || r["startTime"].asInt64() < first["startTime"].asInt64()) first = r;
    return first;
}

// One camera's event recording: listed, reaching back the pre-recording
// from the event to a key frame.
Json::Value ExpectEventRecording(const ServerRun& server, int camera, int64_t eventMs, const std::string& what) {
    const Json::Value record = WaitFirstRecord(server, camera);
    EXPECT_TRUE(record.isObject()) << what << server.Log();
    if (!record.isObject()) return record;
    const int64_t start = record["startTime"].asInt64();
    // The key frame at or before the event minus the pre-recording: no later
    // than that, however late a busy machine lets the record stream take the
    // start. The recorder stamps the request when its detection thread takes
    // the event, which a loaded machine delays (a second at load 57), and an
    // RTSP camera's times may still be drawing back from its first burst:
    // that much is allowed. It may reach further back by a key interval,
    // and by as much as the event reached the recorder late.
    const int64_t lead = eventMs - start;
    EXPECT_GE(lead, kPreRecordMs - kSlackMs) << what << record.toStyledString() << " event at " << eventMs;
    EXPECT_LE(lead, kPreRecordMs + kKeyIntervalMs + 5000) << what << record.toStyledString() << " event at " << eventMs;
    return record;
}

TEST(IpCameraEventsJourney, GivenOnvifIsapiAndKdspCameras_WhenEachSeesAnEvent_ThenEachRecordsAndNotifiesAndAnalyticsAreKept) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServerOptions options;
    options.user = "admin";
    options.password = "secret";
    kvtest::RtspServer rtsp(options);
    kvtest::OnvifDevice onvif(R"({"users": {"admin": "secret"}, "builtinTopics": true, "streamUri": ")" +
                              rtsp.Url("/video") + R"("})");
    kvtest::HttpDevice isapi(kvtest::HttpDevice::kHikvision, R"({"users": {"admin": "secret"}})");
    kvtest::TempDir scratch;
    const std::string kdspGo = scratch.file("kdsp-go");
    // The device-protocol camera: live H.264 of "cam1" with a key frame a
    // second; once the test says so, an alarm and then a line crossing.
    kvtest::KdspPeer kdsp(R"({"replies": {
        "system.get_info": {"reply": {"vendor": "Acme", "model": "K1", "targets": {"cam1": {"live": {}}}}},
        "persistent_data.get": {"error": 5},
        "video.get": {"stream": "h264", "width": 320, "height": 240, "fps": 25},
        "events.subscribe": {"after_file": ")" + kdspGo + R"(", "event_gap_ms": 300, "end": "stay", "events": [
            {"name": "alarm", "target": "cam1", "data": {"port": "1"}},
            {"name": "vca.line_detection.event", "target": "cam1", "data": {"rule": "gate", "direction": "in"}}]}}})");

    ServerRun server;
    // A "notify_event" plug-in: one line per event it is told of.
    const std::string plugins = server.Dir().file("plugins");
    ASSERT_EQ(0, ::mkdir(plugins.c_str(), 0755));
    const std::string notified = server.Dir().file("notified.txt");
    Json::Value plugin;
    plugin["type"] = "cli";
    plugin["methods"]["POST"]["command"] = "printf '%s %s %s\\n' %1% %2% %3% >> " + notified;
    for (const char* arg : {"type", "cameraId", "json"}) plugin["methods"]["POST"]["args"].append(arg);
    kvtest::WriteFile(plugins + "/notify_event.json", Json::FastWriter().write(plugin));
    ::chmod((plugins + "/notify_event.json").c_str(), 0644);

    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    const int onvifCam = 41, isapiCam = 42, kdspCam = 43;
    server.UseFreePort();
    server.EditConfig([&](Json::Value& c) {
        Json::Value base = e2e::NewCameraFrom(c["cameras"][0]);
        base["useCamera"] = true;
        base["useMotionDetector"] = true;
        base["useCameraMotionDetector"] = true;
        base["recordType"] = "motion";
        base["recordState"] = "on";
        Json::Value door = base, gate = base, yard = base;
        door["id"] = onvifCam;
        door["name"] = "Door";
        door["urlHigh"] = rtsp.Url("/video", "admin", "secret");
        door["user"] = "admin";
        door["password"] = "secret";
        door["mdType"] = "onvif?port=" + std::to_string(onvif.port());
        gate["id"] = isapiCam;
        gate["name"] = "Gate";
        gate["urlHigh"] = rtsp.Url("/video");
        gate["user"] = "admin";
        gate["password"] = "secret";
        gate["mdType"] = "isapi?port=" + std::to_string(isapi.port());
        yard["id"] = kdspCam;
        yard["name"] = "Yard";
        yard["urlHigh"] = kdsp.url() + "/?target=cam1";
        yard["mdType"] = "kdsp";
        yard["eventUrl"] = kdsp.url() + "/?target=cam1";
        c["cameras"] = Json::Value(Json::arrayValue);
        for (const Json::Value& cam : {door, gate, yard}) c["cameras"].append(cam);
        c["archive"]["preRecordTime"] = kPreRecordMs;
        c["archive"]["postRecordTime"] = 2000;
        c["localEvents"]["useLocalStorage"] = true;
        c["plugins"]["json"] = plugins;
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    // Every camera plays and waits for its events: subscribed, nothing
    // recorded yet.
    std::vector<std::future<std::string>> live;
    for (int camera : {onvifCam, isapiCam, kdspCam})
        live.push_back(std::async(std::launch::async, e2e::ProbeVideo,
                                  server.Url("/flv/live?camera=" + std::to_string(camera)), 30));
    for (auto& probed : live) EXPECT_EQ("h264,320,240", probed.get()) << server.Log();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return onvif.CountOps("PullMessages") >= 1; }, seconds(60))) << server.Log();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return isapi.StreamOpenings("alert") >= 1; }, seconds(60), milliseconds(250)))
        << isapi.Output() << server.Log();
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            for (const std::string& line : kdsp.LogLines())
                if (line.find("events.subscribe") != std::string::npos) return true;
            return false;
        },
        seconds(60)))
        << server.Log();
    for (int camera : {onvifCam, isapiCam, kdspCam}) EXPECT_EQ(0u, e2e::ArchiveRecords(server, camera).size());

    WsListener ws(server);
    ASSERT_TRUE(ws.WaitOpen()) << ws.Text();
    // The streams have run for longer than the pre-recording.
    const int64_t playing = WallMs();
    kvtest::WaitUntil([&] { return WallMs() >= playing + kPreRecordMs + 1000; }, seconds(10), milliseconds(100));

    // The three events.
    const int64_t sentAt = WallMs();
    onvif.Notify(R"([{"topic": "tns1:RuleEngine/CellMotionDetector/Motion",
        "source": {"VideoSourceConfigurationToken": "VSC_1"}, "data": {"IsMotion": "true"}}])");
    isapi.SendStream(R"({"stream": "alert", "parts": [{"head": {"Content-Type": "application/xml"},
        "body": "<EventNotificationAlert version=\"2.0\"><channelID>1</channelID><eventType>VMD</eventType><eventState>active</eventState></EventNotificationAlert>"}]})");
    kvtest::WriteFile(kdspGo, "go");

    // Each reaches the WebSocket client with its camera and time.
    struct Expected {
        int camera;
        std::string type;
        const char* what;
    };
    const std::vector<Expected> expected = {{onvifCam, "orv.stream.detect.motion", "ONVIF motion"},
                                            {isapiCam, "orv.stream.detect.motion", "ISAPI motion"},
                                            {kdspCam, "orv.stream.detect.alert", "kdsp alarm"}};
    std::map<int, int64_t> eventAt;
    for (const Expected& e : expected) {
        const Json::Value event = WaitWsEvent(ws, e.type, e.camera);
        ASSERT_TRUE(event.isObject()) << e.what << "\n" << ws.Text() << server.Log();
        const int64_t at = event["event_data"]["time"].asInt64();
        EXPECT_GE(at, sentAt - 1000) << e.what << " " << event;
        EXPECT_LE(at, WallMs()) << e.what << " " << event;
        eventAt[e.camera] = at;
    }
    // ... and the plug-in that watches the bus.
    for (const Expected& e : expected)
        EXPECT_TRUE(kvtest::WaitUntil([&] { return WasNotified(notified, e.type, e.camera); }, seconds(30)))
            << e.what << "\n" << kvtest::ReadFile(notified);

    // Each started an event recording with its pre-recording, which plays
    // from its start, a key frame.
    struct Playback {
        std::string url;
        std::future<std::string> video;
        std::future<std::vector<e2e::ProbedFrame>> frames;
    };
    std::vector<Playback> plays;
    for (const Expected& e : expected) {
        const Json::Value record = ExpectEventRecording(server, e.camera, eventAt[e.camera], e.what);
        if (!record.isObject()) continue;
        Playback p;
        p.url = server.Url("/flv/archive?camera=" + std::to_string(e.camera) +
                           "&startTime=" + std::to_string(record["startTime"].asInt64()));
        p.video = std::async(std::launch::async, e2e::ProbeVideo, p.url, 30);
        p.frames = std::async(std::launch::async, e2e::ProbeFrames, p.url, 30, 3);
        plays.push_back(std::move(p));
    }
    for (Playback& p : plays) {
        EXPECT_EQ("h264,320,240", p.video.get()) << p.url;
        const std::vector<e2e::ProbedFrame> frames = p.frames.get();
        EXPECT_TRUE(!frames.empty() && frames[0].key) << p.url;
    }

    // Line crossings, from the device-protocol camera (after its alarm) and
    // from the ISAPI camera, are kept with their camera and time.
    const int64_t lineSentAt = WallMs();
    isapi.SendStream(R"({"stream": "alert", "parts": [{"head": {"Content-Type": "application/xml"},
        "body": "<EventNotificationAlert version=\"2.0\"><channelID>1</channelID><eventType>linedetection</eventType><eventState>active</eventState></EventNotificationAlert>"}]})");
    Json::Value stored;
    std::map<int, Json::Value> crossings;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            stored = e2e::StoredEvents(server, "limit=50");
            for (const Json::Value& ev : stored["events"])
                if (ev["type"].asString() == "orv.vca.line_detection.event") crossings[ev["camera"].asInt()] = ev;
            return crossings.count(kdspCam) && crossings.count(isapiCam);
        },
        seconds(60), milliseconds(500)))
        << stored.toStyledString() << server.Log();
    const Json::Value& fromKdsp = crossings[kdspCam];
    EXPECT_EQ("gate", fromKdsp["event_data"]["rule"].asString()) << fromKdsp;
    // The device stamped it 300 ms after its alarm.
    EXPECT_GE(fromKdsp["ts"].asInt64(), eventAt[kdspCam]) << fromKdsp;
    EXPECT_LE(fromKdsp["ts"].asInt64(), eventAt[kdspCam] + 5000) << fromKdsp;
    const Json::Value& fromIsapi = crossings[isapiCam];
    EXPECT_GE(fromIsapi["ts"].asInt64(), lineSentAt - 1000) << fromIsapi;
    EXPECT_LE(fromIsapi["ts"].asInt64(), WallMs()) << fromIsapi;
    // Analytics are announced on the bus as well.
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            return WasNotified(notified, "orv.vca.line_detection.event", kdspCam) &&
                   WasNotified(notified, "orv.vca.line_detection.event", isapiCam);
        },
        seconds(30)))
        << kvtest::ReadFile(notified);

    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    EXPECT_EQ(std::string::npos, server.Log().find("admin:secret@"));
}

}  // namespace
