// The archive media reader helper's frame path, driven through its reader
// operations by hand, against an archive that keeps what it is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include <archive_util.h>
#include <kvtest/log_capture.h>
#include <utils/time.h>

#include "archive_recording/archive_media_reader_helper.h"
#include "record_test_util.h"

using namespace cc_archive;

namespace {

class Helper : public ArchiveMediaReaderHelper {
public:
    using ArchiveMediaReaderHelper::ArchiveMediaReaderHelper;
    bool Params(int vcodec, int w, int h, int acodec = -1, unsigned rate = 0, unsigned ch = 0) {
        cc_stream::EncodedStream::Meta m;
        m.video = cc_stream::VideoParams(vcodec, w, h);
        m.audio = cc_stream::AudioParams(acodec, rate, ch, 2);
        return ContinueAfterParamsChanged(m);
    }
    void Idle() { OnIdle(); }
    // writeTime: when the frame reached the stream (monotonic ms); -1: time.
    bool Frame(int type, bool key, int64_t time, int64_t writeTime = -1) {
        const std::vector<uint8_t> bytes(100, static_cast<uint8_t>(time));
        cc_stream::EncodedStream::Meta m;
        m.data = utils::MediaCircularBuffer::MetaData(static_cast<utils::MediaCircularBuffer::MetaData::Type>(type),
                                                      bytes.size(), time, key, writeTime < 0 ? time : writeTime);
        EXPECT_TRUE(CheckFrame(m));
        cc_stream::EncodedStream::Packet p;
        p.data = utils::MediaCircularBuffer::PacketData(bytes.data(), m.data.type, bytes.size(), time, key, time);
        EXPECT_TRUE(PackFrame(p));
        return SendFrame();
    }
};

// An archive of the server's own kind, in a folder of its own, and what a
// helper writing to it counts as recorded and as lost.
struct LocalArchive {
    kvtest::TempDir dir;
    boost::shared_ptr<video_arch2::AbstractRecStore> store;
    int64_t counted = 0;
    uint64_t lost = 0;
    LocalArchive() {
        int err = 0;
        store = video_arch2::CreateRecStoreInstance("async-sqlite", archive_test::Settings(dir.path()), &err);
        EXPECT_TRUE(store) << err;
    }
    void Count(Helper& h) {
        h.SetRecordedCounter([this](int64_t change) { counted += change; });
        h.SetDroppedCounter([this](uint64_t n, const std::string&) { lost += n; });
    }
};

// The pictures that camera's records play from the first one's start, once
// the last of them (within a minute from t0) has closed; -1 when none did.
int64_t PlayedPictures(video_arch2::AbstractRecStore& archive, int cam, int64_t t0) {
    int64_t begins = 0;
    if (!kvtest::WaitUntil([&] {
            const auto found = archive_test::FindRecords(archive, cam, t0 - 1000, t0 + 60000);
            if (found.empty() || found.back()->endTime <= 0) return false;
            begins = found.front()->beginTime;
            return true;
        }))
        return -1;
    archive_test::Player player;
    EXPECT_EQ(2, archive_test::PlayFrom(archive, cam, begins, &player));
    return std::count_if(player.frames.begin(), player.frames.end(),
                         [](const auto& f) { return f.id == video_arch2::kVideoFrameId; });
}

struct HelperTest : ::testing::Test {
    boost::shared_ptr<rt::MemoryArchive> archive = boost::make_shared<rt::MemoryArchive>();
    cc_stream::MediaStreamManager streams;
    cc_stream::MediaReaderManager readers{streams};
    kvtest::LogCapture log{{"ccdll.archive.recording", "ccdll.recovered"}};
};

TEST_F(HelperTest, NameCarriesStreamKey) {
    Helper h(archive, rt::Cam(1), STREAM_QUALITY_HIGH, 0, 1, readers);
    EXPECT_EQ("ArchiveReaders#1.q#h", h.GetName());
}

TEST_F(HelperTest, GivenNoFrame_WhenStopped_ThenEmptyRecordAndNoFragment) {
    {
        Helper h(archive, rt::Cam(1), STREAM_QUALITY_HIGH, 0, 1, readers);
        h.StopAndWait();
    }
    EXPECT_TRUE(log.Has("<ArchiveReaders#1.q#h> FinishFragment: empty record"));
    EXPECT_EQ(0, archive->creates.load());
}

TEST_F(HelperTest, GivenParamsChange_ThenFragmentClosedAndNextOpensWithNewCodecs) {
    Helper h(archive, rt::Cam(2), STREAM_QUALITY_LOW, 2, 3, readers);
    ASSERT_TRUE(h.Params(8, 320, 240, 101, 8000, 1));
    ASSERT_TRUE(h.Frame(0, true, 1000));
    ASSERT_TRUE(h.Frame(1, false, 1010));
    ASSERT_TRUE(h.Frame(0, false, 1040));
    ASSERT_TRUE(h.Params(9, 640, 480));
    ASSERT_TRUE(h.Frame(0, true, 2000));
    h.FinishFragment();

    const auto f = archive->Fragments();
    ASSERT_EQ(2u, f.size());
    EXPECT_TRUE(f[0].ended);
    EXPECT_EQ(std::vector<int64_t>({1000, 1010, 1040}), f[0].times);
    EXPECT_EQ(std::vector<int>({0, 1, 0}), f[0].ids);
    EXPECT_EQ(std::vector<bool>({true, false, false}), f[0].keys);  // audio is never key
    const struct {
        const video_arch2::CodecInfo& got;
        video_arch2::CodecInfo want;
    } codecs[] = {{f[0].codec, video_arch2::CodecInfo(320, 240, 0, 8, 101, 8000, 1, 3)},
                  {f[1].codec, video_arch2::CodecInfo(640, 480, 0, 9, -1, 0, 0, 3)}};
    for (const auto& c : codecs) {
        EXPECT_EQ(c.want.width, c.got.width);
        EXPECT_EQ(c.want.height, c.got.height);
        EXPECT_EQ(c.want.videoCodecType, c.got.videoCodecType);
        EXPECT_EQ(c.want.audioCodecType, c.got.audioCodecType);
        EXPECT_EQ(c.want.audioSampleRate, c.got.audioSampleRate);
        EXPECT_EQ(c.want.audioChannels, c.got.audioChannels);
        EXPECT_EQ(3, c.got.streamCount);
    }
    EXPECT_EQ(std::vector<int64_t>({2000}), f[1].times);
    EXPECT_TRUE(f[1].ended);
    for (const auto& fr : f) {
        EXPECT_EQ(2, fr.src);
        EXPECT_EQ(2, fr.quality);
    }
}

TEST_F(HelperTest, GivenOtherFrameType_ThenFragmentOpenedButNothingWritten) {
    Helper h(archive, rt::Cam(1), STREAM_QUALITY_HIGH, 0, 1, readers);
    h.Params(8, 320, 240);
    ASSERT_TRUE(h.Frame(2, false, 500));
    ASSERT_TRUE(h.Frame(0, true, 540));
    const auto f = archive->Fragments();
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ(std::vector<int64_t>({540}), f[0].times);
}

TEST_F(HelperTest, EndMarkerIsTwiceTheRecordTimesOrAllBitsWhenCleared) {
    CamCore::CommonArchiveSettings common;
    common.preRecordTime = 5000;
    common.postRecordTime = 10000;
    Helper h(archive, rt::Cam(1), STREAM_QUALITY_HIGH, 0, 1, readers);
    EXPECT_FALSE(h.SetFragmentEndMarker(true, common));  // no fragment yet
    EXPECT_TRUE(log.Has("<ArchiveReaders#1.q#h> SetFragmentEndMarker: critical error"));
    h.Params(8, 320, 240);
    h.Frame(0, true, 100);
    EXPECT_TRUE(h.SetFragmentEndMarker(true, common));
    EXPECT_TRUE(h.SetFragmentEndMarker(false, common));
    EXPECT_EQ(std::vector<unsigned>({30000u, 0xFFFFFFFFu}), archive->Fragments()[0].markers);
}

// The writer stops a stream the waiting time (pre-recording + 3 s) after the
// end marker; a marker that expired before that would make the archive keep
// the whole wait in the record. Short record times therefore get twice the
// wait, and no setting may reach the values the archive reads as "clear".
TEST_F(HelperTest, EndMarkerOutlastsTheWaitBeforeTheWriterStop) {
    const struct {
        uint32_t pre, post;
        unsigned marker;
    } cases[] = {
        {500, 1000, 7000},    // 2 x (500 + 3000); twice the times would be 3000
        {0, 0, 6000},         // twice the times would be 0: expired on the next frame
        {0, 1500, 6000},      // twice the times only equal the wait
        {1000, 0, 8000},
        {4000, 4000, 16000},  // the defaults: twice the times already outlast the wait
        // the largest delay the archive reads as a marker
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFFFFu},
    };
    Helper h(archive, rt::Cam(1), STREAM_QUALITY_HIGH, 0, 1, readers);
    h.Params(8, 320, 240);
    h.Frame(0, true, 100);
    std::vector<unsigned> expected;
    for (const auto& c : cases) {
        CamCore::CommonArchiveSettings common;
        common.preRecordTime = c.pre;
        common.postRecordTime = c.post;
        EXPECT_TRUE(h.SetFragmentEndMarker(true, common)) << c.pre << "/" << c.post;
        expected.push_back(c.marker);
    }
    EXPECT_EQ(expected, archive->Fragments()[0].markers);
}

// A marker names the time its record ends; it comes late or early against
// the frames, and the archive is told to cut there once a frame past it
// came (or the fragment ends). Frames: time 1000 + 40 i.
TEST_F(HelperTest, GivenAnEndTime_ThenTheArchiveCutsThereOnceAFrameWentPastIt) {
    const struct Case {
        const char* name;
        int framesBefore;  // written before the marker comes
        int64_t endTime;
        bool reset;       // the marker is taken back before the next frame
        int framesAfter;  // written after it (then the stream stops)
        std::vector<int64_t> cuts;
    } cases[] = {
        {"late: five frames past the end", 10, 1170, false, 1, {1170}},
        {"on time", 5, 1170, false, 3, {1170}},
        {"early: the cut waits for a frame past it", 5, 1280, false, 5, {1280}},
        {"late, and the stream stops before another frame", 10, 1160, false, 0, {1160}},
        {"not yet reached when the stream stops", 5, 9000, false, 0, {}},
        {"taken back", 10, 1160, true, 2, {}},
    };
    for (const Case& c : cases) {
        auto memory = boost::make_shared<rt::MemoryArchive>();
        CamCore::CommonArchiveSettings common;
        {
            Helper h(memory, rt::Cam(1), STREAM_QUALITY_HIGH, 0, 1, readers);
            h.Params(8, 320, 240);
            int i = 0;
            for (; i < c.framesBefore; ++i) h.Frame(0, i == 0, 1000 + 40 * i);
            EXPECT_TRUE(h.SetFragmentEndMarker(true, common, c.endTime)) << c.name;
            if (c.reset) {
                EXPECT_TRUE(h.SetFragmentEndMarker(false, common)) << c.name;
            }
            for (int n = 0; n < c.framesAfter; ++n, ++i) h.Frame(0, false, 1000 + 40 * i);
            h.StopAndWait();
        }
        const auto f = memory->Fragments();
        ASSERT_EQ(1u, f.size()) << c.name;
        EXPECT_EQ(c.cuts, f[0].cuts) << c.name;
        EXPECT_EQ(c.reset ? 1u : c.cuts.size(), f[0].markers.size()) << c.name;
    }
}

// Into the local archive: what the helper counts as recorded is what the
// closed record plays, however its end comes. Pictures 40 ms apart, a key
// frame every ten.
TEST_F(HelperTest, GivenEndsThatCutPicturesWrittenOrNot_ThenTheRecordedCountIsWhatTheRecordPlays) {
    const struct Case {
        const char* name;
        int framesBefore;    // written before the end is known
        int endAfter;        // the end lies just after this many of them (0: no end)
        int framesAfter;     // written after the end is known, up to the stop
        bool takenBack;      // the end is taken back after half of them (a new event)
        int64_t afterEnd;    // the count once the first frame after the end was written
        int64_t expectKept;
    } cases[] = {
        {"no end", 30, 0, 0, false, -1, 30},
        {"an end the record had passed when it came", 30, 20, 10, false, 20, 20},
        {"an end on time, the camera sending on to the stop", 20, 20, 10, false, 20, 20},
        {"an end taken back", 20, 20, 10, true, 20, 30},
        {"a single picture", 1, 0, 0, false, -1, 0},
    };
    const int64_t t0 = utils::GetLocalTimeInMs() - 60000;
    const int cam = rt::Cam(1).AsInt();
    for (const Case& c : cases) {
        LocalArchive disk;
        const boost::shared_ptr<video_arch2::AbstractRecStore>& local = disk.store;
        ASSERT_TRUE(local);
        CamCore::CommonArchiveSettings common;
        const int64_t& counted = disk.counted;
        const uint64_t& lost = disk.lost;
        {
            Helper h(local, rt::Cam(1), STREAM_QUALITY_HIGH, 0, 1, readers);
            disk.Count(h);
            h.Params(8, 320, 240);
            int i = 0;
            auto frame = [&] {
                ASSERT_TRUE(h.Frame(0, i % 10 == 0, t0 + 40 * i));
                ++i;
            };
            for (int n = 0; n < c.framesBefore; ++n) frame();
            if (c.endAfter > 0) {
                EXPECT_TRUE(h.SetFragmentEndMarker(true, common, t0 + 40 * (c.endAfter - 1) + 10));
            }
            for (int n = 0; n < c.framesAfter; ++n) {
                if (c.takenBack && n == c.framesAfter / 2) {
                    EXPECT_TRUE(h.SetFragmentEndMarker(false, common));
                }
                frame();
                if (n == 0 && c.afterEnd >= 0) {
                    EXPECT_EQ(c.afterEnd, counted) << c.name;
                }
            }
            h.StopAndWait();
        }
        EXPECT_EQ(c.expectKept, counted) << c.name;
        // Pictures an end cut are no loss; a record too short to keep loses its picture.
        EXPECT_EQ(c.expectKept == 0 ? uint64_t(c.framesBefore) : 0u, lost) << c.name;
        if (c.expectKept == 0) continue;
        EXPECT_EQ(c.expectKept, PlayedPictures(*local, cam, t0)) << c.name;
    }
}

// A camera whose sound comes from a source of its own that answers after its
// first picture: the fragment of that one picture closes with the sound's
// parameters, and the archive keeps no record of a single picture, so the
// picture goes on in the next fragment; lost only when it cannot (its
// pictures changed size, or the run ended first). Pictures 100 ms apart.
TEST_F(HelperTest, GivenTheSoundBeginsAfterTheFirstPicture_ThenThatPictureGoesOnInTheNextRecord) {
    const struct Case {
        const char* name;
        int width;           // of the pictures after the sound began
        int picturesAfter;   // written after the sound began
        int64_t expectKept;  // pictures recorded
        uint64_t expectLost;
    } cases[] = {
        {"pictures after the sound", 320, 9, 10, 0},
        {"the run ends first", 320, 0, 0, 1},
        {"pictures of another size after the sound", 640, 9, 9, 1},
    };
    const int64_t t0 = utils::GetLocalTimeInMs() - 60000;
    const int cam = rt::Cam(1).AsInt();
    for (const Case& c : cases) {
        LocalArchive disk;
        const boost::shared_ptr<video_arch2::AbstractRecStore>& local = disk.store;
        ASSERT_TRUE(local);
        {
            Helper h(local, rt::Cam(1), STREAM_QUALITY_HIGH, 0, 1, readers);
            disk.Count(h);
            h.Params(7, 320, 240);
            ASSERT_TRUE(h.Frame(0, true, t0));
            ASSERT_TRUE(h.Params(7, c.width, 240, 101, 16000, 1));
            for (int i = 1; i <= c.picturesAfter; ++i) {
                ASSERT_TRUE(h.Frame(1, false, t0 + 100 * i - 50));
                ASSERT_TRUE(h.Frame(0, true, t0 + 100 * i));
            }
            h.StopAndWait();
        }
        EXPECT_EQ(c.expectKept, disk.counted) << c.name;
        EXPECT_EQ(c.expectLost, disk.lost) << c.name;
        if (c.expectKept == 0) continue;
        EXPECT_EQ(c.expectKept, PlayedPictures(*local, cam, t0)) << c.name;
    }
}

// A camera that sends nothing more: its fragment closes once it is offline
// and the record's quiet time passed (the camera's own window and 2 s for a
// slow one, the stream's silence before its interval is measured), or the
// fragment reached its longest; its next frame opens a new one.
TEST_F(HelperTest, GivenACameraThatSendsNothing_WhenIdle_ThenTheFragmentClosesOnceQuietOrAtItsLongest) {
    const int64_t kLast = 100000;  // the last frame's time
    const struct Case {
        const char* name;
        int64_t interval;  // the camera's picture interval, 0: not measured
        int64_t quietMs;   // since the last frame reached the stream
        int64_t endsBy;    // what the archive says (-1: no bound)
        bool closed;
    } cases[] = {
        {"25 a second, 2 s quiet", 40, 2000, -1, false},
        {"25 a second, 4.9 s quiet", 40, 4900, -1, false},
        {"25 a second, 5.1 s quiet", 40, 5100, -1, true},
        {"25 a second, 3.5 s quiet, the fragment at its longest", 40, 3500, kLast + 3000, true},
        {"25 a second, 3.5 s quiet, short of its longest", 40, 3500, kLast + 4000, false},
        {"25 a second, 2.5 s quiet, past its longest but online", 40, 2500, kLast, false},
        {"interval not measured, 6 s quiet", 0, 6000, -1, false},
        {"interval not measured, 22.5 s quiet", 0, 22500, -1, true},
        {"a picture every 10 s, 25 s quiet", 10000, 25000, -1, false},
        {"a picture every 10 s, 30.5 s quiet", 10000, 30500, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto memory = boost::make_shared<rt::MemoryArchive>();
        memory->endsBy = c.endsBy;
        Helper h(memory, rt::Cam(1), STREAM_QUALITY_HIGH, 0, 1, readers);
        h.SetPictureInterval([&c] { return c.interval; });
        h.Params(8, 320, 240);
        const int64_t arrived = utils::GetMonotonicTimeInMs() - c.quietMs;
        ASSERT_TRUE(h.Frame(0, true, kLast - 40, arrived - 40));
        ASSERT_TRUE(h.Frame(0, false, kLast, arrived));
        h.Idle();
        ASSERT_EQ(1u, memory->Fragments().size());
        EXPECT_EQ(c.closed, memory->Fragments()[0].ended);
        EXPECT_EQ(2u, memory->Fragments()[0].times.size());
        if (!c.closed) continue;
        // A marker for a record that closed is no error; the camera's next
        // frames open a new fragment.
        EXPECT_TRUE(h.SetFragmentEndMarker(true, CamCore::CommonArchiveSettings(), kLast));
        ASSERT_TRUE(h.Frame(0, true, kLast + 60000));
        EXPECT_EQ(2u, memory->Fragments().size());
        h.StopAndWait();
        EXPECT_FALSE(log.Has("FinishFragment: empty record"));
    }
}

TEST_F(HelperTest, GivenFailingWrites_ThenReadingGoesOnAndStatusShowsWriteError) {
    Helper h(archive, rt::Cam(1), STREAM_QUALITY_HIGH, 0, 1, readers);
    h.SetCameraName([] { return std::string("Porch"); });
    std::atomic<uint64_t> dropped{0};
    h.SetDroppedCounter([&](uint64_t n, const std::string&) { dropped += n; });
    h.Params(8, 320, 240);
    ASSERT_TRUE(h.Frame(0, true, 100));
    const int64_t written = h.GetStatus().lastWriteTime;
    EXPECT_GT(written, 0);
    EXPECT_TRUE(h.GetStatus().lastError.empty());

    archive->failWrites = true;
    EXPECT_TRUE(h.Frame(0, false, 140));  // the frame is lost, the recording goes on
    EXPECT_TRUE(h.Frame(1, false, 150));
    EXPECT_TRUE(h.Frame(0, false, 180));
    // The errors, a line a minute each, name the camera, not the reader,
    // which names itself at debug level.
    const std::vector<std::string> errors = log.Lines(orvlog::Error);
    ASSERT_EQ(2u, errors.size());
    EXPECT_EQ("camera \"Porch\": its pictures are not recorded: the archive could not write them; recording goes on "
              "by itself once the archive can write, and says so",
              errors[0]);
    EXPECT_EQ(0u, errors[1].find("camera \"Porch\": its sound is not recorded: ")) << errors[1];
    EXPECT_EQ(1u, log.Count("<ArchiveReaders#1.q#h> Write video frame error!"));
    EXPECT_EQ(2u, dropped.load());                          // the video frames lost
    ArchiveMonitoring::StreamInfo s = h.GetStatus();
    EXPECT_EQ("Write frame error", s.lastError);
    EXPECT_GT(s.lastErrorTime, 0);
    EXPECT_FALSE(s.recording);
    EXPECT_EQ(written, s.lastWriteTime);
    EXPECT_EQ(1u, archive->Fragments().size());

    // The archive's own cause, where it gives one.
    archive->SetWriteFault("the archive folder /srv/arc is gone (moved or removed)");
    EXPECT_TRUE(h.Frame(0, false, 200));
    EXPECT_EQ("the archive folder /srv/arc is gone (moved or removed)", h.GetStatus().lastError);
    Helper other(archive, rt::Cam(2), STREAM_QUALITY_HIGH, 0, 1, readers);
    other.SetCameraName([] { return std::string("Gate"); });
    other.Params(8, 320, 240);
    EXPECT_TRUE(other.Frame(0, true, 100));
    EXPECT_TRUE(log.Contains("camera \"Gate\": its pictures are not recorded: the archive folder /srv/arc is gone "
                             "(moved or removed); recording goes on"));
    // Written again: the error is over.
    archive->failWrites = false;
    archive->SetWriteFault("");
    EXPECT_TRUE(h.Frame(0, true, 220));
    s = h.GetStatus();
    EXPECT_EQ("", s.lastError);
    EXPECT_EQ(0, s.lastErrorTime);
}

// A camera whose archive lost a frame loses the pictures up to the next key
// frame too, which the archive takes without error: each is counted, and
// once a key frame is kept again a line says how long the writes were out
// and what they lost.
TEST_F(HelperTest, GivenALostFrame_WhenTheArchiveWaitsForAKeyFrame_ThenEveryVideoFrameLostIsCountedAndTheRecoverySaid) {
    archive->keyAfterLoss = true;
    Helper h(archive, rt::Cam(1), STREAM_QUALITY_HIGH, 0, 1, readers);
    std::atomic<uint64_t> dropped{0};
    h.SetDroppedCounter([&](uint64_t n, const std::string&) { dropped += n; });
    h.Params(8, 320, 240);
    ASSERT_TRUE(h.Frame(0, true, 100));
    archive->failWrites = true;
    EXPECT_TRUE(h.Frame(0, false, 140));
    archive->failWrites = false;
    for (int64_t t : {180, 220, 260}) EXPECT_TRUE(h.Frame(0, false, t));
    EXPECT_TRUE(h.Frame(1, false, 270));  // sound is not counted among the pictures
    EXPECT_EQ(4u, dropped.load());
    EXPECT_FALSE(log.Contains("recording works again"));
    EXPECT_TRUE(h.Frame(0, true, 300));
    EXPECT_TRUE(h.Frame(0, false, 340));
    EXPECT_EQ(4u, dropped.load());
    EXPECT_TRUE(log.Contains(" s in which 4 video frames were lost (counted as dropped)"));
    EXPECT_EQ(1u, log.Count("recording works again after "));
    EXPECT_EQ((std::vector<int64_t>{100, 300, 340}), archive->Fragments()[0].times);
}

TEST_F(HelperTest, GivenCreateFragmentFails_ThenSendFails) {
    archive->failCreates = 1;
    Helper h(archive, rt::Cam(1), STREAM_QUALITY_HIGH, 0, 1, readers);
    h.Params(8, 320, 240);
    EXPECT_FALSE(h.Frame(0, true, 100));
    EXPECT_TRUE(log.Has("<ArchiveReaders#1.q#h> Create fragment error!"));
    EXPECT_EQ("Write frame error", h.GetStatus().lastError);
    EXPECT_TRUE(h.Frame(0, true, 140));  // the next attempt opens the fragment
    EXPECT_EQ(1u, archive->Fragments().size());
}

// A writer that stalls at one frame while the camera goes on sending.
class StallingHelper : public ArchiveMediaReaderHelper {
public:
    using ArchiveMediaReaderHelper::ArchiveMediaReaderHelper;
    std::function<void()> whileStalled;  // runs on the reader task before the third frame is written
    bool SendFrame() override {
        if (++frames_ == 3 && whileStalled) whileStalled();
        return ArchiveMediaReaderHelper::SendFrame();
    }

private:
    int frames_ = 0;
};

// A camera fed by hand into a stream buffer of so many bytes, recorded by a
// writer that stalls for `during` frames: the record holds every frame while
// the buffer does; past it, the writer goes on at the oldest key frame the
// buffer still holds and says what it lost.
TEST(RecordingWriterLeftBehind, GoesOnAtTheOldestFrameHeldAndLogsTheGap) {
    const st::H264Clip& clip = st::Clip();
    uint64_t clipBytes = 0;
    for (const auto& f : clip.frames) clipBytes += f.size();
    const uint64_t average = clipBytes / clip.frames.size();
    const struct {
        const char* name;
        uint64_t bufferBytes;
        int during;
        bool held;  // the buffer holds every frame sent while the writer stalls
        bool sound;  // two sound frames after each picture: the count is of pictures all the same
    } cases[] = {
        {"a stall the buffer holds", 400 * average, 100, true, false},
        {"a stall past the buffer", 40 * average, 200, false, false},
        {"a stall past the buffer, with sound", 40 * average, 200, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::LogCapture log{{"ccdll.archive.recording"}};
        rt::LiveCore core;
        auto fake = boost::make_shared<st::FakeProtocol>();
        core.protocols->AddProtocol(fake);
        cc_stream::MediaStream* live = core.Add(rt::Cam(1), STREAM_QUALITY_HIGH, "fake://cam1", {c.bufferBytes, 60});
        ASSERT_TRUE(live);
        auto client = live->AddClient();  // the source runs
        ASSERT_TRUE(kvtest::WaitUntil([&] { return fake->Get("fake://cam1") && fake->Get("fake://cam1")->Running(); }));
        const auto source = fake->Get("fake://cam1");
        device_db::media::StreamParams p;
        p.video = cc_stream::VideoParams(8, 0, 0);
        if (c.sound) {
            p.audio = cc_stream::AudioParamsExt();
            p.audio->codec = 101;
            p.audio->sampleRate = 8000;
            p.audio->channels = 1;
        }
        source->Params(p);
        const st::Bytes pcm(160, 0x55);
        auto archive = boost::make_shared<rt::MemoryArchive>();
        StallingHelper h(archive, rt::Cam(1), STREAM_QUALITY_HIGH, 0, 1, core.readers);
        // Stamped in the past: the stream takes no frame time later than now.
        const int64_t base = utils::GetLocalTimeInMs() - 40 * int64_t(3 + c.during + 5) - 1000;
        size_t sent = 0;
        auto send = [&](int n) {
            for (int k = 0; k < n; ++k, ++sent) {
                const int64_t at = base + 40 * int64_t(sent);
                source->Video(clip.frames[sent % clip.frames.size()], clip.keys[sent % clip.frames.size()], at);
                if (c.sound)
                    for (int64_t a : {at + 10, at + 30}) source->Audio(pcm, a);
            }
        };
        // The camera sends three frames, then `during` more while the writer
        // stalls at the third, then five more.
        std::atomic<bool> stalled{false};
        h.whileStalled = [&] {
            send(c.during);
            stalled = true;
        };
        send(3);
        std::atomic<uint64_t> dropped{0}, written{0};
        h.SetDroppedCounter([&](uint64_t n, const std::string&) { dropped += n; });
        h.SetRecordedCounter([&](uint64_t n) { written += n; });
        // The stream knows its picture size from the first frame: the
        // recording starts then, from the first frame on.
        cc_stream::ConverterInfo info;
        info.key = cc_stream::StreamKey(rt::Cam(1), STREAM_QUALITY_HIGH, false);
        ASSERT_TRUE(h.Run(utils::BufferOffsetMs(60000), info));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return stalled.load(); }));
        send(5);
        // Everything up to the newest frame the stream holds (the stream
        // stamps the frames with its own clock) is handled.
        cc_stream::EncodedStream::Position newest;
        ASSERT_NE(cc_stream::NoFrame,
                  live->GetVideoEncodedStream()->Update(newest, utils::BufferOffsetMs(0), utils::MediaCircularBuffer::Filter()));
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            const auto f = archive->Fragments();
            return !f.empty() && !f.back().times.empty() && f.back().times.back() == newest.GetData().data.frameTime;
        })) << archive->FrameCount() << " frames recorded";
        h.StopAndWait();

        std::vector<bool> recorded;
        std::vector<uint64_t> recordedSums;
        for (const auto& f : archive->Fragments())
            for (size_t i = 0; i < f.ids.size(); ++i)
                if (f.ids[i] == video_arch2::kVideoFrameId) {
                    recorded.push_back(f.keys[i]);
                    recordedSums.push_back(f.sums[i]);
                }
        // Every picture sent is recorded or counted lost, exactly.
        EXPECT_EQ(recorded.size(), written.load());
        EXPECT_EQ(sent, written.load() + dropped.load());
        std::vector<bool> keys;
        std::vector<uint64_t> sums;
        for (size_t i = 0; i < sent; ++i) {
            const auto& frame = clip.frames[i % clip.frames.size()];
            keys.push_back(clip.keys[i % clip.frames.size()]);
            sums.push_back(rt::FrameSum(frame.data(), frame.size()));
        }
        const bool lost = log.Contains("Frames lost: ");
        if (c.held) {
            EXPECT_EQ(keys, recorded);
            EXPECT_EQ(sums, recordedSums);
            EXPECT_FALSE(lost);
            EXPECT_EQ(0u, dropped.load());
            continue;
        }
        EXPECT_TRUE(lost);
        // The writer stalls at its third frame: with sound, the second
        // picture's sound.
        const size_t before = c.sound ? 1 : 3;
        // The frame written while the buffer let it go, and every other one,
        // holds the bytes the camera sent.
        ASSERT_EQ(recorded.size(), recordedSums.size());
        EXPECT_EQ(std::vector<uint64_t>(sums.begin(), sums.begin() + long(before)),
                  std::vector<uint64_t>(recordedSums.begin(), recordedSums.begin() + long(before)));
        // The pictures up to the stall, a gap, then from the oldest key
        // frame held on to the last frame sent.
        ASSERT_GT(recorded.size(), before);
        const size_t resumed = sent - (recorded.size() - before);
        EXPECT_TRUE(keys[resumed]) << "resumed at frame " << resumed;
        EXPECT_EQ(std::vector<bool>(keys.begin(), keys.begin() + long(before)),
                  std::vector<bool>(recorded.begin(), recorded.begin() + long(before)));
        EXPECT_EQ(std::vector<bool>(keys.begin() + long(resumed), keys.end()),
                  std::vector<bool>(recorded.begin() + long(before), recorded.end()));
        EXPECT_EQ(std::vector<uint64_t>(sums.begin() + long(resumed), sums.end()),
                  std::vector<uint64_t>(recordedSums.begin() + long(before), recordedSums.end()));
        // What the record passed over is counted as dropped, and said: the
        // pictures, not the sound between them.
        EXPECT_EQ(resumed - before, dropped.load());
        EXPECT_TRUE(
            log.Contains("Frames lost: " + std::to_string(resumed - before) + " frames left the stream's buffer"))
            << ::testing::PrintToString(log.Lines());
        // Far more than from the newest key frame on: what the buffer held
        // (about 40 frames), less at most one key-frame interval.
        if (!c.sound) {
            EXPECT_GT(sent - resumed, size_t(5 + 20));
        }
    }
}

}  // namespace
