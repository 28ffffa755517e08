#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "archive_recording/archive_record_manager.h"
#include "archive_recording/record_counter.h"
#include "bus_recorder.h"

namespace {

using cc_archive::ArchiveRecordMeta;
using rectest::Seen;

const utils::StreamId kStream(utils::EntityId(1));  // s#65536
const std::string kCtlStart = "orv.archive.record_ctl.start.s#65536";
const std::string kCtlStop = "orv.archive.record_ctl.stop.s#65536";

ArchiveRecordMeta Meta(const std::string& source, uint32_t pre = 0, uint32_t post = 0) {
    ArchiveRecordMeta m;
    m.source = source;
    m.prerecord_time = pre;
    m.postrecord_time = post;
    return m;
}

class RecordCounterTest : public ::testing::Test {
protected:
    RecordCounterTest()
        : bus_(rectest::MakeRecordingBus()),
          recorder_(bus_, {"orv.archive.record_ctl.*", "rectest.reply.*"}),
          counter_(new cc_archive::RecordCounter(bus_, clock_.Fn())) {}
    ~RecordCounterTest() override {
        counter_.reset();
        bus_->Stop();
    }

    void On(const ArchiveRecordMeta& m, const std::string& reply = "") {
        ASSERT_TRUE(bus_->Post(cc_archive::MakeRecordMsg(kStream, true, m, reply), utils::mbus::MsgParams()));
    }
    void Off(const ArchiveRecordMeta& m, const std::string& reply = "") {
        ASSERT_TRUE(bus_->Post(cc_archive::MakeRecordMsg(kStream, false, m, reply), utils::mbus::MsgParams()));
    }
    // What the counter posted for kStream since the last call, fenced by the
    // first request of a stream of its own.
    std::vector<Seen> Posted() {
        const utils::StreamId fence{utils::EntityId(nextFence_++)};
        bus_->Post(cc_archive::MakeRecordMsg(fence, true, Meta("fence"), ""), utils::mbus::MsgParams());
        EXPECT_TRUE(recorder_.WaitType(cc_archive::MakeArchiveRecordCtlStartMsg(fence)));
        std::vector<Seen> out;
        for (const Seen& s : recorder_.Take())
            if (s.type == kCtlStart || s.type == kCtlStop || s.type.find("rectest.reply.") == 0) out.push_back(s);
        return out;
    }
    std::vector<std::string> PostedTypes() {
        std::vector<std::string> out;
        for (const Seen& s : Posted()) out.push_back(s.type);
        return out;
    }

    rectest::ManualClock clock_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    rectest::BusRecorder recorder_;
    std::unique_ptr<cc_archive::RecordCounter> counter_;
    int nextFence_ = 1000;
};

TEST_F(RecordCounterTest, GivenTwoSources_ThenOneStartAndAStopCarryingTheLatestPostRecordingEnd) {
    struct Case {
        uint32_t postA;
        uint32_t postB;
        int64_t gap;  // ms between A's stop and B's stop
        uint32_t expected;
    } cases[] = {
        {10000, 2000, 3000, 7000},  // A's end (stop + 10 s) is still 7 s away at B's stop
        {1000, 5000, 3000, 5000},   // B's own post-recording is later
        {2000, 0, 5000, 0},         // A's end has passed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.postA);
        On(Meta("manual#", 1500, c.postA));
        On(Meta("event#b", 9000, c.postB));
        std::vector<Seen> started = Posted();
        ASSERT_EQ(1u, started.size());
        EXPECT_EQ(kCtlStart, started[0].type);
        EXPECT_EQ(1500u, started[0].json["prerecord_time"].asUInt()) << "the first source's pre-recording decides";

        clock_.Advance(1000);
        Off(Meta("manual#"));
        EXPECT_EQ(std::vector<std::string>{}, PostedTypes());
        clock_.Advance(c.gap);
        Off(Meta("event#b"));
        std::vector<Seen> stopped = Posted();
        ASSERT_EQ(1u, stopped.size());
        EXPECT_EQ(kCtlStop, stopped[0].type);
        EXPECT_EQ(c.expected, stopped[0].json["postrecord_time"].asUInt());
    }
}

// A request stamped by its requester starts and ends at that time, not when
// the counter gets to it.
TEST_F(RecordCounterTest, GivenStampedRequests_ThenExpiryAndTailCountFromTheStamp) {
    const int64_t t0 = clock_.Now();
    ArchiveRecordMeta manual = Meta("manual#", 500, 1000);
    manual.request_time = t0 - 200;
    On(manual);
    std::vector<Seen> started = Posted();
    ASSERT_EQ(1u, started.size());
    EXPECT_EQ(700u, started[0].json["prerecord_time"].asUInt()) << "the pre-recording reaches back from the request";
    manual.request_time = t0 - 300;  // the stop waited 300 ms on the bus
    Off(manual);
    std::vector<Seen> stopped = Posted();
    ASSERT_EQ(1u, stopped.size());
    EXPECT_EQ(700u, stopped[0].json["postrecord_time"].asUInt());
    EXPECT_EQ(t0 - 300 + 1000, stopped[0].json["stop_time"].asInt64());

    // A timed request lapses its duration after the stamp; a stamp from the
    // future counts as now.
    for (const int64_t stamp : {t0 - 250, t0 + 5000}) {
        ArchiveRecordMeta timed = Meta("event#t", 0, 0);
        timed.duration = 100000;
        timed.request_time = stamp;
        On(timed);
        Posted();
        ArchiveRecordMeta delayed = Meta("event#t");
        delayed.expire_time = std::min(stamp, t0) + 100000;
        Off(delayed);
        stopped = Posted();
        ASSERT_EQ(1u, stopped.size()) << "the delayed off of that expiry ends it";
    }
}

// Only the continuous record's start says it is one.
TEST_F(RecordCounterTest, GivenTheContinuousSource_ThenItsStartSaysSoAndAnEventsDoesNot) {
    for (const bool continuous : {true, false}) {
        const ArchiveRecordMeta m = Meta(continuous ? cc_archive::kContinuousRecordSource : "event#e", 0, 0);
        On(m);
        std::vector<Seen> started = Posted();
        ASSERT_EQ(1u, started.size());
        EXPECT_EQ(continuous, started[0].json["continuous"].asBool()) << m.source;
        Off(m);
        Posted();
    }
}

TEST_F(RecordCounterTest, GivenDelayedStops_ThenOnlyTheOneOfTheLatestExpiryEndsARequest) {
    const int64_t t0 = clock_.Now();
    ArchiveRecordMeta detect = Meta("detection#", 0, 0);
    detect.duration = 100000;  // the counter's own delayed offs stay far in the future
    On(detect);
    clock_.Advance(50);
    On(detect);  // renewed: expires at t0 + 100050
    EXPECT_EQ(std::vector<std::string>{kCtlStart}, PostedTypes());

    ArchiveRecordMeta delayed = Meta("detection#");
    delayed.expire_time = t0 + 100000;
    Off(delayed);
    EXPECT_EQ(std::vector<std::string>{}, PostedTypes()) << "stale";
    delayed.expire_time = t0 + 100050;
    Off(delayed);
    EXPECT_EQ(std::vector<std::string>{kCtlStop}, PostedTypes());

    // Started with a duration, then again without: the first delayed stop still ends it.
    On(detect);
    On(Meta("detection#"));
    delayed.expire_time = clock_.Now() + 100000;
    Posted();
    Off(delayed);
    EXPECT_EQ(std::vector<std::string>{kCtlStop}, PostedTypes());

    // A delayed stop that comes late: the post-recording counts from the
    // request's expiry, and one that has run out already leaves no tail.
    for (const int64_t late : {500, 3000}) {
        SCOPED_TRACE(late);
        ArchiveRecordMeta tail = detect;
        tail.postrecord_time = 2000;
        On(tail);
        Posted();
        delayed.expire_time = clock_.Now() + 100000;
        clock_.Advance(100000 + late);
        Off(delayed);
        std::vector<Seen> stopped = Posted();
        ASSERT_EQ(1u, stopped.size());
        EXPECT_EQ(late < 2000 ? 2000 - late : 0, stopped[0].json["postrecord_time"].asInt64());
        EXPECT_EQ(*delayed.expire_time + 2000, stopped[0].json["stop_time"].asInt64());
    }

    // An explicit stop ends a request whatever its expiry.
    On(detect);
    Posted();
    Off(Meta("detection#"));
    EXPECT_EQ(std::vector<std::string>{kCtlStop}, PostedTypes());
}

TEST_F(RecordCounterTest, GivenAStopOfNoActiveRequest_ThenNothingIsPostedNotEvenAReply) {
    Off(Meta("manual#"), "rectest.reply.none");
    On(Meta("manual#"));
    Posted();
    Off(Meta("event#other"), "rectest.reply.none");
    Off(Meta("manual#"));
    Off(Meta("manual#"), "rectest.reply.none");
    EXPECT_EQ(std::vector<std::string>{kCtlStop}, PostedTypes());
}

TEST_F(RecordCounterTest, GivenAReplyType_WhenTheRequestEnds_ThenTheRequesterDataComesBackStamped) {
    ArchiveRecordMeta m = Meta("event#http");
    m.data["id"] = "abc";
    On(m);
    Posted();
    const int64_t before = utils::GetLocalTimeInMs();
    Off(m, "rectest.reply.data");
    Off(Meta("nothing"), "rectest.reply.none");  // absent source: no reply
    On(Meta("event#bare"));
    Off(Meta("event#bare"), "rectest.reply.bare");
    std::vector<Seen> posted = Posted();
    ASSERT_EQ(5u, posted.size());
    EXPECT_EQ(kCtlStop, posted[0].type);
    EXPECT_EQ("rectest.reply.data", posted[1].type);
    EXPECT_EQ("abc", posted[1].json["id"].asString());
    EXPECT_GE(posted[1].json["ts"].asInt64(), before);
    EXPECT_LE(posted[1].json["ts"].asInt64(), utils::GetLocalTimeInMs());
    EXPECT_EQ(kCtlStart, posted[2].type);
    EXPECT_EQ(kCtlStop, posted[3].type);
    EXPECT_EQ("rectest.reply.bare", posted[4].type);
    EXPECT_TRUE(posted[4].json.isNull());
}

TEST_F(RecordCounterTest, GivenADuration_ThenTheRequestEndsByItselfAndAnswersOnTheStartsReplyType) {
    ArchiveRecordMeta m = Meta("event#timed", 0, 0);
    m.duration = 30;
    m.data["id"] = 7;
    On(m, "rectest.reply.timed");
    ASSERT_TRUE(recorder_.WaitType("rectest.reply.timed"));
    std::vector<Seen> posted = Posted();
    ASSERT_EQ(3u, posted.size());
    EXPECT_EQ(kCtlStart, posted[0].type);
    EXPECT_EQ(kCtlStop, posted[1].type);
    EXPECT_EQ(7, posted[2].json["id"].asInt());
    EXPECT_TRUE(posted[2].json.isMember("ts"));
}

TEST_F(RecordCounterTest, GivenMessagesWithoutMetaOrStream_ThenTheyAreDropped) {
    bus_->Post(cc_archive::MakeArchiveRecordEventStartMsg(kStream), Json::Value(Json::objectValue),
               utils::mbus::MsgParams());
    bus_->Post(cc_archive::MakeRecordMsg(utils::StreamId(), true, Meta("manual#"), ""), utils::mbus::MsgParams());
    bus_->Post(cc_archive::MakeRecordMsg(kStream, true, Meta("manual#"), ""), utils::mbus::MsgParams().SetMutable());
    auto mutableMeta = utils::mbus::MakeMsg(cc_archive::MakeArchiveRecordEventStartMsg(kStream), Meta("manual#"),
                                            utils::mbus::MsgParams().SetMutable());
    bus_->Post(mutableMeta, utils::mbus::MsgParams());
    EXPECT_EQ(std::vector<std::string>{kCtlStart}, PostedTypes());
}

}  // namespace
