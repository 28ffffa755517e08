// The sound detector manager on decoded audio of ffmpeg's sine source with
// silent gaps, at 48 kHz stereo float and 8 kHz mono 16-bit: "sound" comes
// only when the peak reaches the level, again after the stream reconnects,
// and not before the stream is connected or with no level set.
#include <atomic>
#include <mutex>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <mediacodec/media_codec.h>

#include <cc_jsoncmd/CcMessages.h>
#include <cc_streams/media_reader.h>
#include <cc_streams/preview_stream.h>
#include <cc_streams/stream_allocator.h>
#include <utils/mbus/msgbus.h>

#include "detectors/sound_detector_manager.h"

namespace {

const utils::StreamId kSoundCam(65536);

class LevelMeter : public CPreviewStreamCallback {
public:
    void OnPreviewVideoStreamInfo(const cc_stream::VideoRawParams&, const cc_stream::VideoParams&,
                                  const cc_stream::AudioParams&) override {}
    void OnPreviewAudioStreamInfo(const AUDIO_FORMAT&) override {}
    void OnPreviewStreamVideoFrame(const unsigned char*, const unsigned char*, unsigned, unsigned) override {}
    void OnPreviewStreamAudioFrame(const unsigned char*, unsigned long) override {}
    void OnPreviewAudioDetection(double level, double threshold) override {
        std::lock_guard<std::mutex> lock(m);
        ++passes;
        peak = std::max(peak, level);
        lastThreshold = threshold;
    }
    std::mutex m;
    int passes = 0;
    double peak = 0;
    double lastThreshold = 0;
    int Passes() {
        std::lock_guard<std::mutex> lock(m);
        return passes;
    }
};

struct SoundRun {
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("snd")};
    cc_stream::StreamAllocator allocator;
    std::shared_ptr<cc_stream::EncodedStream> audio;
    std::shared_ptr<CSoundDetectorManager> manager;
    std::shared_ptr<LevelMeter> meter = std::make_shared<LevelMeter>();
    std::vector<utils::mbus::SbsId> sbs;
    std::atomic<int> events{0};
    std::atomic<int64_t> eventTime{0};
    int64_t frameTime = 10000;

    SoundRun(uint32_t rate, uint32_t channels, uint32_t format) {
        MediaCodec_Create(nullptr);
        audio = std::make_shared<cc_stream::EncodedStream>(allocator.GetDispatcherBus(), "s#65536.q#h.t#snd",
                                                           utils::MediaCircularBuffer::Limits{8 << 20, 30});
        audio->SetAudioStreamParams(cc_stream::AudioParams(32000, rate, channels, format), {});
        manager = std::make_shared<CSoundDetectorManager>(bus, [this](const cc_stream::StreamKey& key) {
            std::shared_ptr<cc_stream::MediaReader<cc_stream::EncodedStream>> r;
            if (key.stream == kSoundCam) r = std::make_shared<cc_stream::MediaReaderAudio>(audio, nullptr);
            return r;
        });
        manager->SetPeriodForTests(50);
        bus->CreateContext("sndtest", boost::optional<unsigned long>(), utils::mbus::GroupParams::OverflowPolicy(0));
        sbs.push_back(bus->Subscribe(
            utils::mbus::SbsParams(cc_msg::MakeStreamDetectSbs(kSoundCam, "sound"), "sndtest",
                                   [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                       ++events;
                                       const Json::Value& d = m->GetJsonData();
                                       if (d.isObject() && d["time"].isIntegral()) eventTime = d["time"].asInt64();
                                       return utils::mbus::kKeepSubscription;
                                   },
                                   0),
            true));
        manager->Create();
    }
    ~SoundRun() {
        sbs.clear();
        manager->Destroy();
    }
    void Connected(bool first, bool on) {
        Json::Value state;
        state["connected"] = on;
        const std::string type = first ? cc_msg::MakeCcisConnInfoStatMsgType(kSoundCam, STREAM_QUALITY_HIGH)
                                 : on  ? cc_msg::MakeCcisConnOnUpdMsgType(kSoundCam, STREAM_QUALITY_HIGH)
                                       : cc_msg::MakeCcisConnOffUpdMsgType(kSoundCam, STREAM_QUALITY_HIGH);
        bus->Post(utils::mbus::MakeMsg(type, state, utils::mbus::MsgParams()), utils::mbus::MsgParams());
    }
    // Waits for the detector's passes, then writes the samples in 20 ms blocks.
    void Play(const std::vector<uint8_t>& samples, size_t bytesPer20Ms) {
        const int before = meter->Passes();
        ASSERT_TRUE(kvtest::WaitUntil([&] { return meter->Passes() > before + 1; }, std::chrono::seconds(10)));
        for (size_t at = 0; at < samples.size(); at += bytesPer20Ms) {
            const size_t n = std::min(bytesPer20Ms, samples.size() - at);
            audio->WriteAudioFrame(samples.data() + at, n, frameTime, frameTime);
            frameTime += 20;
            if (at == 0) {
                // A new reader starts at the newest block: the rest follows
                // once it stands on the first one, as a live stream's would.
                const int first = meter->Passes();
                ASSERT_TRUE(kvtest::WaitUntil([&] { return meter->Passes() > first + 1; }, std::chrono::seconds(10)));
            }
        }
        const int after = meter->Passes();
        ASSERT_TRUE(kvtest::WaitUntil([&] { return meter->Passes() > after + 2; }, std::chrono::seconds(10)));
    }
};

std::vector<uint8_t> Tone(const kvtest::TempDir& dir, const std::string& volume, uint32_t rate, uint32_t channels,
                          const char* format) {
    // 0.5 s of silence, 0.5 s of tone, 0.5 s of silence.
    const std::string path = dir.file("tone.raw");
    std::string out;
    EXPECT_EQ(0, kvtest::Run({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=" + std::to_string(rate) +
                                  ":duration=1.5,volume=" + volume + ":enable='between(t,0.5,1)',volume=0:enable='" +
                                  "not(between(t,0.5,1))'",
                              "-ac", std::to_string(channels), "-f", format, path},
                             &out))
        << out;
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

}  // namespace

TEST(SoundDetectorManager, GivenTonesWithGaps_ThenSoundOnlyWhereThePeakReachesTheLevel) {
    kvtest::TempDir dir;
    struct Case {
        uint32_t rate, channels, format;
        const char* ffmpegFormat;
        size_t bytesPer20Ms;
        const char* volume;  // of the sine's 1/8 amplitude
        int level;
        bool sound;
    } cases[] = {
        {48000, 2, 8, "f32le", 48 * 20 * 8, "4", 30, true},    // peak 0.5
        {48000, 2, 8, "f32le", 48 * 20 * 8, "1", 30, false},   // peak 0.125
        {8000, 1, 2, "s16le", 8 * 20 * 2, "4", 30, true},
        {8000, 1, 2, "s16le", 8 * 20 * 2, "1", 30, false},
        {8000, 1, 2, "s16le", 8 * 20 * 2, "0", 0, false},      // silence at the lowest level
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz x" + std::to_string(c.channels) + " volume " + c.volume +
                     " level " + std::to_string(c.level));
        SoundRun run(c.rate, c.channels, c.format);
        ASSERT_TRUE(run.manager->UpdateSoundDetector(kSoundCam, c.level, run.meter));
        ASSERT_TRUE(run.manager->StartSoundDetector(kSoundCam));
        run.Connected(true, true);
        const int64_t toneStart = run.frameTime + 500;
        run.Play(Tone(dir, c.volume, c.rate, c.channels, c.ffmpegFormat), c.bytesPer20Ms);
        EXPECT_EQ(c.sound, run.events.load() > 0) << "peak " << run.meter->peak;
        EXPECT_DOUBLE_EQ(std::max(c.level, 2) / 100.0, run.meter->lastThreshold);
        if (c.sound) {
            // Stamped with the last block the pass read: never one of the
            // leading silence.
            EXPECT_GE(run.eventTime.load(), toneStart);
        }
    }
}

TEST(SoundDetectorManager, GivenAReconnect_ThenTheDetectorComesBackWithItsLevel) {
    kvtest::TempDir dir;
    SoundRun run(48000, 2, 8);
    const std::vector<uint8_t> tone = Tone(dir, "4", 48000, 2, "f32le");
    EXPECT_FALSE(run.manager->UpdateSoundDetector(kSoundCam, 101, run.meter));
    EXPECT_FALSE(run.manager->UpdateSoundDetector(kSoundCam, -1, run.meter));
    ASSERT_TRUE(run.manager->UpdateSoundDetector(kSoundCam, 30, run.meter));
    ASSERT_TRUE(run.manager->StartSoundDetector(kSoundCam));
    ASSERT_TRUE(run.manager->StartSoundDetector(kSoundCam));
    run.Connected(true, true);
    run.Play(tone, 48 * 20 * 8);
    ASSERT_EQ(1, run.events.load());
    // Disconnected: no detector, no passes.
    run.Connected(false, false);
    const int passes = run.meter->Passes();
    kvtest::WaitUntil([&] { return run.meter->Passes() > passes + 3; }, std::chrono::seconds(1));
    const int stopped = run.meter->Passes();
    EXPECT_LE(stopped, passes + 1);
    run.Connected(false, true);
    run.Play(tone, 48 * 20 * 8);
    EXPECT_EQ(2, run.events.load());
    // One of two users leaves: it keeps running; the last one stops it.
    run.manager->StopSoundDetector(kSoundCam);
    const int one = run.meter->Passes();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return run.meter->Passes() > one + 1; }, std::chrono::seconds(10)));
    run.manager->StopSoundDetector(kSoundCam);
    run.manager->StopSoundDetector(kSoundCam);  // not started any more: logged, nothing changes
}
