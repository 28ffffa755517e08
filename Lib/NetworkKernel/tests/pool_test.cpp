// Connection pools: growth, hand-out order, and the orderly close counting
// slots and pending connects, against socat and a listener that never accepts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/socat.h>

#include "nk_test_util.h"

using nktest::Kernel;
using nktest::PoolOwner;
using nktest::Recorder;

namespace {

TEST(ConnectionDataPool, GivenLimits_WhenHandingOut_ThenGrowsInStepsAndRefusesPastTheMaximum) {
    struct Case {
        unsigned maximum, step;
        std::vector<unsigned> counts;  // the pool's size after each hand-out
    } cases[] = {
        {10, 4, {4, 4, 4, 4, 8, 8, 8, 8, 10, 10}},
        {8, 0, {8, 8, 8, 8, 8, 8, 8, 8}},
        {100, 0, std::vector<unsigned>(16, 16)},
    };
    for (const Case& tc : cases) {
        PoolOwner owner;
        CConnectionDataPool pool;
        ASSERT_EQ(pool.Create(tc.maximum, tc.step, nullptr, &owner, 0, "test"), 1);
        for (unsigned expected : tc.counts) {
            ASSERT_NE(pool.GetFreeConnection(), nullptr);
            EXPECT_EQ(pool.Count(), expected);
        }
        if (tc.maximum == 10) {
            kvtest::LogCapture log({"ccdll"});
            EXPECT_EQ(pool.GetFreeConnection(), nullptr);
            EXPECT_TRUE(log.Has("CConnectionDataPool::CanGrow(test): resize limit reached 10"));
            EXPECT_TRUE(log.Has("CConnectionDataPool::GetFreeConnection(test): There are no free connections!"));
            // Asked again within the minute (a connection after another
            // while the pool is full), it says nothing more.
            for (int i = 0; i < 100; ++i) EXPECT_EQ(pool.GetFreeConnection(), nullptr);
            EXPECT_EQ(2u, log.Lines().size());
        }
        if (tc.maximum == 100) {
            ASSERT_NE(pool.GetFreeConnection(), nullptr);
            EXPECT_EQ(pool.Count(), 32u);
        }
        pool.DeleteData();
    }
    CConnectionDataPool pool;
    PoolOwner owner;
    EXPECT_EQ(pool.Create(0, 4, nullptr, &owner, 0, "x"), 0);
    EXPECT_EQ(pool.Create(4, 4, nullptr, nullptr, 0, "x"), 0);
    owner.failAt = 3;
    EXPECT_EQ(pool.Create(4, 4, nullptr, &owner, 0, "x"), 0);
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(owner.destroyed.load(), 2);  // the two made before the failure went back
}

TEST(ConnectionDataPool, GivenReleasedSlots_WhenHandingOut_ThenTheSearchMovesOnAndWraps) {
    PoolOwner owner;
    CConnectionDataPool pool;
    ASSERT_EQ(pool.Create(4, 4, nullptr, &owner, 1, nullptr), 1);
    EXPECT_EQ(pool.Name(), "input");
    std::vector<CConnectionData*> seen;
    for (int i = 0; i < 6; ++i) {
        CConnectionData* c = pool.GetFreeConnection();
        ASSERT_NE(c, nullptr);
        seen.push_back(c);
        c->Reset();  // released before the next hand-out
    }
    EXPECT_EQ(seen[4], seen[0]);
    EXPECT_EQ(seen[5], seen[1]);
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_EQ(pool.Count(), 4u);
    pool.DeleteData();
}

TEST(ConnectionDataPool, GivenTwoConnectedAndOnePending_WhenClosing_ThenCountsThreeAndReportsOnce) {
    const int port = kvtest::FreeTcpPort();
    kvtest::SocatTcpEcho echo(port);
    // A listener that never accepts, with its queue already full: a further
    // connect stays pending.
    int stuck = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ASSERT_EQ(::bind(stuck, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::listen(stuck, 0), 0);
    ASSERT_EQ(::getsockname(stuck, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int stuckPort = ntohs(a.sin_port);
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        fillers.push_back(f);
    }

    Kernel kernel;
    PoolOwner owner;
    CConnectionDataPool pool;
    ASSERT_EQ(pool.Create(8, 4, &kernel.k, &owner, 0, "closing"), 1);
    CConnectionData* c1 = pool.GetFreeConnection();
    CConnectionData* c2 = pool.GetFreeConnection();
    CConnectionData* c3 = pool.GetFreeConnection();
    kernel.k.OutConnectionConnect("127.0.0.1", port, c1);
    kernel.k.OutConnectionConnect("127.0.0.1", port, c2);
    Recorder* r1 = static_cast<Recorder*>(c1->m_lpCallback);
    Recorder* r2 = static_cast<Recorder*>(c2->m_lpCallback);
    Recorder* r3 = static_cast<Recorder*>(c3->m_lpCallback);
    ASSERT_TRUE(r1->WaitFor("out") && r2->WaitFor("out"));
    kernel.k.OutConnectionConnect("127.0.0.1", stuckPort, c3);
    nktest::RunOnNk(kernel.k, [] {});
    ASSERT_EQ(r3->Count("out"), 0u) << "the third connect should still be pending";

    kvtest::LogCapture log({"ccdll"});
    pool.Destroy();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return owner.completes.load() == 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(log.Has("CConnectionDataPool::CloseAllConnections(closing): close count 3"));
    EXPECT_EQ(owner.destroyed.load(), 4);  // every slot's object went back
    nktest::RunOnNk(kernel.k, [] {});
    EXPECT_EQ(owner.completes.load(), 1);
    EXPECT_EQ(r1->Count("closing") + r2->Count("closing"), 2u);
    EXPECT_EQ(r3->Count("out"), 1u);
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(pool.GetFreeConnection(), nullptr);  // closing stays set until the next Create
    for (int f : fillers) ::close(f);
    ::close(stuck);
}

TEST(ConnectionDataPool, GivenNoSlotInUse_WhenClosing_ThenCompletesOnALaterTurn) {
    Kernel kernel;
    PoolOwner owner;
    CConnectionDataPool pool;
    ASSERT_EQ(pool.Create(4, 4, &kernel.k, &owner, 0, "idle"), 1);
    nktest::RunOnNk(kernel.k, [&] {
        pool.OnNetworkKernelCloseDataPool();
        EXPECT_EQ(owner.completes.load(), 0);  // not from inside the close
    });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return owner.completes.load() == 1; }));
    EXPECT_EQ(owner.recorders.size(), 4u);
    EXPECT_EQ(owner.destroyed.load(), 4);
}

}  // namespace
