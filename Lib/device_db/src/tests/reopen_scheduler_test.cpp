#include "device_db/reopen_scheduler.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_db/reopener.h"
#include "kvtest/kvtest.h"
#include "kvtest/net_peers.h"
#include "kvtest/tcp_ports.h"

namespace {

using device_db::media::Reopener;
using device_db::media::ReopenScheduler;
using Clock = std::chrono::steady_clock;
using Result = ReopenScheduler::LookResult;

// The outcome of one look, filled on the scheduler's thread.
struct Outcome {
    std::mutex lock;
    bool done = false;
    Result result;
    Clock::time_point at;
    ReopenScheduler::LookDone Callback() {
        return [this](const Result& r) {
            std::lock_guard<std::mutex> l(lock);
            done = true;
            result = r;
            at = Clock::now();
        };
    }
    bool Done() {
        std::lock_guard<std::mutex> l(lock);
        return done;
    }
};

long Threads() { return kvtest::StatusKb("Threads"); }

ReopenScheduler::Look At(const std::string& host, const std::string& port, int unanswered = 0) {
    ReopenScheduler::Look look;
    look.host = host;
    look.port = port;
    look.unanswered = unanswered;
    return look;
}

}  // namespace

// The entry the scheduler's thread waits on is cancelled while it waits,
// then an earlier one comes: the wait ends on time and reads nothing of the
// cancelled entry (the address sanitizer saw a wait read the freed timer);
// what was cancelled never runs, what was not runs once.
TEST(ReopenSchedulerTest, GivenTheAwaitedEntryCancelled_WhenAnotherComes_ThenOnlyThatOneRuns) {
    ReopenScheduler scheduler(1);
    std::atomic<int> far{0}, near{0}, dropped{0};
    const ReopenScheduler::Id waitedOn = scheduler.Schedule(60000, [&] { ++far; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the thread waits on it now
    scheduler.Cancel(waitedOn);
    const ReopenScheduler::Id soon = scheduler.Schedule(200, [&] { ++dropped; });
    scheduler.Cancel(soon);
    scheduler.Schedule(10, [&] { ++near; });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return near.load() == 1; }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(0, far.load());
    EXPECT_EQ(0, dropped.load());
    EXPECT_EQ(1, near.load());
    EXPECT_EQ(0u, scheduler.Pending());
    EXPECT_EQ(0, scheduler.SlotsInUse());
}

// What a look finds at each kind of address, in words; one that is not
// answered gives up after its connect time, and none keeps a slot.
TEST(ReopenSchedulerTest, GivenAddressesOfEveryKind_ThenEachLookSaysWhatItFound) {
    kvtest::AcceptingTcpPort answering;
    kvtest::SilentTcpPort silent;
    const std::string refused = std::to_string(kvtest::FreeTcpPort());
    struct Case {
        std::string host, port;
        Result::Kind kind;
        std::string words;  // the start of them
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", std::to_string(answering.port()), Result::kAnswered, ""},
        {"localhost", std::to_string(answering.port()), Result::kAnswered, ""},
        {"127.0.0.1", refused, Result::kFailed, "connection refused"},
        {"127.0.0.1", std::to_string(silent.port()), Result::kNoAnswer, "connection timed out"},
        {"", "554", Result::kFailed, "no host in the address"},
        {"no-such-camera.invalid", "554", Result::kFailed, "host not found: no-such-camera.invalid"},
    };
    ReopenScheduler scheduler;
    std::vector<Outcome> outcomes(cases.size());
    const Clock::time_point began = Clock::now();
    for (size_t i = 0; i < cases.size(); ++i)
        scheduler.ScheduleLook(0, At(cases[i].host, cases[i].port), outcomes[i].Callback());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].host + ":" + cases[i].port);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return outcomes[i].Done(); }, std::chrono::seconds(20)));
        EXPECT_EQ(cases[i].kind, outcomes[i].result.kind) << outcomes[i].result.words;
        EXPECT_EQ(0u, outcomes[i].result.words.find(cases[i].words)) << outcomes[i].result.words;
        if (cases[i].kind == Result::kNoAnswer) {
            EXPECT_GE(outcomes[i].at - began, std::chrono::milliseconds(ReopenScheduler::ConnectTimeMs(0)));
        }
    }
    EXPECT_EQ(0, scheduler.SlotsInUse());
    EXPECT_EQ(0u, scheduler.Pending());
}

// A look that says hello is answered by a line of reply, which may come in
// pieces; a camera that takes the connection and says nothing, closes it or
// resets it is not, and none of them keeps a slot.
TEST(ReopenSchedulerTest, GivenALookWithAHello_ThenOnlyALineOfReplyAnswersIt) {
    const std::string hello = "OPTIONS rtsp://camera/live RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    const std::string heard = "{\"expect\": " + std::to_string(hello.size()) + "}, ";
    struct Case {
        std::string script;
        Result::Kind kind;
        std::string words;
    };
    const std::vector<Case> cases = {
        {"[" + heard + R"({"send": "RTSP/1.0 200"}, {"pause": 0.3}, {"send": " OK\r\nCSeq: 1\r\n\r\n"}, {"hold": true}])",
         Result::kAnswered, ""},
        {R"([{"hold": true}])", Result::kNoReply, "connected, but no answer came"},
        {"[" + heard + R"({"close": true}])", Result::kFailed, "connection closed"},
        {"[" + heard + R"({"reset": true}])", Result::kFailed, "connection reset by peer"},
    };
    std::vector<std::unique_ptr<kvtest::ScriptPeer>> peers;
    for (const Case& c : cases) peers.emplace_back(new kvtest::ScriptPeer(c.script));
    ReopenScheduler scheduler;
    std::vector<Outcome> outcomes(cases.size());
    const Clock::time_point began = Clock::now();
    for (size_t i = 0; i < cases.size(); ++i) {
        ReopenScheduler::Look look = At("127.0.0.1", std::to_string(peers[i]->port()));
        look.hello = hello;
        scheduler.ScheduleLook(0, look, outcomes[i].Callback());
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].script);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return outcomes[i].Done(); }, std::chrono::seconds(20)));
        EXPECT_EQ(cases[i].kind, outcomes[i].result.kind) << outcomes[i].result.words;
        EXPECT_EQ(cases[i].words, outcomes[i].result.words);
        EXPECT_EQ(-1, outcomes[i].result.fd);
        if (cases[i].kind == Result::kNoReply) {
            EXPECT_GE(outcomes[i].at - began, std::chrono::milliseconds(ReopenScheduler::ReplyTimeMs(0)));
        }
    }
    EXPECT_EQ(0, scheduler.SlotsInUse());
    EXPECT_EQ(0u, scheduler.Pending());
}

// A camera back from an outage (it answered before, its last look did not)
// takes the first silent slot that comes free, before the looks of cameras
// that never answered, however many wait.
TEST(ReopenSchedulerTest, GivenManyCamerasThatNeverAnswered_WhenOneThatAnsweredBeforeIsDue_ThenItGoesFirst) {
    kvtest::SilentTcpPort silent;
    kvtest::AcceptingTcpPort back;
    ReopenScheduler scheduler(8, 2, 16, 0);
    std::vector<Outcome> never(50);
    for (Outcome& o : never) scheduler.ScheduleLook(0, At("127.0.0.1", std::to_string(silent.port()), 2), o.Callback());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return scheduler.SlotsInUse() == 2; }, std::chrono::seconds(10)));
    ReopenScheduler::Look look = At("127.0.0.1", std::to_string(back.port()), 3);
    look.known = true;
    Outcome known;
    scheduler.ScheduleLook(0, look, known.Callback());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return known.Done(); }, std::chrono::seconds(20)));
    EXPECT_EQ(Result::kAnswered, known.result.kind) << known.result.words;
    int given = 0;
    for (Outcome& o : never) given += o.Done() ? 1 : 0;
    EXPECT_LE(given, 2) << "looks of cameras that never answered went first";
}

// Hundreds of cameras that never answer, then one that does: the silent
// ones take no thread and at most their share of the slots, and the one
// that answers is looked at before any of them has given up.
TEST(ReopenSchedulerTest, GivenManySilentCameras_WhenOneThatAnswersComes_ThenItIsNotQueuedBehindThem) {
    kvtest::SilentTcpPort silent;
    kvtest::AcceptingTcpPort answering;
    ReopenScheduler scheduler(4, 3);
    scheduler.Schedule(0, [] {});  // its thread, counted before the looks
    ASSERT_TRUE(kvtest::WaitUntil([&] { return scheduler.Pending() == 0; }, std::chrono::seconds(10)));
    const long threads = Threads();
    const int count = 200;
    std::vector<Outcome> silentOnes(count);
    for (Outcome& o : silentOnes)
        scheduler.ScheduleLook(0, At("127.0.0.1", std::to_string(silent.port()), 2), o.Callback());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return scheduler.SlotsInUse() == 3; }, std::chrono::seconds(10)));
    EXPECT_LE(Threads(), threads);
    Outcome answered;
    scheduler.ScheduleLook(0, At("127.0.0.1", std::to_string(answering.port())), answered.Callback());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return answered.Done(); }, std::chrono::seconds(10)));
    EXPECT_EQ(Result::kAnswered, answered.result.kind);
    int given = 0;
    for (Outcome& o : silentOnes) given += o.Done() ? 1 : 0;
    EXPECT_EQ(0, given) << "looks that gave up before the answering camera was looked at";
    EXPECT_LE(scheduler.SlotsInUse(), 3);
}

// Looks at one address that does not answer (a recorder's channels) hold at
// most its share of the slots: a look at another address goes at once.
TEST(ReopenSchedulerTest, GivenManyLooksAtOneSilentAddress_ThenAnotherAddressIsLookedAtBesideThem) {
    kvtest::SilentTcpPort recorder("127.0.0.1"), other("127.0.0.2");
    ReopenScheduler scheduler(8, 8, 2);
    std::vector<Outcome> channels(20);
    for (Outcome& o : channels)
        scheduler.ScheduleLook(0, At("127.0.0.1", std::to_string(recorder.port())), o.Callback());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return scheduler.SlotsInUse() == 2; }, std::chrono::seconds(10)));
    Outcome camera;
    scheduler.ScheduleLook(0, At("127.0.0.2", std::to_string(other.port())), camera.Callback());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return scheduler.SlotsInUse() == 3; }, std::chrono::seconds(10)));
    EXPECT_FALSE(channels[2].Done());  // the third channel still waits its turn
    ASSERT_TRUE(kvtest::WaitUntil([&] { return camera.Done(); }, std::chrono::seconds(10)));
    EXPECT_EQ(Result::kNoAnswer, camera.result.kind);
    EXPECT_LE(scheduler.SlotsInUse(), 2);
}

// The scheduler's thread is kept busy by a callback past a look's connect
// time while the camera's answer comes (here a refusal): the look says what
// came, not "timed out" (which counts the camera as one that never answers).
TEST(ReopenSchedulerTest, GivenTheThreadBusyPastTheConnectTime_WhenTheCameraRefusedMeanwhile_ThenTheLookSaysRefused) {
    std::unique_ptr<kvtest::SilentTcpPort> camera(new kvtest::SilentTcpPort);
    ReopenScheduler scheduler;
    Outcome outcome;
    scheduler.ScheduleLook(0, At("127.0.0.1", std::to_string(camera->port())), outcome.Callback());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return scheduler.SlotsInUse() == 1; }, std::chrono::seconds(10)));
    std::atomic<bool> busy{false};
    scheduler.Schedule(0, [&] {
        busy = true;
        // Past the connect time and the connect's first retry of its SYN
        // (a second), which the port, gone by then, refuses.
        std::this_thread::sleep_for(std::chrono::milliseconds(ReopenScheduler::ConnectTimeMs(0) + 2500));
    });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return busy.load(); }, std::chrono::seconds(10)));
    camera.reset();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return outcome.Done(); }, std::chrono::seconds(20)));
    EXPECT_EQ(Result::kFailed, outcome.result.kind) << outcome.result.words;
    EXPECT_EQ("connection refused", outcome.result.words);
    EXPECT_EQ(0, scheduler.SlotsInUse());
}

// A look cancelled while it connects lets its slot and descriptor go, and
// its callback never runs.
TEST(ReopenSchedulerTest, GivenALookThatConnects_WhenCancelled_ThenItsSlotIsFreeAndNothingIsCalled) {
    kvtest::SilentTcpPort silent;
    ReopenScheduler scheduler;
    Outcome outcome;
    const ReopenScheduler::Id id =
        scheduler.ScheduleLook(0, At("127.0.0.1", std::to_string(silent.port()), 2), outcome.Callback());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return scheduler.SlotsInUse() == 1; }, std::chrono::seconds(10)));
    scheduler.Cancel(id);
    EXPECT_EQ(0, scheduler.SlotsInUse());
    EXPECT_EQ(0u, scheduler.Pending());
    std::this_thread::sleep_for(std::chrono::milliseconds(ReopenScheduler::ConnectTimeMs(2) + 200));
    EXPECT_FALSE(outcome.Done());
}

// A source's tries: a camera that answers is opened; one that does not is
// reported with the looks it left unanswered counted, and its next look
// comes after the pause the source named; Stop ends the tries at once.
TEST(ReopenerTest, GivenCamerasThatAnswerOrNot_ThenTheyAreOpenedOrReportedAndTriedAgain) {
    kvtest::AcceptingTcpPort answering;
    kvtest::SilentTcpPort silent;
    std::atomic<int> opened{0}, released{0};
    std::mutex lock;
    std::vector<Reopener::Failure> failures;
    std::vector<Clock::time_point> failedAt;
    Reopener* current = nullptr;
    // The reopener keeps its connections: the session's request goes over
    // the look's own.
    auto open = [&](int fd) {
        EXPECT_GE(fd, 0);
        if (fd >= 0) {
            EXPECT_EQ(4, ::send(fd, "GET ", 4, MSG_NOSIGNAL));
            ::close(fd);
        }
        if (++opened == 1) current->Again(300);  // the session ended at once
    };
    auto failed = [&](const Reopener::Failure& f) {
        std::lock_guard<std::mutex> l(lock);
        failures.push_back(f);
        failedAt.push_back(Clock::now());
        return int64_t(100);
    };
    Reopener good("rtsp://127.0.0.1:" + std::to_string(answering.port()) + "/live", open, failed, [&] { ++released; },
                  true);
    current = &good;
    const Clock::time_point began = Clock::now();
    good.Start();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return opened.load() == 2; }, std::chrono::seconds(10)));
    EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(300));
    EXPECT_EQ(1, released.load());
    EXPECT_EQ(0, good.Unanswered());
    good.Stop();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return answering.Requests().size() == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(2u, answering.Connections().size());

    Reopener bad("http-flv://127.0.0.1:" + std::to_string(silent.port()) + "/live.flv", [&](int) { ++opened; },
                 failed);
    bad.Start();
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> l(lock);
            return failures.size() >= 2;
        },
        std::chrono::seconds(20)));
    bad.Stop();
    const size_t seen = [&] {
        std::lock_guard<std::mutex> l(lock);
        return failures.size();
    }();
    EXPECT_GE(bad.Unanswered(), 2);
    std::lock_guard<std::mutex> l(lock);
    EXPECT_TRUE(failures[0].noAnswer);
    EXPECT_EQ("connection timed out", failures[0].words);
    // The second look waited its pause and then the longer connect time.
    EXPECT_GE(failedAt[1] - failedAt[0],
              std::chrono::milliseconds(100 + ReopenScheduler::ConnectTimeMs(1)));
    EXPECT_EQ(2, opened.load());
    EXPECT_EQ(seen, failures.size());
}

// A camera that answered, then went away (its connects unanswered): its
// next look watches through the source's long pause, and the camera is
// found within seconds of its return, not after the pause.
TEST(ReopenerTest, GivenACameraThatAnsweredAndWentAway_WhenItComesBack_ThenItIsFoundWithinSeconds) {
    kvtest::SilentTcpPort camera;
    camera.SetAnswering(true);
    std::atomic<int> opened{0};
    std::mutex lock;
    std::vector<Reopener::Failure> failures;
    Reopener* current = nullptr;
    auto open = [&](int) {
        if (++opened > 1) return;
        camera.SetAnswering(false);  // gone while the session played
        current->Again(0);
    };
    auto failed = [&](const Reopener::Failure& f) {
        std::lock_guard<std::mutex> l(lock);
        failures.push_back(f);
        return int64_t(60000);
    };
    Reopener reopener("rtsp://127.0.0.1:" + std::to_string(camera.port()) + "/live", open, failed);
    current = &reopener;
    reopener.Start();
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> l(lock);
            return !failures.empty();
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(failures[0].noAnswer);
    EXPECT_EQ(1, opened.load());
    const Clock::time_point back = Clock::now();
    camera.SetAnswering(true);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return opened.load() == 2; }, std::chrono::seconds(30)));
    EXPECT_LT(Clock::now() - back, std::chrono::seconds(10));
    reopener.Stop();
    std::lock_guard<std::mutex> l(lock);
    EXPECT_EQ(1u, failures.size());
}

TEST(ReopenerTest, GivenUrls_ThenTheLooksGoToTheirHostAndPortOrTheSchemesPort) {
    struct Case {
        const char* url;
        const char* host;
        const char* port;
    };
    const Case cases[] = {
        {"rtsp://u:p@10.0.0.7/live", "10.0.0.7", "554"},
        {"rtsps://cam.example/live", "cam.example", "322"},
        {"rtsp://[fe80::1]:8554/live", "fe80::1", "8554"},
        {"http://10.0.0.8/video.cgi", "10.0.0.8", "80"},
        {"mjpeg://10.0.0.8/video.cgi", "10.0.0.8", "80"},
        {"https://10.0.0.8/video.cgi", "10.0.0.8", "443"},
        {"https-flv://10.0.0.8/live.flv", "10.0.0.8", "443"},
        {"rtsp:///no-host", "", "554"},
    };
    for (const Case& c : cases) {
        std::string host, port;
        Reopener::Target(c.url, &host, &port);
        EXPECT_EQ(c.host, host) << c.url;
        EXPECT_EQ(c.port, port) << c.url;
    }
}
