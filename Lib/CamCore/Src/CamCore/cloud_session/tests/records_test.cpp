// The request records of a data connection: each request decoded from
// payloads at and around its length limits, with the protocol's corrections.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kvtest/log_capture.h>

#include "cloud_session/processor_base.h"

namespace {

struct Bytes {
    std::vector<uint8_t> b;
    template <class T>
    Bytes& Put(T v) {
        for (size_t i = 0; i < sizeof(T); ++i) b.push_back(uint8_t(uint64_t(v) >> (8 * i)));
        return *this;
    }
    Bytes& Raw(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& Upto(size_t n) {
        b.resize(n);
        return *this;
    }
};

// Records what the parsers hand to the handlers; sends nothing.
class Recorder : public CCamCoreProcessorBase {
public:
    Recorder() { OnCreate(nullptr); }
    int Feed(uint32_t command, const std::vector<uint8_t>& payload) {
        RecvPacket().SetCommand(command);
        RecvPacket().m_dwDataLen = 0;
        RecvPacket().Append(payload.data(), uint32_t(payload.size()));
        unsigned next = 0;
        calls = 0;
        notImplemented = 0;
        return OnProcessDataPacket(&next);
    }
    int OnProcessRequestVideoEx(REQUEST_VIDEO_EX* r) override { return Got(video, *r); }
    int OnProcessArchivePlayRecord2(REQUEST_ARCHIVE_PLAY* r) override { return Got(play, *r); }
    int OnProcessArchiveBrowse(REQUEST_ARCHIVE_BROWSE* r) override { return Got(browse, *r); }
    int OnProcessArchiveQueryRecordInfo(ARCHIVE_RECORD_ID* r) override { return Got(record, *r); }
    int OnProcessViewportChange(unsigned char x, unsigned char y, unsigned char s) override {
        viewport = {x, y, s};
        return ++calls;
    }
    int OnProcessSendEvent(const std::string& type, const utils::StreamId& stream, const Json::Value& v) override {
        events.push_back({type, stream.AsInt(), v});
        return ++calls;
    }
    int OnProcessPushToTalk(REQUEST_PUSH_TO_TALK* r) override { return Got(talk, *r); }
    int OnProcessJsonCommand(const char* text) override {
        json = text;
        return ++calls;
    }
    int OnProcessCommandNotImplemented(unsigned command) override {
        notImplemented = command;
        return 1;
    }
    template <class T>
    int Got(T& slot, const T& r) {
        slot = r;
        return ++calls;
    }

    int calls = 0;
    unsigned notImplemented = 0;
    REQUEST_VIDEO_EX video;
    REQUEST_ARCHIVE_PLAY play;
    REQUEST_ARCHIVE_BROWSE browse;
    ARCHIVE_RECORD_ID record;
    REQUEST_PUSH_TO_TALK talk;
    std::vector<int> viewport;
    struct Event {
        std::string type;
        int stream;
        Json::Value value;
    };
    std::vector<Event> events;
    std::string json;
};

Bytes VideoRequest(int32_t stream, int32_t codec, uint16_t w, uint16_t h, uint16_t gop) {
    Bytes b;
    b.Put(stream).Put(codec).Put(w).Put(h).Put(uint16_t(25)).Put(gop).Put(uint16_t(512));
    return b;
}

TEST(CloudRecords, VideoRequestLengthsDecideWhichFieldsAreRead) {
    Recorder p;
    // 4 bytes of -1: the stop request with the start values.
    EXPECT_EQ(1, p.Feed(1, Bytes().Put(int32_t(-1)).b));
    EXPECT_EQ(-1, p.video.stream);
    EXPECT_EQ(0, p.Feed(1, Bytes().Put(int32_t(5)).b));  // 4 bytes naming a camera: too short
    EXPECT_EQ(0, p.calls);
    EXPECT_EQ(0, p.Feed(99, Bytes().Upto(3).b));

    // 18 bytes: the optional fields keep their defaults, the flags stay.
    const uint32_t flags = p.LiveFrameFlags();
    ASSERT_EQ(1, p.Feed(99, VideoRequest(5, 8, 100, 240, 250).b));
    EXPECT_EQ(5, p.video.stream);
    EXPECT_EQ(-1, p.video.audioCodec);
    EXPECT_EQ(8000u, p.video.audioSampleRate);
    EXPECT_EQ(1, p.video.transcodeMode);
    EXPECT_EQ(0, p.video.frameTime);
    EXPECT_EQ(1, p.video.quality);
    EXPECT_EQ(100, p.video.gop);    // capped
    EXPECT_EQ(100, p.video.width);  // only codec 3 is rounded
    EXPECT_EQ(100, p.video.zoomSize);
    EXPECT_EQ(flags, p.LiveFrameFlags());

    // 20 bytes: bytes 18-19 land on audioBitrate; 22: the codec read is dropped.
    ASSERT_EQ(1, p.Feed(1, VideoRequest(5, 8, 640, 480, 25).Put(uint16_t(7)).b));
    EXPECT_EQ(7, p.video.audioBitrate);
    EXPECT_EQ(-1, p.video.audioCodec);
    ASSERT_EQ(1, p.Feed(1, VideoRequest(5, 8, 640, 480, 25).Put(int32_t(3)).b));
    EXPECT_EQ(-1, p.video.audioCodec);

    // Codec 3 rounds the width up to a multiple of 16.
    ASSERT_EQ(1, p.Feed(1, VideoRequest(5, 3, 100, 240, 25).b));
    EXPECT_EQ(112, p.video.width);
    EXPECT_EQ(240, p.video.height);
}

TEST(CloudRecords, ZoomBytesOfTheVideoRequestSetTheLiveFrameFlags) {
    struct Case {
        uint8_t x, y, size;
        uint32_t flags;
        uint8_t size_after;
    } cases[] = {{0, 0, 100, 0x11, 100}, {0, 0, 0, 0x31, 100}, {10, 0, 100, 0x31, 100}};
    for (const Case& c : cases) {
        Recorder p;
        Bytes b = VideoRequest(2, 8, 640, 480, 25);
        b.Put(int32_t(-1)).Put(uint16_t(0)).Put(int32_t(8000)).Put(uint32_t(0)).Put(uint16_t(2)).Put(int64_t(-1));
        b.Put(uint16_t(3)).Put(c.x).Put(c.y).Put(c.size);
        ASSERT_EQ(47u, b.b.size());
        ASSERT_EQ(1, p.Feed(1, b.b));
        EXPECT_EQ(c.flags, p.LiveFrameFlags()) << int(c.x) << "," << int(c.y) << "," << int(c.size);
        EXPECT_EQ(c.size_after, p.video.zoomSize);
        EXPECT_EQ(-1, p.video.frameTime);
        EXPECT_EQ(3, p.video.quality);
    }
    Recorder p;
    ASSERT_EQ(1, p.Feed(4, {0, 0, 0}));
    EXPECT_EQ(0x31u, p.LiveFrameFlags());
    EXPECT_EQ((std::vector<int>{0, 0, 0}), p.viewport);
    EXPECT_EQ(0, p.Feed(4, {0, 0}));
}

TEST(CloudRecords, ArchivePlayRequestsOfEachLength) {
    Bytes head;
    head.Put(uint32_t(7)).Put(int64_t(0)).Put(int64_t(0)).Put(int64_t(123456)).Put(uint16_t(640)).Put(uint16_t(480));
    head.Put(int32_t(8)).Put(uint32_t(1000));
    ASSERT_EQ(40u, head.b.size());
    Recorder p;
    ASSERT_EQ(1, p.Feed(32, head.b));
    EXPECT_EQ(7, p.play.stream.AsInt());
    EXPECT_EQ(123456, p.play.startTime);
    EXPECT_EQ(0, p.play.uploadFps);
    EXPECT_EQ(0, p.play.audioCodec);
    EXPECT_EQ(12200u, p.play.audioBitrate);
    EXPECT_EQ(8000u, p.play.audioSampleRate);
    EXPECT_EQ(1, p.play.Transcode);
    EXPECT_EQ(100, p.play.X2);
    EXPECT_FALSE(p.play.requestQuality);

    EXPECT_EQ(0, p.Feed(38, Bytes(head).Upto(39).b));
    EXPECT_EQ(0, p.Feed(38, Bytes(head).Put(uint16_t(0)).Put(int32_t(1)).b));  // 46: audio codec alone

    // 44 bytes: uploadFps, then fps where the audio part did not fit.
    ASSERT_EQ(1, p.Feed(38, Bytes(head).Put(uint16_t(5)).Put(uint16_t(12)).b));
    EXPECT_EQ(5, p.play.uploadFps);
    EXPECT_EQ(12, p.play.fps);

    Bytes full(head);
    full.Put(uint16_t(1)).Put(int32_t(3)).Put(uint32_t(32000)).Put(uint32_t(16000)).Put(uint16_t(10)).Put(uint16_t(2));
    full.Put(uint16_t(1)).Put(uint8_t(10)).Put(uint8_t(20)).Put(uint8_t(50));
    ASSERT_EQ(63u, full.b.size());
    ASSERT_EQ(1, p.Feed(38, Bytes(full).Upto(62).b));  // X1, Y1 only: the whole picture
    EXPECT_EQ(0, p.play.X1);
    EXPECT_EQ(100, p.play.X2);
    ASSERT_EQ(1, p.Feed(38, Bytes(full).Put(uint32_t(2)).b));
    EXPECT_EQ(10, p.play.X1);
    EXPECT_EQ(50, p.play.X2);
    ASSERT_TRUE(p.play.requestQuality);
    EXPECT_EQ(2u, *p.play.requestQuality);
}

TEST(CloudRecords, ArchiveRangesNeedTheirEndAndReadTheQualityWhenWhole) {
    Recorder p;
    Bytes b;
    b.Put(uint32_t(3)).Put(int64_t(1000)).Put(int64_t(2000));
    ASSERT_EQ(1, p.Feed(31, b.b));
    EXPECT_EQ(0u, p.browse.quality);
    ASSERT_EQ(1, p.Feed(31, Bytes(b).Put(uint32_t(2)).b));
    EXPECT_EQ(2u, p.browse.quality);
    EXPECT_EQ(2000, p.browse.end);
    for (uint32_t command : {31u, 36u, 39u}) EXPECT_EQ(0, p.Feed(command, Bytes(b).Upto(19).b)) << command;
    EXPECT_EQ(0, p.Feed(45, Bytes(b).Upto(23).b));

    Bytes rec;
    rec.Put(uint32_t(3)).Put(int64_t(0)).Put(int64_t(0)).Put(int64_t(555));
    ASSERT_EQ(1, p.Feed(37, rec.b));
    EXPECT_EQ(555, p.record.time);
    EXPECT_EQ(0, p.record.qualityPresent);
    ASSERT_EQ(1, p.Feed(37, Bytes(rec).Put(uint32_t(1)).b));
    EXPECT_EQ(1, p.record.qualityPresent);
    EXPECT_EQ(0, p.Feed(37, Bytes(rec).Upto(27).b));
}

TEST(CloudRecords, EventItemsEachMakeOneCallAndAnImpossibleCountIsRefused) {
    Recorder p;
    Bytes head;
    head.Put(int64_t(4)).Put(int64_t(5)).Put(uint32_t(6)).Put(int64_t(7));
    ASSERT_EQ(1, p.Feed(70, Bytes(head).Put(uint32_t(0)).Put(uint32_t(0)).b));
    ASSERT_EQ(1u, p.events.size());
    EXPECT_EQ(-1, p.events[0].stream);
    EXPECT_EQ("cloud.common", p.events[0].type);
    EXPECT_EQ(0, p.events[0].value["command"].asInt());

    p.events.clear();
    Bytes two(head);
    two.Put(uint32_t(2)).Put(uint32_t(1)).Put(uint32_t(3)).Put(uint32_t(10));
    two.Put(uint32_t(2)).Put(uint32_t(4)).Put(uint32_t(20)).Put(uint32_t(2)).Raw("xy");
    ASSERT_EQ(1, p.Feed(70, two.b));
    ASSERT_EQ(2u, p.events.size());
    EXPECT_EQ(3, p.events[0].stream);
    EXPECT_EQ(20u, p.events[1].value["duration"].asUInt());
    EXPECT_EQ(7, p.events[1].value["timestamp"].asInt64());

    EXPECT_EQ(0, p.Feed(70, Bytes(head).Put(uint32_t(0)).Put(uint32_t(3)).Raw("xy").b));   // data cut short
    EXPECT_EQ(0, p.Feed(70, Bytes(head).Put(uint32_t(0xFFFFFFFF)).Put(uint32_t(0)).b));  // more items than bytes
}

TEST(CloudRecords, PushToTalkCodecAndJsonCommandLimits) {
    Recorder p;
    Bytes talk;
    talk.Put(int32_t(2)).Put(uint32_t(3)).Raw("abc").Put(uint32_t(0)).Put(uint32_t(16000)).Put(uint32_t(1));
    ASSERT_EQ(1, p.Feed(81, talk.b));
    EXPECT_EQ("pcm", p.talk.codec);
    EXPECT_EQ(3u, p.talk.soundSize);
    ASSERT_EQ(1, p.Feed(81, Bytes(talk).Put(uint32_t(320)).Raw(std::string("opus", 5)).b));
    EXPECT_EQ("opus", p.talk.codec);
    EXPECT_EQ(0, p.Feed(81, Bytes(talk).Put(uint32_t(320)).Raw(std::string("aac", 4)).b));
    EXPECT_EQ(0, p.Feed(81, Bytes(talk).Put(uint32_t(320)).Raw("opus").b));  // no NUL
    EXPECT_EQ(0, p.Feed(81, Bytes(talk).Upto(14).b));

    std::string text(16383, 'a');
    ASSERT_EQ(1, p.Feed(1001, Bytes().Raw(text).Put(uint8_t(0)).b));
    EXPECT_EQ(16383u, p.json.size());
    EXPECT_EQ(0, p.Feed(1001, Bytes().Raw(text + "a").Put(uint8_t(0)).b));
}

TEST(CloudRecords, CommandsOutsideTheTableGoToNotImplemented) {
    Recorder p;
    for (uint32_t command : {0u, 3u, 34u, 35u, 41u, 100u, 1000u}) {
        EXPECT_EQ(1, p.Feed(command, {}));
        EXPECT_EQ(command, p.notImplemented);
    }
    EXPECT_EQ(1, p.Feed(6, {1, 2, 3}));  // ping: accepted, nothing called
    EXPECT_EQ(0u, p.notImplemented);
    EXPECT_EQ(0, p.calls);

    CProxyDataPacket packet;
    ASSERT_TRUE(packet.Create(8, 16, 1));
    ASSERT_TRUE(CCamCoreErrorPack::PackErrorValue(77, 3, &packet));
    EXPECT_EQ(200u, packet.Command());
    EXPECT_EQ(8u, packet.HeaderLength());
    EXPECT_EQ(77u, proxy_client::ReadU32(packet.Data()));
    EXPECT_EQ(3u, proxy_client::ReadU32(packet.Data() + 4));
}

}  // namespace

// A request that does not parse closes the viewer's connection with one
// warning that says which request it was and how long, in the words of the
// viewer's side; never an error of the server.
TEST(CloudRecords, ARequestThatDoesNotParseIsSaidOnceByWhatItAskedFor) {
    struct Case {
        uint32_t command;
        size_t length;
        const char* what;
    };
    const std::vector<Case> cases = {
        {4, 2, "zoom"},
        {31, 19, "records list"},
        {36, 19, "recorded days"},
        {37, 27, "record information"},
        {39, 19, "archive statistics"},
        {45, 23, "motion search"},
        {60, 3, "PTZ"},
    };
    Recorder p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::LogCapture log;
        EXPECT_EQ(0, p.Feed(c.command, std::vector<uint8_t>(c.length, 0)));
        EXPECT_EQ(std::vector<std::string>{"a viewer's " + std::string(c.what) +
                                           " request through the cloud link does not parse (" +
                                           std::to_string(c.length) + " bytes); its connection is closed"},
                  log.Lines(orvlog::Warning | orvlog::Error | orvlog::Fatal));
    }
}
