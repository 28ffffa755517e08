// The media stream and the encoded media stream: clients and their requests,
// liveness, key-frame distance, published information, the turned-off
// setting in the configuration, and the write path of encoded frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include <json/json.h>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <utils/json_persistent_storage.h>
#include <utils/time.h>

#include "cc_streams/media_stream_encoded.h"
#include "cc_streams/stream_allocator.h"
#include "cc_streams/stream_format.h"
#include "cc_streams/stream_services.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {

const utils::StreamId kId(utils::EntityId(Json::Value(1)));

struct MediaStreamTest : ::testing::Test {
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("core")};
    StreamAllocator allocator;
    st::BusRecorder vid{bus, "vid."};
    st::BusRecorder info{bus, "orv.stream."};
    st::ClockShift clock;
    utils::StreamId id = kId;

    std::unique_ptr<MediaStreamEncoded> Make(StreamQuality q, bool preview = false, bool timeShift = true,
                                             bool forced = false) {
        MediaStream::InitParams p;
        p.key = StreamKey(id, q, preview);
        p.forcedAsActive = forced;
        p.url = "rtsp://user:secret@127.0.0.1/x";
        return std::unique_ptr<MediaStreamEncoded>(new MediaStreamEncoded(
            p, allocator.GetDispatcherBus(), utils::MediaCircularBuffer::Limits{1 << 20, 10}, timeShift, nullptr, bus));
    }
    bool WaitCount(st::BusRecorder& r, const std::string& type, size_t n) {
        return kvtest::WaitUntil([&] { return r.Count(type) >= n; });
    }
};

}  // namespace

TEST_F(MediaStreamTest, FirstAndLastClientPostStartAndStop) {
    auto s = Make(STREAM_QUALITY_HIGH);
    EXPECT_EQ("MSE[s#65536.q#h]", s->GetStreamName());
    auto a = s->AddClient();
    auto b = s->AddClient();
    EXPECT_EQ(2u, s->GetClientsCount());
    a.reset();
    b.reset();
    ASSERT_TRUE(WaitCount(vid, "vid.stop.s#65536.q#h", 1));
    EXPECT_EQ((std::vector<std::string>{"vid.start.s#65536.q#h", "vid.stop.s#65536.q#h"}), vid.Types());

    // A handle that outlives its stream neither counts nor posts.
    auto late = s->AddClient();
    s.reset();
    late.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1u, vid.Count("vid.stop.s#65536.q#h"));
}

TEST_F(MediaStreamTest, GopLimitAsksForRestart) {
    kvtest::LogCapture log({"stream"});
    auto s = Make(STREAM_QUALITY_HIGH);
    EXPECT_TRUE(s->PerformGopControl(true));
    for (int i = 0; i < 1501; ++i) ASSERT_TRUE(s->PerformGopControl(false)) << i;
    EXPECT_FALSE(s->PerformGopControl(false));  // the 1502nd non-key frame after the key
    EXPECT_TRUE(log.Has("<MSE[s#65536.q#h]> PerformGopControl: FAILED GOP limit (1500 frames) has been exeeded!"));
    EXPECT_TRUE(s->PerformGopControl(false));  // counting starts again
    s->OnNewVideoFrame(1, true);
    for (int i = 0; i < 1503; ++i) s->OnNewVideoFrame(2 + i, false);
    ASSERT_TRUE(WaitCount(vid, "vid.restart.s#65536.q#h", 1));
}

TEST_F(MediaStreamTest, OnlineOfflineAndActivity) {
    clock.Hold();  // the activity window is checked to the millisecond
    auto high = Make(STREAM_QUALITY_HIGH);
    auto preview = Make(STREAM_QUALITY_HIGH, true);
    auto forced = Make(STREAM_QUALITY_MEDIUM, false, true, true);
    EXPECT_TRUE(forced->IsStreamActive());
    EXPECT_FALSE(high->IsStreamActive());
    high->OnNewVideoFrame(1000, true);
    high->OnNewVideoFrame(1040, false);
    preview->OnNewVideoFrame(1000, true);
    EXPECT_TRUE(high->IsStreamConnected());
    EXPECT_EQ(1040, high->GetLastInputFrameTime());
    ASSERT_TRUE(WaitCount(info, "orv.stream.conn.s#65536.q#h.on", 1));
    EXPECT_FALSE(info.Last("orv.stream.conn.s#65536.q#h.on")["is_forced_as_active"].asBool());
    EXPECT_TRUE(high->IsStreamActive());
    clock.Set(22000);  // the window's last millisecond: the clock is held
    EXPECT_TRUE(high->IsStreamActive());
    clock.Set(22002);
    EXPECT_FALSE(high->IsStreamActive());
    EXPECT_TRUE(forced->IsStreamActive());
    high->DisconnectStream();
    EXPECT_FALSE(high->IsStreamConnected());
    EXPECT_EQ(0, high->GetLastInputFrameTime());
    ASSERT_TRUE(WaitCount(info, "orv.stream.conn.s#65536.q#h.off", 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1u, info.Count("orv.stream.conn.s#65536.q#h.on"));
    for (const std::string& t : info.Types()) EXPECT_EQ(std::string::npos, t.find("q#hp")) << t;
}

TEST_F(MediaStreamTest, PublishedParametersAndTurnOff) {
    auto s = Make(STREAM_QUALITY_HIGH);
    s->OnStreamParamsChanged(VideoParams(-1, 640, 360));  // size saved, nothing posted
    s->OnStreamParamsChanged(VideoParams(8, 0, 0));
    EXPECT_EQ(8, s->GetLastSavedVideoParams().codec);
    EXPECT_EQ(640, s->GetLastSavedVideoParams().width);
    s->OnStreamParamsChanged(VideoParams(8, 1920, 1080));
    s->OnStreamParamsChanged(AudioParams(2, 8000, 1, 2));
    s->SetStreamTurnedOff(true);
    s->SetStreamTurnedOff(true);
    const std::string type = "orv.stream.info.s#65536.q#h";
    ASSERT_TRUE(WaitCount(info, type, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(3u, info.Count(type));
    const Json::Value last = info.Last(type);
    EXPECT_EQ("s#65536_turnoff", last["id"].asString());
    EXPECT_TRUE(last["data"]["is_turned_off"].asBool());
    s->TurnStreamOff();
    ASSERT_TRUE(WaitCount(vid, "vid.turn.off.s#65536.q#h", 1));
}

// The ledger: what the source received, what each stage lost, what the
// record kept, published together with dropped_frames as the stages' sum;
// at most once a second, and a rise after the last frame is published too.
TEST_F(MediaStreamTest, GivenFramesLostByEachStage_ThenTheLedgerAddsUpAndIsPublishedAtMostOnceASecond) {
    using Stage = MediaStream::FrameStage;
    kvtest::LogCapture log({"stream"});
    clock.Hold();
    auto s = Make(STREAM_QUALITY_HIGH);
    s->OnNewVideoFrame(1000, true);  // publishes 0
    s->CountReceivedFrames(10);
    s->CountDroppedFrames(Stage::Source, 2, "lost on the way");  // received as well
    s->OnNewVideoFrame(1040, false);
    clock.Set(1000);
    s->OnNewVideoFrame(2040, false);  // a second later
    s->CountDroppedFrames(Stage::Stream, 1, "too large");
    clock.Set(1500);
    s->CountDroppedFrames(Stage::Stream, 1, "too large");
    s->CountDroppedFrames(Stage::Record, 1, "the archive could not write it");
    s->CountRecordedFrames(7);
    s->CountCorrectedFrames(1, "its decoding time went back");
    // Datagrams of another sender, the second count within the second of
    // the first, after the camera's last frame.
    s->CountForeignPackets(3);
    s->CountForeignPackets(2);
    clock.Set(2000);  // no frame comes any more: the last counts go out all the same
    const std::string type = "orv.stream.info.s#65536.q#h";
    std::vector<Json::Value> ledgers;
    std::vector<uint64_t> corrected, foreign;
    const auto read = [&] {
        ledgers.clear();
        corrected.clear();
        foreign.clear();
        for (const Json::Value& v : info.Payloads(type)) {
            if (v["id"].asString() == "s#65536_dropped") ledgers.push_back(v["data"]);
            if (v["id"].asString() == "s#65536_corrected")
                corrected.push_back(v["data"]["corrected_frames"].asUInt64());
            if (v["id"].asString() == "s#65536_foreign") foreign.push_back(v["data"]["foreign_packets"].asUInt64());
        }
        return ledgers.size() >= 3 && ledgers.back()["recorded_frames"].asUInt64() == 7 && corrected.size() >= 2 &&
               !foreign.empty() && foreign.back() == 5;
    };
    ASSERT_TRUE(kvtest::WaitUntil(read)) << ::testing::PrintToString(info.Payloads(type));
    std::vector<uint64_t> dropped;
    for (const Json::Value& l : ledgers) dropped.push_back(l["dropped_frames"].asUInt64());
    EXPECT_EQ((std::vector<uint64_t>{0, 2, 5}), dropped);
    const Json::Value& last = ledgers.back();
    EXPECT_EQ(12u, last["received_frames"].asUInt64());
    EXPECT_EQ(2u, last["source_dropped_frames"].asUInt64());
    EXPECT_EQ(2u, last["stream_dropped_frames"].asUInt64());
    EXPECT_EQ(1u, last["record_dropped_frames"].asUInt64());
    // The same with each stage's causes, as one object.
    EXPECT_EQ(12u, last["ledger"]["received"].asUInt64());
    EXPECT_EQ(7u, last["ledger"]["recorded"].asUInt64());
    EXPECT_EQ(2u, last["ledger"]["lost"]["source"]["lost on the way"].asUInt64());
    EXPECT_EQ(2u, last["ledger"]["lost"]["stream"]["too large"].asUInt64());
    EXPECT_EQ(1u, last["ledger"]["lost"]["record"]["the archive could not write it"].asUInt64());
    EXPECT_EQ(last["received_frames"].asUInt64(),
              last["recorded_frames"].asUInt64() + last["dropped_frames"].asUInt64());
    EXPECT_EQ(5u, s->GetDroppedFrames());
    EXPECT_EQ((std::vector<uint64_t>{0, 1}), corrected);
    EXPECT_EQ((std::vector<uint64_t>{0, 3, 5}), foreign);
    EXPECT_TRUE(log.Has("<MSE[s#65536.q#h]> CountDroppedFrames: 2 video frames of the camera dropped by its source: "
                        "lost on the way; 2 since the start"))
        << ::testing::PrintToString(log.Lines());
    EXPECT_TRUE(log.Contains("CountDroppedFrames: 1 video frame of the camera dropped by its stream: too large; 1 "
                             "since the start"));
    EXPECT_TRUE(log.Contains("CountCorrectedFrames: 1 video frame of the camera retimed: its decoding time went back; 1 "
                        "since the start"));
    EXPECT_EQ(3u, log.Count("CountDroppedFrames"));  // the second "too large" within the minute is held back
}

// A record's end takes back frames counted as recorded: the count falls,
// and never below nothing.
TEST_F(MediaStreamTest, GivenRecordedFramesTakenBack_ThenTheCountFallsToZeroAtMost) {
    auto s = Make(STREAM_QUALITY_HIGH);
    s->CountRecordedFrames(9);
    s->CountRecordedFrames(-3);
    EXPECT_EQ(6u, s->GetLedger().recorded);
    s->CountRecordedFrames(-20);
    EXPECT_EQ(0u, s->GetLedger().recorded);
}

TEST_F(MediaStreamTest, InfoPayloads) {
    auto s = Make(STREAM_QUALITY_MEDIUM, true);
    s->OnStreamParamsChanged(VideoParams(8, 1920, 1080));
    const std::string type = "orv.stream.info.s#65536.q#mp";
    ASSERT_TRUE(WaitCount(info, type, 1));
    Json::Value v = info.Last(type);
    EXPECT_EQ("s#65536_vparam", v["id"].asString());
    EXPECT_EQ("h264", v["data"]["vcodec"].asString());
    EXPECT_EQ(1080, v["data"]["height"].asInt());
    s->OnStreamParamsChanged(AudioParams(2, 8000, 1, 2));
    ASSERT_TRUE(WaitCount(info, type, 2));
    v = info.Last(type);
    EXPECT_EQ("unknown", v["data"]["acodec"].asString());
    EXPECT_EQ(8000, v["data"]["afreq"].asInt());
}

TEST_F(MediaStreamTest, TurnedOffSettingInConfiguration) {
    kvtest::TempDir dir;
    const std::string path = dir.path() + "/camcored.config";
    kvtest::WriteFile(path, R"({"cameras": [{"id": 2}, {"id": 1, "isTurnedOff": true}, {"id": 1}]})");
    auto storage = boost::make_shared<utils::JsonPersistentStorage>();
    {
        utils::JsonPersistentStorage::Lock lock(storage.get());
        lock.SetPathToStorageFile(path, ".tmp");
        ASSERT_TRUE(lock.Update());
    }
    StreamServices services;
    services.configStorage = storage;
    SetStreamServices(services);
    // Camera 1's streams, as the server makes them.
    id = utils::CameraStreamId(utils::EntityId(1));

    auto high = Make(STREAM_QUALITY_HIGH);
    high->LoadSettingsFromConfigFile();
    EXPECT_FALSE(high->IsStreamTurnedOff());  // the last matching entry wins: absent = on
    high->SetStreamTurnedOff(true);
    auto medium = Make(STREAM_QUALITY_MEDIUM);
    medium->SetStreamTurnedOff(false);
    medium->SyncSettingsWithConfigFile();  // only the high stream writes
    EXPECT_EQ(std::string::npos, kvtest::ReadFile(path).find("\n"));
    high->SyncSettingsWithConfigFile();
    Json::Value root;
    std::istringstream(kvtest::ReadFile(path)) >> root;
    EXPECT_TRUE(root["cameras"][1]["isTurnedOff"].asBool());
    EXPECT_TRUE(root["cameras"][2]["isTurnedOff"].asBool());
    EXPECT_FALSE(root["cameras"][0].isMember("isTurnedOff"));
    auto reloaded = Make(STREAM_QUALITY_HIGH);
    reloaded->LoadSettingsFromConfigFile();
    EXPECT_TRUE(reloaded->IsStreamTurnedOff());

    // A value of the wrong type is an error naming the key.
    kvtest::LogCapture log({"stream"});
    {
        utils::JsonPersistentStorage::Lock lock(storage.get());
        lock.GetRoot()["cameras"][2]["isTurnedOff"] = "yes";
    }
    auto wrong = Make(STREAM_QUALITY_HIGH);
    wrong->LoadSettingsFromConfigFile();
    EXPECT_TRUE(log.Contains("unexpected fail while parsing configuration file! configuration key \"isTurnedOff\""));
    SetStreamServices(StreamServices());
}

TEST_F(MediaStreamTest, EncodedWritePath) {
    kvtest::LogCapture log({"stream"});
    const st::H264Clip& clip = st::Clip();
    auto s = Make(STREAM_QUALITY_HIGH, false, /*timeShift=*/false);
    s->SetVideoStreamParams(8);
    auto es = s->GetVideoEncodedStream();
    EncodedStream::Position pos;
    // A frame without a sequence header is not buffered until one arrives.
    ASSERT_FALSE(clip.keys[1]);
    EXPECT_TRUE(s->WriteVideoFrame(clip.frames[1].data(), uint32_t(clip.frames[1].size()), false, 5000));
    EXPECT_TRUE(
        log.Contains("CountDroppedFrames: 1 video frame of the camera dropped by its stream: the picture size is not "
                     "known yet"));
    EXPECT_EQ(NoFrame, es->Update(pos, utils::BufferOffsetMs(0), kVideoFilter));
    EXPECT_FALSE(s->IsStreamConnected());
    EXPECT_TRUE(s->WriteVideoFrame(clip.frames[0].data(), uint32_t(clip.frames[0].size()), true, 6000));
    EXPECT_TRUE(log.Contains("WriteVideoFrame: parse resolution ok, size = 320 x 240"));
    ASSERT_EQ(NewSession, es->Update(pos, utils::BufferOffsetMs(0), kVideoFilter));
    EXPECT_EQ(6000, pos.GetData().data.frameTime);  // no time shift: the source's time
    EXPECT_EQ(320, pos.GetData().video.width);
    EXPECT_TRUE(s->IsStreamConnected());
    // Two patches, in the order of the writes: the count of the frame dropped
    // before the sequence header, then the parsed size with the codec.
    const std::string type = "orv.stream.info.s#65536.q#h";
    ASSERT_TRUE(WaitCount(info, type, 2)) << ::testing::PrintToString(info.Payloads(type));
    const std::vector<Json::Value> posted = info.Payloads(type);
    EXPECT_EQ("s#65536_dropped", posted[0]["id"].asString());
    EXPECT_EQ(1u, posted[0]["data"]["dropped_frames"].asUInt64());
    EXPECT_EQ("s#65536_vparam", posted[1]["id"].asString());
    EXPECT_EQ("h264", posted[1]["data"]["vcodec"].asString());
    EXPECT_EQ(320, posted[1]["data"]["width"].asInt());

    // Once parsed from the bitstream, the source's size only asks for a new parse.
    s->SetVideoStreamResolution(640, 480);
    EXPECT_EQ(320, s->GetVideoParams().width);
    s->WriteVideoFrame(clip.frames[2].data(), uint32_t(clip.frames[2].size()), false, 6040);
    EXPECT_EQ(320, s->GetVideoParams().width);
    // A source that announces its codec again (new parameter sets: an
    // HTTP-FLV camera that changed its picture): the next key frame's size.
    const st::H264Clip small = st::SplitAccessUnits(flvtest::MakeBytes(
        "streams_160x120.h264", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-frames:v", "5", "-c:v",
                                 "libx264", "-g", "5", "-bf", "0", "-threads", "1", "-f", "h264"}));
    s->SetVideoStreamParams(8);
    EXPECT_TRUE(s->WriteVideoFrame(small.frames[0].data(), uint32_t(small.frames[0].size()), true, 6080));
    EXPECT_EQ(160, s->GetVideoParams().width);
    EXPECT_EQ(120, s->GetVideoParams().height);

    // Before any parse, the source's size applies at once.
    auto t = Make(STREAM_QUALITY_LOW);
    t->SetVideoStreamParams(8);
    t->SetVideoStreamResolution(640, 480);
    // A picture before the stream's first key frame is of use to nobody:
    // counted, not stored (the camera delivers all the same).
    EXPECT_TRUE(t->WriteVideoFrame(clip.frames[1].data(), uint32_t(clip.frames[1].size()), false, 1));
    EncodedStream::Position none;
    EXPECT_EQ(NoFrame, t->GetVideoEncodedStream()->Update(none, utils::BufferOffsetMs(0), kVideoFilter));
    EXPECT_TRUE(log.Contains("dropped by its stream: no key frame came before it"));
    EXPECT_TRUE(t->WriteVideoFrame(clip.frames[1].data(), uint32_t(clip.frames[1].size()), true, 2));
    EXPECT_TRUE(t->IsStreamConnected());
    // Garbage bitstream of a sized stream is stored, and nothing crashes.
    const st::Bytes garbage(4000, 0x00);
    EXPECT_TRUE(t->WriteVideoFrame(garbage.data(), uint32_t(garbage.size()), true, 3));
}

// Video frames over the rate a camera may send are dropped (and said so),
// and after a dropped frame the ones that depend on it up to a key frame:
// what is buffered stays a whole stream, bounded by its time limit.
TEST_F(MediaStreamTest, GivenFramesOverTheRate_ThenTheSurplusIsDroppedUpToTheNextKeyFrame) {
    struct Case {
        const char* name;
        int count;
        int64_t stepMs;  // between two frame times
        int keyEvery;
        int kept;        // about
    };
    const int rate = MediaStreamEncoded::kMaxFramesPerSecond;
    const std::vector<Case> cases = {
        {"25 a second", 100, 40, 25, 100},
        {"a burst stamped at one time", 300, 0, 1, rate},
        {"1000 a second for 3 s", 3000, 1, 1, rate + 3 * rate},
        {"1000 a second, a key frame every 50", 3000, 1, 50, 0},
    };
    const st::Bytes frame(10, 0x01);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::LogCapture log({"stream"});
        auto s = Make(STREAM_QUALITY_HIGH, false, /*timeShift=*/false);
        s->SetVideoStreamParams(8);
        s->SetVideoStreamResolution(320, 240);
        for (int i = 0; i < c.count; ++i)
            ASSERT_TRUE(s->WriteVideoFrame(frame.data(), uint32_t(frame.size()), i % c.keyEvery == 0,
                                           100000 + i * c.stepMs));
        auto es = s->GetVideoEncodedStream();
        EncodedStream::Position pos;
        std::vector<std::pair<int64_t, bool>> kept;
        for (MoveResult r = es->Update(pos, utils::BufferOffsetMs(100000), kVideoFilter); r != NoFrame;
             r = es->ReadNextFrame(pos, kVideoFilter))
            kept.emplace_back(pos.GetData().data.frameTime, pos.GetData().data.key);
        if (c.kept) {
            EXPECT_NEAR(c.kept, int(kept.size()), 2);
        }
        // A frame after a gap is a key frame.
        for (size_t i = 1; i < kept.size(); ++i) {
            if (kept[i].first - kept[i - 1].first > c.stepMs) {
                EXPECT_TRUE(kept[i].second) << kept[i].first;
            }
        }
        EXPECT_EQ(int(kept.size()) < c.count, log.Contains("frames a second;")) << kept.size();
    }
}

// A key frame dropped on its way (by the source, told before the next
// picture, or refused by the stream's buffer): the pictures up to the next
// key frame are built on it, so none of them is kept, each is counted under
// that key frame's cause, and the stream stays online. A second drop within
// the wait keeps the first cause.
TEST_F(MediaStreamTest, GivenAKeyFrameDropped_ThenThePicturesUpToTheNextKeyFrameAreDroppedUnderItsCause) {
    struct Case {
        const char* name;
        bool refusedByBuffer;  // else the source dropped it
        const char* cause;
    };
    const std::vector<Case> cases = {
        {"the source dropped it", false, "the key frame it is built on was dropped (larger than the video buffer)"},
        {"the buffer refused it", true,
         "the key frame it is built on was dropped (larger than the stream's buffer takes, 1048576 bytes"},
    };
    const st::Bytes frame(10, 0x01);
    const st::Bytes huge(2 << 20, 0x01);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Make(STREAM_QUALITY_HIGH, false, /*timeShift=*/false);
        s->SetVideoStreamParams(8);
        s->SetVideoStreamResolution(320, 240);
        // 30 pictures, a key frame every 10; the ones at 10 and 15 are lost.
        const auto lose = [&](int i) {
            if (c.refusedByBuffer)
                EXPECT_FALSE(s->WriteVideoFrame(huge.data(), uint32_t(huge.size()), true, 100000 + i * 40));
            else
                s->KeyFrameDropped("larger than the video buffer");
        };
        for (int i = 0; i < 30; ++i) {
            if (i == 10 || i == 15) {
                lose(i);
                continue;
            }
            ASSERT_TRUE(s->WriteVideoFrame(frame.data(), uint32_t(frame.size()), i % 10 == 0, 100000 + i * 40));
        }
        // What the buffer holds: the first ten and the last ten, each ten
        // from its key frame on.
        auto es = s->GetVideoEncodedStream();
        EncodedStream::Position pos;
        std::string kept;
        for (MoveResult r = es->Update(pos, utils::BufferOffsetMs(100000), kVideoFilter); r != NoFrame;
             r = es->ReadNextFrame(pos, kVideoFilter))
            kept += pos.GetData().data.key ? 'K' : 'p';
        EXPECT_EQ("KpppppppppKppppppppp", kept);
        EXPECT_TRUE(s->IsStreamConnected());
        // 8 pictures after the loss, under its cause; the buffer's refusal is
        // counted as the stream's own.
        const std::string type = "orv.stream.info.s#65536.q#h";
        int64_t under = 0;
        Json::Value stream;
        // The counts only rise: the most any publication held.
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            for (const Json::Value& v : info.Payloads(type)) {
                if (v["id"].asString() != "s#65536_dropped") continue;
                stream = v["data"]["ledger"]["lost"]["stream"];
                int64_t sum = 0;
                for (const std::string& why : stream.getMemberNames())
                    if (why.compare(0, std::strlen(c.cause), c.cause) == 0) sum += stream[why].asInt64();
                under = std::max(under, sum);
            }
            return under == 8 && s->GetLedger().stream == (c.refusedByBuffer ? 10u : 8u);
        })) << under << " " << stream.toStyledString();
    }
}

// The published rate is that of the pictures kept: a camera whose every key
// frame is dropped sends 25 pictures a second, and none of them counts.
TEST_F(MediaStreamTest, GivenPicturesDroppedForWantOfAKeyFrame_ThenTheRateCountsOnlyThePicturesKept) {
    clock.Hold();
    auto s = Make(STREAM_QUALITY_HIGH, false, /*timeShift=*/false);
    s->SetVideoStreamParams(8);
    s->SetVideoStreamResolution(320, 240);
    const st::Bytes frame(10, 0x01);
    // 12 s at 25 a second, a key frame each second; from 4 s on every key
    // frame is dropped on its way.
    for (int i = 0; i <= 300; ++i) {
        clock.Set(i * 40);
        const bool key = i % 25 == 0;
        if (key && i >= 100) {
            s->KeyFrameDropped("larger than the video buffer");
            continue;
        }
        ASSERT_TRUE(s->WriteVideoFrame(frame.data(), uint32_t(frame.size()), key, 100000 + i * 40));
        if (i == 99) {
            EXPECT_EQ(25u, s->GetVideoFPS());
        }
    }
    EXPECT_TRUE(s->IsStreamConnected());
    EXPECT_EQ(1u, s->GetVideoFPS());
}

// A source that gives its frames no time (0): the time shift puts each at
// its arrival, and the stream keeps them there, not a millisecond apart.
TEST_F(MediaStreamTest, GivenVideoFramesWithoutTimes_ThenTheyAreKeptAtTheirArrivals) {
    auto s = Make(STREAM_QUALITY_HIGH);
    s->SetVideoStreamParams(8);
    s->SetVideoStreamResolution(320, 240);
    const st::Bytes frame(10, 0x01);
    for (int i = 0; i < 10; ++i) {
        utils::SetWallClockShiftForTests(40 * i);
        ASSERT_TRUE(s->WriteVideoFrame(frame.data(), uint32_t(frame.size()), i == 0, 0));
    }
    utils::SetWallClockShiftForTests(0);
    auto es = s->GetVideoEncodedStream();
    EncodedStream::Position pos;
    std::vector<int64_t> kept;
    for (MoveResult r = es->Update(pos, utils::BufferOffsetMs(100000), kVideoFilter); r != NoFrame;
         r = es->ReadNextFrame(pos, kVideoFilter))
        kept.push_back(pos.GetData().data.frameTime);
    ASSERT_EQ(10u, kept.size());
    for (size_t i = 1; i < kept.size(); ++i) {
        EXPECT_GE(kept[i] - kept[i - 1], 40) << i;
        EXPECT_LE(kept[i] - kept[i - 1], 60) << i;
    }
}

TEST_F(MediaStreamTest, Mp3RateFromFrames) {
    auto s = Make(STREAM_QUALITY_HIGH);
    s->SetAudioStreamParams(4, AudioParams(4, 44100, 2, 2), {});
    const st::Bytes mp3 = {0xFF, 0xFB, 0x94, 0x64, 0, 0, 0, 0};  // 48000 Hz header
    EXPECT_TRUE(s->WriteAudioFrame(mp3.data(), uint32_t(mp3.size()), utils::GetLocalTimeInMs()));
    EXPECT_EQ(48000u, s->GetAudioParams().sampleRate);
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        return info.LastWith("orv.stream.info.s#65536.q#h", "afreq")["data"]["afreq"].asInt() == 48000;
    }));
    const st::Bytes other = {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0};  // 44100 Hz: not parsed any more
    s->WriteAudioFrame(other.data(), uint32_t(other.size()), utils::GetLocalTimeInMs());
    EXPECT_EQ(48000u, s->GetAudioParams().sampleRate);
}

// A camera's sound keeps times that rise as players read them: a frame
// given the time of the one before, and frames that the time shift puts
// back onto the server's clock after they ran ahead of it, come just after
// the last one, and then follow the server's clock again.
TEST_F(MediaStreamTest, GivenSoundWhoseTimesRepeatOrAreSetBack_ThenTheStoredTimesRiseAndReturnToTheClock) {
    auto s = Make(STREAM_QUALITY_HIGH);
    s->SetAudioStreamParams(2, AudioParams(2, 8000, 1, 2), {});
    auto es = s->GetAudioStream();
    const st::Bytes frame(160, 0xd5);  // 20 ms of A-law
    const int64_t t0 = utils::GetLocalTimeInMs();
    std::vector<int64_t> camera;
    for (int k = 0; k < 10; ++k) camera.push_back(t0 + 20 * k);
    camera.push_back(camera.back());  // the time of the one before
    // The camera's clock runs 3 s ahead from here: the time shift sets it
    // back onto the server's clock, behind the frames already stored.
    for (int k = 0; k < 30; ++k) camera.push_back(t0 + 3000 + 20 * (10 + k));
    int64_t setBack = 0, done = 0;
    for (size_t i = 0; i < camera.size(); ++i) {
        if (i == 11) setBack = utils::GetLocalTimeInMs();
        EXPECT_TRUE(s->WriteAudioFrame(frame.data(), uint32_t(frame.size()), camera[i]));
    }
    done = utils::GetLocalTimeInMs();
    EncodedStream::Position pos;
    // From the first frame stored.
    ASSERT_NE(NoFrame, es->Update(pos, utils::BufferOffsetMs(60000), kAudioFilter));
    std::vector<int64_t> stored = {pos.GetData().data.frameTime};
    while (es->ReadNextFrame(pos, kAudioFilter) == Moved) stored.push_back(pos.GetData().data.frameTime);
    ASSERT_EQ(camera.size(), stored.size());
    for (size_t i = 1; i < stored.size(); ++i) EXPECT_LT(stored[i - 1], stored[i]) << i;
    EXPECT_EQ(stored[9] + 1, stored[10]);
    // Back on the server's clock, at the camera's pace: where the time shift
    // set it, not pushed on past the frames before.
    EXPECT_EQ(20, stored.back() - stored[stored.size() - 2]);
    EXPECT_GE(stored.back(), setBack + 20 * 29);
    EXPECT_LE(stored.back(), done + 20 * 29);
}
