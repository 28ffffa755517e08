// The facade's task finalizer on real threads: order of stops, long stops in
// parallel, Stop waiting for everything handed over.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include "CamCore/async_task_finalizer.h"

namespace {

struct Journal {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> events;
    int concurrent = 0;
    int maxConcurrent = 0;
    bool release = false;
    void Add(const std::string& e) {
        std::lock_guard<std::mutex> l(m);
        events.push_back(e);
        cv.notify_all();
    }
};

class Task : public CamCore::AbstractAsyncTask {
public:
    Task(Journal& j, std::string name, int hint, bool gated = false)
        : j_(j), name_(std::move(name)), hint_(hint), gated_(gated) {}
    int GetStopHint() const override { return hint_; }
    void Stop() override {
        std::unique_lock<std::mutex> l(j_.m);
        ++j_.concurrent;
        j_.maxConcurrent = std::max(j_.maxConcurrent, j_.concurrent);
        j_.events.push_back("start " + name_);
        j_.cv.notify_all();
        // A gated task stops only once the test lets it (both long stops
        // must be under way at once for that).
        if (gated_) j_.cv.wait(l, [this] { return j_.release; });
        --j_.concurrent;
        j_.events.push_back("stop " + name_);
        j_.cv.notify_all();
    }

private:
    Journal& j_;
    std::string name_;
    int hint_;
    bool gated_;
};

TEST(AsyncTaskFinalizer, TasksStopInArrivalOrderAndLongStopsRunInParallelBeforeLaterOnes) {
    Journal j;
    CamCore::AsyncTaskFinalizer finalizer;
    finalizer.Add({boost::make_shared<Task>(j, "a", 0), boost::make_shared<Task>(j, "b", 0),
                   boost::make_shared<Task>(j, "c", 0)});
    ASSERT_TRUE(finalizer.WaitIdle(kvtest::Scaled(std::chrono::seconds(10))));
    EXPECT_EQ((std::vector<std::string>{"start a", "stop a", "start b", "stop b", "start c", "stop c"}), j.events);

    j.events.clear();
    finalizer.Add({boost::make_shared<Task>(j, "long1", 1, true), boost::make_shared<Task>(j, "long2", 1, true),
                   boost::make_shared<Task>(j, "after", 0)});
    {
        std::unique_lock<std::mutex> l(j.m);
        ASSERT_TRUE(j.cv.wait_for(l, kvtest::Scaled(std::chrono::seconds(10)), [&] { return j.concurrent == 2; }));
        EXPECT_EQ(2u, j.events.size());  // "after" waits for both
        j.release = true;
        j.cv.notify_all();
    }
    finalizer.Stop();  // returns once everything handed over has stopped
    ASSERT_EQ(6u, j.events.size());
    EXPECT_EQ("start after", j.events[4]);
    EXPECT_EQ("stop after", j.events[5]);
    EXPECT_EQ(2, j.maxConcurrent);
}

TEST(AsyncTaskFinalizer, ATaskHeldElsewhereOutlivesTheFinalizersRelease) {
    Journal j;
    auto kept = boost::make_shared<Task>(j, "kept", 0);
    {
        CamCore::AsyncTaskFinalizer finalizer;
        finalizer.Add(kept);
    }
    EXPECT_EQ(1, kept.use_count());
    EXPECT_EQ((std::vector<std::string>{"start kept", "stop kept"}), j.events);
}

}  // namespace
