// Child processes: the cancellable client over a child's pipes and the
// one-call launcher with input, output and a time-out.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvtest/kvtest.h"
#include "utils/popen.h"
#include "utils/read_process_client.h"

namespace {

using Client = utils::ReadProcessClient;
using Err = utils::AbstractCancellableClient;

std::string PrSh() { return kvtest::FindProgram("sh"); }

int PrOpen(Client& c, const std::vector<std::string>& argv) {
    std::vector<const char*> v;
    for (auto& a : argv) v.push_back(a.c_str());
    v.push_back(nullptr);
    return c.Open(v.data());
}

std::string PrReadAll(Client& c, Err::Error_t* last) {
    std::string out;
    char buf[256];
    for (;;) {
        size_t n = 0;
        *last = c.Recv(buf, sizeof(buf), &n, 10000);
        if (*last != Err::ErrNone) return out;
        out.append(buf, n);
    }
}

bool PrProcessGone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

TEST(ReadProcessClient, GivenShortChild_WhenRead_ThenBytesThenEndAndExitCode) {
    Client c;
    ASSERT_EQ(0, PrOpen(c, {PrSh(), "-c", "printf abc; exit 0"}));
    Err::Error_t last;
    EXPECT_EQ("abc", PrReadAll(c, &last));
    EXPECT_EQ(Err::ErrEndOfStream, last);
    bool exited = false, signalled = true;
    int code = -1;
    ASSERT_EQ(0, c.Wait(&exited, &signalled, &code));
    EXPECT_TRUE(exited);
    EXPECT_FALSE(signalled);
    EXPECT_EQ(0, code);
    EXPECT_EQ(-1, c.TryWait(nullptr, nullptr, nullptr));  // reaped already
    EXPECT_EQ(-1, c.Kill());                                // the pid is never signalled again
}

TEST(ReadProcessClient, GivenBadStart_WhenOpened_ThenEmptyFailsAndMissingProgramDiesWithKill) {
    Client c;
    const char* empty[] = {nullptr};
    EXPECT_EQ(-1, c.Open(empty));
    EXPECT_EQ(-1, c.Kill());
    const char* missing[] = {"/nonexistent/program", nullptr};
    ASSERT_EQ(0, c.Open(missing));
    bool exited = true, signalled = false;
    int code = 0;
    ASSERT_EQ(0, c.Wait(&exited, &signalled, &code));
    EXPECT_FALSE(exited);
    EXPECT_TRUE(signalled);
    EXPECT_EQ(9, code);
}

TEST(ReadProcessClient, GivenSilentChild_WhenWaitingToRead_ThenTimeoutAndCancelEndTheWait) {
    Client c;
    ASSERT_EQ(0, PrOpen(c, {kvtest::FindProgram("sleep"), "30"}));
    char buf[8];
    size_t n = 0;
    EXPECT_EQ(Err::ErrTimeout, c.Recv(buf, sizeof(buf), &n, 50));
    EXPECT_EQ(Err::ErrTimeout, c.Recv(buf, sizeof(buf), &n, 0));
    std::thread canceller([&] { c.Cancel(); });
    EXPECT_EQ(Err::ErrCanceled, c.Recv(buf, sizeof(buf), &n, -1));
    canceller.join();
    c.Cancel();  // nobody waits: the next wait that would block ends at once
    EXPECT_EQ(Err::ErrCanceled, c.Recv(buf, sizeof(buf), &n, -1));
    EXPECT_EQ(-2, c.TryWait(nullptr, nullptr, nullptr));
    int pid = c.Pid();
    EXPECT_EQ(Err::ErrNone, c.Close());  // kills and reaps
    EXPECT_TRUE(PrProcessGone(pid));
    EXPECT_EQ(Err::ErrNone, c.Close());
}

TEST(ReadProcessClient, GivenRunningChild_WhenKilledOrClientDestroyed_ThenReapedWithNoZombie) {
    Client c;
    ASSERT_EQ(0, PrOpen(c, {kvtest::FindProgram("sleep"), "30"}));
    ASSERT_EQ(0, c.Kill());
    bool exited = true, signalled = false;
    int code = 0;
    ASSERT_EQ(0, c.Wait(&exited, &signalled, &code));
    EXPECT_TRUE(signalled);
    EXPECT_EQ(9, code);
    int pid;
    {
        Client d;
        ASSERT_EQ(0, PrOpen(d, {kvtest::FindProgram("sleep"), "30"}));
        pid = d.Pid();
    }
    EXPECT_TRUE(PrProcessGone(pid));  // neither running nor a zombie
}

TEST(ReadProcessClient, GivenShellWithCommands_WhenKilled_ThenWhatItStartedGoesToo) {
    Client c;
    ASSERT_EQ(0, PrOpen(c, {PrSh(), "-c", "sleep 30 & sleep 30"}));
    int pid = c.Pid();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::Run({"pgrep", "-g", std::to_string(pid), "sleep"}) == 0; }));
    ASSERT_EQ(0, c.Kill());
    EXPECT_EQ(0, c.Wait(nullptr, nullptr, nullptr));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::kill(-pid, 0) != 0 && errno == ESRCH; }));
}

TEST(ReadProcessClient, GivenChild_ThenItSeesOnlyStdDescriptorsAndNoBlockedSignals) {
    // Something this process holds open and blocked signals in this thread.
    int keep[2];
    ASSERT_EQ(0, ::pipe(keep));
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    Client status, fds;
    int rc1 = PrOpen(status, {kvtest::FindProgram("grep"), "-E", "^Sig(Blk|Ign)", "/proc/self/status"});
    int rc2 = PrOpen(fds, {kvtest::FindProgram("ls"), "/proc/self/fd"});
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(keep[0]);
    ::close(keep[1]);
    ASSERT_EQ(0, rc1);
    ASSERT_EQ(0, rc2);
    Err::Error_t last;
    std::string out = PrReadAll(status, &last);
    EXPECT_NE(std::string::npos, out.find("SigBlk:\t0000000000000000")) << out;
    EXPECT_NE(std::string::npos, out.find("SigIgn:\t0000000000000000")) << out;
    out = PrReadAll(fds, &last);
    EXPECT_EQ("0\n1\n2\n3\n", out);  // 3 is the folder ls itself reads
    EXPECT_EQ(0, status.Wait(nullptr, nullptr, nullptr));
    EXPECT_EQ(0, fds.Wait(nullptr, nullptr, nullptr));
}

TEST(ReadProcessClient, GivenClosedStdin_WhenSending_ThenFailsAndConnectRunsProgram) {
    Client c;
    ASSERT_EQ(Err::ErrNone, c.Connect(kvtest::FindProgram("cat"), "unused", 0));
    size_t n = 0;
    EXPECT_EQ(Err::ErrNone, c.Send("hi", 2, &n, 1000));
    EXPECT_EQ(2u, n);
    c.CloseStdin();
    EXPECT_EQ(Err::ErrFailed, c.Send("hi", 2, &n, 1000));
    Err::Error_t last;
    EXPECT_EQ("hi", PrReadAll(c, &last));
    EXPECT_EQ(Err::ErrEndOfStream, last);
    EXPECT_EQ(0, c.Wait(nullptr, nullptr, nullptr));
}

TEST(ProcessOpen, ExitCodesOutputAndStartFailures) {
    int status = -7;
    std::string out = "old";
    EXPECT_TRUE(utils::ProcessOpen({PrSh(), "-c", "echo hello; exit 3"}, &status, &out, 0, -1, false));
    EXPECT_EQ(3, status);
    EXPECT_EQ("hello\n", out);
    EXPECT_TRUE(utils::ProcessOpen({PrSh(), "-c", "exit 0"}, &status, nullptr, 0, 5000, false));
    EXPECT_EQ(0, status);
    // Output limit: the first 10 bytes are kept, the child still ends normally.
    EXPECT_TRUE(utils::ProcessOpen({PrSh(), "-c", "printf '%0100d' 0; exit 0"}, &status, &out, 10, 5000, false));
    EXPECT_EQ(std::string(10, '0'), out);
    status = -7;
    EXPECT_FALSE(utils::ProcessOpen({"/nonexistent/program"}, &status, &out, 0, 5000, false));
    EXPECT_EQ(-7, status);
    EXPECT_FALSE(utils::ProcessOpen({}, &status, &out, 0, 5000, false));
    EXPECT_THROW(utils::ProcessOpen({}, &status, &out, 0, 5000, true), utils::ResourceError);
}

TEST(ProcessOpen, GivenTimeouts_WhenChildRunsTooLong_ThenKilledAndNoHang) {
    int status = -7;
    std::string out;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(utils::ProcessOpen({PrSh(), "-c", "echo early; exec sleep 30"}, &status, &out, 0, 2000, false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ("early\n", out);  // what came before the kill stays
    EXPECT_EQ(-7, status);
    EXPECT_FALSE(utils::ProcessOpen({kvtest::FindProgram("sleep"), "30"}, &status, nullptr, 0, 0, false));
    // A child that never reads its input and a large input: the send is
    // cancelled at the time-out.
    EXPECT_FALSE(utils::ProcessOpen({kvtest::FindProgram("sleep"), "30"}, std::string(4 << 20, 'x'), &status, &out,
                                    0, 200, false));
    // A background grandchild keeps the output pipe open: the kill still ends the call.
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(utils::ProcessOpen({PrSh(), "-c", "sleep 30 & sleep 30"}, &status, &out, 0, 200, false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // A child that closes its output and lives on is killed at the time-out too.
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        utils::ProcessOpen({PrSh(), "-c", "echo bye; exec >&-; exec sleep 30"}, &status, &out, 0, 2000, false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ("bye\n", out);
    // One that closes its output and ends a little later, within its time:
    // its exit status is waited for and kept.
    status = -7;
    EXPECT_TRUE(utils::ProcessOpen({PrSh(), "-c", "echo bye; exec >&-; sleep 0.3; exit 4"}, &status, &out, 0, 60000,
                                   false));
    EXPECT_EQ(4, status);
    // Ending early returns at once, long before the time-out.
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(utils::ProcessOpen({PrSh(), "-c", "exit 0"}, &status, nullptr, 0, 60000, false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ProcessOpen, GivenLargeInputAndOutput_ThenNothingStallsAndBytesArriveWhole) {
    std::string input;
    for (int i = 0; i < (2 << 20); ++i) input.push_back(static_cast<char>('a' + i % 26));
    int status = -1;
    std::string out;
    ASSERT_TRUE(utils::ProcessOpen({kvtest::FindProgram("cat")}, input, &status, &out, 0, 30000, false));
    EXPECT_EQ(0, status);
    EXPECT_EQ(input, out);
    // A child that ends without reading its input: the broken pipe ends the
    // send, not this process.
    EXPECT_TRUE(utils::ProcessOpen({PrSh(), "-c", "exit 2"}, input, &status, &out, 0, 30000, false));
    EXPECT_EQ(2, status);
    // Much more output than a pipe holds, and nobody keeps it.
    EXPECT_TRUE(utils::ProcessOpen({PrSh(), "-c", "head -c 8000000 /dev/zero; exit 5"}, &status, nullptr, 0, 30000,
                                   false));
    EXPECT_EQ(5, status);
}

TEST(ProcessOpen, MaskedCommandLines) {
    struct {
        std::vector<std::string> argv;
        std::string shown;
    } cases[] = {
        {{"ffmpeg", "-i", "rtsp://admin:secret@10.0.0.5/stream"}, "ffmpeg -i rtsp://admin:***@10.0.0.5/stream"},
        {{"tool", "--password", "hunter2", "--user", "bob"}, "tool --password *** --user bob"},
        {{"tool", "--token=abc", "pwd=x", "name=y"}, "tool --token=*** pwd=*** name=y"},
        {{"curl", "http://h/p?user=a&password=b&x=1"}, "curl http://h/p?user=a&password=***&x=1"},
        {{"plain", "args"}, "plain args"},
    };
    for (auto& c : cases) EXPECT_EQ(c.shown, utils::MaskCommandLine(c.argv));
}
