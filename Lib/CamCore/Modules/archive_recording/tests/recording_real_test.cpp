// Recording of real streams into a local archive, end to end over the bus:
// the synthetic animation source (raw pictures, encoded for the archive), a
// media file made by ffmpeg (H.264 and AAC) and an RTSP camera served by
// gst-rtsp-server. What lands in the archive is played back and checked:
// the record starts on a key frame, with the pre-recording asked for, and
// its frames follow each other one frame time apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <archive_util.h>
#include <device_db/vid_file_demux/file_source.h>
#include <flv_test_util.h>
#include <kvtest/rtsp_server.h>
#include <local_arc/database_manager.h>

#include "archive_recording/archive_record_writer.h"
#include "archive_recording/record_messages.h"
#include "record_test_util.h"

using namespace cc_archive;

namespace {

const int kFrameMs = 40;  // every source here runs at 25 frames/s

struct Recorded {
    // The newest frame time of the live stream when the start and the stop
    // messages went out (a camera's clock may differ from ours).
    int64_t start = 0;
    int64_t stop = 0;
    std::vector<archive_test::PlayedFrame> frames;
    std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> records;
    // Where the writer said, once stopped, the stream's records end.
    int64_t lastRecordedFrame = 0;
};

// An archive whose writes take a while, as on a busy machine: a writer with
// a backlog (a start taken late) then takes visibly longer to catch up.
class SlowArchive : public video_arch2::AbstractRecStore, public video_arch2::AbstractRecStoreWriter {
public:
    SlowArchive(boost::shared_ptr<video_arch2::AbstractRecStore> inner, int writeMs)
        : inner_(std::move(inner)), writeMs_(writeMs) {}
    boost::shared_ptr<video_arch2::AbstractRecStoreReader> GetReader() override { return inner_->GetReader(); }
    boost::shared_ptr<video_arch2::AbstractRecStoreWriter> GetWriter() override {
        return boost::shared_ptr<video_arch2::AbstractRecStoreWriter>(inner_, this);
    }
    void GetCaps(video_arch2::ArchiveCaps* caps) override { inner_->GetCaps(caps); }
    boost::shared_ptr<video_arch2::AbstractOutputStream> CreateFragment(int srcId, int quality,
                                                                        const video_arch2::CodecInfo& codec) override {
        auto out = inner_->GetWriter()->CreateFragment(srcId, quality, codec);
        return out ? boost::make_shared<Output>(out, writeMs_) : out;
    }

private:
    struct Output : video_arch2::AbstractOutputStream {
        Output(boost::shared_ptr<video_arch2::AbstractOutputStream> inner, int ms) : inner(std::move(inner)), ms(ms) {}
        video_arch2::Error Write(const video_arch2::ArchiveFrame& frame) override {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));  // the slowness itself, not a wait
            return inner->Write(frame);
        }
        video_arch2::Error SetFragmentEnd(unsigned marker) override { return inner->SetFragmentEnd(marker); }
        video_arch2::Error SetFragmentEndAt(unsigned marker, int64_t frameTime) override {
            return inner->SetFragmentEndAt(marker, frameTime);
        }
        boost::shared_ptr<video_arch2::AbstractOutputStream> inner;
        int ms;
    };
    boost::shared_ptr<video_arch2::AbstractRecStore> inner_;
    int writeMs_;
};

class RealRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        int err = 0;
        archive = video_arch2::CreateRecStoreInstance("async-sqlite", archive_test::Settings(dir.path()), &err);
        ASSERT_TRUE(archive) << err;
    }

    // Waits until the live stream has held its parameters for more than
    // prerecordMs and a second.
    static void Settle(cc_stream::MediaStream* live, uint32_t prerecordMs) {
        std::shared_ptr<cc_stream::EncodedStream> buffer = live->GetVideoEncodedStream();
        auto sessionOf = [&] { return buffer ? buffer->GetSession().value : 0u; };
        uint32_t session = sessionOf();
        int64_t since = utils::GetLocalTimeInMs();
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] {
                const int64_t now = utils::GetLocalTimeInMs();
                if (sessionOf() != session || live->GetVideoParams().width <= 0 ||
                    live->GetLastInputFrameTime() > now + 50) {
                    session = sessionOf();
                    since = now;
                }
                return now - since > prerecordMs + 1000;
            },
            std::chrono::seconds(30)));
    }

    // Records the camera for recordMs after a start asking for prerecordMs,
    // once the live stream has buffered more than that; plays back the result.
    // With lateMs the start names the point the pre-recording reaches back
    // to and reaches the writer that much later (a busy bus).
    Recorded Record(const std::string& url, uint32_t prerecordMs, int64_t recordMs, int64_t lateMs = 0) {
        Recorded r;
        cc_stream::MediaStream* live = core.Add(rt::Cam(1), STREAM_QUALITY_HIGH, url);
        EXPECT_TRUE(live);
        if (!live) return r;
        CamCore::ArchiveSettings settings;
        settings.cameras.push_back({utils::EntityId(1), STREAM_QUALITY_HIGH});
        CamCore::CommonArchiveSettings common;
        ArchiveRecordWriter writer(archive, settings, common, core.streams, core.readers, core.bus);
        EXPECT_TRUE(writer.Start());  // its client starts the source
        // A parameter change empties the stream's buffer: wait until it has
        // held its parameters longer than the pre-recording.
        // (A raw-picture stream has no encoded buffer: only its parameters count.)
        // An RTSP camera's first frames come in a burst, and their times
        // draw back to their arrival within seconds: wait for that too (until
        // then a pre-recording counted by arrival holds less frame time).
        Settle(live, prerecordMs);

        Json::Value start(Json::objectValue);
        start["prerecord_time"] = prerecordMs;
        auto newest = [&] {
            const int64_t t = live->GetLastInputFrameTime();
            return t > 0 ? t : utils::GetLocalTimeInMs();
        };
        r.start = newest();
        utils::mbus::MsgParams late;
        if (lateMs > 0) {
            start["start_time"] = Json::Int64(utils::GetMonotonicTimeInMs() - prerecordMs);
            late.SetDelay(uint32_t(lateMs));
        }
        EXPECT_TRUE(core.bus->Post(MakeArchiveRecordStartMsgType(rt::Cam(1)), start, late));
        auto status = [&] { return writer.GetRecordsInfo()[rt::Cam(1)][STREAM_QUALITY_HIGH]; };
        // Recorded for recordMs from when the start is taken: a start delivered
        // late writes its backlog first, and a stop meanwhile would end the
        // record inside it.
        const int64_t begun = utils::GetLocalTimeInMs() + lateMs;
        EXPECT_TRUE(kvtest::WaitUntil([&] { return status().recording && status().lastWriteTime >= begun + recordMs; },
                                      std::chrono::seconds(20)))
            << status().lastError;
        r.stop = newest();
        EXPECT_TRUE(core.bus->Post(MakeArchiveRecordStopMsgType(rt::Cam(1)), utils::mbus::MsgParams()));
        EXPECT_TRUE(kvtest::WaitUntil([&] { return !status().recording; }, std::chrono::seconds(20)));
        r.lastRecordedFrame = status().lastRecordedFrame;
        writer.Stop();

        // The fragment's rows reach the database on the archive's own thread.
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            r.records = archive_test::FindRecords(*archive, rt::Cam(1).AsInt(), r.start - 60000, r.stop + 60000);
            return !r.records.empty() && r.records.back()->endTime > 0;
        }));
        if (r.records.empty()) return r;
        archive_test::Player player;
        EXPECT_EQ(2, archive_test::PlayFrom(*archive, rt::Cam(1).AsInt(), r.records.front()->beginTime, &player));
        r.frames = player.frames;
        return r;
    }

    // The checks every recording must pass; gopMs: the source's key-frame
    // distance; maxStepMs: the largest step between frames.
    void CheckRecord(const Recorded& r, uint32_t prerecordMs, int64_t gopMs, int64_t maxStepMs = 2 * kFrameMs + 10) {
        ASSERT_EQ(1u, r.records.size());
        std::vector<archive_test::PlayedFrame> video;
        for (const auto& f : r.frames)
            if (f.id == video_arch2::kVideoFrameId) video.push_back(f);
        ASSERT_GT(video.size(), 10u);
        EXPECT_TRUE(video.front().key);
        EXPECT_EQ(video_arch2::kVideoFrameId, r.frames.front().id);
        // Pre-recording: from the last key frame at or before the asked point.
        const int64_t asked = r.start - prerecordMs;
        EXPECT_GE(video.front().time, asked - gopMs - kFrameMs) << "asked " << asked;
        EXPECT_LE(video.front().time, asked + kFrameMs) << "asked " << asked;
        // No gap, no jump: each frame one frame time after the one before,
        // within one frame (and the few ms a source's timer wanders).
        for (size_t i = 1; i < video.size(); ++i) {
            const int64_t step = video[i].time - video[i - 1].time;
            EXPECT_GE(step, 0) << i;
            EXPECT_LE(step, maxStepMs) << i;
        }
        // The record covers the pre-recording and the recording up to the stop.
        EXPECT_GE(video.back().time, r.stop - 2 * kFrameMs - 500);
        EXPECT_EQ(r.records.front()->beginTime, video.front().time);
        EXPECT_EQ(r.records.back()->endTime, r.lastRecordedFrame) << "where the writer says the records end";
    }

    kvtest::TempDir dir;
    rt::LiveCore core;
    boost::shared_ptr<video_arch2::AbstractRecStore> archive;
};

TEST_F(RealRecordingTest, AnimationSourceIsEncodedForTheArchive) {
    const Recorded r = Record("animation://", 0, 2000);
    ASSERT_FALSE(r.frames.empty());
    // The synthetic source draws on a timer of its own, which slips on a
    // loaded machine; its pictures are encoded on the way (no pre-recording
    // of encoded frames exists before the reader asks for them).
    CheckRecord(r, 0, 1000, 500);
    EXPECT_EQ(8, r.records.front()->codec.videoCodecType);  // the common recording codec
    EXPECT_EQ(640, r.records.front()->codec.width);
}

TEST_F(RealRecordingTest, MediaFileWithAudioKeepsItsCodecsAndPrerecording) {
    const std::string file = flvtest::Make(
        "recording_clip.mp4", {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=8000", "-t", "10", "-c:v", "libx264", "-g", "10", "-bf",
                               "0", "-c:a", "aac", "-f", "mp4"});
    vid_file_demux::SetMediaRoot(flvtest::WorkDir());
    const Recorded r = Record("file://" + file, 1500, 1500);
    vid_file_demux::SetMediaRoot(std::string());
    ASSERT_FALSE(r.frames.empty());
    CheckRecord(r, 1500, 400);
    const video_arch2::CodecInfo& c = r.records.front()->codec;
    EXPECT_EQ(352, c.width);
    EXPECT_EQ(288, c.height);
    EXPECT_EQ(8, c.videoCodecType);
    EXPECT_EQ(3, c.audioCodecType);
    size_t audio = 0;
    for (const auto& f : r.frames) audio += f.id == video_arch2::kAudioFrameId;
    EXPECT_GT(audio, 10u);
}

TEST_F(RealRecordingTest, AStartTakenLateStillReachesBackFromWhenItWasAsked) {
    const std::string file = flvtest::Make(
        "recording_clip_gop10.mp4", {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-t", "10", "-c:v",
                                     "libx264", "-g", "10", "-bf", "0", "-f", "mp4"});
    vid_file_demux::SetMediaRoot(flvtest::WorkDir());
    const Recorded r = Record("file://" + file, 1500, 1000, 2000);
    vid_file_demux::SetMediaRoot(std::string());
    ASSERT_FALSE(r.frames.empty());
    CheckRecord(r, 1500, 400);
}

// Records on one stream in turn, each asking for a pre-recording, some
// started late (the start names the point its pre-recording reaches back to
// and reaches the writer seconds later, so the writer begins with a backlog)
// and stopped as soon as the writer takes them, the next started 0, 0.3, 1
// or 3 s after a stop: each record holds its pre-recording and every frame
// up to its stop, and the one after it starts and runs like the first.
TEST_F(RealRecordingTest, GivenRecordsInTurnOnOneStream_ThenEachHoldsItsPreRecordingAndEverythingUpToItsStop) {
    struct Case {
        uint32_t prerecordMs;
        int64_t lateMs;    // how much later the start reaches the writer
        int64_t recordMs;  // from when the writer takes the start to the stop
        int64_t gapMs;     // from the stop to the next start
    };
    const std::vector<Case> cases = {
        {1500, 2000, 0, 0}, {1000, 0, 600, 300}, {500, 1000, 0, 1000}, {2000, 0, 600, 3000}, {0, 0, 600, 0},
    };
    // Longer than the records take: the file's next pass starts at its own
    // time once the file is open again, a pause between two frames that
    // grows with the machine's load, and a record across it would hold
    // fewer frames than its span at 25 a second.
    const std::string file = flvtest::Make(
        "recording_clip_gop10_60s.mp4", {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-t", "60", "-c:v",
                                         "libx264", "-g", "10", "-bf", "0", "-f", "mp4"});
    vid_file_demux::SetMediaRoot(flvtest::WorkDir());
    cc_stream::MediaStream* live = core.Add(rt::Cam(1), STREAM_QUALITY_HIGH, "file://" + file);
    ASSERT_TRUE(live);
    CamCore::ArchiveSettings settings;
    settings.cameras.push_back({utils::EntityId(1), STREAM_QUALITY_HIGH});
    // Writing a frame takes 10 ms: a backlog of seconds takes most of a second.
    ArchiveRecordWriter writer(boost::make_shared<SlowArchive>(archive, 10), settings,
                               CamCore::CommonArchiveSettings(), core.streams, core.readers, core.bus);
    ASSERT_TRUE(writer.Start());
    Settle(live, 2000);
    auto newest = [&] { return live->GetLastInputFrameTime(); };
    auto status = [&] { return writer.GetRecordsInfo()[rt::Cam(1)][STREAM_QUALITY_HIGH]; };
    struct Asked {
        int64_t from, to;
    };
    std::vector<Asked> asked;
    for (const Case& c : cases) {
        SCOPED_TRACE("pre-recording " + std::to_string(c.prerecordMs) + " ms, " + std::to_string(c.lateMs) +
                     " ms late");
        // As the record counter's starts do, each names the point its
        // pre-recording reaches back to.
        Json::Value start(Json::objectValue);
        start["prerecord_time"] = c.prerecordMs;
        start["start_time"] = Json::Int64(utils::GetMonotonicTimeInMs() - c.prerecordMs);
        utils::mbus::MsgParams late;
        if (c.lateMs > 0) late.SetDelay(uint32_t(c.lateMs));
        const int64_t from = newest() - c.prerecordMs;
        const int64_t posted = utils::GetLocalTimeInMs();
        ASSERT_TRUE(core.bus->Post(MakeArchiveRecordStartMsgType(rt::Cam(1)), start, late));
        // Taken: the writer writes after the start reached it.
        ASSERT_TRUE(kvtest::WaitUntil(
            [&] { return status().recording && status().lastWriteTime >= posted + c.lateMs; },
            std::chrono::seconds(20)));
        const int64_t taken = utils::GetLocalTimeInMs();
        ASSERT_TRUE(kvtest::WaitUntil([&] { return status().lastWriteTime >= taken + c.recordMs; },
                                      std::chrono::seconds(20)));
        asked.push_back({from, newest()});
        ASSERT_TRUE(core.bus->Post(MakeArchiveRecordStopMsgType(rt::Cam(1)), utils::mbus::MsgParams()));
        if (c.gapMs > 0) {
            ASSERT_TRUE(kvtest::WaitUntil([&] { return !status().recording; }, std::chrono::seconds(30)));
            std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));  // the gap asked for, not a wait
        }
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !status().recording; }, std::chrono::seconds(30)));
    writer.Stop();
    vid_file_demux::SetMediaRoot(std::string());

    // A record's pre-recording reaches into the one before it: such records
    // overlap, and the archive lists and plays them as one. Its rows say
    // what each holds: its first and last frame times and its frames (read
    // once the archive has listed the last and closed: it holds its database).
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        const auto found = archive_test::FindRecords(*archive, rt::Cam(1).AsInt(), asked.front().from - 60000,
                                                     asked.back().to + 60000);
        return !found.empty() && found.back()->endTime >= asked.back().to - kFrameMs;
    }));
    archive.reset();
    std::vector<local_arc::DatabaseManager::Record> all, rows;
    local_arc::DatabaseManager(dir.file("archive.db")).SelectAllRecords(&all);
    for (const auto& r : all)
        if (r.streamId == rt::Cam(1).AsInt() && r.endTime > 0) rows.push_back(r);
    // A start that overtakes the stop before it (the next record asked for
    // at once) goes on with the same record.
    for (size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        auto holds = std::find_if(rows.begin(), rows.end(), [&](const local_arc::DatabaseManager::Record& r) {
            return r.beginTime <= asked[i].from + kFrameMs && r.endTime >= asked[i].to - kFrameMs;
        });
        ASSERT_NE(rows.end(), holds) << asked[i].from << ".." << asked[i].to << " in " << [&] {
            std::string t;
            for (const auto& r : rows) t += std::to_string(r.beginTime) + ".." + std::to_string(r.endTime) + " ";
            return t;
        }();
        // From the key frame at or before the point asked for (key frames
        // every 400 ms), a frame every 40 ms to the stop.
        if (i == 0 || asked[i - 1].to < holds->beginTime) {
            EXPECT_GE(holds->beginTime, asked[i].from - 400 - kFrameMs);
        }
        EXPECT_GE(holds->frameCount, (holds->endTime - holds->beginTime) / kFrameMs);
    }
}

TEST_F(RealRecordingTest, RtspCameraWithPrerecording) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServerOptions o;
    o.keyInterval = 10;
    kvtest::RtspServer server(o);
    const Recorded r = Record(server.Url("/video"), 2000, 1500);
    ASSERT_FALSE(r.frames.empty()) << server.Log();
    CheckRecord(r, 2000, 400);
    EXPECT_EQ(320, r.records.front()->codec.width);
}

}  // namespace
