#include <algorithm>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include <CamCore/sound_detector_users.h>
#include <boost/optional/optional_io.hpp>
#include <cc_jsoncmd/CcMessages.h>

#include "archive_recording/archive_record_manager.h"
#include "bus_recorder.h"

namespace {

using cc_archive::ArchiveRecordManager;
using cc_archive::RecordState;
using rectest::Seen;

const utils::StreamId kStream(utils::EntityId(1));  // s#65536
const std::string kOn = "orv.archive.record_event.on.s#65536";
const std::string kOff = "orv.archive.record_event.off.s#65536";
const std::string kSrcStart = "orv.ctrl.event_src.start.s#65536";
const std::string kSrcStop = "orv.ctrl.event_src.stop.s#65536";
const std::string kContinuous = "continuous#{3a5ec8e8-7388-11ea-a2fc-9f21d6c1c8bd}";

class FakeSound : public SoundDetectorUsers {
public:
    bool StartSoundDetector(const utils::StreamId&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++users_;
        return true;
    }
    void StopSoundDetector(const utils::StreamId&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        --users_;
    }
    int Users() {
        std::lock_guard<std::mutex> lock(mutex_);
        return users_;
    }

private:
    std::mutex mutex_;
    int users_ = 0;
};

class ArchiveRecordManagerTest : public ::testing::Test {
protected:
    ArchiveRecordManagerTest()
        : bus_(boost::make_shared<utils::mbus::MsgBus>("rectest")),
          recorder_(bus_, {"orv.archive.record_event.*", "orv.ctrl.event_src.*", "orv.archive.record_ctl.start.*",
                           "orv.archive.record_ctl.stop.*", "orv.archive.write.*"}) {
        settings_.preRecordTime = 1500;
        settings_.postRecordTime = 2500;
        manager_.reset(new ArchiveRecordManager(settings_, bus_, sound_, clock_.Fn()));
    }
    ~ArchiveRecordManagerTest() override {
        manager_.reset();
        bus_->Stop();
    }

    // Everything about kStream posted so far, in order: the manager's own
    // posts, and what the counter and controller made of them at once. A
    // manual recording of a stream of its own goes the same way behind them.
    // End markers are left out: the one after a tail of 0 comes back through
    // a check message, later than the fence.
    std::vector<Seen> Posted() {
        const utils::StreamId fence{utils::EntityId(nextFence_++)};
        manager_->ManualRecordStart(fence, "fence");
        EXPECT_TRUE(recorder_.WaitType(cc_archive::MakeArchiveRecordStartMsgType(fence)));
        std::vector<Seen> out;
        const std::string suffix = ".s#65536";
        for (const Seen& s : recorder_.Take())
            if (s.type.size() > suffix.size() && s.type.compare(s.type.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                s.type.find(".marker.") == std::string::npos)
                out.push_back(s);
        return out;
    }
    // "on continuous#...", "ctrl.event_src.start", ... : the manager's own
    // posts in order, then what the counter and controller posted, in order
    // (the two run on different threads).
    std::vector<std::string> Brief() {
        std::vector<Seen> posted = Posted();
        std::stable_partition(posted.begin(), posted.end(), [](const Seen& s) {
            return s.type.find("orv.archive.record_event.") == 0 || s.type.find("orv.ctrl.event_src.") == 0;
        });
        std::vector<std::string> out;
        for (const Seen& s : posted) {
            if (s.type == kOn || s.type == kOff)
                out.push_back((s.type == kOn ? "on " : "off ") + (s.meta ? s.meta->source : std::string("?")));
            else
                out.push_back(s.type.substr(4, s.type.size() - 4 - 8));  // without "orv." and ".s#65536"
        }
        return out;
    }
    typedef std::vector<std::string> Seq;

    rectest::ManualClock clock_;
    CamCore::CommonArchiveSettings settings_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    rectest::BusRecorder recorder_;
    FakeSound sound_;
    std::unique_ptr<ArchiveRecordManager> manager_;
    int nextFence_ = 1000;
};

TEST_F(ArchiveRecordManagerTest, RequestsCarryTheirSourceDurationTimesDataAndReply) {
    Json::Value data;
    data["event"] = "door";
    manager_->ManualRecordStart(kStream, "anna");
    manager_->EventRecord("http#1", kStream, 0, "", Json::Value());
    manager_->EventRecord("http#2", kStream, 60000, "rectest.answer", data);
    manager_->EventRecordRemove("http#1", kStream);
    manager_->ManualRecordStop(kStream, "anna");
    struct Expect {
        std::string type;
        std::string source;
        boost::optional<uint32_t> duration;
        uint32_t pre, post;
        std::string reply;
        bool data;
    } expected[] = {
        {kOn, "manual#anna", boost::none, 0, 0, "", false},
        {kOn, "event#http#1", boost::none, 1500, 2500, "", false},
        {kOn, "event#http#2", 60000u, 1500, 2500, "rectest.answer", true},
        {kOff, "event#http#1", boost::none, 0, 0, "", false},
        {kOff, "manual#anna", boost::none, 0, 0, "", false},
    };
    std::vector<Seen> requests;
    for (const Seen& s : Posted())
        if (s.type == kOn || s.type == kOff) requests.push_back(s);
    ASSERT_EQ(5u, requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(expected[i].source);
        const Seen& s = requests[i];
        EXPECT_EQ(expected[i].type, s.type);
        ASSERT_TRUE(s.meta);
        EXPECT_EQ(expected[i].source, s.meta->source);
        EXPECT_EQ(expected[i].duration, s.meta->duration);
        EXPECT_FALSE(s.meta->expire_time);
        EXPECT_EQ(expected[i].pre, s.meta->prerecord_time);
        EXPECT_EQ(expected[i].post, s.meta->postrecord_time);
        EXPECT_EQ(expected[i].reply, s.reply);
        EXPECT_EQ(expected[i].data ? data : Json::Value(), s.meta->data);
    }
}

TEST_F(ArchiveRecordManagerTest, ModeChangesEnterTheNewModeBeforeLeavingTheOld) {
    const std::string off = "off " + kContinuous, on = "on " + kContinuous;
    struct Step {
        int32_t mode;
        Seq posted;
        int soundUsers;
    } steps[] = {
        {2, {on, "archive.record_ctl.start", "archive.write.start"}, 0},
        {2, {}, 0},
        // Without a detector event the stream runs into its tail.
        {1, {"ctrl.event_src.start", off, "archive.record_ctl.stop"}, 1},
        {1, {}, 1},
        {2, {on, "ctrl.event_src.stop", "archive.record_ctl.start"}, 0},
        {0, {off, "archive.record_ctl.stop"}, 0},
        {1, {"ctrl.event_src.start"}, 1},
        {3, {"ctrl.event_src.stop"}, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.mode);
        manager_->SetRecordState(kStream, static_cast<RecordState>(s.mode));
        EXPECT_EQ(s.posted, Brief());
        EXPECT_EQ(s.soundUsers, sound_.Users());
        EXPECT_TRUE(manager_->IsStateExists(kStream));
        EXPECT_EQ(s.mode == 3 ? 0 : s.mode, manager_->GetRecordState(kStream));
    }
}

TEST_F(ArchiveRecordManagerTest, GivenManualRecording_WhenTheModeIsDisabled_ThenRecordingGoesOn) {
    manager_->ManualRecordStart(kStream, "");
    manager_->SetRecordState(kStream, cc_archive::kRecordStateContinuous);
    manager_->SetRecordState(kStream, cc_archive::kRecordStateDisable);
    EXPECT_EQ((Seq{"on manual#", "on " + kContinuous, "off " + kContinuous, "archive.record_ctl.start",
                   "archive.write.start"}),
              Brief());
}

TEST_F(ArchiveRecordManagerTest, GivenStreamWithoutMode_ThenItReadsAsDisabled) {
    EXPECT_FALSE(manager_->IsStateExists(kStream));
    EXPECT_EQ(cc_archive::kRecordStateDisable, manager_->GetRecordState(kStream));
    EXPECT_TRUE(manager_->CheckState(kStream, cc_archive::kRecordStateDisable));
    EXPECT_FALSE(manager_->CheckState(kStream, cc_archive::kRecordStateContinuous));
    struct {
        int32_t state;
        const char* text;
    } names[] = {{0, "disable"}, {1, "detect"}, {2, "continuous"}, {3, ""}, {-1, ""}};
    for (const auto& n : names) EXPECT_EQ(n.text, cc_archive::RecordStateToString(static_cast<RecordState>(n.state)));
}

TEST_F(ArchiveRecordManagerTest, GivenDetection_ThenABurstOfEventsBecomesFewRequestsCoveringTheLastEvent) {
    manager_->SetRecordState(kStream, cc_archive::kRecordStateDetect);
    Posted();
    // The clock stands still: the whole burst falls into one coalescing window.
    for (int i = 0; i < 300; ++i)
        bus_->Post(cc_msg::MakeStreamDetectMsgType(kStream, i % 2 ? "motion" : "sound"), utils::mbus::MsgParams());
    auto countOns = [&] {
        size_t n = 0;
        for (const Seen& s : recorder_.All()) n += s.type == kOn;
        return n;
    };
    // The first event at once, the rest by one request at the window's end.
    ASSERT_TRUE(rectest::BusRecorder::WaitFor([&] { return countOns() >= 2; }));
    clock_.Advance(cc_archive::kDetectorCoalesceMs);
    bus_->Post(cc_msg::MakeStreamDetectMsgType(kStream, "motion"), utils::mbus::MsgParams());
    ASSERT_TRUE(rectest::BusRecorder::WaitFor([&] { return countOns() >= 3; }));
    std::vector<Seen> ons;
    for (const Seen& s : Posted())
        if (s.type == kOn) ons.push_back(s);
    EXPECT_EQ(3u, ons.size()) << "one request per window, not per event";
    for (const Seen& s : ons) {
        ASSERT_TRUE(s.meta);
        EXPECT_EQ("detection#", s.meta->source);
        EXPECT_EQ(3000u, s.meta->duration.value_or(0));
        EXPECT_EQ(1500u, s.meta->prerecord_time);
        EXPECT_EQ(2500u, s.meta->postrecord_time);
    }
    // Out of detection mode the events are not taken any more.
    manager_->SetRecordState(kStream, cc_archive::kRecordStateDisable);
    Posted();
    bus_->Post(cc_msg::MakeStreamDetectMsgType(kStream, "motion"), utils::mbus::MsgParams());
    for (const Seen& s : Posted()) EXPECT_NE(kOn, s.type);
}

TEST_F(ArchiveRecordManagerTest, GivenContinuousModeWhoseRequestWasLost_ThenItIsRequestedAgain) {
    manager_->SetRecordState(kStream, cc_archive::kRecordStateContinuous);
    Posted();
    // As if the request had never reached the counter.
    cc_archive::ArchiveRecordMeta lost;
    lost.source = kContinuous;
    bus_->Post(cc_archive::MakeRecordMsg(kStream, false, lost, ""), utils::mbus::MsgParams());
    ASSERT_TRUE(recorder_.WaitType("orv.archive.record_ctl.stop.s#65536"));
    recorder_.Take();
    const auto again = recorder_.WaitType("orv.archive.record_ctl.start.s#65536");
    ASSERT_TRUE(again) << "within one reconciliation period";
}

}  // namespace
