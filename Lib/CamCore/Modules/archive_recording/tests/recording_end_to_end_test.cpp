// Recording end to end: the recording modes, counter and controller drive
// the record writer over a live stream into a real local archive; what lands
// there starts and ends where the pre- and post-recording times say, with a
// key frame first. Two sources: a camera that delivers H.264 (a key frame
// every 5 frames, 25 frames/s, stamped with the wall clock) and the
// animation source, whose pictures the recording encodes.
#include <gtest/gtest.h>

#include <CamCore/sound_detector_users.h>
#include <archive_util.h>
#include <kvtest/kvtest.h>
#include <utils/time.h>

#include "archive_recording/archive_record_manager.h"
#include "archive_recording/archive_record_writer.h"
#include "archive_recording/record_messages.h"
#include "bus_recorder.h"
#include "record_test_util.h"

namespace {

// One frame of either source (a picture every 40 ms plus its making).
const int64_t kFrameMs = 50;
// The H.264 camera's key-frame interval: recording starts at the key frame
// at or before the wanted time.
const int64_t kGopMs = 5 * 40;

class NoSound : public SoundDetectorUsers {
public:
    bool StartSoundDetector(const utils::StreamId&) override { return true; }
    void StopSoundDetector(const utils::StreamId&) override {}
};

class RecordingEndToEnd : public ::testing::Test {
protected:
    // url: "animation://", or "fake://" for the hand-fed H.264 camera.
    void Open(const std::string& url) {
        if (url == "fake://") {
            fake_ = boost::make_shared<st::FakeProtocol>();
            core_.protocols->AddProtocol(fake_);
        }
        cc_stream::MediaStreamSettings s;
        s.key = cc_stream::StreamKey(cam_, STREAM_QUALITY_HIGH);
        s.name = "animation";
        s.limits = utils::MediaCircularBuffer::Limits{256u << 20, 3};
        cc_stream::MediaSourceSettings src;
        src.primary.url = url;
        auto wrapper = core_.sources.AddStreamWithSource(s, src);
        ASSERT_TRUE(wrapper && core_.devices.AddVideoInputDevice(wrapper));
        live_ = wrapper->GetStream().get();

        common_.preRecordTime = pre_;
        common_.postRecordTime = post_;
        archive_ = async_sqlite::AsyncSqliteRecStore::Create(archive_test::Settings(dir_.path()));
        ASSERT_TRUE(archive_);
        CamCore::ArchiveSettings settings;
        settings.path = dir_.path();
        settings.cameras.push_back(CamCore::ArchiveSettings::CameraSettings{utils::EntityId(1), STREAM_QUALITY_HIGH});
        manager_.reset(new cc_archive::ArchiveRecordManager(common_, core_.bus, sound_));
        writer_.reset(new cc_archive::ArchiveRecordWriter(archive_, settings, common_, core_.streams, core_.readers,
                                                          core_.bus));
        ASSERT_TRUE(writer_->Start());
        if (fake_) {
            ASSERT_TRUE(kvtest::WaitUntil([&] { return fake_->Get(url) && fake_->Get(url)->Running(); }));
            feeder_.reset(new rt::Feeder(fake_->Get(url)));
        }
        // The writer holds the stream, so the source runs; the buffer then
        // covers the pre-recording time.
        ASSERT_TRUE(kvtest::WaitUntil([&] { return live_->GetLastInputFrameTime() > 0; }));
        const int64_t first = utils::GetLocalTimeInMs();
        ASSERT_TRUE(kvtest::WaitUntil([&] { return utils::GetLocalTimeInMs() > first + pre_ + 500; }));
    }
    void TearDown() override {
        manager_.reset();
        if (writer_) writer_->Stop();
        writer_.reset();
        feeder_.reset();
    }

    int64_t LastWrite() {
        const auto status = writer_->GetRecordsInfo();
        auto c = status.find(cam_);
        if (c == status.end()) return 0;
        auto q = c->second.find(STREAM_QUALITY_HIGH);
        return q == c->second.end() ? 0 : q->second.lastWriteTime;
    }
    bool Recording() {
        const auto status = writer_->GetRecordsInfo();
        auto c = status.find(cam_);
        return c != status.end() && c->second.count(STREAM_QUALITY_HIGH) && c->second.at(STREAM_QUALITY_HIGH).recording;
    }
    // Waits until frames up to the time were written.
    void WrittenUntil(int64_t t) {
        ASSERT_TRUE(kvtest::WaitUntil([&] { return LastWrite() >= t; }, std::chrono::seconds(20)))
            << "last write " << LastWrite() - t << " ms before the time";
    }
    // The one record the archive holds once the writer let the fragment go:
    // it begins at most `early` ms before begin (and at most a frame after),
    // and ends within a frame of the last frame the camera sent at or
    // before end (of end itself for the animation, which runs at its pace).
    void ExpectRecord(int64_t begin, int64_t early, int64_t end) {
        ASSERT_TRUE(kvtest::WaitUntil([&] { return !Recording(); }, std::chrono::seconds(20)));
        std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> records;
        ASSERT_TRUE(kvtest::WaitUntil(
            [&] {
                records = archive_test::FindRecords(*archive_, cam_.AsInt(), begin - 60000, end + 60000);
                return !records.empty();
            },
            std::chrono::seconds(20)));
        ASSERT_EQ(1u, records.size());
        // The record is closed: the camera has sent its frames up to end.
        const int64_t last = feeder_ ? feeder_->LastSentAtOrBefore(end) : end;
        EXPECT_LE(records[0]->beginTime, begin + kFrameMs) << "record begin";
        EXPECT_NEAR(double(last), double(records[0]->endTime), double(kFrameMs)) << "record end, " << end - last
                                                                                  << " ms after the last frame sent";
        archive_test::Player player;
        EXPECT_EQ(video_arch2::kEndOfStream,
                  archive_test::PlayFrom(*archive_, cam_.AsInt(), records[0]->beginTime, &player));
        ASSERT_FALSE(player.frames.empty());
        EXPECT_TRUE(player.frames[0].key) << "the first frame recorded is a key frame";
        EXPECT_NEAR(double(records[0]->beginTime), double(player.frames[0].time), 1.0);
        // It is the last key frame at or before the wanted begin: the next one
        // recorded comes after it. How far back that is depends on the
        // source's pace, so `early` (a key-frame interval at full speed) bounds
        // it only when the record holds no second key frame.
        int64_t nextKey = -1;
        for (size_t i = 1; i < player.frames.size() && nextKey < 0; ++i)
            if (player.frames[i].id == video_arch2::kVideoFrameId && player.frames[i].key)
                nextKey = player.frames[i].time;
        if (nextKey >= 0)
            EXPECT_GT(nextKey, begin - kFrameMs) << "record begin: a later key frame was at or before it";
        else
            EXPECT_GE(records[0]->beginTime, begin - early - kFrameMs) << "record begin";
        // Playback ends where the record does: the frames written while the
        // writer waited after the end marker are not part of it.
        int64_t lastVideo = 0;
        for (const auto& f : player.frames)
            if (f.id == video_arch2::kVideoFrameId) lastVideo = f.time;
        EXPECT_NEAR(double(last), double(lastVideo), double(kFrameMs)) << "last frame played";
    }

    // The server's pre- and post-recording times.
    uint32_t pre_ = 1000;
    uint32_t post_ = 1500;
    const utils::StreamId cam_ = rt::Cam(1);
    kvtest::TempDir dir_;
    rt::LiveCore core_;
    cc_stream::MediaStream* live_ = nullptr;
    boost::shared_ptr<st::FakeProtocol> fake_;
    std::unique_ptr<rt::Feeder> feeder_;
    CamCore::CommonArchiveSettings common_;
    NoSound sound_;
    boost::shared_ptr<async_sqlite::AsyncSqliteRecStore> archive_;
    std::unique_ptr<cc_archive::ArchiveRecordManager> manager_;
    std::unique_ptr<cc_archive::ArchiveRecordWriter> writer_;
};

TEST_F(RecordingEndToEnd, GivenContinuousMode_ThenRecordsFromTheModesStartToItsEnd) {
    ASSERT_NO_FATAL_FAILURE(Open("fake://"));
    const int64_t on = utils::GetLocalTimeInMs();
    manager_->SetRecordState(cam_, cc_archive::kRecordStateContinuous);
    WrittenUntil(on + 1500);
    const int64_t off = utils::GetLocalTimeInMs();
    manager_->SetRecordState(cam_, cc_archive::kRecordStateDisable);
    // The continuous mode records without pre- and post-recording.
    ExpectRecord(on, kGopMs, off);
}

// An archive that opens while the server runs (its folder mended) gets its
// writer after the camera's continuous recording began: the writer records
// from its start. Before, the recording's start had gone to no writer and
// the new one waited for a start that never came.
TEST_F(RecordingEndToEnd, GivenContinuousModeBeforeTheWriter_WhenTheWriterStarts_ThenItRecords) {
    ASSERT_NO_FATAL_FAILURE(Open("fake://"));
    writer_->Stop();
    writer_.reset();
    rectest::BusRecorder starts(core_.bus, {"orv.archive.write.start.*"});
    manager_->SetRecordState(cam_, cc_archive::kRecordStateContinuous);
    ASSERT_TRUE(starts.WaitType(cc_archive::MakeArchiveRecordStartMsgType(cam_)));
    CamCore::ArchiveSettings settings;
    settings.path = dir_.path();
    settings.cameras.push_back(CamCore::ArchiveSettings::CameraSettings{utils::EntityId(1), STREAM_QUALITY_HIGH});
    writer_.reset(new cc_archive::ArchiveRecordWriter(archive_, settings, common_, core_.streams, core_.readers,
                                                      core_.bus));
    ASSERT_TRUE(writer_->Start());
    const int64_t on = utils::GetLocalTimeInMs();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Recording(); }, std::chrono::seconds(20)));
    WrittenUntil(on + 1000);
}

TEST_F(RecordingEndToEnd, GivenManualRecording_ThenRecordsFromStartToStop) {
    ASSERT_NO_FATAL_FAILURE(Open("fake://"));
    const int64_t on = utils::GetLocalTimeInMs();
    manager_->ManualRecordStart(cam_, "");
    WrittenUntil(on + 1000);
    const int64_t off = utils::GetLocalTimeInMs();
    manager_->ManualRecordStop(cam_, "");
    ExpectRecord(on, kGopMs, off);
}

TEST_F(RecordingEndToEnd, GivenEventRecording_ThenRecordsThePreRecordingTheEventAndThePostRecording) {
    ASSERT_NO_FATAL_FAILURE(Open("fake://"));
    const uint32_t duration = 1200;
    const int64_t on = utils::GetLocalTimeInMs();
    manager_->EventRecord("e2e", cam_, duration, "", Json::Value());
    ExpectRecord(on - pre_, kGopMs, on + duration + post_);
}

// Short and long pre- and post-recording times, 0 included: the record ends
// at the event's end plus the post-recording, never after the writer's wait
// that follows the end marker (the pre-recording time and 3 s).
struct RecordTimes {
    uint32_t pre;
    uint32_t post;
};
void PrintTo(const RecordTimes& t, std::ostream* os) { *os << "pre " << t.pre << " ms, post " << t.post << " ms"; }

class EventRecordTimes : public RecordingEndToEnd, public ::testing::WithParamInterface<RecordTimes> {};

TEST_P(EventRecordTimes, ThenTheRecordEndsAtTheEventsEndPlusThePostRecording) {
    pre_ = GetParam().pre;
    post_ = GetParam().post;
    ASSERT_NO_FATAL_FAILURE(Open("fake://"));
    const uint32_t duration = 1000;
    const int64_t on = utils::GetLocalTimeInMs();
    manager_->EventRecord("times", cam_, duration, "", Json::Value());
    ExpectRecord(on - pre_, kGopMs, on + duration + post_);
}

INSTANTIATE_TEST_SUITE_P(PreAndPost, EventRecordTimes,
                         ::testing::Values(RecordTimes{0, 0}, RecordTimes{500, 1000}, RecordTimes{0, 1500},
                                           RecordTimes{1000, 0}, RecordTimes{2000, 1000}),
                         [](const ::testing::TestParamInfo<RecordTimes>& i) {
                             return "pre" + std::to_string(i.param.pre) + "_post" + std::to_string(i.param.post);
                         });

TEST_F(RecordingEndToEnd, GivenEncodedPicturesOfTheAnimation_ThenContinuousRecordingCoversTheMode) {
    ASSERT_NO_FATAL_FAILURE(Open("animation://"));
    const int64_t on = utils::GetLocalTimeInMs();
    manager_->SetRecordState(cam_, cc_archive::kRecordStateContinuous);
    WrittenUntil(on + 1500);
    const int64_t off = utils::GetLocalTimeInMs();
    manager_->SetRecordState(cam_, cc_archive::kRecordStateDisable);
    ExpectRecord(on, 1000, off);
}

}  // namespace
