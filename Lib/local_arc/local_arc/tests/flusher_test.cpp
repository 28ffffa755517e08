#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "local_arc/fragment_flusher.h"
#include "local_arc/pass_crew.h"

namespace {

std::size_t ThreadCount() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

std::size_t AddressSpace() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

// A pass that finds no fragment open (one added and removed before it, as a
// fragment whose first frame could not be written) runs on its own thread.
// It runs in a child under a small address-space cap, so that a pass that
// makes threads without end stops at a few dozen.
TEST(FragmentFlusher, GivenNoOpenFragment_WhenAPassRuns_ThenTheThreadCountIsAsItWas) {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const rlimit cap{AddressSpace() + (256u << 20), RLIM_INFINITY};
        ::setrlimit(RLIMIT_AS, &cap);
        int code = 0;
        {
            local_arc::FragmentFlusher f(3600000);
            const std::size_t before = ThreadCount();
            f.Remove(f.Add({}));
            f.Flush();
            f.Remove(f.Add({}));
            f.Flush();
            code = ThreadCount() == before ? 0 : 1;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a pass with no fragment open made threads";
}

// A run that throws ends the pass only once every helper that took the work
// up has returned from it (they use the caller's function and its data), and
// the error reaches the caller from whichever thread it came.
TEST(PassCrew, GivenARunThatThrows_WhenItEnds_ThenNoHelperStillRunsAndTheErrorReachesTheCaller) {
    local_arc::PassCrew crew;
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
    bool callerThrew = false;
    auto work = [&] {
        std::unique_lock<std::mutex> l(m);
        if (std::this_thread::get_id() == caller) {
            ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return running > 0; }));
            callerThrew = true;
            cv.notify_all();
            throw std::runtime_error("caller");
        }
        ++running;
        cv.notify_all();
        // Still busy when the caller's run has thrown.
        cv.wait(l, [&] { return callerThrew; });
        cv.wait_for(l, std::chrono::milliseconds(300), [] { return false; });
        --running;
    };
    EXPECT_THROW(crew.RunTogether(1, work), std::runtime_error);
    {
        std::lock_guard<std::mutex> l(m);
        EXPECT_EQ(running, 0);
        callerThrew = true;
    }
    cv.notify_all();

    // A helper's error, with the caller's run sound; the crew serves again.
    std::atomic<int> runs{0};
    auto helperThrows = [&] {
        ++runs;
        if (std::this_thread::get_id() == caller) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (runs < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            return;
        }
        throw std::logic_error("helper");
    };
    EXPECT_THROW(crew.RunTogether(1, helperThrows), std::logic_error);
    EXPECT_EQ(runs, 2);
    runs = 0;
    EXPECT_NO_THROW(crew.RunTogether(1, [&] { ++runs; }));
    EXPECT_GE(runs, 1);
    EXPECT_EQ(crew.Helpers(), 1u);
}
