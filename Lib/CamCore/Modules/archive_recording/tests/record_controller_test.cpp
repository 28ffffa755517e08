#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "archive_recording/record_controller.h"
#include "bus_recorder.h"

namespace {

using rectest::Obj;
using rectest::Seen;

const utils::StreamId kStream(utils::EntityId(1));  // s#65536
const std::string kStart = "orv.archive.write.start.s#65536";
const std::string kStop = "orv.archive.write.stop.s#65536";
const std::string kMarker = "orv.archive.write.marker.s#65536";

// A writer command, "start 4000", "stop", "marker true", as the writer sees it.
std::string Describe(const Seen& s) {
    if (s.type == kStart)
        return "start " + std::to_string(s.json["prerecord_time"].asUInt()) +
               (s.json["continuous"].asBool() ? " continuous" : "");
    if (s.type == kStop) return "stop";
    if (s.type == kMarker) return s.json["marker"].asBool() ? "marker true" : "marker false";
    return s.type;
}

class RecordControllerTest : public ::testing::Test {
protected:
    RecordControllerTest() : bus_(rectest::MakeRecordingBus()), recorder_(bus_, {"orv.archive.write.*"}) {}
    ~RecordControllerTest() override {
        controller_.reset();
        bus_->Stop();
    }

    void Make(uint32_t waiting_ms) {
        controller_.reset(new cc_archive::RecordController(bus_, waiting_ms, clock_.Fn()));
    }
    void Post(const std::string& type, const Json::Value& payload) {
        ASSERT_TRUE(bus_->Post(type, payload, utils::mbus::MsgParams()));
    }
    void Start(uint32_t pre) { Post(cc_archive::MakeArchiveRecordCtlStartMsg(kStream), Obj("prerecord_time", pre)); }
    void Stop(uint32_t post) { Post(cc_archive::MakeArchiveRecordCtlStopMsg(kStream), Obj("postrecord_time", post)); }
    void Check(int64_t deadline) {
        Post(cc_archive::MakeArchiveRecordCtlCheckMsg(kStream), Obj("expire_time", Json::Int64(deadline)));
    }
    // The writer commands of kStream since the last call. A start of another
    // stream, handled on the same context after everything posted before,
    // fences them.
    std::vector<std::string> Commands() {
        const utils::StreamId stream{utils::EntityId(nextFence_++)};
        Post(cc_archive::MakeArchiveRecordCtlStartMsg(stream), Json::Value());
        const std::string fence = cc_archive::MakeArchiveRecordStartMsgType(stream);
        EXPECT_TRUE(recorder_.WaitType(fence));
        std::vector<std::string> out;
        for (const Seen& s : recorder_.Take()) {
            if (s.type == kStart || s.type == kStop || s.type == kMarker) out.push_back(Describe(s));
            if (s.type == kMarker && s.json.isMember("end_time")) markerEnd_ = s.json["end_time"].asInt64();
        }
        return out;
    }
    typedef std::vector<std::string> Cmds;

    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    rectest::BusRecorder recorder_;
    rectest::ManualClock clock_;
    std::unique_ptr<cc_archive::RecordController> controller_;
    int nextFence_ = 1000;  // each fence is the first start of a stream of its own
    int64_t markerEnd_ = -1;  // the end time of the last set marker seen
};

TEST_F(RecordControllerTest, GivenAStartAndStop_ThenTheWriterRecordsThroughTheTailAndStopsOnce) {
    Make(7000);
    const int64_t t0 = clock_.Now();
    Start(4000);
    EXPECT_EQ(Cmds{"start 4000"}, Commands());
    Stop(5000);  // deadline t0 + 5000
    // A later stop neither lengthens nor shortens the tail.
    Stop(100000);
    Stop(10);
    Check(t0 + 10);
    EXPECT_EQ(Cmds{}, Commands());
    clock_.Set(t0 + 5200);
    Check(t0 + 5000);
    EXPECT_EQ(Cmds{"marker true"}, Commands());
    Check(t0 + 5000);  // the stopping period's check again: older than the waiting deadline
    EXPECT_EQ(Cmds{}, Commands());
    Check(t0 + 12000);
    EXPECT_EQ(Cmds{"stop"}, Commands());
    // The stream is gone: stop and check do nothing, a start is a new run.
    Stop(0);
    Check(t0 + 100000);
    EXPECT_EQ(Cmds{}, Commands());
    Start(1000);
    EXPECT_EQ(Cmds{"start 1000"}, Commands());
}

// The counter names when the post-recording ends: the tail ends there
// however late its stop or check arrives, and the marker carries that time.
TEST_F(RecordControllerTest, GivenAStopThatNamesItsEnd_ThenTheMarkerCarriesThatEnd) {
    Make(7000);
    const int64_t t0 = clock_.Now();
    Start(0);
    Commands();
    clock_.Set(t0 + 400);  // the stop comes 400 ms after the counter sent it
    Json::Value stop = Obj("postrecord_time", 5000u);
    stop["stop_time"] = Json::Int64(t0 + 300);
    Post(cc_archive::MakeArchiveRecordCtlStopMsg(kStream), stop);
    clock_.Set(t0 + 900);  // and its check 600 ms late
    Check(t0 + 300);
    EXPECT_EQ(Cmds{"marker true"}, Commands());
    EXPECT_EQ(t0 + 300, markerEnd_);
    Check(t0 + 7300);
    EXPECT_EQ(Cmds{"stop"}, Commands());
}

TEST_F(RecordControllerTest, GivenATailInProgress_WhenStartedAgain_ThenRecordingGoesOnWithoutANewStart) {
    Make(7000);
    const int64_t t0 = clock_.Now();
    struct Case {
        const char* what;
        int checks;  // expired checks before the new start: 0 stopping, 1 waiting
        Cmds tail;
    } cases[] = {{"in stopping", 0, {}}, {"in waiting", 1, {"marker true"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(4000);
        Stop(5000);
        if (c.checks) Check(t0 + 5000);
        Commands();
        Start(4000);
        EXPECT_EQ(Cmds{"marker false"}, Commands());
        // The checks of the cancelled periods find the stream working.
        Check(t0 + 5000);
        Check(t0 + 12000);
        EXPECT_EQ(Cmds{}, Commands());
    }
    Start(4000);  // working: a reset again, still no second start
    EXPECT_EQ(Cmds{"marker false"}, Commands());
}

TEST_F(RecordControllerTest, GivenWaitingTimeZero_ThenOneExpiredCheckEndsTheRecording) {
    Make(0);
    const int64_t t0 = clock_.Now();
    Start(0);
    Stop(3000);
    Check(t0 + 3000);
    EXPECT_EQ((Cmds{"start 0", "marker true", "stop"}), Commands());
}

TEST_F(RecordControllerTest, GivenPostRecordingZero_ThenTheEndMarkerComesByItselfAndTheStopWaits) {
    Make(60000);
    Start(0);
    Stop(0);  // the check is posted without delay and comes back through the bus
    ASSERT_TRUE(recorder_.WaitType(kMarker));
    EXPECT_EQ((Cmds{"start 0", "marker true"}), Commands());
}

// A writer that starts late (its archive opened while the server ran) asks
// again: a stream recorded, its post-recording included, gets its start once
// more; one past its end marker, or never started, gets nothing.
TEST_F(RecordControllerTest, GivenAWriterThatAsksToResume_ThenOnlyRecordedStreamsGetTheirStartAgain) {
    Make(7000);
    const int64_t t0 = clock_.Now();
    auto resume = [&] { Post(cc_archive::MakeArchiveRecordCtlResumeMsg(kStream), Json::Value()); };
    resume();
    EXPECT_EQ(Cmds{}, Commands());
    Start(4000);
    EXPECT_EQ(Cmds{"start 4000"}, Commands());
    resume();
    EXPECT_EQ(Cmds{"start 0"}, Commands());
    Stop(5000);
    resume();
    EXPECT_EQ(Cmds{"start 0"}, Commands());
    Check(t0 + 5000);
    EXPECT_EQ(Cmds{"marker true"}, Commands());
    resume();
    EXPECT_EQ(Cmds{}, Commands());
}

TEST_F(RecordControllerTest, GivenBadMessages_ThenTheyAreIgnoredOrReadAsZero) {
    Make(7000);
    Post("orv.archive.record_ctl.start.nostream", Obj("prerecord_time", 5));
    Post("orv.archive.record_ctl.start.s#65536", Obj("prerecord_time", "many"));
    Post("orv.archive.record_ctl.check.s#65536", Json::Value("garbage"));
    EXPECT_EQ(Cmds{"start 0"}, Commands());
}

// The continuous record's start tells the writer so (it begins at the
// camera's first picture when asked for just after it).
TEST_F(RecordControllerTest, GivenTheContinuousRecordsStart_ThenTheWritersStartSaysSo) {
    Make(7000);
    Json::Value start = Obj("prerecord_time", 0);
    start["continuous"] = true;
    Post(cc_archive::MakeArchiveRecordCtlStartMsg(kStream), start);
    EXPECT_EQ(Cmds{"start 0 continuous"}, Commands());
}

TEST_F(RecordControllerTest, GivenStreamsStillRecorded_WhenDestroyed_ThenEachGetsItsStop) {
    Make(7000);
    Start(0);
    Post(cc_archive::MakeArchiveRecordCtlStartMsg(utils::StreamId(utils::EntityId(2))), Obj("prerecord_time", 0));
    Stop(60000);
    Commands();
    controller_.reset();
    bus_->Post("orv.archive.write.fence", utils::mbus::MsgParams());
    ASSERT_TRUE(recorder_.WaitType("orv.archive.write.fence"));
    std::vector<std::string> types = recorder_.Types();
    types.pop_back();
    EXPECT_EQ(1, std::count(types.begin(), types.end(), kStop));
    EXPECT_EQ(1, std::count(types.begin(), types.end(), "orv.archive.write.stop.s#131072"));
}

}  // namespace
