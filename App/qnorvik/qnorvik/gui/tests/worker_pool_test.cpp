// The desktop's worker pool and the way its results come back to the GUI
// thread: a bounded number of threads, a result on the thread of its
// context or not at all once the context is gone, and a stop that returns
// only when no task runs any more.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QApplication>
#include <QTest>
#include <QThread>
#include <kvtest/kvtest.h>
#include <kvtest/latch.h>

#include "widgets/BackgroundResult.h"
#include "widgets/ReplyChannel.h"
#include "widgets/WorkerPool.h"

using std::chrono::milliseconds;

namespace {

int Ms(int ms) { return int(kvtest::Scaled(milliseconds(ms)).count()); }

// Counts its copies alive: a task's captures go with the task.
struct Tracked {
    explicit Tracked(std::shared_ptr<std::atomic<int>> n) : alive(std::move(n)) { ++*alive; }
    Tracked(const Tracked& o) : alive(o.alive) { ++*alive; }
    ~Tracked() { --*alive; }
    std::shared_ptr<std::atomic<int>> alive;
};

}  // namespace

class WorkerPoolTest : public QObject {
    Q_OBJECT

private slots:
    void givenMoreTasksThanThreads_thenAllRunOnAtMostTheBoundOfThreads();
    void givenAContext_thenTheResultComesOnItsThreadInOrder();
    void givenAContextGoneOrAChannelClosed_thenNothingIsCalled();
    void givenAThrowingRun_thenThePoolGoesOnAndTheResultIsDefault();
    void givenRunningAndQueuedTasks_whenThePoolGoes_thenRunningEndFirstAndQueuedAreDropped();
    void givenTasksAndContextsRacingTheirOwnersEnd_thenNothingOutlivesIt();
};

void WorkerPoolTest::givenMoreTasksThanThreads_thenAllRunOnAtMostTheBoundOfThreads() {
    WorkerPool pool(3);
    kvtest::Latch gate;
    std::atomic<int> running{0}, most{0}, done{0};
    for (int i = 0; i < 9; ++i)
        QVERIFY(pool.Post([&] {
            const int now = ++running;
            for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
            }
            gate.Wait();
            --running;
            ++done;
        }));
    QVERIFY(kvtest::WaitUntil([&] { return running == 3; }));
    QCOMPARE(pool.BusyCount(), 9u);
    QVERIFY(!pool.WaitForIdle(50));
    gate.Open();
    QVERIFY(pool.WaitForIdle(Ms(10000)));
    QCOMPARE(done.load(), 9);
    QCOMPARE(most.load(), 3);
    QCOMPARE(pool.ThreadCount(), 3u);
    QCOMPARE(pool.BusyCount(), 0u);
}

void WorkerPoolTest::givenAContext_thenTheResultComesOnItsThreadInOrder() {
    QObject context;
    std::vector<int> seen;
    std::vector<BackgroundResult<int>> runs;
    std::atomic<bool> onGuiThread{false};
    for (int i = 1; i <= 3; ++i) {
        runs.push_back(RunInBackground<int>(
            [i, &onGuiThread] {
                if (QThread::currentThread() == qApp->thread()) onGuiThread = true;
                return i * 10;
            },
            &context,
            [&seen](int value) {
                QCOMPARE(QThread::currentThread(), qApp->thread());
                seen.push_back(value);
            }));
    }
    for (const BackgroundResult<int>& run : runs) QVERIFY(run.WaitFor(Ms(10000)));
    QCOMPARE(runs[1].result(), 20);
    QVERIFY(seen.empty());  // only from the event loop
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), size_t(3), Ms(10000));
    std::sort(seen.begin(), seen.end());
    QCOMPARE(seen, (std::vector<int>{10, 20, 30}));
    QVERIFY(!onGuiThread);

    // One channel keeps the order of its posts, from any thread.
    std::vector<int> order;
    std::shared_ptr<ReplyChannel> channel = ReplyChannel::Open(&context);
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i) channel->Post([&order, i] { order.push_back(i); });
    });
    poster.join();
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), size_t(50), Ms(10000));
    for (int i = 0; i < 50; ++i) QCOMPARE(order[size_t(i)], i);

    // A default result stands for no run.
    QVERIFY(BackgroundResult<int>().IsDone());
    QCOMPARE(BackgroundResult<int>().result(), 0);
}

void WorkerPoolTest::givenAContextGoneOrAChannelClosed_thenNothingIsCalled() {
    auto alive = std::make_shared<std::atomic<int>>(0);
    kvtest::Latch gate;
    int called = 0;
    BackgroundResult<int> run;
    {
        QObject context;
        const Tracked t(alive);
        run = RunInBackground<int>(
            [&gate] {
                gate.Wait();
                return 7;
            },
            &context, [&called, t](int) { ++called; });
    }
    gate.Open();
    QVERIFY(run.WaitFor(Ms(10000)));
    QCOMPARE(run.result(), 7);
    // The reply, with what it holds, goes unseen.
    QVERIFY(QTest::qWaitFor([&] { return *alive == 0; }, Ms(10000)));
    QTest::qWait(50);
    QCOMPARE(called, 0);

    // Closed: what waits and what comes later is dropped.
    QObject context;
    std::shared_ptr<ReplyChannel> channel = ReplyChannel::Open(&context);
    QVERIFY(channel->Post([&called, t = Tracked(alive)] { ++called; }));
    channel->Close();
    QVERIFY(!channel->IsOpen());
    QVERIFY(!channel->Post([&called] { ++called; }));
    QCOMPARE(alive->load(), 0);
    QTest::qWait(50);
    QCOMPARE(called, 0);
    QVERIFY(!ReplyChannel::Open(nullptr)->Post([&called] { ++called; }));
}

void WorkerPoolTest::givenAThrowingRun_thenThePoolGoesOnAndTheResultIsDefault() {
    QObject context;
    int delivered = -1;
    const BackgroundResult<int> run = RunInBackground<int>(
        []() -> int { throw std::runtime_error("broken device"); }, &context, [&delivered](int v) { delivered = v; });
    QCOMPARE(run.result(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(delivered, 0, Ms(10000));
    QCOMPARE(RunInBackground<int>([] { return 5; }).result(), 5);

    WorkerPool pool(1);
    std::atomic<bool> after{false};
    QVERIFY(pool.Post([] { throw 1; }));
    QVERIFY(pool.Post([&after] { after = true; }));
    QVERIFY(pool.WaitForIdle(Ms(10000)));
    QVERIFY(after);
}

void WorkerPoolTest::givenRunningAndQueuedTasks_whenThePoolGoes_thenRunningEndFirstAndQueuedAreDropped() {
    auto alive = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> ended{false}, queuedRan{false};
    auto pool = std::make_unique<WorkerPool>(1);
    kvtest::Latch started;
    QVERIFY(pool->Post([&] {
        started.Open();
        std::this_thread::sleep_for(milliseconds(100));
        ended = true;
    }));
    QVERIFY(pool->Post([&queuedRan, t = Tracked(alive)] { queuedRan = true; }));
    QVERIFY(started.Wait(kvtest::Scaled(milliseconds(10000))));
    pool->Stop();
    QVERIFY(ended);
    QVERIFY(!queuedRan);
    QCOMPARE(alive->load(), 0);
    QVERIFY(!pool->Post([&queuedRan] { queuedRan = true; }));
    pool.reset();  // a second stop
    QVERIFY(!queuedRan);
}

void WorkerPoolTest::givenTasksAndContextsRacingTheirOwnersEnd_thenNothingOutlivesIt() {
    // An owner's objects go right after its pool; the checkers see a task
    // that still touches them.
    for (int round = 0; round < 50; ++round) {
        auto owner = std::make_unique<std::vector<int>>(8, 0);
        auto pool = std::make_unique<WorkerPool>(4);
        std::vector<int>* shared = owner.get();
        auto lock = std::make_shared<std::mutex>();
        for (int i = 0; i < 16; ++i)
            pool->Post([shared, lock, i] {
                std::this_thread::yield();
                std::lock_guard<std::mutex> guard(*lock);
                (*shared)[size_t(i % 8)] += 1;
            });
        pool.reset();
        owner.reset();
    }
    // Contexts destroyed while their runs end on the program's pool.
    int called = 0;
    std::vector<BackgroundResult<int>> runs;
    for (int round = 0; round < 50; ++round) {
        auto context = std::make_unique<QObject>();
        runs.push_back(RunInBackground<int>([round] { return round; }, context.get(), [&called](int) { ++called; }));
        if (round % 2) QCoreApplication::processEvents();
        context.reset();
    }
    for (const BackgroundResult<int>& run : runs) QVERIFY(run.WaitFor(Ms(10000)));
    QVERIFY(WorkerPool::Desktop().WaitForIdle(Ms(10000)));
    QCoreApplication::processEvents();
    QVERIFY(called <= 25);  // only what came before its context went
}

QTEST_MAIN(WorkerPoolTest)

#include "worker_pool_test.moc"
