// The record stream: its start steps over a live stream fed by hand, the
// back-off of failed starts, and the restart of a reader that ended by itself.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <cc_streams/camera_names.h>
#include <device_db/reopen_scheduler.h>
#include <kvtest/latch.h>
#include <kvtest/log_capture.h>

#include "archive_recording/archive_record_stream.h"
#include "record_test_util.h"

using namespace cc_archive;

namespace {

TEST(RecordStreamPlan, RetryDelaysFollowTheSchedule) {
    const int64_t want[] = {5000, 5000, 5000, 10000, 15000, 30000, 60000, 60000, 60000};
    for (uint32_t n = 0; n < sizeof(want) / sizeof(want[0]); ++n) EXPECT_EQ(want[n], RecordRetryDelayMs(n)) << n;
    EXPECT_EQ(60000, RecordRetryDelayMs(0xFFFFFFFFu));
}

TEST(RecordStreamPlan, ConverterRequestOfEncodedAndRawStreams) {
    CamCore::CommonArchiveSettings common;
    common.webcamVideoCodec = 8;
    common.webcamFrameRate = 25;
    common.webcamBitRate = 2048;
    common.webcamKeyFrameInterval = 25;
    common.webcamAudioCodec = 4;
    common.webcamAudioSampleRate = 44100;
    CamCore::ArchiveSettings archive;
    archive.webcam.webcamAudioBitRate = 65536;

    const VideoFragmentSettings raw =
        MakeVideoFragmentSettings(false, cc_stream::VideoParams(32000, 1280, 720), cc_stream::AudioParams(), common);
    const cc_stream::ConverterInfo r = MakeRecordConverterInfo(rt::Cam(1), STREAM_QUALITY_MEDIUM, false, raw, common, archive);
    EXPECT_EQ(rt::Cam(1), r.key.stream);
    EXPECT_EQ(STREAM_QUALITY_MEDIUM, *r.key.quality);
    EXPECT_FALSE(r.key.preview);
    ASSERT_TRUE(r.video);
    EXPECT_EQ(8, r.video->codec);
    EXPECT_EQ(1280, r.video->width);
    EXPECT_EQ(720, r.video->height);
    EXPECT_EQ(25, r.video->fps);
    EXPECT_EQ(2048, r.video->bitrate);
    EXPECT_EQ(25, r.video->gop);
    EXPECT_EQ(0u, r.video->csp);
    ASSERT_TRUE(r.audio);
    EXPECT_EQ(4, r.audio->codec);
    EXPECT_EQ(44100u, r.audio->format.sampleRate);
    EXPECT_EQ(1u, r.audio->format.channels);
    EXPECT_EQ(2u, r.audio->format.sampleFormat);
    EXPECT_EQ(65536u, r.audio->bitRate);
    EXPECT_EQ(100, r.zoom.right);
    EXPECT_EQ(100, r.zoom.bottom);

    const VideoFragmentSettings enc = MakeVideoFragmentSettings(true, cc_stream::VideoParams(9, 640, 360),
                                                                cc_stream::AudioParams(101, 8000, 1, 2), common);
    EXPECT_EQ(9, enc.videoCodecType);
    EXPECT_EQ(101, enc.audioCodecType);
    EXPECT_EQ(8000, enc.audioSampleRate);
    const cc_stream::ConverterInfo e = MakeRecordConverterInfo(rt::Cam(1), STREAM_QUALITY_HIGH, true, enc, common, archive);
    EXPECT_FALSE(e.video);
    EXPECT_FALSE(e.audio);
}

// A record stream, disposed of as the writer does.
class RecordStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = boost::make_shared<st::FakeProtocol>();
        core.protocols->AddProtocol(fake);
        SetRecordStreamTimingForTests([this](uint32_t n) {
            std::lock_guard<std::mutex> l(m);
            delays.push_back(n);
            return n < longFrom ? 20 : 60000;
        });
    }
    void TearDown() override {
        if (stream) stream->Stop();
        stream.reset();
        SetRecordStreamTimingForTests(nullptr);
        SetRecordStreamProbeForTests(nullptr);
    }
    void Make(const utils::StreamId& id) {
        ArchiveRecordStream::Params p;
        p.stream = id;
        p.quality = STREAM_QUALITY_HIGH;
        p.quality_count = 1;
        p.archive = archive;
        p.archive_settings = &settings;
        p.common_settings = &common;
        p.stream_manager = &core.streams;
        p.reader_manager = &core.readers;
        stream.reset(new ArchiveRecordStream(p));
    }
    // A record of a camera with no live stream: its start fails, and the
    // callback of its 20 ms retry wait opens `held`, then waits for `release`.
    void StartHeldInItsRetryWait(int cam, kvtest::Latch& held, kvtest::Latch& release) {
        SetRecordStreamProbeForTests([&held, &release](const char* point) {
            if (std::string(point) != "retry timer") return;
            held.Open();
            release.Wait(std::chrono::seconds(60));
        });
        Make(rt::Cam(cam));
        stream->Start(utils::BufferOffsetMs(0));
    }
    // Camera 1's source, its stream held by a client as the writer holds it.
    boost::shared_ptr<st::FakeSource> Feed() {
        if (!core.Add(rt::Cam(1), STREAM_QUALITY_HIGH, "fake://cam1")) return nullptr;
        held = core.streams.GetVideoStream(rt::Cam(1), STREAM_QUALITY_HIGH)->AddClient();
        if (!kvtest::WaitUntil([&] { return fake->Get("fake://cam1") && fake->Get("fake://cam1")->Handler(); }))
            return nullptr;
        return fake->Get("fake://cam1");
    }
    // The sound of a microphone of its own (16-bit PCM) begins.
    static void SoundBegins(st::FakeSource& source) {
        device_db::media::StreamParams sound;
        cc_stream::AudioParamsExt pcm;
        pcm.codec = 500;
        pcm.sampleRate = 16000;
        pcm.channels = 1;
        pcm.sampleFormat = 2;
        sound.audio = pcm;
        source.Params(sound);
    }
    // The video times the archive holds, in order.
    std::vector<int64_t> RecordedPictures() {
        std::vector<int64_t> times;
        for (const rt::Fragment& f : archive->Fragments())
            for (size_t i = 0; i < f.times.size(); ++i)
                if (f.ids[i] == video_arch2::kVideoFrameId) times.push_back(f.times[i]);
        return times;
    }
    cc_stream::MediaStream::Ledger Ledger() {
        return core.streams.GetVideoStream(rt::Cam(1), STREAM_QUALITY_HIGH)->GetLedger();
    }
    std::vector<uint32_t> Delays() {
        std::lock_guard<std::mutex> l(m);
        return delays;
    }
    size_t Count(const std::string& text) {
        size_t n = 0;
        for (const std::string& l : log.Lines()) n += l.find(text) != std::string::npos;
        return n;
    }

    kvtest::LogCapture log{{"ccdll.archive.recording"}};
    rt::LiveCore core;
    boost::shared_ptr<st::FakeProtocol> fake;
    boost::shared_ptr<rt::MemoryArchive> archive = boost::make_shared<rt::MemoryArchive>();
    CamCore::ArchiveSettings settings;
    CamCore::CommonArchiveSettings common;
    std::unique_ptr<ArchiveRecordStream> stream;
    boost::shared_ptr<cc_stream::MediaStreamClient> held;
    std::mutex m;
    std::vector<uint32_t> delays;
    std::atomic<uint32_t> longFrom{3};  // failures before the long wait
};

TEST_F(RecordStreamTest, GivenNoLiveStream_ThenRetriesByScheduleUntilStopCancelsTheWait) {
    // The core notes the camera's name before it makes the stream: the
    // record names the camera though its stream was never made.
    cc_stream::SetCameraName(rt::Cam(7), "Porch");
    struct Forget {
        ~Forget() { cc_stream::SetCameraName(rt::Cam(7), ""); }
    } forget;
    Make(rt::Cam(7));
    stream->Start(utils::BufferOffsetMs(0));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Delays().size() == 4; }));  // now waiting the long entry
    EXPECT_EQ(std::vector<uint32_t>({0, 1, 2, 3}), Delays());
    EXPECT_EQ(3u, Count("<ArchiveReaders#7.q#h> Current stream is not available!"));
    EXPECT_TRUE(log.Has("<ArchiveReaders#7.q#h> Trying to start attemp_number=2"));
    EXPECT_TRUE(log.Has("<ArchiveReaders#7.q#h> Trying to start attemp_number=4"));
    // Said once for the run of failures: the retries are quiet, at debug.
    EXPECT_EQ(std::vector<std::string>{"recording of camera \"Porch\": the camera's stream is not open; recording "
                                       "starts once the camera is enabled and reachable (see the camera's own lines)"},
              log.Lines(orvlog::Error | orvlog::Fatal));
    EXPECT_EQ(std::vector<std::string>{}, log.Lines(orvlog::Warning | orvlog::Info));
    ArchiveMonitoring::StreamInfo s = stream->GetRecordInfo();
    EXPECT_FALSE(s.recording);
    EXPECT_EQ("Failed to start record", s.lastError);
    EXPECT_GT(s.lastErrorTime, 0);

    stream->Stop();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Has("<ArchiveReaders#7.q#h> Wait cancelled"); },
                                  std::chrono::seconds(2)));
    stream.reset();  // the queued stop step has run: nothing is tried after it
    EXPECT_EQ(3u, Count("Current stream is not available!"));
}

TEST_F(RecordStreamTest, GivenStreamWithoutSize_ThenFailsUntilFramesTellIt) {
    longFrom = 1000;
    ASSERT_TRUE(core.Add(rt::Cam(1), STREAM_QUALITY_HIGH, "fake://cam1"));
    Make(rt::Cam(1));
    stream->Start(utils::BufferOffsetMs(0));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Delays().size() >= 1; }));
    // A camera that has not delivered yet is waited for, not an error, and
    // said in the camera's words; the retries say it at debug.
    EXPECT_TRUE(log.Has("recording of camera 1: it waits for the camera's first pictures"));
    EXPECT_TRUE(log.Lines(orvlog::Error | orvlog::Fatal).empty());

    // The writer holds a client, so the source runs and frames come.
    auto client = core.streams.GetVideoStream(rt::Cam(1), STREAM_QUALITY_HIGH)->AddClient();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return bool(fake->Get("fake://cam1")); }));
    rt::Feeder feed(fake->Get("fake://cam1"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->FrameCount() >= 10; }));
    EXPECT_TRUE(stream->GetRecordInfo().recording);
    const auto f = archive->Fragments();
    EXPECT_EQ(320, f[0].codec.width);
    EXPECT_EQ(240, f[0].codec.height);
    EXPECT_EQ(8, f[0].codec.videoCodecType);
    EXPECT_TRUE(f[0].keys.front());
    EXPECT_EQ(1u, Count("Start: using encoded") - (Delays().size()));  // one success after the failures
    EXPECT_EQ(1u, Count("recording of camera 1: started after " + std::to_string(Delays().size() + 1) + " attempts"));

    stream->Stop();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->Fragments().back().ended; }));
    EXPECT_FALSE(stream->GetRecordInfo().recording);
}

// A recording started with its camera, before the source's first frame:
// the retry comes with that frame, not a whole retry interval later.
TEST_F(RecordStreamTest, GivenStreamWithoutSize_WhenItsFirstFrameComes_ThenTheRetryDoesNotWaitTheInterval) {
    longFrom = 0;  // every retry interval is a minute
    ASSERT_TRUE(core.Add(rt::Cam(1), STREAM_QUALITY_HIGH, "fake://cam1"));
    Make(rt::Cam(1));
    stream->Start(utils::BufferOffsetMs(0));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Delays().size() == 1; }));
    EXPECT_TRUE(log.Has("recording of camera 1: it waits for the camera's first pictures"));

    auto client = core.streams.GetVideoStream(rt::Cam(1), STREAM_QUALITY_HIGH)->AddClient();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return bool(fake->Get("fake://cam1")); }));
    rt::Feeder feed(fake->Get("fake://cam1"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->FrameCount() >= 10; }, std::chrono::seconds(30)));
    EXPECT_EQ(std::vector<uint32_t>({0}), Delays());
    EXPECT_TRUE(log.Has("<ArchiveReaders#1.q#h> Trying to start attemp_number=2"));
    EXPECT_TRUE(stream->GetRecordInfo().recording);
}

// A record that waited for its camera keeps the camera's first pictures,
// though later key frames came before the retry took the start.
TEST_F(RecordStreamTest, GivenStreamWithoutSize_WhenFramesComeBeforeTheRetry_ThenTheRecordBeginsAtTheFirst) {
    longFrom = 0;
    ASSERT_TRUE(core.Add(rt::Cam(1), STREAM_QUALITY_HIGH, "fake://cam1"));
    Make(rt::Cam(1));
    stream->Start(utils::BufferOffsetMs(0));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Delays().size() == 1; }));

    auto client = core.streams.GetVideoStream(rt::Cam(1), STREAM_QUALITY_HIGH)->AddClient();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return bool(fake->Get("fake://cam1")); }));
    boost::shared_ptr<st::FakeSource> source = fake->Get("fake://cam1");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return bool(source->Handler()); }));
    device_db::media::StreamParams params;
    params.video = cc_stream::VideoParams(8, 0, 0);
    source->Params(params);
    // Two groups at once, well inside the wait's look (every 100 ms): the
    // newest key frame is the sixth picture.
    const st::H264Clip& clip = st::Clip();
    const int64_t base = utils::GetLocalTimeInMs();
    std::vector<int64_t> sent;
    for (size_t i = 0; i < 10; ++i) {
        sent.push_back(base + int64_t(i) * 40);
        source->Video(clip.frames[i], clip.keys[i], sent.back());
    }
    ASSERT_TRUE(clip.keys[0] && clip.keys[5]);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->FrameCount() >= 5; }, std::chrono::seconds(30)));
    EXPECT_EQ(base, archive->Fragments()[0].times.front());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->FrameCount() >= 10; }));
    EXPECT_EQ(sent, archive->Fragments()[0].times);
}

// A camera whose sound comes from a source of its own that answers after
// the first picture came: the sound's first parameters leave that picture
// to the record that starts after them, and the ledger adds up.
TEST_F(RecordStreamTest, GivenACameraWhoseOwnSoundAnswersAfterItsFirstPicture_ThenTheRecordBeginsAtThatPicture) {
    const boost::shared_ptr<st::FakeSource> source = Feed();
    ASSERT_TRUE(source);
    device_db::media::StreamParams video;
    video.video = cc_stream::VideoParams(8, 0, 0);
    source->Params(video);
    const st::H264Clip& clip = st::Clip();
    ASSERT_TRUE(clip.keys[0]);
    const int64_t base = utils::GetLocalTimeInMs();
    std::vector<int64_t> sent{base};
    source->Video(clip.frames[0], true, base);
    SoundBegins(*source);
    const st::Bytes samples(640, 1);
    source->Audio(samples, base + 20);

    Make(rt::Cam(1));
    stream->Start(utils::BufferOffsetMs(0));
    // The record takes the picture the stream holds (the newest key frame);
    // the camera goes on once it has.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->FrameCount() >= 1; })) << "nothing to begin at";
    for (size_t i = 1; i < 10; ++i) {
        sent.push_back(base + int64_t(i) * 40);
        source->Video(clip.frames[i], clip.keys[i], sent.back());
        source->Audio(samples, sent.back() + 20);
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return RecordedPictures().size() >= sent.size(); }))
        << ::testing::PrintToString(RecordedPictures());
    EXPECT_EQ(sent, RecordedPictures());
    EXPECT_EQ(500, archive->Fragments()[0].codec.audioCodecType);
    EXPECT_EQ(sent.size(), Ledger().received);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Ledger().recorded == sent.size(); })) << Ledger().recorded;
}

// The same camera whose sound answers first: recorded by its sound alone
// until its pictures begin, then with every picture, at once.
TEST_F(RecordStreamTest, GivenACameraWhoseOwnSoundAnswersFirst_WhenItsPicturesBegin_ThenTheRecordHoldsEveryPicture) {
    longFrom = 0;  // a retry would wait a minute: the pictures are taken without one
    const boost::shared_ptr<st::FakeSource> source = Feed();
    ASSERT_TRUE(source);
    SoundBegins(*source);
    const st::Bytes samples(640, 1);
    const int64_t base = utils::GetLocalTimeInMs();
    source->Audio(samples, base);
    Make(rt::Cam(1));
    stream->Start(utils::BufferOffsetMs(0));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->FrameCount() >= 1; })) << "the sound is not recorded";
    EXPECT_EQ(-1, archive->Fragments()[0].codec.videoCodecType);

    device_db::media::StreamParams video;
    video.video = cc_stream::VideoParams(8, 0, 0);
    source->Params(video);
    const st::H264Clip& clip = st::Clip();
    std::vector<int64_t> sent;
    for (size_t i = 0; i < 10; ++i) {
        sent.push_back(base + 100 + int64_t(i) * 40);
        source->Video(clip.frames[i], clip.keys[i], sent.back());
        source->Audio(samples, sent.back() + 20);
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return RecordedPictures().size() >= sent.size(); }))
        << ::testing::PrintToString(RecordedPictures());
    EXPECT_EQ(sent, RecordedPictures());
    EXPECT_EQ(std::vector<uint32_t>(), Delays());
    EXPECT_EQ(8, archive->Fragments().back().codec.videoCodecType);
    EXPECT_EQ(500, archive->Fragments().back().codec.audioCodecType);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Ledger().recorded == sent.size(); })) << Ledger().recorded;
    EXPECT_EQ(sent.size(), Ledger().received);
    EXPECT_EQ(0u, Ledger().Dropped()) << "a picture the sound's record passed over is counted lost, yet recorded";
}

// At the server's start the camera's pictures begin before its records are
// asked for (the record was made before the camera delivered): eight
// pictures (key frames the first and the sixth), then the start as the
// manager asks it (at the request time, no reach back) at least lateMs
// after the first picture came, then two more. Returns every picture's time.
class RecordStartAfterFirstPictures : public RecordStreamTest {
protected:
    std::vector<int64_t> Run(bool continuous, int64_t lateMs = 0) {
        const boost::shared_ptr<st::FakeSource> source = Feed();
        if (!source) return {};
        Make(rt::Cam(1));
        device_db::media::StreamParams video;
        video.video = cc_stream::VideoParams(8, 0, 0);
        source->Params(video);
        const st::H264Clip& clip = st::Clip();
        EXPECT_TRUE(clip.keys[0] && clip.keys[5]);
        const int64_t base = utils::GetLocalTimeInMs() - 400;
        std::vector<int64_t> sent;
        int64_t firstCame = 0;
        for (size_t i = 0; i < 10; ++i) {
            if (i == 8) {
                EXPECT_TRUE(kvtest::WaitUntil([&] { return Ledger().received == sent.size(); }));
                EXPECT_TRUE(kvtest::WaitUntil([&] { return utils::GetMonotonicTimeInMs() - firstCame >= lateMs; }));
                stream->Start(utils::BufferOffsetMs(0), utils::GetMonotonicTimeInMs(), continuous);
            }
            sent.push_back(base + int64_t(i) * 40);
            source->Video(clip.frames[i], clip.keys[i], sent.back());
            if (i == 0) firstCame = utils::GetMonotonicTimeInMs();
        }
        return sent;
    }
};

// The continuous record's first start asked for at once holds the camera's
// first picture. Asked for well over a second later (a busy machine's
// start-up, or the mode turned on while the camera runs: the two cannot be
// told apart) it begins at the key frame at its point, and the pictures
// before it are counted lost: either way the ledger adds up.
struct LateStart {
    int64_t lateMs;
    size_t firstRecorded;  // the first picture the record holds
};

class ContinuousRecordStartAfterFirstPictures : public RecordStartAfterFirstPictures,
                                                public ::testing::WithParamInterface<LateStart> {};

TEST_P(ContinuousRecordStartAfterFirstPictures, EveryPictureIsRecordedOrCountedLost) {
    const std::vector<int64_t> sent = Run(true, GetParam().lateMs);
    ASSERT_EQ(10u, sent.size());
    const std::vector<int64_t> recorded(sent.begin() + int64_t(GetParam().firstRecorded), sent.end());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return RecordedPictures().size() >= recorded.size(); }))
        << ::testing::PrintToString(RecordedPictures());
    EXPECT_EQ(recorded, RecordedPictures());
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Ledger().recorded == recorded.size(); })) << Ledger().recorded;
    EXPECT_EQ(sent.size(), Ledger().received);
    EXPECT_EQ(GetParam().firstRecorded, Ledger().Dropped());
}

INSTANTIATE_TEST_SUITE_P(AskedLate, ContinuousRecordStartAfterFirstPictures,
                         ::testing::Values(LateStart{0, 0}, LateStart{1500, 5}));

// An event's record keeps its own reach: the key frame at its point.
TEST_F(RecordStartAfterFirstPictures, AnEventsRecordBeginsAtTheKeyFrameAtItsPoint) {
    const std::vector<int64_t> sent = Run(false);
    ASSERT_EQ(10u, sent.size());
    const std::vector<int64_t> fromKey(sent.begin() + 5, sent.end());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return RecordedPictures().size() >= fromKey.size(); }))
        << ::testing::PrintToString(RecordedPictures());
    EXPECT_EQ(fromKey, RecordedPictures());
}

// Recordings of cameras that send nothing wait for their first frames
// without a thread of their own, and each stops at once.
TEST_F(RecordStreamTest, GivenManyCamerasThatSendNothing_ThenTheirRecordsWaitWithoutAThread) {
    longFrom = 0;
    const int count = 50;
    std::vector<std::unique_ptr<ArchiveRecordStream>> records;
    for (int i = 1; i <= count; ++i) ASSERT_TRUE(core.Add(rt::Cam(i), STREAM_QUALITY_HIGH, "fake://cam" + std::to_string(i)));
    // The scheduler's thread, and the first step's, come and go before the count.
    Make(rt::Cam(1));
    stream->Start(utils::BufferOffsetMs(0));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Delays().size() == 1; }));
    const long threads = kvtest::StatusKb("Threads");
    for (int i = 2; i <= count; ++i) {
        Make(rt::Cam(i));
        stream->Start(utils::BufferOffsetMs(0));
        records.push_back(std::move(stream));
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Delays().size() == size_t(count); }));
    // The steps ran on the shared step pool, whose threads end after a second
    // without work: none stays for a record that waits.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::StatusKb("Threads") <= threads; }));
    for (auto& r : records) r->Stop();
    records.clear();
    EXPECT_EQ(size_t(count), Delays().size());
}

TEST_F(RecordStreamTest, GivenTwoStarts_ThenReaderStartsOnce) {
    ASSERT_TRUE(core.Add(rt::Cam(1), STREAM_QUALITY_HIGH, "fake://cam1"));
    auto client = core.streams.GetVideoStream(rt::Cam(1), STREAM_QUALITY_HIGH)->AddClient();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return bool(fake->Get("fake://cam1")); }));
    rt::Feeder feed(fake->Get("fake://cam1"));
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] { return core.streams.GetVideoStream(rt::Cam(1), STREAM_QUALITY_HIGH)->GetVideoParams().width == 320; }));
    Make(rt::Cam(1));
    stream->Start(utils::BufferOffsetMs(0));
    stream->Start(utils::BufferOffsetMs(0));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->FrameCount() >= 5; }));
    EXPECT_EQ(1u, Count("Start: using encoded"));
    EXPECT_TRUE(Delays().empty());
}

TEST_F(RecordStreamTest, GivenReaderEndsByItself_ThenRestartedWithBackOff) {
    ASSERT_TRUE(core.Add(rt::Cam(1), STREAM_QUALITY_HIGH, "fake://cam1"));
    auto client = core.streams.GetVideoStream(rt::Cam(1), STREAM_QUALITY_HIGH)->AddClient();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return bool(fake->Get("fake://cam1")); }));
    rt::Feeder feed(fake->Get("fake://cam1"));
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] { return core.streams.GetVideoStream(rt::Cam(1), STREAM_QUALITY_HIGH)->GetVideoParams().width == 320; }));
    archive->failCreates = 2;  // the first two runs end at their first frame
    Make(rt::Cam(1));
    stream->Start(utils::BufferOffsetMs(0));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->FrameCount() >= 5; }));
    EXPECT_EQ(2u, Count("recording of camera 1: its reader ended by itself, restarting"));
    EXPECT_EQ(std::vector<uint32_t>({0, 1}), Delays());  // runs that wrote nothing back off further
    EXPECT_EQ(3u, Count("Start: using encoded"));
    ArchiveMonitoring::StreamInfo s = stream->GetRecordInfo();
    EXPECT_TRUE(s.recording);
    // The failed runs' error is over once frames are written after it.
    EXPECT_EQ("", s.lastError);
}

// Lets the held steps go and drops the probe when a test ends, however it
// ends (declared after what the probe uses).
struct ProbeGuard {
    kvtest::Latch& release;
    ~ProbeGuard() {
        release.Open();
        SetRecordStreamProbeForTests(nullptr);
    }
};

// A record destroyed while the callback of its retry wait runs (about to
// queue the next try, on the reopen scheduler's thread): the destructor
// waits for the callback, which then leaves the record alone, instead of
// returning and leaving it to run on a freed record.
TEST_F(RecordStreamTest, GivenTheRetryWaitsCallbackRunning_WhenTheRecordIsDestroyed_ThenTheDestructorWaitsForIt) {
    kvtest::Latch held, release;
    ProbeGuard guard{release};
    StartHeldInItsRetryWait(7, held, release);
    ASSERT_TRUE(held.Wait());
    std::atomic<bool> gone{false};
    std::thread destroy([&] {
        stream.reset();
        gone = true;
    });
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return gone.load() || device_db::media::ReopenScheduler::Shared().CancelsWaiting() > 0; }));
    EXPECT_FALSE(gone.load()) << "the record was freed while its retry wait's callback ran";
    release.Open();
    destroy.join();
    EXPECT_EQ(std::vector<uint32_t>({0}), Delays());  // no try after it went
}

// A step that is about to wait for the camera's first frame when its record
// is destroyed: the record leaves the waiting records after its steps have
// run, so no wait of it outlives it.
TEST_F(RecordStreamTest, GivenAStepAboutToWaitForTheFirstFrame_WhenTheRecordIsDestroyed_ThenNoWaitOfItIsLeft) {
    kvtest::Latch held, release, closing;
    ProbeGuard guard{release};
    SetRecordStreamProbeForTests([&](const char* point) {
        if (std::string(point) == "closing") closing.Open();
        if (std::string(point) != "first frame wait") return;
        held.Open();
        release.Wait(std::chrono::seconds(60));
    });
    ASSERT_TRUE(core.Add(rt::Cam(1), STREAM_QUALITY_HIGH, "fake://cam1"));  // it has not told its size
    Make(rt::Cam(1));
    stream->Start(utils::BufferOffsetMs(0));
    ASSERT_TRUE(held.Wait());
    std::thread destroy([&] { stream.reset(); });
    EXPECT_TRUE(closing.Wait());  // the destructor waits for the held step now
    release.Open();
    destroy.join();
    EXPECT_EQ(0u, RecordsAwaitingFirstFrame());
}

// Forty records that start at once while their steps are held: at most 16
// threads run the steps, and every step runs once they are let go.
TEST_F(RecordStreamTest, GivenManyRecordsWhoseStepsAreHeld_ThenAtMost16ThreadsRunThem) {
    const int count = 40, cap = 16;
    std::atomic<int> inside{0}, most{0}, passed{0};
    kvtest::Latch release;
    // The reopen scheduler's thread exists before the count.
    device_db::media::ReopenScheduler::Shared().Schedule(1, [] {});
    ASSERT_TRUE(kvtest::WaitUntil([] { return device_db::media::ReopenScheduler::Shared().Pending() == 0; }));
    const long threads = kvtest::StatusKb("Threads");
    SetRecordStreamTimingForTests([&](uint32_t) {
        const int now = ++inside;
        for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
        }
        release.Wait(std::chrono::seconds(60));
        --inside;
        ++passed;
        return int64_t(60000);
    });
    std::vector<std::unique_ptr<ArchiveRecordStream>> records;
    ProbeGuard guard{release};  // before the records go, their steps are let go
    for (int i = 1; i <= count; ++i) {
        Make(rt::Cam(100 + i));  // no live stream: each start fails at once
        stream->Start(utils::BufferOffsetMs(0));
        records.push_back(std::move(stream));
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return inside.load() >= cap; }));
    EXPECT_LE(kvtest::StatusKb("Threads"), threads + cap);
    release.Open();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return passed.load() == count; }));
    EXPECT_EQ(cap, most.load());
}

// Pool threads that went idle after earlier steps, and a burst of starts
// that comes before the woken ones have taken their steps: every held step
// still gets a thread, up to 16, instead of waiting behind threads that
// were counted idle twice.
TEST_F(RecordStreamTest, GivenIdlePoolThreads_WhenRecordsStartInABurst_ThenEveryHeldStepGetsAThread) {
    const int warm = 8, cap = 16;
    std::atomic<int> inside{0}, passed{0};
    std::atomic<bool> second{false};
    kvtest::Latch warmRelease, release;
    SetRecordStreamTimingForTests([&](uint32_t) {
        ++inside;
        (second ? release : warmRelease).Wait(std::chrono::seconds(60));
        --inside;
        ++passed;
        return int64_t(60000);
    });
    std::vector<std::unique_ptr<ArchiveRecordStream>> records;
    ProbeGuard guardWarm{warmRelease};
    ProbeGuard guard{release};
    auto make = [&](int n, int first) {
        for (int i = 0; i < n; ++i) {
            Make(rt::Cam(first + i));  // no live stream: each start fails at once
            records.push_back(std::move(stream));
        }
    };
    make(warm, 200);
    for (auto& r : records) r->Start(utils::BufferOffsetMs(0));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return inside.load() == warm; }));
    warmRelease.Open();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return passed.load() == warm; }));  // their threads wait for work now

    second = true;
    make(cap, 300);
    for (size_t i = warm; i < records.size(); ++i) records[i]->Start(utils::BufferOffsetMs(0));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return inside.load() == cap; })) << inside.load() << " steps got a thread";
    release.Open();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return passed.load() == warm + cap; }));
}

// The core's end stops the threads the records shared: once the records
// that ran steps are gone, none of the pool's threads is left; records made
// afterwards (the core started again) get their steps run.
TEST_F(RecordStreamTest, GivenRecordsThatRanSteps_WhenTheRecordWorkersStop_ThenNoPoolThreadIsLeftAndNewRecordsRun) {
    device_db::media::ReopenScheduler::Shared().Schedule(1, [] {});
    ASSERT_TRUE(kvtest::WaitUntil([] { return device_db::media::ReopenScheduler::Shared().Pending() == 0; }));
    StopRecordWorkers();
    const long threads = kvtest::StatusKb("Threads");
    std::atomic<int> ran{0};
    SetRecordStreamTimingForTests([&](uint32_t) {
        ++ran;
        return int64_t(60000);
    });
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<ArchiveRecordStream>> records;
        for (int i = 0; i < 8; ++i) {
            Make(rt::Cam(400 + i));  // no live stream: each start fails at once
            stream->Start(utils::BufferOffsetMs(0));
            records.push_back(std::move(stream));
        }
        ASSERT_TRUE(kvtest::WaitUntil([&] { return ran.load() == 8 * round; })) << ran.load();
        EXPECT_GT(kvtest::StatusKb("Threads"), threads);
        records.clear();
        StopRecordWorkers();
        // A thread joined may still be counted for the moment its end takes.
        EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::StatusKb("Threads") == threads; }))
            << kvtest::StatusKb("Threads") << " threads, " << threads << " before";
    }
}

// A record that outlives its core's end: its retry wait ends after the end,
// and a start comes after it too. None of its steps runs any more and no pool
// thread is made for it, or the process would end with a thread nobody joins
// (running a step while its statics go).
TEST_F(RecordStreamTest, GivenARecordThatOutlivesTheCoresEnd_WhenItsRetryOrAStartComes_ThenNoStepRunsNorThreadIsMade) {
    device_db::media::ReopenScheduler::Shared().Schedule(1, [] {});
    ASSERT_TRUE(kvtest::WaitUntil([] { return device_db::media::ReopenScheduler::Shared().Pending() == 0; }));
    StopRecordWorkers();
    const long threads = kvtest::StatusKb("Threads");
    kvtest::Latch waiting, ended;
    ProbeGuard guard{ended};
    StartHeldInItsRetryWait(9, waiting, ended);
    ASSERT_TRUE(waiting.Wait());
    StopRecordWorkers();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::StatusKb("Threads") == threads; }))
        << kvtest::StatusKb("Threads") << " threads, " << threads << " before";
    ended.Open();
    stream->Start(utils::BufferOffsetMs(0));
    stream.reset();  // waits for the retry's callback and for the steps it let in
    EXPECT_EQ(std::vector<uint32_t>({0}), Delays()) << "a step ran after the core's end";
    EXPECT_EQ(threads, kvtest::StatusKb("Threads")) << "a pool thread was made after the core's end";
}

}  // namespace
