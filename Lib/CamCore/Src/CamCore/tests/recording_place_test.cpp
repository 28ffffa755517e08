// A configured archive records through the facade: the archive place gives
// the archive its record writer, and a camera set to continuous recording
// lands in the archive.
#ifdef KV_HAVE_RECORDING

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include <archive_util.h>
#include <cc_archive/archive_manager.h>

#include "CamCore/main_app.h"
#include "core_test_util.h"
#include "CamCore/module_places.h"
#include "utils/time.h"

namespace {

// Configures and creates the facade, adds the animation source as camera,
// and starts the core.
void StartWithAnimationCamera(CMainApp& app, const CamCore::Settings& s, const utils::StreamId& camera) {
    app.Configure(s, nullptr);
    ASSERT_EQ(1, app.Create());
    CamCore::MediaStreamSettings stream;
    stream.stream = camera;
    stream.name = "synthetic";
    CamCore::MediaSourceSettings source;
    source.primary.url = "animation://";
    ASSERT_TRUE(app.AddVideoInputDevice(stream, source));
    ASSERT_TRUE(app.StartCamCore(0, ""));
}

// The source runs from the start for its encoder: gives it the pre-recording
// time and its start-up, records an event of a second and checks that its
// record begins with the whole pre-recording, from a key frame (one a second)
// at most a second before it. *on: when the event began.
void ExpectEventRecordWithPreRecording(CMainApp& app, const utils::StreamId& camera, uint32_t preRecordMs,
                                       int64_t* on) {
    const int64_t started = utils::GetLocalTimeInMs();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return utils::GetLocalTimeInMs() > started + preRecordMs + 3000; },
                                  std::chrono::milliseconds(preRecordMs + 10000)));
    auto* record = dynamic_cast<CamCore::RecordService*>(app.GetModule(CamCore::Place::kRecordManager).get());
    ASSERT_TRUE(record);
    *on = utils::GetLocalTimeInMs();
    ASSERT_TRUE(record->EventRecord("pre", camera, 1000, "", Json::Value()));
    std::shared_ptr<cc_archive::ArchiveManager> manager = cc_archive::GetMainArchiveManager();
    ASSERT_TRUE(manager);
    boost::shared_ptr<video_arch2::AbstractRecStore> store = manager->GetRecStore(camera);
    ASSERT_TRUE(store);
    std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> records;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            records = archive_test::FindRecords(*store, camera.AsInt(), *on - preRecordMs - 60000, *on + 60000);
            return !records.empty() && records.back()->endTime >= *on + 1000;
        },
        // The writer stops once the pre-recording and a margin have passed after the event.
        std::chrono::milliseconds(preRecordMs + 30000)));
    EXPECT_LE(records.front()->beginTime, *on - int64_t(preRecordMs) + 100) << "the pre-recording is cut";
    // It starts at the key frame before: one a second at 25 fps, a little
    // more where a loaded machine draws the animation slower; the buffer
    // itself reaches two seconds further back.
    EXPECT_GE(records.front()->beginTime, *on - int64_t(preRecordMs) - 1500) << "more than the pre-recording is kept";
}

TEST(RecordingPlaces, GivenArchiveAndSyntheticCamera_WhenContinuous_ThenTheArchiveHoldsARecord) {
    kvtest::TempDir dir;
    auto app = coretest::FreshMainApp();
    CamCore::Settings s;
    s.configPath = dir.file("camcored.config");
    s.archives.push_back(coretest::CameraOneArchive(dir));
    const utils::StreamId camera = utils::CameraStreamId(utils::EntityId(1));
    ASSERT_NO_FATAL_FAILURE(StartWithAnimationCamera(*app, s, camera));
    const int64_t begun = utils::GetLocalTimeInMs();
    ASSERT_TRUE(app->SetRecordStateContinuous(camera));

    std::shared_ptr<cc_archive::ArchiveManager> manager = cc_archive::GetMainArchiveManager();
    ASSERT_TRUE(manager);
    auto status = [&] { return manager->GetRecordsInfo()[utils::EntityId(3)].second[camera][STREAM_QUALITY_HIGH]; };
    EXPECT_TRUE(kvtest::WaitUntil([&] { return status().recording && status().lastWriteTime > begun + 1000; },
                                  std::chrono::seconds(30)))
        << status().lastError;
    ASSERT_TRUE(app->SetRecordStateDisable(camera));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !status().recording; }, std::chrono::seconds(30)));

    boost::shared_ptr<video_arch2::AbstractRecStore> store = manager->GetRecStore(camera);
    ASSERT_TRUE(store);
    std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> records;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        records = archive_test::FindRecords(*store, camera.AsInt(), begun - 60000, utils::GetLocalTimeInMs() + 60000);
        return !records.empty() && records.back()->endTime > records.front()->beginTime;
    }));
    ASSERT_FALSE(records.empty());
    EXPECT_GE(records.back()->endTime - records.front()->beginTime, 1000);
    EXPECT_EQ(8, records.front()->codec.videoCodecType);
    store.reset();
    manager.reset();

    app->StopCamCore();
    app->Destroy();
    CamCore::SetMainApp(nullptr);
    CamCore::ClearModules();
}

// An event recording of a camera whose pictures the core encodes starts
// with the pre-recording (the always-on encoder's buffer holds it), and the
// archive status tells of the recorded stream, through the facade and over
// the HTTP plugin route.
TEST(RecordingPlaces, GivenSyntheticCamera_WhenEventRecorded_ThenThePreRecordingIsInTheArchiveAndInTheStatus) {
    kvtest::TempDir dir;
    auto app = coretest::FreshMainApp();
    CamCore::Settings s;
    s.configPath = dir.file("camcored.config");
    s.useLocalView = true;
    s.streamerPort = kvtest::FreeTcpPort();
    s.commonArchive.preRecordTime = 2000;
    s.commonArchive.postRecordTime = 500;
    s.archives.push_back(coretest::CameraOneArchive(dir));
    const utils::StreamId camera = utils::CameraStreamId(utils::EntityId(1));
    ASSERT_NO_FATAL_FAILURE(StartWithAnimationCamera(*app, s, camera));
    auto* status = dynamic_cast<CamCore::ArchiveStatusService*>(app->GetModule(CamCore::Place::kArchiveMonitoring).get());
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->RecordStatus(utils::StreamId(camera.AsInt() + 1)).isNull()) << "a camera no archive records";
    int64_t on = 0;
    ASSERT_NO_FATAL_FAILURE(ExpectEventRecordWithPreRecording(*app, camera, 2000, &on));

    const Json::Value one = status->RecordStatus(camera);
    ASSERT_TRUE(one.isArray() && one.size() == 1u) << one.toStyledString();
    EXPECT_EQ(3, one[0]["id"].asInt());
    EXPECT_EQ("ok", one[0]["status"].asString());
    const Json::Value& high = one[0]["streams"][std::to_string(camera.AsInt())]["high"];
    EXPECT_EQ("disabled", high["record_type"].asString()) << "an event recording outside any mode";
    EXPECT_GT(high["last_write_ts"].asInt64(), on);
    EXPECT_EQ(one, status->RecordStatus());
    app->SetRecordStateContinuous(camera);
    EXPECT_EQ("continuous",
              status->RecordStatus(camera)[0]["streams"][std::to_string(camera.AsInt())]["high"]["record_type"].asString());

    // The archive status command over HTTP; refused for another method or a
    // camera that is not a number.
    auto plugin = [&](const std::vector<std::string>& extra, const std::string& query) {
        std::vector<std::string> argv = {"curl", "-s", "--max-time", "10"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("http://127.0.0.1:" + std::to_string(s.streamerPort) + "/plugin/archive_status" + query);
        std::string out;
        kvtest::Run(argv, &out);
        Json::Value v;
        if (!Json::Reader().parse(out, v)) ADD_FAILURE() << "not JSON: " << out;
        return v;
    };
    const Json::Value reply = plugin({}, "?camera=" + std::to_string(camera.AsInt()));
    ASSERT_TRUE(reply["args"]["success"].asBool()) << reply.toStyledString();
    Json::Value archives;
    ASSERT_TRUE(Json::Reader().parse(reply["args"]["response"].asString(), archives));
    EXPECT_EQ(3, archives["archives"][0]["id"].asInt());
    EXPECT_TRUE(archives["archives"][0]["streams"].isMember(std::to_string(camera.AsInt())));
    EXPECT_TRUE(plugin({}, "")["args"]["success"].asBool());
    EXPECT_FALSE(plugin({"-X", "POST"}, "")["args"]["success"].asBool());
    EXPECT_FALSE(plugin({}, "?camera=1x")["args"]["success"].asBool());

    app->SetRecordStateDisable(camera);
    app->StopCamCore();
    app->Destroy();
    CamCore::SetMainApp(nullptr);
    CamCore::ClearModules();
}

// A pre-recording longer than the shared encoder keeps by default (10 s) is
// recorded whole; one whose buffer would pass the encoder's memory cap is
// refused, naming the camera.
TEST(RecordingPlaces, GivenLongPreRecordings_WhenEventRecorded_ThenTheWholePreRecordingIsKeptOrTheSettingRefused) {
    struct Case {
        uint32_t preRecordMs;
        uint32_t bitRateKbps;
        bool refused;
    };
    // 15 s is well past the default 10 s and takes half the wall time of the
    // 30 s tried before (the pre-recording is real time, twice over).
    for (const Case& c : {Case{15000, 2048, false}, Case{30000, 20000, true}}) {
        SCOPED_TRACE(std::to_string(c.preRecordMs) + " ms at " + std::to_string(c.bitRateKbps) + " kbit/s");
        kvtest::TempDir dir;
        auto app = coretest::FreshMainApp();
        CamCore::Settings s;
        s.configPath = dir.file("camcored.config");
        s.commonArchive.preRecordTime = c.preRecordMs;
        s.commonArchive.postRecordTime = 500;
        s.commonArchive.webcamBitRate = c.bitRateKbps;
        s.archives.push_back(coretest::CameraOneArchive(dir));
        const utils::StreamId camera = utils::CameraStreamId(utils::EntityId(1));
        kvtest::LogCapture log({"stream"});
        ASSERT_NO_FATAL_FAILURE(StartWithAnimationCamera(*app, s, camera));
        if (c.refused) {
            EXPECT_TRUE(kvtest::WaitUntil([&] {
                return log.Contains("camera \"synthetic\"") && log.Contains("the pre-recording setting is refused");
            })) << "no refusal naming the camera";
        } else {
            int64_t on = 0;
            EXPECT_NO_FATAL_FAILURE(ExpectEventRecordWithPreRecording(*app, camera, c.preRecordMs, &on));
        }
        app->StopCamCore();
        app->Destroy();
        CamCore::SetMainApp(nullptr);
        CamCore::ClearModules();
    }
}

}  // namespace

#endif
