// Camera events through koravel-server, as a user sets them up: a device-
// protocol camera whose alarm starts an event recording (with its
// pre-recording) and whose analytics event is kept in the local event
// storage and read back over HTTP, the same store after a restart; a pkst
// camera recording on the alarm inside its stream; a "continuous" camera
// recording all the time.
#include <csignal>

#include <gtest/gtest.h>
#include <kvtest/kdsp_peer.h>
#include <kvtest/kvtest.h>
#include <kvtest/pkst_peer.h>

#include "server_run.h"

namespace {

using e2e::ArchiveRecords;
using e2e::JsonGet;
using e2e::StoredEvents;
using e2e::ServerRun;
using std::chrono::seconds;

const std::chrono::milliseconds kEventsStopBudget = seconds(30);

// A camera of the configuration, made from the first start's demo camera.
Json::Value CameraLike(const Json::Value& demo, int id, const std::string& name, const std::string& url) {
    Json::Value c = demo;
    c["id"] = id;
    c["name"] = name;
    c["urlHigh"] = url;
    c.removeMember("instanceId");
    c["useCamera"] = true;
    c["useMotionDetector"] = true;
    c["useCameraMotionDetector"] = true;
    return c;
}

int64_t RecordStartMs(const Json::Value& record) { return record["startTime"].asInt64(); }

TEST(ServerEvents, CameraAlarmsRecordWithPreRecordingAndAnalyticsEventsAreKept) {
    // The device: live H.264 of "cam1" and, 12 s after the subscription, an
    // analytics event and then an alarm.
    kvtest::KdspPeer device(R"({"replies": {
        "system.get_info": {"reply": {"vendor": "Acme", "model": "K1", "targets": {"cam1": {"live": {}}}}},
        "persistent_data.get": {"error": 5},
        "video.get": {"stream": "h264", "width": 320, "height": 240, "fps": 25},
        "events.subscribe": {"first_delay_ms": 12000, "event_gap_ms": 300, "end": "stay", "events": [
            {"name": "vca.line_detection.event", "target": "cam1", "data": {"rule": "gate", "direction": "in"}},
            {"name": "alarm", "target": "cam1", "data": {"port": "1"}}]}}})");
    kvtest::TempDir media;
    kvtest::PkstPeer::MakeDump(media.file("cam.pkst"), "320x240", 25, 4);
    kvtest::PkstPeer::Options pkstOptions;
    pkstOptions.dump = media.file("cam.pkst");
    pkstOptions.loop = true;
    kvtest::PkstPeer pkst(pkstOptions);

    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kEventsStopBudget)) << server.Log();
    const int kdspCam = 11, pkstCam = 12, continuousCam = 13;
    server.EditConfig([&](Json::Value& c) {
        const Json::Value demo = c["cameras"][0];
        Json::Value kdsp = CameraLike(demo, kdspCam, "Door", device.url() + "/?target=cam1");
        kdsp["mdType"] = "kdsp";
        kdsp["eventUrl"] = device.url() + "/?target=cam1";
        kdsp["recordType"] = "motion";
        kdsp["recordState"] = "on";
        Json::Value emb = CameraLike(demo, pkstCam, "Yard", pkst.TcpUrl());
        emb["mdType"] = "@embedded";
        emb["recordType"] = "motion";
        emb["recordState"] = "on";
        Json::Value always = CameraLike(demo, continuousCam, "Lobby", demo["urlHigh"].asString());
        always["mdType"] = "continuous?period=2";
        always["recordType"] = "motion";
        always["recordState"] = "on";
        c["cameras"] = Json::Value(Json::arrayValue);
        for (const Json::Value& cam : {kdsp, emb, always}) c["cameras"].append(cam);
        c["archive"]["preRecordTime"] = 3000;
        c["archive"]["postRecordTime"] = 2000;
        c["localEvents"]["useLocalStorage"] = true;
        c["localEvents"]["timeLimit"] = "7d";
    });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    // Before the alarm the door camera records nothing.
    EXPECT_EQ(0u, ArchiveRecords(server, kdspCam).size()) << server.Log();

    // The analytics event is kept and read back with its position.
    Json::Value page;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            page = StoredEvents(server, "limit=10");
            return page["events"].size() >= 1;
        },
        seconds(60), std::chrono::milliseconds(500)))
        << page.toStyledString() << server.Log();
    const Json::Value& stored = page["events"][0];
    EXPECT_EQ("orv.vca.line_detection.event", stored["type"].asString()) << page.toStyledString();
    EXPECT_EQ(kdspCam, stored["camera"].asInt()) << page.toStyledString();
    EXPECT_EQ("gate", stored["event_data"]["rule"].asString()) << page.toStyledString();
    const int64_t alarmAround = stored["ts"].asInt64();
    EXPECT_GT(alarmAround, 0);
    const std::string generation = page["seq_generation"].asString();
    EXPECT_EQ(36u, generation.size());
    EXPECT_EQ(stored["seq_number"].asInt64() + 1, page["next_seq_number"].asInt64());
    // Detector events (the alarm) are not stored, only the analytics.
    for (const Json::Value& e : page["events"]) EXPECT_NE("alert", e["type"].asString());

    // The alarm started an event recording that begins about the
    // pre-recording before it.
    Json::Value records;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            records = ArchiveRecords(server, kdspCam);
            return records.size() >= 1;
        },
        seconds(60), std::chrono::milliseconds(500)))
        << server.Log();
    const int64_t recordStart = RecordStartMs(records[0]);
    ASSERT_GT(recordStart, 0) << records.toStyledString();
    for (const Json::Value& r : records) EXPECT_GE(RecordStartMs(r), recordStart) << records.toStyledString();
    // Times are wall-clock ms; the alarm came 300 ms after the analytics event.
    const int64_t lead = alarmAround + 300 - recordStart;
    EXPECT_GE(lead, 1500) << records.toStyledString();
    EXPECT_LE(lead, 5500) << records.toStyledString();
    const std::string play = server.Url("/flv/archive?camera=" + std::to_string(kdspCam) + "&startTime=" +
                                        std::to_string(recordStart));
    EXPECT_EQ("h264,320,240", e2e::ProbeVideo(play, 30)) << play;

    // The pkst camera records on the alarm inside its stream.
    EXPECT_EQ(0u, ArchiveRecords(server, pkstCam).size());
    pkst.Command("event alarm");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ArchiveRecords(server, pkstCam).size() >= 1; }, seconds(60),
                                  std::chrono::milliseconds(500)))
        << server.Log();
    // The continuous camera records all the time.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ArchiveRecords(server, continuousCam).size() >= 1; }, seconds(60),
                                  std::chrono::milliseconds(500)))
        << server.Log();

    // A restart keeps the store and its generation.
    ASSERT_EQ(0, server.Stop(SIGTERM, kEventsStopBudget)) << server.Log();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    Json::Value again = StoredEvents(server, "limit=1");
    EXPECT_EQ(generation, again["seq_generation"].asString()) << again.toStyledString();
    ASSERT_GE(again["events"].size(), 1u);
    EXPECT_EQ(stored["seq_number"], again["events"][0]["seq_number"]);
    // Bad arguments: refused, nothing lost.
    const Json::Value bad = JsonGet(server.Url("/plugin/local_event_storage?limit=1%3B%20DROP%20TABLE%20events"));
    EXPECT_FALSE(bad["args"]["success"].asBool()) << bad.toStyledString();
    again = StoredEvents(server, "seq_generation_hint=" + generation + "&seq_number_hint=0&limit=5");
    EXPECT_EQ(stored["seq_number"], again["events"][0]["seq_number"]) << again.toStyledString();
    EXPECT_EQ(0, server.Stop(SIGTERM, kEventsStopBudget)) << server.Log();
}

}  // namespace
