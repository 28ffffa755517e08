// A configured archive records through the facade: the archive place gives
// the archive its record writer, and a camera set to continuous recording
// lands in the archive.
#ifdef KV_HAVE_RECORDING

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include <archive_util.h>
#include <cc_archive/archive_manager.h>

#include "CamCore/main_app.h"
#include "utils/time.h"

namespace {

TEST(RecordingPlaces, GivenArchiveAndSyntheticCamera_WhenContinuous_ThenTheArchiveHoldsARecord) {
    CamCore::ClearModules();
    CamCore::SetCodecLibrary({});
    kvtest::TempDir dir;
    auto app = boost::make_shared<CMainApp>();
    CamCore::SetMainApp(app);
    CamCore::Settings s;
    s.configPath = dir.file("camcored.config");
    CamCore::ArchiveSettings archive;
    archive.id = utils::EntityId(3);
    archive.path = dir.file("archive");
    archive.cameras.push_back(CamCore::ArchiveSettings::CameraSettings{utils::EntityId(1), 1});
    s.archives.push_back(archive);
    app->Configure(s, nullptr);
    ASSERT_EQ(1, app->Create());
    const utils::StreamId camera = cc_archive::CameraStream(utils::EntityId(1));
    CamCore::MediaStreamSettings stream;
    stream.stream = camera;
    stream.name = "synthetic";
    CamCore::MediaSourceSettings source;
    source.primary.url = "animation://";
    ASSERT_TRUE(app->AddVideoInputDevice(stream, source));
    ASSERT_TRUE(app->StartCamCore(0, ""));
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

}  // namespace

#endif
