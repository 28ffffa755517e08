#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <MediaCodec/AudioHelpers.h>
#include <MediaCodec/CodecLoader.h>
#include <kvtest/log_capture.h>

#include "cc_archive/play_transcode.h"
#include "h264_clip.h"
#include "play_support.h"

using namespace cc_archive;
using archive_test::RecordFrame;

namespace {

const int64_t kT0 = archive_test::RecordedArchive::kT0;

cc_stream::VideoOutputConvertedParams Video(int codec, int width, int height) {
    cc_stream::VideoOutputConvertedParams v;
    v.codec = codec;
    v.width = width;
    v.height = height;
    v.fps = 25;
    v.bitrate = 300;
    v.gop = 25;
    return v;
}

cc_stream::AudioOutputEncodedParams Audio(int codec, uint32_t rate, uint32_t channels, uint32_t bitRate) {
    cc_stream::AudioOutputEncodedParams a;
    a.codec = codec;
    a.format = AUDIO_FORMAT{rate, channels, 2};
    a.bitRate = bitRate;
    return a;
}

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Encoded audio blocks follow each other one block length apart, and never
// go back in time. The encoder's first blocks carry its start-up delay and
// may share a time.
const size_t kStartUpBlocks = 3;
void ExpectContinuous(const std::vector<int64_t>& times, int64_t blockMs) {
    for (size_t i = 1; i < times.size(); ++i) {
        const int64_t step = times[i] - times[i - 1];
        if (i < kStartUpBlocks) {
            EXPECT_GE(step, 0) << "block " << i;
            EXPECT_LE(step, blockMs + 2) << "block " << i;
        } else {
            EXPECT_NEAR(step, blockMs, 2) << "block " << i;
        }
    }
}

// ffprobe's "width,height" of the first video stream.
std::string ProbeSize(const std::string& path) {
    std::string out;
    EXPECT_EQ(kvtest::Run({kvtest::FindProgram("ffprobe"), "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=width,height", "-of", "csv=p=0", path},
                          &out),
              0)
        << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// A record of the engine tests' H.264 clip (320x240, 25 fps, 4 s) with a
// 44.1 kHz stereo AAC sine beside it.
class AvPlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultUploadFps(0);
        std::vector<RecordFrame> video, audio;
        for (size_t i = 0; i < clip.frames.size(); ++i)
            video.push_back({clip.frames[i], video_arch2::kVideoFrameId, kT0 + 40 * int64_t(i), clip.keys[i]});
        for (size_t i = 0; i < aac.units.size(); ++i)
            audio.push_back({aac.units[i], video_arch2::kAudioFrameId, kT0 + aac.UnitTimeMs(i), false});
        audioFrames = audio;
        ASSERT_NO_FATAL_FAILURE(
            archive.Write(video_arch2::CodecInfo(320, 240, 25, 8, 3, aac.sampleRate, aac.channels, 1),
                          archive_test::Interleave(video, audio)));
    }

    // Plays the record with the request to its end.
    std::vector<ArchivePacket> Play(const ArchivePlayParams& params,
                                    boost::optional<cc_stream::VideoOutputConvertedParams>* videoParams = nullptr,
                                    boost::optional<cc_stream::AudioOutputEncodedParams>* audioParams = nullptr) {
        ArchivePlayer player(&archive.manager);
        archive_test::PlayClient client;
        EXPECT_TRUE(player.Play(params, client.Callback()));
        bool first = true;
        client.Run(player, [&] {
            if (!first) return;
            first = false;  // what the client reads right after the record's first frame
            if (videoParams) *videoParams = player.GetVideoParams();
            if (audioParams) *audioParams = player.GetAudioParams();
        });
        client.Join();
        player.Stop();
        return client.packets;
    }

    const archive_test::H264Clip& clip = archive_test::H264Clip::Get();
    const archive_test::AacClip& aac = archive_test::AacClip::Get44100Stereo();
    std::vector<RecordFrame> audioFrames;
    archive_test::RecordedArchive archive;
};

}  // namespace

TEST_F(AvPlayTest, GivenNoOutputsRequested_WhenPlayedAtX1_ThenVideoAndAudioAreWhatWasRecorded) {
    boost::optional<cc_stream::VideoOutputConvertedParams> videoParams;
    boost::optional<cc_stream::AudioOutputEncodedParams> audioParams;
    const std::vector<ArchivePacket> packets = Play(archive.Params(0), &videoParams, &audioParams);
    ASSERT_FALSE(packets.empty());
    ASSERT_TRUE(packets.front().hasRecordInfo);
    EXPECT_EQ(packets.front().info.videoCodec, 8);
    EXPECT_EQ(packets.front().info.audioCodec, 3);
    EXPECT_EQ(packets.front().info.audioSampleRate, 44100);
    EXPECT_EQ(packets.front().info.audioChannels, 2);
    EXPECT_FALSE(videoParams);
    EXPECT_FALSE(audioParams);  // the recorded audio, unchanged

    std::string played;
    std::vector<std::string> audio;
    std::vector<int64_t> audioTimes;
    for (const ArchivePacket& p : packets) {
        if (!p.eosText.empty()) continue;
        if (p.video) {
            played += Bytes(p.data);
        } else {
            audio.push_back(Bytes(p.data));
            audioTimes.push_back(p.time);
        }
    }
    EXPECT_NE(packets.back().eosText.find("\"result\":\"eos\""), std::string::npos) << packets.back().eosText;
    std::string recorded;
    for (const std::string& f : clip.frames) recorded += f;
    kvtest::WriteFile(archive.dir.file("recorded.h264"), recorded);
    kvtest::WriteFile(archive.dir.file("played.h264"), played);
    const std::vector<std::string> sums = archive_test::FrameMd5(archive.dir.file("recorded.h264"));
    EXPECT_EQ(sums.size(), clip.frames.size());
    EXPECT_EQ(archive_test::FrameMd5(archive.dir.file("played.h264")), sums);

    ASSERT_EQ(audio.size(), audioFrames.size());
    for (size_t i = 0; i < audio.size(); ++i) {
        EXPECT_EQ(audio[i], audioFrames[i].data) << "audio frame " << i;
        EXPECT_EQ(audioTimes[i], audioFrames[i].time) << "audio frame " << i;
    }
}

TEST_F(AvPlayTest, GivenAudioOutputRequested_WhenPlayedFast_ThenAudioIsOff) {
    ArchivePlayParams params = archive.Params(1);  // x2
    params.audioOutputs = {Audio(4, 22050, 1, 48000)};
    boost::optional<cc_stream::AudioOutputEncodedParams> audioParams;
    const std::vector<ArchivePacket> packets = Play(params, nullptr, &audioParams);
    ASSERT_GT(packets.size(), 2u);
    ASSERT_TRUE(packets.front().hasRecordInfo);
    EXPECT_EQ(packets.front().info.audioCodec, -1);
    EXPECT_EQ(packets.front().info.audioSampleRate, 0);
    ASSERT_TRUE(audioParams);
    EXPECT_EQ(audioParams->codec, -1);
    for (const ArchivePacket& p : packets) EXPECT_TRUE(p.video || !p.eosText.empty());
}

TEST_F(AvPlayTest, GivenSmallerH264AndMp3_WhenPlayed_ThenOutputDecodesAtAskedSizeAndRateWithoutAudioGaps) {
    ArchivePlayParams params = archive.Params(0);
    params.videoOutputs = {Video(8, 160, 120)};
    params.audioOutputs = {Audio(4, 22050, 1, 48000)};
    boost::optional<cc_stream::VideoOutputConvertedParams> videoParams;
    boost::optional<cc_stream::AudioOutputEncodedParams> audioParams;
    const std::vector<ArchivePacket> packets = Play(params, &videoParams, &audioParams);
    ASSERT_GT(packets.size(), 2u);
    const ArchivePacket& first = packets.front();
    ASSERT_TRUE(first.hasRecordInfo);
    EXPECT_EQ(first.info.videoCodec, 8);
    EXPECT_EQ(first.info.width, 160);
    EXPECT_EQ(first.info.height, 120);
    EXPECT_EQ(first.info.audioCodec, 4);
    EXPECT_EQ(first.info.audioSampleRate, 22050);
    EXPECT_EQ(first.info.audioChannels, 1);
    ASSERT_TRUE(videoParams);
    EXPECT_EQ(videoParams->width, 160);
    EXPECT_EQ(videoParams->height, 120);
    ASSERT_TRUE(audioParams);
    EXPECT_EQ(audioParams->codec, 4);
    EXPECT_EQ(audioParams->format.sampleRate, 22050u);
    EXPECT_NE(packets.back().eosText.find("\"result\":\"eos\""), std::string::npos) << packets.back().eosText;

    std::string video;
    size_t videoFrames = 0;
    std::vector<ArchivePacket> audio;
    for (const ArchivePacket& p : packets) {
        if (!p.eosText.empty()) continue;
        if (p.video) {
            EXPECT_EQ(p.width, 160);
            EXPECT_EQ(p.height, 120);
            EXPECT_EQ(p.time, kT0 + 40 * int64_t(videoFrames));
            video += Bytes(p.data);
            ++videoFrames;
        } else {
            audio.push_back(p);
        }
    }
    // Every recorded picture comes out, and ffmpeg decodes them all.
    EXPECT_EQ(videoFrames, clip.frames.size());
    kvtest::WriteFile(archive.dir.file("small.h264"), video);
    EXPECT_EQ(ProbeSize(archive.dir.file("small.h264")), "160,120");
    EXPECT_EQ(archive_test::FrameMd5(archive.dir.file("small.h264")).size(), videoFrames);

    // 4 s at 22.05 kHz are 153 blocks of 576 samples (26.1 ms); the
    // encoder's start-up and the last part block may be missing, nothing in
    // between.
    ASSERT_GE(audio.size(), 148u);
    EXPECT_LE(audio.size(), 155u);
    EXPECT_LE(audio.front().time, kT0 + 60);
    std::vector<int64_t> times;
    for (const ArchivePacket& p : audio) times.push_back(p.time);
    ExpectContinuous(times, 26);
    const size_t n = times.size() - kStartUpBlocks;
    EXPECT_NEAR(times.back() - times[kStartUpBlocks], int64_t(n - 1) * 576 * 1000 / 22050, 2);
    CAudioDecoderHelper decoder;
    int format = 2;
    ASSERT_TRUE(decoder.Create(4, 1, 22050, format, nullptr, 0, 0));
    const uint32_t frameBytes = AudioBitsPerSample(uint32_t(format)) / 8;
    ASSERT_GT(frameBytes, 0u);
    uint64_t samples = 0;
    double energy = 0;
    for (const ArchivePacket& p : audio) {
        ASSERT_TRUE(decoder.Decode(p.data.data(), uint32_t(p.data.size())));
        samples += decoder.m_dwPcmLen / frameBytes;
        for (uint32_t k = 0; k + frameBytes <= decoder.m_dwPcmLen; k += frameBytes) {
            const double v = format == 8 ? double(*reinterpret_cast<const float*>(decoder.m_pPcmBuf + k))
                                         : *reinterpret_cast<const int16_t*>(decoder.m_pPcmBuf + k) / 32768.0;
            energy += v * v;
        }
    }
    EXPECT_GE(samples, uint64_t(audio.size() - 2) * 576);
    EXPECT_GT(std::sqrt(energy / double(samples)), 0.05);  // the sine, not silence
}

TEST_F(AvPlayTest, GivenOnlyUnknownVideoCodecs_WhenPlayed_ThenPlaybackEndsWithReasonAndLogLine) {
    kvtest::LogCapture log({"ccdll"});
    ArchivePlayParams params = archive.Params(0);
    params.videoOutputs = {Video(77, 160, 120), Video(-1, 0, 0)};
    const std::vector<ArchivePacket> packets = Play(params);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].eosText, "{\"reason\":\"codecInfo applying for video failed\",\"result\":\"record_info_err\"}\n");
    EXPECT_TRUE(log.Contains("no requested video output can be encoded (requested codecs: 77, -1)"));
}

// The per-record decision between the recorded video and a re-encoded one,
// and the size of the re-encoded one.
TEST(PlayVideoHelper, GivenRequests_WhenRecordArrives_ThenVideoIsKeptOrReencodedAtAllowedSize) {
    const cc_stream::ZoomControl whole;
    cc_stream::ZoomControl zoomed;
    zoomed.right = 50;
    struct Case {
        const char* name;
        std::vector<cc_stream::VideoOutputConvertedParams> outputs;
        cc_stream::ZoomControl zoom;
        bool strict;
        int streams;
        bool ok;
        bool transcoded;
        uint32_t width, height;  // of the re-encoded video
        const char* log;         // part of a line logged
    };
    const std::vector<Case> cases = {
        {"nothing requested", {}, whole, true, 1, true, false, 0, 0, "video transcode is disabled"},
        {"same codec, no size", {Video(8, 0, 0)}, whole, true, 1, true, false, 0, 0, "use original video"},
        {"same codec, record size", {Video(8, 320, 240)}, whole, true, 1, true, false, 0, 0, ""},
        {"same codec, wider", {Video(8, 640, 200)}, whole, true, 1, true, false, 0, 0, ""},
        {"same codec, smaller", {Video(8, 160, 120)}, whole, true, 1, true, true, 160, 120, "use transcoded video"},
        {"smaller, quality chosen of two streams", {Video(8, 160, 120)}, whole, false, 2, true, false, 0, 0, ""},
        {"smaller, quality chosen of one stream", {Video(8, 160, 120)}, whole, false, 1, true, true, 160, 120, ""},
        {"zoom window", {Video(8, 320, 240)}, zoomed, true, 1, true, true, 320, 240, ""},
        {"first encodable of several", {Video(77, 0, 0), Video(7, 160, 120)}, whole, true, 1, true, true, 160, 120,
         ""},
        {"other codec, no size", {Video(7, 0, 0)}, whole, true, 1, true, true, 320, 240, ""},
        {"other codec, larger than the record", {Video(7, 1920, 1080)}, whole, true, 1, true, true, 320, 240,
         "requested video output 1920x1080 is larger than the record (320x240), using 320x240"},
        {"zoom, 100000 pixels wide", {Video(8, 100000, 100000)}, zoomed, true, 1, true, true, 320, 240, ""},
        {"zoom, negative size", {Video(8, -5, 120)}, zoomed, true, 1, true, true, 320, 120, ""},
        {"unknown codec", {Video(77, 160, 120)}, whole, true, 1, false, false, 0, 0,
         "no requested video output can be encoded (requested codecs: 77)"},
        {"too small", {Video(8, 4, 4)}, whole, true, 1, false, false, 0, 0,
         "requested video output 4x4 is smaller than 8x8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::LogCapture log({"ccdll"});
        ArchivePlayProcessorVideoHelper helper;
        ASSERT_TRUE(helper.SetPlayParams(c.outputs, c.zoom, c.strict));
        EXPECT_EQ(helper.SetCodecParams(video_arch2::CodecInfo(320, 240, 25, 8, -1, 0, 0, c.streams)), c.ok);
        EXPECT_EQ(helper.IsTranscodeOn(), c.transcoded);
        if (c.transcoded) {
            EXPECT_EQ(helper.GetTranscodeWidth(), c.width);
            EXPECT_EQ(helper.GetTranscodeHeight(), c.height);
        }
        if (*c.log) {
            EXPECT_TRUE(log.Contains(c.log)) << "no line with: " << c.log;
        }

    }
}

TEST(PlayVideoHelper, GivenBrokenKeyFrameAfterGoodOne_WhenDecoded_ThenKeptKeyFrameStandsIn) {
    const archive_test::H264Clip& clip = archive_test::H264Clip::Get();
    kvtest::LogCapture log({"ccdll"});
    ArchivePlayProcessorVideoHelper helper;
    helper.SetPlayParams({Video(8, 160, 120)}, cc_stream::ZoomControl(), true);
    ASSERT_TRUE(helper.SetCodecParams(video_arch2::CodecInfo(320, 240, 25, 8, -1, 0, 0, 1)));
    auto frame = [](const std::string& d, bool key, int64_t t) {
        return video_arch2::ArchiveFrame(reinterpret_cast<const unsigned char*>(d.data()), uint32_t(d.size()),
                                         video_arch2::kVideoFrameId, t, key);
    };
    ASSERT_TRUE(clip.keys[0]);
    ASSERT_TRUE(helper.Decode(frame(clip.frames[0], true, kT0)));
    video_arch2::ArchiveFrame slot(nullptr, 0, video_arch2::kNoneFrameId, 0, false);
    ASSERT_TRUE(helper.Encode(kT0, &slot));
    EXPECT_GT(slot.dataSize, 0u);
    EXPECT_EQ(slot.id, video_arch2::kVideoFrameId);
    EXPECT_EQ(helper.GetLastEncodedFrameWidth(), 160u);

    // A key frame that lost its bytes: the kept one gives the picture.
    EXPECT_TRUE(helper.Decode(frame(std::string(), true, kT0 + 40)));
    EXPECT_TRUE(log.Contains("Decode video key frame error, using last successfully decoded instead"));
    ASSERT_TRUE(helper.Encode(kT0 + 40, &slot));
    EXPECT_GT(slot.dataSize, 0u);
    // Any other broken frame is skipped.
    EXPECT_FALSE(helper.Decode(frame(std::string(), false, kT0 + 80)));
    EXPECT_TRUE(log.Contains("Decode video frame error [isKeyFrame: 0], skipping frame.."));
    EXPECT_FALSE(helper.Decode(frame(std::string(3000, '\x55'), false, kT0 + 120)));
}

// A decoded block far larger than the encoder takes in one call (1 s of
// 48 kHz stereo against an 8 kHz mono encoder) is fed in pieces: all of it
// comes out, on a continuous time line.
TEST(PlayAudioHelper, GivenBlocksLargerThanEncoderInput_WhenEncoded_ThenNothingIsDropped) {
    ArchivePlayProcessorAudioHelper helper;
    helper.SetPlayParams({Audio(3, 8000, 1, 32000)});
    ASSERT_TRUE(helper.SetCodecParams(video_arch2::CodecInfo(320, 240, 25, 8, 500, 48000, 2, 1)));
    ASSERT_TRUE(helper.IsTranscodeOn());
    const int seconds = 3;
    std::vector<int64_t> times;
    for (int s = 0; s < seconds; ++s) {
        std::vector<int16_t> pcm(48000 * 2);
        for (size_t i = 0; i < pcm.size() / 2; ++i)
            pcm[2 * i] = pcm[2 * i + 1] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(s * 48000 + i) / 48000));
        const video_arch2::ArchiveFrame in(reinterpret_cast<const unsigned char*>(pcm.data()),
                                           uint32_t(pcm.size() * 2), video_arch2::kAudioFrameId, kT0 + 1000 * s, false);
        int64_t t = 0;
        ASSERT_TRUE(helper.Decode(in, &t));
        EXPECT_EQ(t, kT0 + 1000 * s);
        video_arch2::ArchiveFrame slot(nullptr, 0, video_arch2::kNoneFrameId, 0, false);
        ASSERT_TRUE(helper.Encode(t, &slot));
        if (slot.dataSize) times.push_back(slot.time);
        while (helper.FlushEncoderBuffer(&slot)) {
            EXPECT_EQ(slot.id, video_arch2::kAudioFrameId);
            ASSERT_GT(slot.dataSize, 0u);
            times.push_back(slot.time);
        }
    }
    // 3 s at 8 kHz: 23.4 blocks of 1024 samples, less the encoder's start-up.
    EXPECT_GE(times.size(), 21u);
    EXPECT_LE(times.size(), 24u);
    ExpectContinuous(times, 128);
}

TEST(PlayAudioHelper, GivenRequestsAndRecords_WhenSetUp_ThenAudioIsOnOnlyWhenItCanBePlayed) {
    struct Case {
        const char* name;
        std::vector<cc_stream::AudioOutputEncodedParams> outputs;
        std::vector<video_arch2::CodecInfo> records;  // set up one after the other
        std::vector<bool> on;
        bool transcoded;  // after the last record
        const char* log;
    };
    const auto aac = [](int rate, int channels) { return video_arch2::CodecInfo(320, 240, 25, 8, 3, rate, channels, 1); };
    const video_arch2::CodecInfo silent(320, 240, 25, 8, -1, 0, 0, 1);
    const std::vector<Case> cases = {
        {"nothing requested", {}, {aac(44100, 2)}, {true}, false, ""},
        {"switched off", {Audio(-1, 0, 0, 0)}, {aac(44100, 2), aac(44100, 2)}, {false, false}, false, ""},
        {"same codec", {Audio(3, 16000, 1, 32000)}, {aac(44100, 2)}, {true}, false, "dest audio codec: 3"},
        {"re-encoded", {Audio(4, 22050, 1, 32000)}, {aac(44100, 2)}, {true}, true, "dest audio codec: 4"},
        {"re-encoded to G.711", {Audio(100, 8000, 1, 64000)}, {aac(44100, 2)}, {true}, true, "dest audio codec: 100"},
        {"encoder refuses", {Audio(4, 22050, 6, 32000)}, {aac(44100, 2)}, {false}, false,
         "Create audio encoder error"},
        {"record without audio stops audio", {}, {silent, aac(44100, 2)}, {false, false}, false, ""},
        {"rate 0", {Audio(4, 22050, 1, 32000)}, {aac(0, 2)}, {false}, false, "Audio format can't be timed"},
        {"no channels", {Audio(4, 22050, 1, 32000)}, {aac(44100, 0)}, {false}, false, "Audio format can't be timed"},
        {"unknown codec", {Audio(77, 8000, 1, 64000)}, {aac(44100, 2)}, {false}, false,
         "no requested audio output can be encoded (requested codecs: 77)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::LogCapture log({"ccdll"});
        ArchivePlayProcessorAudioHelper helper;
        helper.SetPlayParams(c.outputs);
        for (size_t i = 0; i < c.records.size(); ++i) {
            EXPECT_EQ(helper.SetCodecParams(c.records[i]), c.on[i]) << "record " << i;
            EXPECT_EQ(helper.IsAudioOn(), c.on[i]) << "record " << i;
        }
        EXPECT_EQ(helper.IsTranscodeOn(), c.transcoded);
        if (*c.log) {
            EXPECT_TRUE(log.Contains(c.log)) << "no line with: " << c.log;
        }
        for (auto& l : log.TaggedLines()) printf("LOG %s\n", l.c_str());
    }
}

TEST(AudioStreamTime, GivenBlocks_ThenMillisecondsCarryTheirRemainder) {
    CAudioStreamTime keeper;
    ASSERT_TRUE(keeper.Init(4, 44100, "test"));  // 16-bit stereo
    std::vector<uint32_t> ms;
    for (int i = 0; i < 6; ++i) ms.push_back(keeper.GetLenInMsWithLeft(4096));
    EXPECT_EQ(ms, (std::vector<uint32_t>{23, 23, 23, 23, 24, 23}));

    kvtest::LogCapture log({"ccdll"});
    ASSERT_TRUE(keeper.Init(4, 1000, "odd"));
    EXPECT_EQ(keeper.GetLenInMsWithLeft(4 * 10 + 3), 10u);  // whole sample frames only
    EXPECT_TRUE(log.Has("CAudioStreamTime::GetLenInMsWithLeft(odd): crtitical error. Unalignrd input. Left 3 bytes"));

    EXPECT_FALSE(keeper.Init(0, 44100, "no size"));
    EXPECT_EQ(keeper.GetLenInMsWithLeft(4096), 0u);
    EXPECT_FALSE(keeper.Init(4, 0, "no rate"));
    EXPECT_EQ(keeper.GetLenInMsWithLeft(4096), 0u);
}
