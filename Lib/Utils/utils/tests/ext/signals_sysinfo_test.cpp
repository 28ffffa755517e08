// Stop signals, SIGPIPE holders, the signal-name table and system information.
#include <pthread.h>
#include <signal.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kvtest/kvtest.h"
#include "utils/signals.h"
#include "utils/sys_info.h"

namespace {

bool SigBlockedHere(int sig) {
    sigset_t cur;
    pthread_sigmask(SIG_SETMASK, nullptr, &cur);
    return sigismember(&cur, sig) == 1;
}

// Runs fn on a fresh thread so that the signal mask it sets dies with it.
template <class F>
void SigOnThread(F fn) {
    std::thread(fn).join();
}

}  // namespace

TEST(Signals, NameTable) {
    struct {
        const char* name;
        int value;
    } cases[] = {{"sigterm", SIGTERM}, {"SIGIOT", 6}, {"SIGABRT", 6}, {"SigUsr2", SIGUSR2}, {"SIGHUP", 1},
                 {"TERM", -1},         {"", -1},      {"SIGTERM ", -1}};
    for (auto& c : cases) EXPECT_EQ(c.value, utils::SignalNameToValue(c.name)) << c.name;
}

TEST(Signals, GivenBlockedStopSignals_WhenHangupAndUsr1Arrive_ThenWaitReturnsHangupOnly) {
    SigOnThread([] {
        ASSERT_EQ(0, utils::BlockSignals());
        EXPECT_TRUE(SigBlockedHere(SIGUSR1));
        EXPECT_TRUE(SigBlockedHere(SIGPIPE));
        pthread_kill(pthread_self(), SIGUSR1);
        pthread_kill(pthread_self(), SIGHUP);
        int sig = utils::WaitStopSignals();
        EXPECT_EQ(SIGHUP, sig);
        EXPECT_TRUE(utils::IsHangupSignal(sig));
        EXPECT_FALSE(utils::IsUsr2Signal(sig));
        // Drain the SIGUSR1 left pending.
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        int got = 0;
        sigwait(&usr1, &got);
    });
}

TEST(Signals, GivenPendingSignals_WhenHasStopSignals_ThenFlagsTellWhich) {
    SigOnThread([] {
        ASSERT_EQ(0, utils::BlockSignals());
        bool stop = true, hangup = true;
        pthread_kill(pthread_self(), SIGUSR2);
        EXPECT_TRUE(utils::HasStopSignals(stop, hangup));
        EXPECT_FALSE(stop);
        EXPECT_FALSE(hangup);
        pthread_kill(pthread_self(), SIGTERM);
        EXPECT_TRUE(utils::HasStopSignals(stop, hangup));
        EXPECT_TRUE(stop);
        EXPECT_FALSE(hangup);
        int a = utils::WaitStopSignals();
        int b = utils::WaitStopSignals();
        EXPECT_TRUE((a == SIGTERM && b == SIGUSR2) || (a == SIGUSR2 && b == SIGTERM));
        EXPECT_TRUE(utils::IsUsr2Signal(a == SIGUSR2 ? a : b));
    });
}

TEST(Signals, GivenSigpipeHolders_WhenDestroyed_ThenMaskAndActionRestored) {
    SigOnThread([] {
        EXPECT_FALSE(SigBlockedHere(SIGPIPE));
        {
            utils::SigpipeBlockHolder outer;
            EXPECT_TRUE(SigBlockedHere(SIGPIPE));
            { utils::SigpipeBlockHolder inner; }
            EXPECT_TRUE(SigBlockedHere(SIGPIPE));  // the inner one changed nothing
        }
        EXPECT_FALSE(SigBlockedHere(SIGPIPE));
        EXPECT_EQ(0, utils::BlockSigpipeSignal());
        EXPECT_TRUE(SigBlockedHere(SIGPIPE));
    });
    struct sigaction before {}, during {}, after {};
    sigaction(SIGPIPE, nullptr, &before);
    {
        utils::SigpipeIgnoreHolder h;
        sigaction(SIGPIPE, nullptr, &during);
        EXPECT_EQ(SIG_IGN, during.sa_handler);
    }
    sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(before.sa_handler, after.sa_handler);
}

TEST(SysInfo, VersionNamesAndHostInformation) {
    using utils::os::OperationSystemVersion;
    struct {
        int type, major, minor;
        const char* name;
    } cases[] = {{2, 10, 11, "OS X"}, {2, 10, 12, "macOS"}, {2, 11, 0, "macOS"}, {2, 10, 6, "Mac OS X"},
                 {2, 9, 0, "Mac OS"}, {1, 10, 0, "Windows"}, {3, 12, 0, "Linux"}, {0, 1, 0, ""}};
    for (auto& c : cases) {
        OperationSystemVersion v;
        v.type = c.type;
        v.major = c.major;
        v.minor = c.minor;
        EXPECT_EQ(c.name, v.name()) << c.type << " " << c.major << "." << c.minor;
    }
    EXPECT_EQ(3, OperationSystemVersion::currentType());
    utils::os::SysInfo info = utils::os::GetSystemInfo();
    EXPECT_EQ(utils::os::BuildArchitecture(), info.arch);
    EXPECT_EQ("linux", info.kernelName);
    std::string release;
    ASSERT_EQ(0, kvtest::Run({"uname", "-r"}, &release));
    EXPECT_EQ(release.substr(0, release.find('\n')), info.kernelRelease);
    std::string osRelease = kvtest::ReadFile("/etc/os-release");
    ASSERT_FALSE(osRelease.empty());
    EXPECT_NE(std::string::npos, osRelease.find("ID=" + info.type)) << info.type;
    EXPECT_NE(std::string::npos, osRelease.find(info.name)) << info.name;
    EXPECT_NE("unknown", info.version);
    EXPECT_EQ(std::to_string(OperationSystemVersion::current().major), info.version.substr(0, info.version.find('.')));
}
