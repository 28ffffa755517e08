// The camera loops: a session that always has bytes to read holds no other
// on its loop; a stop ends a session's wait at once; a socket number used
// again after Close is watched anew; a muted socket's next Poll answers what
// came meanwhile; a blocking call waits off the loop;
// sessions run as fibers in every build, each with locals of its own across
// its switches.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camera_loops.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace loops = rtspfeed::loops;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds most) {
    const auto until = Clock::now() + most;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A byte each way over a socket pair, the session's end echoing what comes.
struct Echo {
    int fd[2] = {-1, -1};
    Echo() { EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd)); }
    ~Echo() {
        ::close(fd[0]);
        if (fd[1] >= 0) ::close(fd[1]);
    }
    // The session's side: answers each byte until it reads 'q'.
    void Serve() {
        for (;;) {
            char c = 0;
            const ssize_t n = ::recv(fd[1], &c, 1, 0);
            if (n == 1 && c == 'q') break;
            if (n == 1) {
                ASSERT_EQ(1, ::send(fd[1], &c, 1, MSG_NOSIGNAL));
                continue;
            }
            ASSERT_TRUE(n < 0 && errno == EAGAIN);
            pollfd p{fd[1], POLLIN, 0};
            loops::Poll(&p, 1, 100);
        }
        loops::Close(fd[1]);
        fd[1] = -1;
    }
    // A round trip from the test's side within `most`.
    bool RoundTrip(std::chrono::milliseconds most) {
        char c = 'x';
        if (::send(fd[0], &c, 1, MSG_NOSIGNAL) != 1) return false;
        return WaitUntil([&] { return ::recv(fd[0], &c, 1, 0) == 1; }, most);
    }
};

// Bytes in memory the compiler must keep (their address leaves the frame):
// AddressSanitizer keeps such locals in frames apart from the stack, to find
// a use after return; each stack, a fiber's too, must have its own.
__attribute__((noinline)) void Mark(volatile char* bytes, size_t n, char c) {
    for (size_t i = 0; i < n; ++i) bytes[i] = c;
}
__attribute__((noinline)) bool Marked(const volatile char* bytes, size_t n, char c) {
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != c) return false;
    return true;
}
constexpr size_t kFrameBytes = 256;
// A frame holding kFrameBytes marked `c`, for `then`; every such frame is of
// one size, so a returned one may take the place of one still in use.
__attribute__((noinline)) void InFrame(char c, const std::function<void(volatile char*)>& then) {
    volatile char bytes[kFrameBytes];
    Mark(bytes, sizeof(bytes), c);
    then(bytes);
}
// Frames of their own, left by an exception rather than by return.
__attribute__((noinline)) void ThrowFrom(int depth) {
    volatile char frame[128];
    Mark(frame, sizeof(frame), 't');
    if (depth == 0) throw std::runtime_error("thrown");
    ThrowFrom(depth - 1);
    Mark(frame, sizeof(frame), 'u');
}

TEST(CameraLoops, GivenTasksSharingALoop_WhenEachThrowsAndGivesUpItsTurn_ThenEachRunsAsAFiberWithItsLocalsKept) {
    // Every build, the sanitizers' too, runs the fibers users run. A
    // sanitizer that took a fiber's stack for its loop thread's would not
    // clear the guards of the frames an exception left there (the next
    // frames on them are reported as overflowing), and would keep one set of
    // returned calls' frames for all fibers, freeing a waiting fiber's after
    // another's exception (its owner finds other bytes, or a use after
    // return).
    constexpr int kTasks = 16, kRounds = 100, kReturns = 64;
    std::atomic<int> onLoop{0}, spoilt{0};
    std::vector<std::shared_ptr<loops::Task>> tasks(kTasks);
    for (int i = 0; i < kTasks; ++i)
        loops::Start(&tasks[size_t(i)], [&, i] {
            const char c = char('a' + i);
            if (loops::OnLoop()) ++onLoop;
            InFrame(c, [&](volatile char* mine) {
                for (int round = 0; round < kRounds; ++round) {
                    try {
                        ThrowFrom(2 + round % 6);
                    } catch (const std::runtime_error&) {
                    }
                    for (int k = 0; k < kReturns; ++k) InFrame('z', [](volatile char*) {});
                    loops::Spent(loops::kTurnBytes);  // the others on the loop go first
                    if (!Marked(mine, kFrameBytes, c)) {
                        ++spoilt;
                        Mark(mine, kFrameBytes, c);
                    }
                }
            });
        });
    for (auto& t : tasks) loops::Join(t);
    EXPECT_EQ(kTasks, onLoop);
    EXPECT_EQ(0, spoilt);
}

TEST(CameraLoops, GivenSessionsThatAlwaysHaveBytes_ThenTheOthersOnTheirLoopsStillGetTurns) {
    // Four flooders started in a row cover every loop (four at most): the
    // echo shares one with a flooder, which never runs out of bytes.
    std::atomic<bool> stop{false};
    std::atomic<int> flooding{0};
    std::vector<std::shared_ptr<loops::Task>> flooders(4);
    for (auto& f : flooders)
        loops::Start(&f, [&] {
            ++flooding;
            while (!stop) loops::Spent(64 * 1024);
        });
    Echo echo;
    std::shared_ptr<loops::Task> server;
    loops::Start(&server, [&] { echo.Serve(); });
    ASSERT_TRUE(WaitUntil([&] { return flooding == 4; }, std::chrono::seconds(5)));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(echo.RoundTrip(std::chrono::seconds(2))) << "round trip " << i;
    const char q = 'q';
    ASSERT_EQ(1, ::send(echo.fd[0], &q, 1, MSG_NOSIGNAL));
    loops::Join(server);
    stop = true;
    for (auto& f : flooders) loops::Join(f);
}

TEST(CameraLoops, GivenASessionWaitingLong_WhenWoken_ThenItsWaitEndsAndItKnowsItselfWithin) {
    std::atomic<bool> stop{false}, within{false};
    int fd[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd));
    std::shared_ptr<loops::Task> task;
    std::atomic<int> waits{0};
    loops::Start(&task, [&] {
        within = loops::Within(task);
        while (!stop) {
            pollfd p{fd[1], POLLIN, 0};
            ++waits;
            // On a loop only the wake ends it; a thread looks at the stop each slice.
            loops::Poll(&p, 1, loops::OnLoop() ? 60000 : 100);
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return waits > 0; }, std::chrono::seconds(5)));
    EXPECT_FALSE(loops::Within(task));
    const auto asked = Clock::now();
    stop = true;
    loops::Wake(task);
    loops::Join(task);
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5));
    EXPECT_TRUE(within);
    ::close(fd[0]);
    ::close(fd[1]);
}

TEST(CameraLoops, GivenASocketClosedAndItsNumberUsedAgain_ThenTheNewOneIsWatched) {
    // One session, so that the numbers come back to it: the second pair
    // gets the first one's numbers, and its readiness must still wake it.
    std::atomic<int> served{0};
    std::atomic<int> ready[2] = {{-1}, {-1}};
    std::shared_ptr<loops::Task> task;
    loops::Start(&task, [&] {
        for (int round = 0; round < 2; ++round) {
            int fd[2];
            ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd));
            ready[round] = fd[0];
            char c = 0;
            pollfd p{fd[1], POLLIN, 0};
            while (::recv(fd[1], &c, 1, 0) != 1) loops::Poll(&p, 1, 10000);
            ++served;
            loops::Close(fd[1]);
            ::close(fd[0]);
        }
    });
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(WaitUntil([&] { return ready[round] >= 0; }, std::chrono::seconds(5)));
        const char c = 'x';
        ASSERT_EQ(1, ::send(ready[round], &c, 1, MSG_NOSIGNAL));
        ASSERT_TRUE(WaitUntil([&] { return served > round; }, std::chrono::seconds(5))) << "round " << round;
    }
    loops::Join(task);
}

TEST(CameraLoops, GivenAMutedSocket_WhenDatagramsCameMeanwhile_ThenItsNextPollAnswersThemAtOnce) {
    // The datagrams' edges came while the loop watched nothing of it: the
    // next Poll watches it again and must learn what it holds, or the
    // session would wait for a datagram more that may never come.
    int fd[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0, fd));
    std::atomic<bool> muted{false}, sent{false};
    std::atomic<int> answered{-1}, read{0};
    std::atomic<long long> waitedMs{-1};
    std::shared_ptr<loops::Task> task;
    loops::Start(&task, [&] {
        pollfd p{fd[1], POLLIN, 0};
        loops::Poll(&p, 1, 0);  // watched
        loops::Mute(fd[1]);
        muted = true;
        while (!sent) loops::Poll(nullptr, 0, 5);
        const auto asked = Clock::now();
        answered = loops::Poll(&p, 1, 10000) == 1 && (p.revents & POLLIN);
        waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
        char c = 0;
        while (::recv(fd[1], &c, 1, 0) == 1) ++read;
        loops::Close(fd[1]);
    });
    ASSERT_TRUE(WaitUntil([&] { return muted.load(); }, std::chrono::seconds(5)));
    for (char c : {'a', 'b', 'c'}) ASSERT_EQ(1, ::send(fd[0], &c, 1, 0));
    sent = true;
    loops::Join(task);
    EXPECT_EQ(1, answered);
    EXPECT_LT(waitedMs, 5000);
    EXPECT_EQ(3, read);
    ::close(fd[0]);
}

TEST(CameraLoops, GivenABlockingCall_ThenItRunsOffTheLoopWhileTheLoopServesTheOthers) {
    std::atomic<bool> release{false}, blockedOnLoop{true};
    std::atomic<int> ownCall{0};
    std::vector<std::shared_ptr<loops::Task>> blockers(4);
    // One blocker on every loop; each waits for the test in a blocking call,
    // which is still the blocker's own (a release from it frees it later).
    for (auto& b : blockers)
        loops::Start(&b, [&] {
            loops::Blocking([&] {
                if (loops::Within(b)) ++ownCall;
                blockedOnLoop = loops::OnLoop();
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        });
    Echo echo;
    std::shared_ptr<loops::Task> server;
    loops::Start(&server, [&] { echo.Serve(); });
    EXPECT_TRUE(echo.RoundTrip(std::chrono::seconds(5)));
    release = true;
    for (auto& b : blockers) loops::Join(b);
    EXPECT_FALSE(blockedOnLoop);
    EXPECT_EQ(4, ownCall);
    const char q = 'q';
    ASSERT_EQ(1, ::send(echo.fd[0], &q, 1, MSG_NOSIGNAL));
    loops::Join(server);
}

}  // namespace
