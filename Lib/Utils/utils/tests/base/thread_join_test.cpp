// Owners that join their thread when they go, each losing its last
// reference on that very thread, many at once beside busy threads: none
// aborts or waits for itself, and the joiner joins every one of them.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "kvtest/kvtest.h"
#include "utils/async_task.h"
#include "utils/thread.h"
#include "utils/thread_join.h"

namespace {

// Holds an owner's last reference until its thread takes it and lets go.
struct Handover {
    std::mutex m;
    std::condition_variable cv;
    std::shared_ptr<void> owner;
    bool given = false;

    void Give(std::shared_ptr<void> last) {
        std::lock_guard<std::mutex> l(m);
        owner = std::move(last);
        given = true;
        cv.notify_all();
    }
    // On the owner's thread: the owner goes here.
    void Drop() {
        std::shared_ptr<void> last;
        {
            std::unique_lock<std::mutex> l(m);
            cv.wait(l, [this] { return given; });
            last.swap(owner);
        }
        last.reset();
    }
};

struct StdThreadOwner {
    std::thread thread;
    ~StdThreadOwner() { utils::JoinThread(thread); }
};

struct UtilsThreadOwner {
    std::unique_ptr<utils::Thread> thread;
    ~UtilsThreadOwner() { thread->Join(); }
};

// Each starts an owner whose thread runs body and then lets the owner go.
using StartOwner = std::function<void(const std::function<void()>& body)>;

struct Case {
    const char* name;
    StartOwner start;
};

const Case kCases[] = {
    {"std::thread", [](const std::function<void()>& body) {
         auto h = std::make_shared<Handover>();
         auto owner = std::make_shared<StdThreadOwner>();
         owner->thread = std::thread([h, body] {
             h->Drop();
             body();
         });
         h->Give(std::move(owner));
     }},
    {"utils::Thread", [](const std::function<void()>& body) {
         auto h = std::make_shared<Handover>();
         auto owner = std::make_shared<UtilsThreadOwner>();
         owner->thread.reset(new utils::Thread([h, body] {
             h->Drop();
             body();
         }));
         h->Give(std::move(owner));
     }},
    {"AsyncTaskResult", [](const std::function<void()>& body) {
         auto h = std::make_shared<Handover>();
         boost::shared_ptr<utils::AsyncTaskResult> result = utils::InvokeAsyncTask([h, body] {
             h->Drop();
             body();
         });
         // The result goes with the last copy of this deleter.
         h->Give(std::shared_ptr<void>(result.get(), [result](void*) {}));
     }},
};

TEST(JoinThread, GivenOwnersLosingTheirLastReferenceOnTheirOwnThreadsUnderLoad_ThenEachThreadIsJoined) {
    kvtest::BusyThreads load(2);
    const int kOwners = 64;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> ended{0};
        for (int i = 0; i < kOwners; ++i) c.start([&ended] { ++ended; });
        EXPECT_TRUE(kvtest::WaitUntil([&] { return ended.load() == kOwners; }));
        EXPECT_TRUE(kvtest::WaitUntil([] { return utils::ThreadsLeftToJoin() == 0; }))
            << utils::ThreadsLeftToJoin() << " threads handed over were never joined";
    }
}

}  // namespace
