// The archive record writer over the bus: write messages of its cameras
// drive their record streams, fed by hand-driven live sources.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include <kvtest/latch.h>
#include <kvtest/log_capture.h>

#include "archive_recording/archive_record_stream.h"
#include "archive_recording/archive_record_writer.h"
#include "archive_recording/record_messages.h"
#include "record_test_util.h"

using namespace cc_archive;

namespace {

class RecordWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = boost::make_shared<st::FakeProtocol>();
        core.protocols->AddProtocol(fake);
        SetRecordStreamTimingForTests([](uint32_t) { return 20; });
    }
    void TearDown() override {
        writer.reset();
        SetRecordStreamTimingForTests(nullptr);
    }
    // A camera fed by hand at each quality of the mask.
    void AddCamera(int n, int mask) {
        for (StreamQuality q : {STREAM_QUALITY_HIGH, STREAM_QUALITY_MEDIUM, STREAM_QUALITY_LOW})
            if (mask & q) {
                ASSERT_TRUE(core.Add(rt::Cam(n), q, Url(n, q)));
            }
    }
    static std::string Url(int n, StreamQuality q) { return "fake://cam" + std::to_string(n) + "q" + std::to_string(q); }
    void MakeWriter(const std::vector<CamCore::ArchiveSettings::CameraSettings>& cameras) {
        settings.cameras = cameras;
        writer.reset(new ArchiveRecordWriter(archive, settings, common, core.streams, core.readers, core.bus));
    }
    void Post(const std::string& type, const Json::Value& data = Json::Value()) {
        ASSERT_TRUE(data.isNull() ? core.bus->Post(type, utils::mbus::MsgParams())
                                  : core.bus->Post(type, data, utils::mbus::MsgParams()));
    }
    static Json::Value Obj(const char* key, const Json::Value& v) {
        Json::Value o(Json::objectValue);
        o[key] = v;
        return o;
    }

    kvtest::LogCapture log{{"ccdll.archive.recording"}};
    rt::LiveCore core;
    boost::shared_ptr<st::FakeProtocol> fake;
    boost::shared_ptr<rt::MemoryArchive> archive = boost::make_shared<rt::MemoryArchive>();
    CamCore::ArchiveSettings settings;
    CamCore::CommonArchiveSettings common;
    std::unique_ptr<ArchiveRecordWriter> writer;
};

TEST_F(RecordWriterTest, GivenHighAndLow_WhenStartMessage_ThenBothRecordWithTheirIndices) {
    AddCamera(1, 5);
    MakeWriter({{utils::EntityId(1), 5}});
    // The writer's clients keep the sources started.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return fake->Get(Url(1, STREAM_QUALITY_LOW)) && fake->Get(Url(1, STREAM_QUALITY_HIGH)); }));
    rt::Feeder high(fake->Get(Url(1, STREAM_QUALITY_HIGH)));
    rt::Feeder low(fake->Get(Url(1, STREAM_QUALITY_LOW)));
    ASSERT_TRUE(writer->Start());
    const auto info = writer->GetRecordsInfo();
    ASSERT_EQ(1u, info.size());
    EXPECT_EQ(2u, info.at(rt::Cam(1)).size());
    EXPECT_EQ(1u, info.at(rt::Cam(1)).count(STREAM_QUALITY_HIGH));
    EXPECT_EQ(1u, info.at(rt::Cam(1)).count(STREAM_QUALITY_LOW));

    Post(MakeArchiveRecordStartMsgType(rt::Cam(1)), Obj("prerecord_time", 3000));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->Fragments().size() == 2; }));
    ASSERT_TRUE(log.Has("<writer> Start: stream=1 quality=1, prerecord=3000, Ok"));
    EXPECT_TRUE(log.Has("<writer> Start: stream=1 quality=4, prerecord=3000, Ok"));
    std::set<int> indices;
    for (const rt::Fragment& f : archive->Fragments()) {
        indices.insert(f.quality);
        EXPECT_EQ(2, f.codec.streamCount);
        EXPECT_EQ(1, f.src);
    }
    EXPECT_EQ(std::set<int>({0, 2}), indices);
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        const auto i = writer->GetRecordsInfo().at(rt::Cam(1));
        return i.at(STREAM_QUALITY_HIGH).recording && i.at(STREAM_QUALITY_LOW).recording;
    }));

    // A marker message without its key clears the marker.
    Post(MakeArchiveRecordEndMarkerMsgType(rt::Cam(1)), Obj("marker", true));
    Post(MakeArchiveRecordEndMarkerMsgType(rt::Cam(1)), Json::Value(Json::objectValue));
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        for (const rt::Fragment& f : archive->Fragments())
            if (f.markers.size() < 2) return false;
        return true;
    }));
    for (const rt::Fragment& f : archive->Fragments())
        EXPECT_EQ(std::vector<unsigned>({(4000u + 4000u) * 2, 0xFFFFFFFFu}), f.markers);

    Post(MakeArchiveRecordStopMsgType(rt::Cam(1)));
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        for (const rt::Fragment& f : archive->Fragments())
            if (!f.ended) return false;
        return true;
    }));
    EXPECT_TRUE(log.Has("<writer> Stop: stream=1 quality=1, Ok"));
}

TEST_F(RecordWriterTest, GivenStartWithoutData_ThenOffsetZero_AndOtherCamerasAreNotFoundOnceAMinute) {
    AddCamera(1, 1);
    MakeWriter({{utils::EntityId(1), 1}});
    ASSERT_TRUE(writer->Start());
    Post(MakeArchiveRecordStartMsgType(rt::Cam(1)));
    Post(MakeArchiveRecordStartMsgType(rt::Cam(2)), Obj("prerecord_time", "3000"));
    Post(MakeArchiveRecordStopMsgType(rt::Cam(2)));
    Post(MakeArchiveRecordEndMarkerMsgType(rt::Cam(2)), Obj("marker", true));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Has("<writer> RecordSetStopMarker: stream=2 not found"); }));
    EXPECT_TRUE(log.Has("<writer> Start: stream=1 quality=1, prerecord=0, Ok"));
    EXPECT_TRUE(log.Has("<writer> Start: stream=2 not found"));
    EXPECT_TRUE(log.Has("<writer> Stop: stream=2 not found"));
    // An event recorder marks the camera's fragments every few seconds: the
    // repeats are held back, each camera's first line still comes.
    for (int i = 0; i < 10; ++i) Post(MakeArchiveRecordEndMarkerMsgType(rt::Cam(2)), Obj("marker", true));
    Post(MakeArchiveRecordEndMarkerMsgType(rt::Cam(3)), Obj("marker", true));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Has("<writer> RecordSetStopMarker: stream=3 not found"); }));
    EXPECT_EQ(1u, log.Count("RecordSetStopMarker: stream=2 not found"));
}

TEST_F(RecordWriterTest, GivenStopThenStart_ThenResubscribedOverTheSameStreams) {
    AddCamera(1, 1);
    MakeWriter({{utils::EntityId(1), 1}, {utils::EntityId(3), 0}});
    ASSERT_TRUE(kvtest::WaitUntil([&] { return bool(fake->Get(Url(1, STREAM_QUALITY_HIGH))); }));
    rt::Feeder feed(fake->Get(Url(1, STREAM_QUALITY_HIGH)));
    // A camera with mask 0 is listed with no qualities.
    const auto info = writer->GetRecordsInfo();
    ASSERT_EQ(1u, info.count(rt::Cam(3)));
    EXPECT_TRUE(info.at(rt::Cam(3)).empty());

    ASSERT_TRUE(writer->Start());
    writer->Stop();
    EXPECT_TRUE(log.Has("<writer> Stop all begin"));
    EXPECT_TRUE(log.Has("<writer> Stop all end"));
    ASSERT_TRUE(writer->Start());
    Post(MakeArchiveRecordStartMsgType(rt::Cam(1)));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->FrameCount() >= 3; }));
    size_t starts = 0;
    for (const std::string& l : log.Lines()) starts += l == "<writer> Start: stream=1 quality=1, prerecord=0, Ok";
    EXPECT_EQ(1u, starts);
}

// Cameras join and leave a running writer: a removed one's record is ended
// before RemoveCamera returns, and one moved in while recording records at
// once; the camera that stays is never stopped.
TEST_F(RecordWriterTest, GivenARunningWriter_WhenCamerasJoinAndLeave_ThenOnlyTheirRecordsChange) {
    AddCamera(1, 1);
    AddCamera(2, 1);
    MakeWriter({{utils::EntityId(1), 1}});
    ASSERT_TRUE(kvtest::WaitUntil([&] { return bool(fake->Get(Url(1, STREAM_QUALITY_HIGH))); }));
    rt::Feeder one(fake->Get(Url(1, STREAM_QUALITY_HIGH)));
    ASSERT_TRUE(writer->Start());
    Post(MakeArchiveRecordStartMsgType(rt::Cam(1)));

    ASSERT_TRUE(writer->AddCamera({utils::EntityId(2), 1}, false));
    EXPECT_FALSE(writer->AddCamera({utils::EntityId(2), 1}, false));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return bool(fake->Get(Url(2, STREAM_QUALITY_HIGH))); }));
    rt::Feeder two(fake->Get(Url(2, STREAM_QUALITY_HIGH)));
    Post(MakeArchiveRecordStartMsgType(rt::Cam(2)));
    auto fragmentsOf = [&](int src) {
        std::vector<rt::Fragment> out;
        for (const rt::Fragment& f : archive->Fragments())
            if (f.src == src) out.push_back(f);
        return out;
    };
    ASSERT_TRUE(kvtest::WaitUntil([&] { return fragmentsOf(2).size() == 1 && fragmentsOf(2)[0].times.size() >= 3; }));

    bool recording = false;
    ASSERT_TRUE(writer->RemoveCamera(utils::EntityId(2), &recording));
    EXPECT_TRUE(recording);
    EXPECT_TRUE(fragmentsOf(2)[0].ended);
    EXPECT_FALSE(writer->RemoveCamera(utils::EntityId(2), &recording));
    EXPECT_EQ(0u, writer->GetRecordsInfo().count(rt::Cam(2)));

    // Joined anew while it was recording: it records at once. Its source,
    // which lost its last client at the removal, may stop and start again
    // after the new record has begun on its last frames: that record is
    // closed at the restart and the next one begins, a third.
    ASSERT_TRUE(writer->AddCamera({utils::EntityId(2), 1}, true));
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        const std::vector<rt::Fragment> now = fragmentsOf(2);
        return now.size() >= 2 && !now.back().ended && !now.back().times.empty();
    }));

    const std::vector<rt::Fragment> first = fragmentsOf(1);
    ASSERT_EQ(1u, first.size());
    EXPECT_FALSE(first[0].ended);
}

// A recording camera removed: while its record closes it is still listed as
// written, and from then on (until it joins again) the writer says where its
// records end, the time of the last picture its closed record took. A
// playback that waits for the camera's records so never finds it gone
// without knowing which record is still to be committed.
TEST_F(RecordWriterTest, GivenARecordingCamera_WhenRemoved_ThenItIsListedWhileItsRecordClosesAndThenSaysWhereItEnds) {
    AddCamera(2, 1);
    MakeWriter({{utils::EntityId(2), 1}});
    ASSERT_TRUE(kvtest::WaitUntil([&] { return bool(fake->Get(Url(2, STREAM_QUALITY_HIGH))); }));
    rt::Feeder feed(fake->Get(Url(2, STREAM_QUALITY_HIGH)));
    ASSERT_TRUE(writer->Start());
    Post(MakeArchiveRecordStartMsgType(rt::Cam(2)));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->FrameCount() >= 5; }));
    ArchiveMonitoring::StreamInfo info;
    EXPECT_FALSE(writer->GetRemovedInfo(rt::Cam(2), STREAM_QUALITY_HIGH, &info)) << "not removed yet";

    kvtest::Latch closing, release;
    SetRecordStreamProbeForTests([&](const char* point) {
        if (std::string(point) != "closing") return;
        closing.Open();
        release.Wait(std::chrono::seconds(60));
    });
    std::atomic<bool> removed{false};
    std::thread remove([&] {
        EXPECT_TRUE(writer->RemoveCamera(utils::EntityId(2), nullptr));
        removed = true;
    });
    const bool held = closing.Wait();
    EXPECT_TRUE(held);
    EXPECT_FALSE(removed.load());
    EXPECT_EQ(1u, writer->GetRecordsInfo().count(rt::Cam(2))) << "while its record closes";
    EXPECT_FALSE(writer->GetRemovedInfo(rt::Cam(2), STREAM_QUALITY_HIGH, &info));
    release.Open();
    remove.join();
    SetRecordStreamProbeForTests(nullptr);

    EXPECT_EQ(0u, writer->GetRecordsInfo().count(rt::Cam(2)));
    const std::vector<rt::Fragment> fragments = archive->Fragments();
    ASSERT_EQ(1u, fragments.size());
    ASSERT_TRUE(fragments[0].ended);
    int64_t lastPicture = 0;
    for (size_t i = 0; i < fragments[0].times.size(); ++i)
        if (fragments[0].ids[i] == video_arch2::kVideoFrameId) lastPicture = fragments[0].times[i];
    ASSERT_TRUE(writer->GetRemovedInfo(rt::Cam(2), STREAM_QUALITY_HIGH, &info));
    EXPECT_FALSE(info.recording);
    EXPECT_GT(lastPicture, 0);
    EXPECT_EQ(lastPicture, info.lastRecordedFrame) << "where its record ends";
    EXPECT_FALSE(writer->GetRemovedInfo(rt::Cam(2), STREAM_QUALITY_LOW, &info)) << "a quality it did not record";

    ASSERT_TRUE(writer->AddCamera({utils::EntityId(2), 1}, false));
    EXPECT_FALSE(writer->GetRemovedInfo(rt::Cam(2), STREAM_QUALITY_HIGH, &info)) << "joined again";
}

TEST_F(RecordWriterTest, GivenStoppedBus_ThenStartFails) {
    MakeWriter({{utils::EntityId(1), 1}});
    core.bus->Stop();
    EXPECT_FALSE(writer->Start());
    EXPECT_TRUE(log.Has("<writer> MsgBus is stopped"));
}

}  // namespace
