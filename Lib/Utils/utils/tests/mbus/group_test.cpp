// Group queues: count limits, overflow policies and handlers, waiting posts,
// and the wake-up of a consumer by a partly accepted post.
#include <atomic>
#include <thread>

#include "kvtest/log_capture.h"
#include "mbus_test_util.h"
#include "utils/mbus/msg_container.h"
#include "utils/mbus/thread_context.h"

using namespace utils::mbus;
using mbustest::BusTest;
using mbustest::Latch;
using mbustest::Record;
using mbustest::Recorder;

namespace {

struct PolicyCase {
    unsigned policy;
    Error secondPost;
    std::vector<std::string> delivered;
};

}  // namespace

TEST_F(BusTest, GivenFullGroup_WhenPostingUnderEachPolicy_ThenRefusedReplacedOrOldestDropped) {
    const PolicyCase cases[] = {
        {0, kFull, {"q:m1"}},
        {1, kSuccess, {"q:m2"}},
        {2, kSuccess, {"q:m2"}},
        {3, kFull, {"q:m1"}},
        {5, kFull, {"q:m1"}},
    };
    int n = 0;
    for (const PolicyCase& c : cases) {
        const std::string ctx = "c" + std::to_string(n++);
        ASSERT_TRUE(bus->CreateContext(ctx, Group("q", 1, 1ul, static_cast<GroupParams::OverflowPolicy>(c.policy)),
                                       nullptr));
        Record r;
        SbsId id = bus->Subscribe(SbsParams("m*", ctx, "q", Recorder(&r, "q"), 0), true);
        Latch& release = *HoldConsumer(ctx);
        ASSERT_TRUE(bus->Post("m1", To(ctx, "q")));
        EXPECT_EQ(c.secondPost, bus->Post("m2", To(ctx, "q")).GetError()) << "policy " << c.policy;
        release.Open();
        ASSERT_TRUE(r.WaitSize(c.delivered.size()));
        // One more message through the group proves nothing else was queued.
        ASSERT_TRUE(bus->Post("m3", To(ctx, "q")));
        ASSERT_TRUE(r.WaitSize(c.delivered.size() + 1));
        std::vector<std::string> expected = c.delivered;
        expected.push_back("q:m3");
        EXPECT_EQ(expected, r.Get()) << "policy " << c.policy;
    }
}

TEST_F(BusTest, GivenFullGroup_WhenPostingWithTimeouts_ThenPositiveGivesUpAndNegativeWaitsForRoom) {
    ASSERT_TRUE(bus->CreateContext("c", Group("q", 1, 1ul), nullptr));
    Record r;
    SbsId id = bus->Subscribe(SbsParams("m*", "c", "q", Recorder(&r, "q"), 0), true);
    Latch& release = *HoldConsumer("c");
    ASSERT_TRUE(bus->Post("m1", To("c", "q")));
    EXPECT_EQ(kFull, bus->Post("m2", To("c", "q").SetTimeout(50)).GetError());
    // The broadcast and context-wide forms never wait.
    EXPECT_EQ(kPostFailed, bus->Post("m2", To("c")).GetError());

    std::atomic<int> waited{-1};
    std::thread poster([&] { waited = bus->Post("m3", To("c", "q").SetTimeout(-1)).GetError(); });
    EXPECT_FALSE(kvtest::WaitUntil([&] { return waited.load() != -1; }, std::chrono::milliseconds(100)));
    release.Open();
    poster.join();
    EXPECT_EQ(kSuccess, waited.load());
    ASSERT_TRUE(r.WaitSize(2));
    EXPECT_EQ((std::vector<std::string>{"q:m1", "q:m3"}), r.Get());
}

TEST_F(BusTest, GivenWaitingPoster_WhenTheGroupIsRemoved_ThenThePostIsRefusedWithStopped) {
    ASSERT_TRUE(bus->CreateContext("c", Group("q", 1, 1ul), nullptr));
    Record r;
    SbsId id = bus->Subscribe(SbsParams("m*", "c", "q", Recorder(&r, "q"), 0), false);
    Latch& release = *HoldConsumer("c");
    ASSERT_TRUE(bus->Post("m1", To("c", "q")));
    std::atomic<int> waited{-1};
    std::thread poster([&] { waited = bus->Post("m2", To("c", "q").SetTimeout(-1)).GetError(); });
    EXPECT_FALSE(kvtest::WaitUntil([&] { return waited.load() != -1; }, std::chrono::milliseconds(100)));
    ASSERT_TRUE(bus->RemoveGroup("c", "q", true));
    poster.join();
    EXPECT_EQ(kStopped, waited.load());
    release.Open();
}

TEST_F(BusTest, GivenOverflowHandler_WhenGroupIsFull_ThenItThinsTheQueueOrTheNewMessageIsRefused) {
    std::vector<std::pair<unsigned long, bool>> calls;  // count excess, memory excess present
    int mode = 0;  // 0 erase nothing, 1 erase the oldest, 2 throw
    GroupParams gp = Group("q", 1, 2ul);
    gp.SetOverflowHandler([&](boost::optional<unsigned long> count, boost::optional<unsigned long> mem,
                              MsgContainer& pending) {
        calls.emplace_back(count ? *count : 0, static_cast<bool>(mem));
        if (mode == 1) pending.Erase(pending.Begin());
        if (mode == 2) throw std::runtime_error("handler failed");
    });
    ASSERT_TRUE(bus->CreateContext("c", gp, nullptr));
    Record r;
    SbsId id = bus->Subscribe(SbsParams("m*", "c", "q", Recorder(&r, "q"), 0), true);
    Latch& release = *HoldConsumer("c");
    ASSERT_TRUE(bus->Post("m1", To("c", "q")));
    ASSERT_TRUE(bus->Post("m2", To("c", "q")));
    EXPECT_TRUE(calls.empty());  // not called below the limit
    EXPECT_EQ(kFull, bus->Post("m3", To("c", "q")).GetError());
    mode = 1;
    EXPECT_EQ(kSuccess, bus->Post("m4", To("c", "q")).GetError());  // m1 goes
    mode = 2;
    EXPECT_EQ(kSuccess, bus->Post("m5", To("c", "q")).GetError());  // queue cleared, m5 alone
    ASSERT_EQ(3u, calls.size());
    for (const auto& c : calls) {
        EXPECT_EQ(1u, c.first);
        EXPECT_FALSE(c.second);
    }
    release.Open();
    ASSERT_TRUE(r.WaitSize(1));
    ASSERT_TRUE(bus->Post("m6", To("c", "q")));
    ASSERT_TRUE(r.WaitSize(2));
    EXPECT_EQ((std::vector<std::string>{"q:m5", "q:m6"}), r.Get());
}

namespace {

// A message that counts against memory limits (the system's own messages count 0).
class HeavyMsg : public detail::MultiFeaturedMsg {
public:
    boost::string_view GetType() const override { return "heavy"; }
    std::uint64_t GetSizeHint() const override { return 100; }
    const std::type_info& GetDataTypeInfo() const override { return typeid(boost::blank); }
    void* GetDataRawPtr() override { return nullptr; }
};

}  // namespace

TEST_F(BusTest, GivenSleepingConsumer_WhenAPostReachesOnlySomeGroups_ThenTheConsumerStillWakes) {
    GroupParams small = Group("small");
    small.SetMsgMemoryLimit(50ul);
    boost::shared_ptr<detail::Context> ctx;
    const ContextParams params("c",
                               [&ctx](boost::string_view name, boost::string_view full, const ContextParams& p,
                                      MsgBus* b) -> boost::shared_ptr<detail::Context> {
                                   ctx.reset(new detail::ThreadContext(name, full, p, b), &detail::Context::Delete);
                                   return ctx;
                               },
                               0);
    ASSERT_TRUE(bus->CreateContext(params, small, nullptr));
    ASSERT_TRUE(bus->CreateGroup("c", Group("big"), nullptr));
    Record r;
    std::vector<SbsId> ids;
    ids.push_back(bus->Subscribe(SbsParams("*", "c", "small", Recorder(&r, "small"), 0), true));
    ids.push_back(bus->Subscribe(SbsParams("*", "c", "big", Recorder(&r, "big"), 0), true));
    // Start the consumer and let it run dry, so it sleeps.
    ASSERT_TRUE(bus->Post("warm", To("c", "big")));
    ASSERT_TRUE(r.WaitSize(1));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ctx->GetState() == detail::Context::kWaiting; }));

    EXPECT_EQ(kPartiallyPosted, bus->Post(boost::shared_ptr<Msg>(new HeavyMsg), To("c")).GetError());
    ASSERT_TRUE(r.WaitSize(2));
    EXPECT_EQ((std::vector<std::string>{"big:warm", "big:heavy"}), r.Get());
}

TEST_F(BusTest, GivenGroupWhoseLastSubscriptionEnds_ThenPendingItemsGoAndANewSubscriptionStartsEmpty) {
    ASSERT_TRUE(bus->CreateContext("c", Group("q"), nullptr));
    Record r;
    SbsId first = bus->Subscribe(SbsParams("m*", "c", "q", Recorder(&r, "first"), 0), true);
    Latch& release = *HoldConsumer("c");
    ASSERT_TRUE(bus->Post("m1", To("c", "q")));
    first.Unsubscribe();
    EXPECT_EQ(kStopped, bus->Post("m2", To("c", "q")).GetError());
    SbsId second = bus->Subscribe(SbsParams("m*", "c", "q", Recorder(&r, "second"), 0), true);
    ASSERT_TRUE(bus->Post("m3", To("c", "q")));
    release.Open();
    ASSERT_TRUE(r.WaitSize(1));
    ASSERT_TRUE(bus->Post("m4", To("c", "q")));
    ASSERT_TRUE(r.WaitSize(2));
    EXPECT_EQ((std::vector<std::string>{"second:m3", "second:m4"}), r.Get());
}

// A full group counts what it refuses; the line of a refused post names it
// with its count.
TEST_F(BusTest, GivenAFullGroup_ThenItsRefusalsAreCountedInTheLineOfTheRefusedPost) {
    kvtest::LogCapture log({"mbus"});
    ASSERT_TRUE(bus->CreateContext("c", Group("q", 1, 2ul), nullptr));
    Record r;
    SbsId id = bus->Subscribe(SbsParams("m*", "c", "q", Recorder(&r, "q"), 0), true);
    Latch& release = *HoldConsumer("c");
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(bus->Post("m" + std::to_string(i), To("c", "q"))) << i;
    EXPECT_EQ(kFull, bus->Post("m2", To("c", "q")).GetError());
    EXPECT_EQ(kPostFailed, bus->Post("m3", To("c")).GetError());
    EXPECT_TRUE(log.Has("Post: <test.c> 1 of 1 message posts were failed: c.q full, 2 refused"));
    release.Open();
    ASSERT_TRUE(r.WaitSize(2));
    EXPECT_EQ((std::vector<std::string>{"q:m0", "q:m1"}), r.Get());
}
