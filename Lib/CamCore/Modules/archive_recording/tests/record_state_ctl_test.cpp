#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cc_streams/camera_names.h>
#include <kvtest/log_capture.h>
#include <utils/mbus/msgbus.h>

#include "archive_recording/record_state_ctl.h"
#include "bus_recorder.h"

namespace {

using cc_archive::RecordStateCtl;
using rectest::Seen;

const utils::StreamId kStream(utils::EntityId(1));  // s#65536
const std::string kStart = "orv.archive.write.start.s#65536";
const std::string kStop = "orv.archive.write.stop.s#65536";
const std::string kMarker = "orv.archive.write.marker.s#65536";
const std::string kCheck = "orv.archive.record_ctl.check.s#65536";
const std::string kFence = "orv.archive.write.fence";

class RecordStateCtlTest : public ::testing::Test {
protected:
    RecordStateCtlTest()
        : bus_(rectest::MakeRecordingBus()),
          recorder_(bus_, {"orv.archive.write.*", "orv.archive.record_ctl.check.*"}) {}
    ~RecordStateCtlTest() override { bus_->Stop(); }

    std::unique_ptr<RecordStateCtl> Make(uint32_t prerecord) {
        return std::unique_ptr<RecordStateCtl>(new RecordStateCtl(bus_, kStream, prerecord, clock_.Fn()));
    }
    // Everything posted so far, in order: the fence goes through the same
    // broadcast queue after it.
    std::vector<Seen> Posted() {
        bus_->Post(kFence, utils::mbus::MsgParams());
        EXPECT_TRUE(recorder_.WaitType(kFence));
        std::vector<Seen> all = recorder_.Take();
        all.pop_back();
        return all;
    }

    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    rectest::BusRecorder recorder_;
    rectest::ManualClock clock_;
};

TEST_F(RecordStateCtlTest, GivenAStopDecision_ThenTailRunsThroughStoppingAndWaitingToFinished) {
    const int64_t t0 = clock_.Now();
    auto ctl = Make(4000);
    std::vector<Seen> posted = Posted();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(kStart, posted[0].type);
    EXPECT_EQ(4000u, posted[0].json["prerecord_time"].asUInt());
    EXPECT_EQ(RecordStateCtl::kWorking, ctl->CurrentState());
    EXPECT_FALSE(ctl->ExpireTime());

    struct Step {
        const char* what;
        int64_t at;  // ms after t0
        RecordStateCtl::State state;
        int64_t deadline;  // ms after t0
        std::vector<std::string> posted;
    } steps[] = {
        {"stop decision", 1000, RecordStateCtl::kStopping, 6000, {}},
        // The check comes 3 s late: the waiting deadline still counts from the stopping one.
        {"stopping expired", 9000, RecordStateCtl::kWaiting, 13000, {kMarker}},
        {"waiting expired", 13000, RecordStateCtl::kFinished, 13000, {}},
        {"finished has no transition", 14000, RecordStateCtl::kFinished, 13000, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        clock_.Set(t0 + s.at);
        EXPECT_EQ(s.state, ctl->NextState(s.at == 1000 ? 5000 : 0, 7000));
        EXPECT_EQ(s.state, ctl->CurrentState());
        ASSERT_TRUE(ctl->ExpireTime());
        EXPECT_EQ(t0 + s.deadline, *ctl->ExpireTime());
        std::vector<std::string> types;
        for (const Seen& p : Posted()) {
            types.push_back(p.type);
            if (p.type == kMarker) {
                EXPECT_TRUE(p.json["marker"].asBool());
                EXPECT_EQ(t0 + 6000, p.json["end_time"].asInt64()) << "the record ends at the stopping deadline";
            }
        }
        EXPECT_EQ(s.posted, types);
    }
    ctl.reset();
    std::vector<Seen> last = Posted();
    ASSERT_EQ(1u, last.size());
    EXPECT_EQ(kStop, last[0].type);
}

TEST_F(RecordStateCtlTest, GivenAnyState_WhenReset_ThenWorkingWithMarkerFalseAndNoNewStart) {
    for (int advance = 0; advance <= 3; ++advance) {
        SCOPED_TRACE(advance);
        auto ctl = Make(0);
        for (int i = 0; i < advance; ++i) ctl->NextState(60000, 60000);
        Posted();
        ctl->ResetState();
        EXPECT_EQ(RecordStateCtl::kWorking, ctl->CurrentState());
        EXPECT_FALSE(ctl->ExpireTime());
        EXPECT_FALSE(ctl->IsExpired(clock_.Now() + 1000000));
        std::vector<Seen> posted = Posted();
        ASSERT_EQ(1u, posted.size());
        EXPECT_EQ(kMarker, posted[0].type);
        EXPECT_FALSE(posted[0].json["marker"].asBool());
        // One run of the writer: exactly one stop, whatever the state at the end.
        ctl.reset();
        std::vector<std::string> types;
        for (const Seen& p : Posted()) types.push_back(p.type);
        EXPECT_EQ(std::vector<std::string>{kStop}, types);
    }
}

TEST_F(RecordStateCtlTest, GivenPostRecordingZero_ThenCheckComesAtOnceWithTheCurrentTimeAsDeadline) {
    auto ctl = Make(0);
    ctl->NextState(0, 60000);
    auto i = recorder_.WaitType(kCheck);
    ASSERT_TRUE(i);
    EXPECT_EQ(clock_.Now(), recorder_.All()[*i].json["expire_time"].asInt64());
}

TEST_F(RecordStateCtlTest, IsExpiredOnlyAtOrAfterTheCurrentDeadline) {
    auto ctl = Make(0);
    const int64_t t = clock_.Now();
    EXPECT_FALSE(ctl->IsExpired(t + 100000)) << "no deadline while working";
    ctl->NextState(500, 60000);
    struct {
        int64_t at;
        bool expired;
    } cases[] = {{t + 499, false}, {t + 500, true}, {t + 501, true}, {t - 1, false}};
    for (const auto& c : cases) EXPECT_EQ(c.expired, ctl->IsExpired(c.at)) << c.at - t;
}

}  // namespace

// A bus that stops ends the archive's records itself: the start and stop
// that no longer reach the archive lose nothing, and are said at debug.
TEST(RecordStateCtlPosts, GivenAStoppedBus_ThenTheLostStartAndStopAreSaidAtDebugNamingTheCamera) {
    cc_stream::SetCameraName(kStream, "Porch");
    struct Forget {
        ~Forget() { cc_stream::SetCameraName(kStream, ""); }
    } forget;
    auto bus = boost::make_shared<utils::mbus::MsgBus>("stopped");
    bus->Stop();
    kvtest::LogCapture log;
    { RecordStateCtl ctl(bus, kStream, 0); }
    EXPECT_EQ(std::vector<std::string>{}, log.Lines(orvlog::Warning | orvlog::Error | orvlog::Fatal));
    EXPECT_EQ(1u, log.Count("recording of camera \"Porch\": its start did not reach the archive: the archive stops"))
        << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(1u, log.Count("recording of camera \"Porch\": its stop did not reach the archive: the archive stops"));
}
