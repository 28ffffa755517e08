// Vendor alert streams through koravel-server, as a user sets them up: an
// ISAPI camera (RTSP video, "isapi?port=P" events on the Hikvision
// simulator, recording on events) whose motion alert starts a recording and
// whose plate notification is kept with its pictures in the local event
// storage; a Dahua camera whose face notification is kept the same way.
#include <csignal>

#include <gtest/gtest.h>
#include <kvtest/http_devices.h>
#include <kvtest/kvtest.h>
#include <kvtest/rtsp_server.h>

#include <json/writer.h>
#include <utils/base64.h>

#include "server_run.h"

namespace {

using e2e::ServerRun;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::string ReadAlertSample(const std::string& name) {
    return kvtest::ReadFile(std::string(KVTEST_SOURCE_DIR) + "/Lib/device_db/src/tests/data/alerts/" + name);
}

// A JSON string literal of text.
std::string Quoted(const std::string& text) {
    Json::Value v(text);
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

TEST(AlertStreamsEndToEnd, GivenIsapiAndDahuaCameras_ThenAlarmsRecordAndAnalyticsAreKeptWithPictures) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServerOptions options;
    options.user = "admin";
    options.password = "secret";
    kvtest::RtspServer rtsp(options);
    kvtest::HttpDevice isapi(kvtest::HttpDevice::kHikvision, R"({"users": {"admin": "secret"}})");
    kvtest::HttpDevice dahua(kvtest::HttpDevice::kDahua, R"({"users": {"admin": "secret"}})");

    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    const int hikCam = 21, dhCam = 22;
    server.EditConfig([&](Json::Value& c) {
        Json::Value base = e2e::NewCameraFrom(c["cameras"][0]);
        base["urlHigh"] = rtsp.Url("/video");
        base["user"] = "admin";
        base["password"] = "secret";
        base["useCamera"] = true;
        base["useMotionDetector"] = true;
        base["useCameraMotionDetector"] = true;
        base["recordType"] = "motion";
        base["recordState"] = "on";
        Json::Value hik = base, dh = base;
        hik["id"] = hikCam;
        hik["name"] = "Gate";
        hik["mdType"] = "isapi?port=" + std::to_string(isapi.port());
        dh["id"] = dhCam;
        dh["name"] = "Lobby";
        dh["mdType"] = "dahua?port=" + std::to_string(dahua.port());
        c["cameras"] = Json::Value(Json::arrayValue);
        c["cameras"].append(hik);
        c["cameras"].append(dh);
        c["localEvents"]["useLocalStorage"] = true;
    });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    // The server opens the alert stream itself, answering the Digest challenge.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return isapi.StreamOpenings("alert") >= 1; }, seconds(60), milliseconds(250)))
        << isapi.Output() << server.Log();
    EXPECT_EQ(0u, e2e::ArchiveRecords(server, hikCam).size());

    // A motion alert, written in small pieces, starts an event recording.
    isapi.SendStream(R"({"stream": "alert", "split": 5, "parts": [{"head": {"Content-Type": "application/xml"},
        "body": "<EventNotificationAlert version=\"2.0\"><channelID>1</channelID><eventType>VMD</eventType><eventState>active</eventState></EventNotificationAlert>"}]})");
    Json::Value records;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            records = e2e::ArchiveRecords(server, hikCam);
            return records.size() >= 1;
        },
        seconds(60), milliseconds(500)))
        << server.Log();

    // A plate notification and its two pictures, kept with the pictures.
    isapi.SendStream(R"({"stream": "alert", "parts": [{"head": {"Content-Type": "application/xml"}, "body": )" +
                     Quoted(ReadAlertSample("hik_anpr.xml")) + R"(},
        {"head": {"Content-Type": "image/jpeg", "Content-Disposition": "form-data; name=\"licensePlatePicture.jpg\""}, "jpeg": 1500},
        {"head": {"Content-Type": "image/jpeg", "Content-Disposition": "form-data; name=\"detectionPicture.jpg\""}, "jpeg": 3000}]})");
    const Json::Value plate = e2e::WaitStoredEvent(server, "orv.vca.anpr");
    ASSERT_TRUE(plate.isObject()) << e2e::StoredEvents(server, "limit=50").toStyledString() << server.Log();
    EXPECT_EQ(hikCam, plate["camera"].asInt());
    EXPECT_EQ("AB123CD", plate["event_data"]["license_plate"].asString());
    ASSERT_EQ(2u, plate["event_data"]["shots"].size()) << plate.toStyledString();
    std::string picture;
    ASSERT_TRUE(utils::Base64Decode(plate["event_data"]["shots"][1]["data"].asString(), &picture));
    EXPECT_EQ(3000u, picture.size());
    EXPECT_EQ("\xff\xd8", picture.substr(0, 2));
    // Paging from just after it does not show it again.
    const Json::Value after = e2e::StoredEvents(
        server, "seq_generation_hint=" + e2e::StoredEvents(server, "limit=1")["seq_generation"].asString() +
                    "&seq_number_hint=" + std::to_string(plate["seq_number"].asInt64() + 1) + "&limit=10");
    for (const Json::Value& e : after["events"]) EXPECT_NE(plate["seq_number"], e["seq_number"]);

    // The Dahua camera: a face notification and its snapshot.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return dahua.StreamOpenings("snap") >= 1; }, seconds(60), milliseconds(250)))
        << dahua.Output() << server.Log();
    std::string face = ReadAlertSample("dh_face.txt");
    face.replace(face.find("52428800"), 8, "2500");
    dahua.SendStream(R"({"stream": "snap", "split": 7, "parts": [{"head": {"Content-Type": "text/plain"}, "body": )" +
                     Quoted(face) + R"(}, {"head": {"Content-Type": "image/jpeg"}, "jpeg": 2500}]})");
    const Json::Value stored = e2e::WaitStoredEvent(server, "orv.vca.tevian.face");
    ASSERT_TRUE(stored.isObject()) << e2e::StoredEvents(server, "limit=50").toStyledString() << server.Log();
    EXPECT_EQ(dhCam, stored["camera"].asInt());
    ASSERT_TRUE(utils::Base64Decode(stored["event_data"]["best_shot"]["data"].asString(), &picture));
    EXPECT_EQ(2500u, picture.size());
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    // Credentials never reach the log.
    EXPECT_EQ(std::string::npos, server.Log().find("admin:secret@"));
}

}  // namespace
