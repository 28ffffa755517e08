// The watchdog over a real kernel: a blocked I/O thread runs the failure
// action once; by default the process aborts after its line.
#include <unistd.h>

#include <atomic>
#include <iostream>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include "NetworkKernel/NkWatchdog.h"
#include "nk_test_util.h"
#include "utils/logging.h"

namespace {

// Holds the I/O thread until released (or the deadline passes).
struct Blocker : CUserCallbackComplete {
    std::atomic<bool> release{false};
    std::atomic<bool> done{false};
    void OnUserCallbackComplete(unsigned int, CallbackUserData*) override {
        kvtest::WaitUntil([&] { return release.load(); }, std::chrono::seconds(30));
        done = true;
    }
};

TEST(NetworkKernelWatchdog, GivenArguments_WhenStarting_ThenLogsTheTimesOrGivesNone) {
    nktest::Kernel kernel;
    EXPECT_FALSE(CNetworkKernelWatchdog::Start(nullptr, 10, 15, {}));
    EXPECT_FALSE(CNetworkKernelWatchdog::Start(&kernel.k, 0, 15, {}));
    kvtest::LogCapture log({"ccdll"});
    {
        auto w = CNetworkKernelWatchdog::Start(&kernel.k, 10, 15, {});
        ASSERT_TRUE(w);
    }
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Start NK watchdog: maxPingResponseTimeMs=10000, pingPeriodMs=15000");
    EXPECT_EQ(lines[1], "Stop NK watchdog...");
    EXPECT_EQ(lines[2], "Stop NK watchdog... DONE");
}

TEST(NetworkKernelWatchdog, GivenABlockedIoThread_WhenThePingGoesUnanswered_ThenTheActionRunsOnce) {
    nktest::Kernel kernel;
    std::atomic<int> actions{0};
    Blocker blocker;
    auto w = CNetworkKernelWatchdog::Start(&kernel.k, 1, 0, [&] { ++actions; });
    ASSERT_TRUE(w);
    ASSERT_NE(kernel.k.SetUserCallbackCompleteEvent(&blocker, 1, nullptr, kNkEventNone), kNkEventNone);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return actions.load() == 1; }, std::chrono::seconds(20)));
    blocker.release = true;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return blocker.done.load(); }));
    nktest::RunOnNk(kernel.k, [] {});  // the late ping event is delivered to a live object
    w.reset();                         // returns: the timer thread has ended
    EXPECT_EQ(actions.load(), 1);
}

TEST(NetworkKernelWatchdogDeathTest, GivenTheDefaultAction_WhenTheKernelHangs_ThenTheProcessAbortsWithItsLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            utils::InstallLogger(&std::cerr);
            CNetworkKernel k;
            k.Create(0, 1, 0);
            k.Start();
            static Blocker blocker;
            auto w = CNetworkKernelWatchdog::Start(&k, 1, 1, {});
            k.SetUserCallbackCompleteEvent(&blocker, 1, nullptr, kNkEventNone);
            for (;;) pause();
        },
        "CRITICAL ERROR: Network Kernel is not responding. Terminate!");
}

}  // namespace
