// The bus: contexts, subscriptions, routing, delivery order, self-removal,
// delayed posts and refusals.
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include <boost/make_shared.hpp>

#include "mbus_test_util.h"
#include "utils/mbus/context.h"
#include "utils/mbus/msgbus.h"
#include "utils/thread.h"

using namespace utils::mbus;
using mbustest::BusTest;
using mbustest::Latch;
using mbustest::Record;
using mbustest::Recorder;

TEST_F(BusTest, GivenContextNames_WhenCreated_ThenInvalidAndDuplicateNamesAreRefused) {
    struct Case {
        const char* name;
        Error expected;
    } cases[] = {{"", kInvalidName}, {"@x", kInvalidName}, {"worker", kSuccess}, {"worker", kAlreadyExists}};
    for (const Case& c : cases) {
        Addr addr("unchanged", "unchanged");
        EXPECT_EQ(c.expected, bus->CreateContext(ContextParams(c.name, ContextParams::kThreadContext, 0),
                                                 Group(""), &addr)
                                  .GetError())
            << c.name;
        if (c.expected != kSuccess) {
            EXPECT_EQ(Addr("unchanged", "unchanged"), addr);
        }
    }
}

TEST_F(BusTest, GivenUniqueNameFlag_WhenCreatedTwice_ThenGeneratedNamesCountUp) {
    Addr a, b;
    const ContextParams p("stem", ContextParams::kThreadContext, ContextParams::kUniqueName);
    ASSERT_TRUE(bus->CreateContext(p, Group(""), &a));
    ASSERT_TRUE(bus->CreateContext(p, Group("main"), &b));
    EXPECT_EQ(Addr("@stem-0", "default"), a);
    EXPECT_EQ(Addr("@stem-1", "main"), b);
}

TEST_F(BusTest, GivenPatterns_WhenPostedToContext_ThenExactPrefixAndStarMatch) {
    ASSERT_TRUE(bus->CreateContext("c", GroupParams::kUnlimited, GroupParams::kRefuse));
    Record r;
    std::vector<SbsId> ids;
    ids.push_back(bus->Subscribe(SbsParams("*", "c", Recorder(&r, "all"), 0), true));
    ids.push_back(bus->Subscribe(SbsParams("orv.cam*", "c", Recorder(&r, "prefix"), 0), true));
    ids.push_back(bus->Subscribe(SbsParams("orv.cam", "c", Recorder(&r, "exact"), 0), true));
    for (const SbsId& id : ids) ASSERT_TRUE(id.IsValid());

    const char* types[] = {"orv.cam", "orv.camera", "orv.ca", "orv.cam#1"};
    for (const char* t : types) ASSERT_TRUE(bus->Post(t, To("c")));
    ASSERT_TRUE(r.WaitSize(7));
    // Within one message, handlers run in pattern order: "*" < "orv.cam" < "orv.cam*".
    const std::vector<std::string> expected = {"all:orv.cam",        "exact:orv.cam", "prefix:orv.cam",
                                               "all:orv.camera",     "prefix:orv.camera", "all:orv.ca",
                                               "all:orv.cam#1",      "prefix:orv.cam#1"};
    ASSERT_TRUE(r.WaitSize(expected.size()));
    EXPECT_EQ(expected, r.Get());
}

TEST_F(BusTest, GivenExactAndPrefixSubscriptions_WhenAskedForSubscribers_ThenOnlyMatchingLiveOnesCountAndAreListed) {
    ASSERT_TRUE(bus->CreateContext("c", GroupParams::kUnlimited, GroupParams::kRefuse));
    ASSERT_TRUE(bus->CreateContext("d", GroupParams::kUnlimited, GroupParams::kRefuse));
    Record r;
    SbsId exact = bus->Subscribe(SbsParams("run.get", "c", Recorder(&r, "exact"), 0), true);
    SbsId prefix = bus->Subscribe(SbsParams("run.fs.*", "c", Recorder(&r, "prefix"), 0), true);
    SbsId again = bus->Subscribe(SbsParams("run.fs.*", "d", Recorder(&r, "again"), 0), true);
    SbsId other = bus->Subscribe(SbsParams("walk.get", "d", Recorder(&r, "other"), 0), true);
    ASSERT_TRUE(exact.IsValid() && prefix.IsValid() && again.IsValid() && other.IsValid());
    EXPECT_EQ((std::vector<std::string>{"run.fs.*", "run.get"}), bus->SubscribedPatterns("run."));
    EXPECT_EQ((std::vector<std::string>{"run.fs.*"}), bus->SubscribedPatterns("run.f"));
    const struct {
        const char* type;
        bool expected;
    } cases[] = {{"run.get", true}, {"run.getx", false}, {"run.fs.list", true}, {"run.fs", false}, {"run.put", false},
                 {"", false}};
    for (const auto& c : cases) EXPECT_EQ(c.expected, bus->HasSubscriber(c.type)) << c.type;
    exact.Unsubscribe();
    EXPECT_FALSE(bus->HasSubscriber("run.get"));
    EXPECT_TRUE(bus->HasSubscriber("run.fs.x"));
    EXPECT_EQ((std::vector<std::string>{"run.fs.*"}), bus->SubscribedPatterns("run."));
}

// Prefix patterns come and go, several of one length and one pattern
// twice: a type matches while some pattern for it is left, whatever went.
TEST_F(BusTest, GivenPrefixPatternsOfOneLengthUnsubscribed_ThenTheOthersStillMatch) {
    ASSERT_TRUE(bus->CreateContext("c", GroupParams::kUnlimited, GroupParams::kRefuse));
    Record r;
    SbsId ab = bus->Subscribe(SbsParams("a.b*", "c", Recorder(&r, "ab"), 0), true);
    SbsId ac = bus->Subscribe(SbsParams("a.c*", "c", Recorder(&r, "ac"), 0), true);
    SbsId ac2 = bus->Subscribe(SbsParams("a.c*", "c", Recorder(&r, "ac2"), 0), true);
    SbsId longer = bus->Subscribe(SbsParams("a.c.d.*", "c", Recorder(&r, "acd"), 0), true);
    ASSERT_TRUE(ab.IsValid() && ac.IsValid() && ac2.IsValid() && longer.IsValid());
    const struct Step {
        SbsId* gone;  // unsubscribed before the looks
        std::vector<std::pair<const char*, bool>> looks;
    } steps[] = {
        {nullptr, {{"a.b", true}, {"a.c.x", true}, {"a.c.d.e", true}, {"a.", false}, {"b.c", false}}},
        {&ab, {{"a.b", false}, {"a.c.x", true}, {"a.c.d.e", true}}},
        {&ac, {{"a.c.x", true}, {"a.c.d.e", true}}},
        {&ac2, {{"a.c.x", false}, {"a.c.d.e", true}, {"a.c.d.", true}, {"a.c.d", false}}},
        {&longer, {{"a.c.d.e", false}}},
    };
    for (const Step& step : steps) {
        if (step.gone) step.gone->Unsubscribe();
        for (const auto& look : step.looks) EXPECT_EQ(look.second, bus->HasSubscriber(look.first)) << look.first;
    }
    SbsId again = bus->Subscribe(SbsParams("a.c*", "c", Recorder(&r, "again"), 0), true);
    ASSERT_TRUE(again.IsValid());
    EXPECT_TRUE(bus->HasSubscriber("a.c.x"));
    ASSERT_TRUE(bus->Post("a.c.y", To("c")));
    ASSERT_TRUE(r.WaitSize(1));
    EXPECT_EQ(std::vector<std::string>{"again:a.c.y"}, r.Get());
}

TEST_F(BusTest, GivenManyPosters_WhenPostingToOneContext_ThenHandlersRunOneAtATimeOnOneThreadInQueueOrder) {
    ASSERT_TRUE(bus->CreateContext("c", GroupParams::kUnlimited, GroupParams::kRefuse));
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::mutex m;
    std::set<std::thread::id> threads;
    std::vector<int> perPoster[4];
    SbsId id = bus->Subscribe(SbsParams("n", "c",
                                        [&](const boost::shared_ptr<Msg>& msg) {
                                            if (inside.fetch_add(1) != 0) overlap = true;
                                            {
                                                std::lock_guard<std::mutex> l(m);
                                                threads.insert(std::this_thread::get_id());
                                                const int v = *msg->GetData<int>();
                                                perPoster[v / 10000].push_back(v % 10000);
                                            }
                                            inside.fetch_sub(1);
                                            return kKeepSubscription;
                                        },
                                        0),
                              true);
    const int kPerPoster = 500;
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kPerPoster; ++i) EXPECT_TRUE(bus->Post("n", p * 10000 + i, To("c")));
        });
    }
    for (std::thread& t : posters) t.join();
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> l(m);
        size_t n = 0;
        for (auto& v : perPoster) n += v.size();
        return n == 4u * kPerPoster;
    }));
    EXPECT_FALSE(overlap);
    std::lock_guard<std::mutex> l(m);
    EXPECT_EQ(1u, threads.size());
    EXPECT_EQ(0u, threads.count(std::this_thread::get_id()));
    for (auto& v : perPoster) {
        ASSERT_EQ(static_cast<size_t>(kPerPoster), v.size());
        for (int i = 0; i < kPerPoster; ++i) ASSERT_EQ(i, v[i]);
    }
}

TEST_F(BusTest, GivenGroupsOfTwoPriorities_WhenAllHoldItems_ThenLowerValueFirstAndEqualOnesInTurn) {
    ASSERT_TRUE(bus->CreateContext("c", Group("a"), nullptr));
    ASSERT_TRUE(bus->CreateGroup("c", Group("b"), nullptr));
    ASSERT_TRUE(bus->CreateGroup("c", Group("d"), nullptr));
    ASSERT_TRUE(bus->CreateGroup("c", Group("urgent", 0), nullptr));
    Record r;
    std::vector<SbsId> ids;
    for (const char* g : {"a", "b", "d", "urgent"}) {
        ids.push_back(bus->Subscribe(SbsParams("*", "c", g, Recorder(&r, g), 0), true));
    }
    Latch& release = *HoldConsumer("c");
    for (int i = 0; i < 2; ++i) {
        for (const char* g : {"a", "b", "d"}) ASSERT_TRUE(bus->Post("m" + std::to_string(i), To("c", g)));
    }
    ASSERT_TRUE(bus->Post("u0", To("c", "urgent")));
    ASSERT_TRUE(bus->Post("u1", To("c", "urgent")));
    release.Open();
    const std::vector<std::string> expected = {"urgent:u0", "urgent:u1", "a:m0", "b:m0", "d:m0",
                                               "a:m1",      "b:m1",      "d:m1"};
    ASSERT_TRUE(r.WaitSize(expected.size()));
    EXPECT_EQ(expected, r.Get());
}

TEST_F(BusTest, GivenTwoGroupsMatching_WhenPostedToContext_ThenEachGroupGetsOneItem) {
    ASSERT_TRUE(bus->CreateContext("c", Group("a"), nullptr));
    ASSERT_TRUE(bus->CreateGroup("c", Group("b"), nullptr));
    Record r;
    std::vector<SbsId> ids;
    ids.push_back(bus->Subscribe(SbsParams("t", "c", "a", Recorder(&r, "a1"), 0), true));
    ids.push_back(bus->Subscribe(SbsParams("t*", "c", "a", Recorder(&r, "a2"), 0), true));
    ids.push_back(bus->Subscribe(SbsParams("t", "c", "b", Recorder(&r, "b"), 0), true));
    ASSERT_TRUE(bus->Post("t", To("c")));
    ASSERT_TRUE(r.WaitSize(3));
    std::vector<std::string> got = r.Get();
    // a's two subscriptions run back to back in pattern order; b's item is separate.
    auto a1 = std::find(got.begin(), got.end(), "a1:t");
    ASSERT_NE(got.end(), a1);
    ASSERT_NE(got.end(), a1 + 1);
    EXPECT_EQ("a2:t", *(a1 + 1));
    EXPECT_NE(got.end(), std::find(got.begin(), got.end(), "b:t"));
}

TEST_F(BusTest, GivenBroadcast_WhenPosted_ThenEveryContextWithAMatchGetsIt) {
    Record r;
    std::vector<SbsId> ids;
    for (const char* c : {"x", "y", "z"}) {
        ASSERT_TRUE(bus->CreateContext(c, GroupParams::kUnlimited, GroupParams::kRefuse));
        ids.push_back(bus->Subscribe(SbsParams("b.*", c, Recorder(&r, c), 0), true));
    }
    ASSERT_TRUE(bus->Post("b.one", MsgParams()));
    ASSERT_TRUE(r.WaitSize(3));
    std::vector<std::string> got = r.Get();
    std::sort(got.begin(), got.end());
    EXPECT_EQ((std::vector<std::string>{"x:b.one", "y:b.one", "z:b.one"}), got);
}

// A broadcast that a full queue refuses is reported to its poster, once,
// even where another context took it; one that found room everywhere is not.
TEST_F(BusTest, GivenAFullContext_WhenABroadcastFindsNoRoomThere_ThenItsRefusalHandlerRunsOnce) {
    ASSERT_TRUE(bus->CreateContext("full", Group("one", 1, 1ul), nullptr));
    ASSERT_TRUE(bus->CreateContext("roomy", GroupParams::kUnlimited, GroupParams::kRefuse));
    Record r, refused;
    SbsId full = bus->Subscribe(SbsParams("b.*", "full", "one", Recorder(&r, "full"), 0), true);
    SbsId roomy = bus->Subscribe(SbsParams("b.*", "roomy", Recorder(&r, "roomy"), 0), true);
    ASSERT_TRUE(full.IsValid() && roomy.IsValid());
    Latch* release = HoldConsumer("full");
    const MsgParams report = MsgParams().SetOnRefused([&refused](const boost::shared_ptr<Msg>& m) {
        refused.Add(std::string(m->GetType()));
    });
    ASSERT_TRUE(bus->Post("b.queued", report));
    ASSERT_TRUE(bus->Post("b.refused", report));
    ASSERT_TRUE(bus->Post("b.unreported", MsgParams()));
    // Broadcasts are handed on by the bus's own thread: a post to one
    // subscription waits until those before it have been, so the consumer
    // is let go only once every broadcast has met the full queue.
    Record fenced;
    SbsId fence = bus->Subscribe(SbsParams("fence", "roomy", Recorder(&fenced, "fence"), 0), true);
    ASSERT_TRUE(fence.IsValid());
    ASSERT_TRUE(bus->Post("fence", MsgParams().SetAddr(fence.GetOwnAddr())));
    ASSERT_TRUE(refused.WaitSize(1));
    release->Open();
    ASSERT_TRUE(r.WaitSize(4));
    EXPECT_EQ((std::vector<std::string>{"b.refused"}), refused.Get());
    std::vector<std::string> got = r.Get();
    std::sort(got.begin(), got.end());
    EXPECT_EQ((std::vector<std::string>{"full:b.queued", "roomy:b.queued", "roomy:b.refused", "roomy:b.unreported"}),
              got);
}

TEST_F(BusTest, GivenASubscriptionsOwnAddress_WhenPosted_ThenOnlyItsHandlerGetsItInOrderWithBroadcasts) {
    ASSERT_TRUE(bus->CreateContext("c", GroupParams::kUnlimited, GroupParams::kRefuse));
    Record r;
    SbsId a = bus->Subscribe(SbsParams("s.*", "c", Recorder(&r, "a"), 0), true);
    SbsId b = bus->Subscribe(SbsParams("s.*", "c", Recorder(&r, "b"), 0), true);
    ASSERT_TRUE(a.IsValid() && b.IsValid());
    const Addr toA = a.GetOwnAddr();
    EXPECT_FALSE(toA.IsBroadcast());
    EXPECT_EQ(toA, a.GetOwnAddr());
    EXPECT_NE(toA, b.GetOwnAddr());
    EXPECT_NE(toA, a.GetAddr());  // the group address reaches both

    ASSERT_TRUE(bus->Post("s.1", MsgParams()));
    ASSERT_TRUE(bus->Post("s.2", MsgParams().SetAddr(toA)));
    ASSERT_TRUE(bus->Post("other", MsgParams().SetAddr(toA)));  // not its pattern: dropped
    ASSERT_TRUE(bus->Post("s.3", MsgParams()));
    ASSERT_TRUE(bus->Post("s.4", MsgParams().SetAddr(toA).SetDelay(5)));
    ASSERT_TRUE(r.WaitSize(6));
    EXPECT_EQ((std::vector<std::string>{"a:s.1", "b:s.1", "a:s.2", "a:s.3", "b:s.3", "a:s.4"}), r.Get());

    // Once it has ended, its address reaches nobody.
    a.Unsubscribe();
    ASSERT_TRUE(bus->Post("s.5", MsgParams().SetAddr(toA)));
    ASSERT_TRUE(bus->Post("s.6", MsgParams()));
    ASSERT_TRUE(r.WaitSize(7));
    EXPECT_EQ("b:s.6", r.Get().back());
    EXPECT_EQ(7u, r.Size());
}

TEST_F(BusTest, GivenAFullGroup_WhenPostedToASubscriptionsOwnAddress_ThenThePosterWaitsAsItsTimeoutAllows) {
    ASSERT_TRUE(bus->CreateContext("c", Group("one", 1, 1ul), nullptr));
    Record r;
    SbsId a = bus->Subscribe(SbsParams("s.*", "c", "one", Recorder(&r, "a"), 0), true);
    ASSERT_TRUE(a.IsValid());
    Latch* release = HoldConsumer("c");
    ASSERT_TRUE(bus->Post("s.queued", To("c", "one")));
    EXPECT_EQ(kFull, bus->Post("s.refused", MsgParams().SetAddr(a.GetOwnAddr())).GetError());
    std::thread poster([&] { EXPECT_TRUE(bus->Post("s.waited", MsgParams().SetAddr(a.GetOwnAddr()).SetTimeout(-1))); });
    release->Open();
    poster.join();
    ASSERT_TRUE(r.WaitSize(2));
    EXPECT_EQ((std::vector<std::string>{"a:s.queued", "a:s.waited"}), r.Get());
}

TEST_F(BusTest, GivenBadAddressesOrMessages_WhenPosted_ThenCodesAndNoDelivery) {
    ASSERT_TRUE(bus->CreateContext("c", Group("a"), nullptr));
    ASSERT_TRUE(bus->CreateGroup("c", Group("empty"), nullptr));
    Record r;
    SbsId id = bus->Subscribe(SbsParams("t", "c", "a", Recorder(&r, "a"), 0), true);
    EXPECT_EQ(kNotFound, bus->Post("t", To("nope")).GetError());
    EXPECT_EQ(kNotFound, bus->Post("t", To("c", "nope")).GetError());
    EXPECT_EQ(kStopped, bus->Post("t", To("c", "empty")).GetError());
    EXPECT_EQ(kSuccess, bus->Post("other", To("c")).GetError());  // matches nothing: accepted, dropped
    EXPECT_EQ(kSuccess, bus->Post("other", To("c", "a")).GetError());
    EXPECT_EQ(kFailed, bus->Post(boost::shared_ptr<Msg>(), To("c")).GetError());
    EXPECT_EQ(kFailed, bus->Post(boost::shared_ptr<Msg>(), To("c").SetDelay(10)).GetError());
    ASSERT_TRUE(bus->Post("t", To("c", "a")));
    ASSERT_TRUE(r.WaitSize(1));
    EXPECT_EQ(std::vector<std::string>{"a:t"}, r.Get());
}

TEST_F(BusTest, GivenInvalidSubscriptions_WhenSubscribed_ThenEmptyHandlesAndBatchesLeaveNothingBehind) {
    ASSERT_TRUE(bus->CreateContext("c", GroupParams::kUnlimited, GroupParams::kRefuse));
    Record r;
    EXPECT_FALSE(bus->Subscribe(SbsParams("", "c", Recorder(&r, "x"), 0), true).IsValid());
    EXPECT_FALSE(bus->Subscribe(SbsParams("t", "c", SbsParams::handler(), 0), true).IsValid());
    EXPECT_FALSE(bus->Subscribe(SbsParams("t", "nope", Recorder(&r, "x"), 0), true).IsValid());
    EXPECT_FALSE(bus->Subscribe(SbsParams("t", "c", "nogroup", Recorder(&r, "x"), 0), true).IsValid());

    std::vector<SbsId> ids;
    ids.push_back(bus->Subscribe(SbsParams("keep", "c", Recorder(&r, "old"), 0), false));
    const std::vector<SbsParams> batch = {SbsParams("t", "c", Recorder(&r, "first"), 0),
                                          SbsParams("t", "unregistered", Recorder(&r, "second"), 0)};
    EXPECT_EQ(kFailed, bus->Subscribe(batch, &ids, true).GetError());
    ASSERT_EQ(1u, ids.size());
    EXPECT_TRUE(ids[0].IsValid());
    EXPECT_EQ(kSuccess, bus->Post("t", To("c")).GetError());
    ASSERT_TRUE(bus->Post("keep", To("c")));
    ASSERT_TRUE(r.WaitSize(1));
    EXPECT_EQ(std::vector<std::string>{"old:keep"}, r.Get());  // "first" was ended with the batch

    // An empty batch replaces the owning handles, ending their subscriptions.
    std::vector<SbsId> owned;
    owned.push_back(bus->Subscribe(SbsParams("t", "c", Recorder(&r, "x"), 0), true));
    ASSERT_TRUE(owned[0].IsValid());
    EXPECT_TRUE(bus->Subscribe(std::vector<SbsParams>(), &owned, true));
    EXPECT_TRUE(owned.empty());
}

TEST_F(BusTest, GivenThrowingHandler_WhenCalled_ThenSubscriptionStaysAndNextMessageArrives) {
    ASSERT_TRUE(bus->CreateContext("c", GroupParams::kUnlimited, GroupParams::kRefuse));
    Record r;
    SbsId id = bus->Subscribe(SbsParams("t", "c",
                                        [&r](const boost::shared_ptr<Msg>& m) -> HandlerResult {
                                            r.Add(std::string(m->GetType()) + std::to_string(*m->GetData<int>()));
                                            if (*m->GetData<int>() == 1) throw std::runtime_error("boom");
                                            if (*m->GetData<int>() == 2) throw 42;
                                            return kKeepSubscription;
                                        },
                                        0),
                              true);
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(bus->Post("t", i, To("c")));
    ASSERT_TRUE(r.WaitSize(3));
    EXPECT_TRUE(id.IsValid());
}

TEST_F(BusTest, GivenHandlerReturningEnd_WhenCalled_ThenItsSubscriptionEnds) {
    ASSERT_TRUE(bus->CreateContext("c", Group("g"), nullptr));
    Record r;
    SbsId once = bus->Subscribe(SbsParams("t", "c", "g", Recorder(&r, "once", kEndSubscription), 0), false);
    SbsId keep = bus->Subscribe(SbsParams("k", "c", "g", Recorder(&r, "keep"), 0), true);
    ASSERT_TRUE(bus->Post("t", To("c")));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !once.IsValid(); }));
    EXPECT_EQ(kSuccess, bus->Post("t", To("c", "g")).GetError());  // "k" still holds the group
    ASSERT_TRUE(bus->Post("k", To("c", "g")));
    ASSERT_TRUE(r.WaitSize(2));
    EXPECT_EQ((std::vector<std::string>{"once:t", "keep:k"}), r.Get());
    EXPECT_EQ(Addr("c", "g"), keep.GetAddr());
    EXPECT_TRUE(once.GetAddr().IsBroadcast());
    EXPECT_EQ("", once.GetContextName());
}

TEST_F(BusTest, GivenAutomaticContexts_WhenTheirHandlerEnds_ThenTheContextLeavesTheBus) {
    Record r;
    SbsId a = bus->Subscribe(SbsParams("t", "auto", Recorder(&r, "a", kEndSubscription), SbsParams::kOwnContext), true);
    SbsId b = bus->Subscribe(SbsParams("t", "auto", Recorder(&r, "b"), SbsParams::kOwnContext), true);
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(b.IsValid());
    const std::string aName = a.GetContextName();
    EXPECT_EQ("@auto-0", aName);
    EXPECT_EQ("@auto-1", b.GetContextName());
    ASSERT_TRUE(bus->Post("t", To(aName)));
    // Unregistered at once, stopped by the system context soon after.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return bus->Post("t", To(aName)) == kNotFound; }));
    EXPECT_TRUE(b.IsValid());

    // Ending the last subscription through its handle stops the context at once.
    const std::string bName = b.GetContextName();
    b.Unsubscribe();
    EXPECT_EQ(kNotFound, bus->Post("t", To(bName)).GetError());
}

TEST_F(BusTest, GivenBatchWithSharedContextFlag_WhenSubscribed_ThenEntriesShareOneContextAndNamedGroups) {
    Record r;
    std::vector<SbsId> ids;
    const std::vector<SbsParams> batch = {
        SbsParams("x", "shared", Recorder(&r, "x"), SbsParams::kSharedContext),
        SbsParams("y", "shared", "side", Recorder(&r, "y"), SbsParams::kSharedContext),
        SbsParams("z", "shared", "side", Recorder(&r, "z"), SbsParams::kSharedContext)};
    ASSERT_TRUE(bus->Subscribe(batch, &ids, true));
    ASSERT_EQ(3u, ids.size());
    const std::string ctx = ids[0].GetContextName();
    EXPECT_EQ(ctx, ids[1].GetContextName());
    EXPECT_EQ(ctx, ids[2].GetContextName());
    EXPECT_EQ("side", ids[1].GetGroupName());
    EXPECT_EQ("side", ids[2].GetGroupName());
    ids[0].Unsubscribe();
    ids[1].Unsubscribe();
    EXPECT_TRUE(bus->Post("z", To(ctx)));
    ASSERT_TRUE(r.WaitSize(1));
    ids[2].Unsubscribe();  // the last one: the shared context goes with it
    EXPECT_EQ(kNotFound, bus->Post("z", To(ctx)).GetError());
}

TEST_F(BusTest, GivenRemoveContextAndGroup_ThenNonForcedRemovalKeepsWhatIsInUse) {
    ASSERT_TRUE(bus->CreateContext("c", Group("g"), nullptr));
    Record r;
    SbsId id = bus->Subscribe(SbsParams("t", "c", "g", Recorder(&r, "g"), 0), false);
    EXPECT_EQ(kNotEmpty, bus->RemoveContext("c", false).GetError());
    EXPECT_EQ(kNotEmpty, bus->RemoveGroup("c", "g", false).GetError());
    EXPECT_EQ(kNotFound, bus->RemoveGroup("c", "nope", false).GetError());
    EXPECT_EQ(kSuccess, bus->RemoveGroup("c", "g", true).GetError());
    EXPECT_FALSE(id.IsValid());
    EXPECT_EQ(kSuccess, bus->RemoveContext("c", false).GetError());
    EXPECT_EQ(kNotFound, bus->RemoveContext("c", false).GetError());
}

TEST_F(BusTest, GivenOwningHandles_WhenMovedAndDestroyed_ThenOnlyTheLastOwnerEndsTheSubscription) {
    ASSERT_TRUE(bus->CreateContext("c", GroupParams::kUnlimited, GroupParams::kRefuse));
    Record r;
    SbsId moved;
    {
        SbsId source = bus->Subscribe(SbsParams("t", "c", Recorder(&r, "t"), 0), true);
        moved = std::move(source);
        EXPECT_FALSE(source.IsValid());
    }
    EXPECT_TRUE(moved.IsValid());

    // Move-assigning over an owning handle ends the subscription it owned.
    SbsId owner = bus->Subscribe(SbsParams("old", "c", Recorder(&r, "old"), 0), true);
    {
        SbsId observer = bus->Subscribe(SbsParams("probe", "c", Recorder(&r, "p"), 0), false);
        observer.Unsubscribe();
        observer.Unsubscribe();  // twice: nothing happens
        EXPECT_FALSE(observer.IsValid());
    }
    ASSERT_TRUE(owner.IsValid());
    const Addr before = owner.GetAddr();
    EXPECT_EQ(Addr("c", "default"), before);
    owner = std::move(moved);
    EXPECT_TRUE(owner.IsValid());
    ASSERT_TRUE(bus->Post("old", To("c")));
    ASSERT_TRUE(bus->Post("t", To("c")));
    ASSERT_TRUE(r.WaitSize(1));
    EXPECT_EQ(std::vector<std::string>{"t:t"}, r.Get());
    { SbsId gone = std::move(owner); }
    EXPECT_EQ(kSuccess, bus->Post("t", To("c")).GetError());
    SbsId defaulted;
    defaulted.Unsubscribe();
}

TEST_F(BusTest, GivenHandlerRunning_WhenUnsubscribedFromAnotherThread_ThenTheCallWaitsForTheHandler) {
    ASSERT_TRUE(bus->CreateContext("c", GroupParams::kUnlimited, GroupParams::kRefuse));
    Latch entered, release;
    std::atomic<bool> finished{false};
    SbsId id = bus->Subscribe(SbsParams("t", "c",
                                        [&](const boost::shared_ptr<Msg>&) {
                                            entered.Open();
                                            release.Wait();
                                            finished = true;
                                            return kKeepSubscription;
                                        },
                                        0),
                              true);
    ASSERT_TRUE(bus->Post("t", To("c")));
    ASSERT_TRUE(entered.Wait());
    std::atomic<bool> returned{false};
    std::thread t([&] {
        id.Unsubscribe();
        returned = true;
    });
    EXPECT_FALSE(kvtest::WaitUntil([&] { return returned.load(); }, std::chrono::milliseconds(200)));
    release.Open();
    t.join();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(id.IsValid());
}

TEST_F(BusTest, GivenHandlerEndingItsOwnSubscriptionThroughItsHandle_ThenItEndsAfterTheCall) {
    ASSERT_TRUE(bus->CreateContext("c", GroupParams::kUnlimited, GroupParams::kRefuse));
    Record r;
    SbsId id;
    Latch ready;
    id = bus->Subscribe(SbsParams("t", "c",
                                  [&](const boost::shared_ptr<Msg>& m) {
                                      ready.Wait();
                                      r.Add(std::string(m->GetType()));
                                      id.Unsubscribe();
                                      return kKeepSubscription;
                                  },
                                  0),
                        true);
    ready.Open();
    ASSERT_TRUE(bus->Post("t", To("c")));
    ASSERT_TRUE(r.WaitSize(1));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return bus->Post("t", To("c", "default")) == kStopped; }));
    EXPECT_EQ(1u, r.Size());
}

TEST_F(BusTest, GivenDelayedPosts_ThenTheyArriveAfterTheDelayOnTheSteadyClock) {
    ASSERT_TRUE(bus->CreateContext("c", GroupParams::kUnlimited, GroupParams::kRefuse));
    Record r;
    SbsId id = bus->Subscribe(SbsParams("*", "c", Recorder(&r, "c"), 0), true);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(bus->Post("late", To("c").SetDelay(300)));
    ASSERT_TRUE(bus->Post("soon", To("c").SetDelay(1)));
    ASSERT_TRUE(r.WaitSize(2));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ((std::vector<std::string>{"c:soon", "c:late"}), r.Get());
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
}

TEST_F(BusTest, GivenStoppedBus_ThenEveryOperationRefusesWithStopped) {
    ASSERT_TRUE(bus->CreateContext("c", GroupParams::kUnlimited, GroupParams::kRefuse));
    Record r;
    SbsId pending = bus->Subscribe(SbsParams("*", "c", Recorder(&r, "c"), 0), true);
    ASSERT_TRUE(bus->Post("never", To("c").SetDelay(60000)));
    bus->Stop();
    bus->Stop();
    EXPECT_EQ(kStopped, bus->Post("t", MsgParams()).GetError());
    EXPECT_EQ(kStopped, bus->Post("t", To("c")).GetError());
    EXPECT_EQ(kStopped, bus->Post("t", To("c").SetDelay(5)).GetError());
    EXPECT_EQ(kStopped, bus->CreateContext("d", GroupParams::kUnlimited, GroupParams::kRefuse).GetError());
    EXPECT_FALSE(bus->Subscribe(SbsParams("t", "c", Recorder(&r, "x"), 0), true).IsValid());
    std::vector<SbsId> ids;
    EXPECT_EQ(kStopped, bus->Subscribe(std::vector<SbsParams>(), &ids, true).GetError());
    EXPECT_FALSE(pending.IsValid());
    EXPECT_EQ(0u, r.Size());
}

TEST_F(BusTest, GivenHandlerRunning_WhenBusStops_ThenStopWaitsForItAndNothingRunsAfterwards) {
    ASSERT_TRUE(bus->CreateContext("c", GroupParams::kUnlimited, GroupParams::kRefuse));
    Latch entered, release;
    std::atomic<bool> done{false};
    std::atomic<int> calls{0};
    SbsId id = bus->Subscribe(SbsParams("t", "c",
                                        [&](const boost::shared_ptr<Msg>&) {
                                            ++calls;
                                            entered.Open();
                                            release.Wait();
                                            done = true;
                                            return kKeepSubscription;
                                        },
                                        0),
                              true);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(bus->Post("t", To("c")));
    ASSERT_TRUE(entered.Wait());
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        bus->Stop();
        stopped = true;
    });
    EXPECT_FALSE(kvtest::WaitUntil([&] { return stopped.load(); }, std::chrono::milliseconds(200)));
    release.Open();
    stopper.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(1, calls.load());
}

namespace {

// The state letter of a thread of this process ('R' running, 'S' asleep),
// from /proc; '?' when it cannot be read.
char ThreadState(int tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() ? line[name + 2] : '?';
}

}  // namespace

// A handler that posts to one subscription while a broadcast is still on its
// way waits at its place in the broadcast queue. When the bus stops before
// the dispatcher gets there, the poster is let go with kStopped and Stop,
// which waits for that handler, returns (it waited for ever: a preview's
// core whose stop hung the desktop program).
TEST_F(BusTest, GivenAHandlerPostingBehindABroadcast_WhenTheBusStopsFirst_ThenThePostEndsStoppedAndStopReturns) {
    // What the handlers use outlives them, and the bus is the test's own: on
    // the fault its stop never returns and they are left behind.
    struct State {
        Latch gateEntered, gateRelease, inRefusal, dispatcherRelease, posting, stopped;
        std::atomic<int> tid{0};
        std::atomic<int> result{-1};
    };
    auto s = std::make_shared<State>();
    auto own = boost::make_shared<MsgBus>("fence");
    // A context whose one place is taken while its consumer is held, so that
    // a broadcast finds no room there and its refusal handler holds the
    // dispatcher.
    ASSERT_TRUE(own->CreateContext("full", Group("one", 1, 1ul), nullptr));
    ASSERT_TRUE(own->CreateGroup("full", Group("gate", 0), nullptr));
    SbsId gate = own->Subscribe(SbsParams("gate", "full", "gate",
                                          [s](const boost::shared_ptr<Msg>&) {
                                              s->gateEntered.Open();
                                              s->gateRelease.Wait(std::chrono::minutes(10));
                                              return kKeepSubscription;
                                          },
                                          0),
                                true);
    SbsId sink = own->Subscribe(SbsParams("b.*", "full", "one", [](const boost::shared_ptr<Msg>&) { return kKeepSubscription; }, 0), true);
    ASSERT_TRUE(own->CreateContext("target", GroupParams::kUnlimited, GroupParams::kRefuse));
    SbsId target = own->Subscribe(SbsParams("s.*", "target", [](const boost::shared_ptr<Msg>&) { return kKeepSubscription; }, 0), true);
    ASSERT_TRUE(own->CreateContext("c", GroupParams::kUnlimited, GroupParams::kRefuse));
    const Addr to = target.GetOwnAddr();
    boost::weak_ptr<MsgBus> weak = own;
    SbsId poster = own->Subscribe(SbsParams("h", "c",
                                            [s, to, weak](const boost::shared_ptr<Msg>&) {
                                                s->tid = utils::GetThisThreadId();
                                                s->posting.Open();
                                                if (auto bus = weak.lock())
                                                    s->result = bus->Post("s.answer", MsgParams().SetAddr(to)).GetError();
                                                return kKeepSubscription;
                                            },
                                            0),
                                  true);
    ASSERT_TRUE(gate.IsValid() && sink.IsValid() && target.IsValid() && poster.IsValid());
    ASSERT_TRUE(own->Post("gate", To("full", "gate")));
    ASSERT_TRUE(s->gateEntered.Wait());
    ASSERT_TRUE(own->Post("b.queued", MsgParams()));
    ASSERT_TRUE(own->Post("b.refused", MsgParams().SetOnRefused([s](const boost::shared_ptr<Msg>&) {
        s->inRefusal.Open();
        s->dispatcherRelease.Wait(std::chrono::minutes(10));
    })));
    ASSERT_TRUE(s->inRefusal.Wait());
    ASSERT_TRUE(own->Post("b.behind", MsgParams()));  // on its way until the dispatcher is let go
    ASSERT_TRUE(own->Post("h", To("c")));
    ASSERT_TRUE(s->posting.Wait());
    // Asleep: at its place behind "b.behind", the one wait of that post.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ThreadState(s->tid) == 'S'; }));

    std::thread stopper([own, s] {
        own->Stop();
        s->stopped.Open();
    });
    // Once the bus takes no broadcast any more, the dispatcher and the held
    // consumer may go on.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !own->Post("b.probe", MsgParams()); }));
    s->dispatcherRelease.Open();
    s->gateRelease.Open();
    if (!s->stopped.Wait(std::chrono::seconds(30))) {
        stopper.detach();
        FAIL() << "Stop waits for the handler, which waits at its fence";
    }
    stopper.join();
    EXPECT_EQ(kStopped, s->result.load());
}

namespace {

// A context kind driven by the test instead of a thread of its own.
class PumpedContext : public detail::Context {
public:
    using Context::Context;
    std::atomic<int> resumes{0};
    // Runs everything queued; gives the number of handler calls.
    int Pump() {
        int n = 0;
        detail::ExecData item;
        while (GetData(item, kBecomeIdle) == kSuccess) {
            for (const auto& sbs : item.subscribers) {
                if (IsCancelled()) return n;
                RunHandler(sbs, item.msg);
                ++n;
            }
        }
        return n;
    }

protected:
    void OnResume() override { ++resumes; }
};

}  // namespace

TEST_F(BusTest, GivenFactoryContext_WhenItRunsEmpty_ThenItIsIdleAndTheNextPostResumesItAgain) {
    boost::shared_ptr<PumpedContext> made;
    const ContextParams params("pumped",
                               [&made](boost::string_view name, boost::string_view full, const ContextParams& p,
                                       MsgBus* b) -> boost::shared_ptr<detail::Context> {
                                   made.reset(new PumpedContext(name, full, p, b), &detail::Context::Delete);
                                   return made;
                               },
                               0);
    ASSERT_TRUE(bus->CreateContext(params, Group(""), nullptr));
    ASSERT_TRUE(made);
    const ContextParams nothing("nothing", [](boost::string_view, boost::string_view, const ContextParams&, MsgBus*) {
        return boost::shared_ptr<detail::Context>();
    }, 0);
    EXPECT_EQ(kFailed, bus->CreateContext(nothing, Group(""), nullptr).GetError());
    EXPECT_EQ(kNotFound, bus->Post("t", To("nothing")).GetError());
    Record r;
    SbsId id = bus->Subscribe(SbsParams("t", "pumped", Recorder(&r, "p"), 0), true);
    EXPECT_EQ(0, made->resumes.load());
    ASSERT_TRUE(bus->Post("t", To("pumped")));
    ASSERT_TRUE(bus->Post("t", To("pumped")));
    EXPECT_EQ(1, made->resumes.load());
    EXPECT_EQ(2, made->Pump());
    EXPECT_EQ(detail::Context::kIdle, made->GetState());
    ASSERT_TRUE(bus->Post("t", To("pumped")));
    EXPECT_EQ(2, made->resumes.load());
    EXPECT_EQ(1, made->Pump());
    EXPECT_EQ(3u, r.Size());

    // Posters racing on the idle context: exactly one of them resumes it.
    std::vector<std::thread> posters;
    for (int i = 0; i < 8; ++i) posters.emplace_back([&] { EXPECT_TRUE(bus->Post("t", To("pumped"))); });
    for (std::thread& t : posters) t.join();
    EXPECT_EQ(3, made->resumes.load());
    EXPECT_EQ(8, made->Pump());
}

TEST_F(BusTest, GivenManySelfRemovingContexts_WhenAllEndFromHandlers_ThenAllAreStoppedAndGone) {
    Record r;
    std::vector<std::string> names;
    std::vector<SbsId> ids;
    for (int i = 0; i < 25; ++i) {
        ids.push_back(bus->Subscribe(SbsParams("t", "fin", Recorder(&r, "x", kEndSubscription), SbsParams::kOwnContext),
                                     false));
        names.push_back(ids.back().GetContextName());
    }
    ASSERT_TRUE(bus->Post("t", MsgParams()));
    ASSERT_TRUE(r.WaitSize(25));
    for (const std::string& n : names) {
        ASSERT_TRUE(kvtest::WaitUntil([&] { return bus->Post("t", To(n)) == kNotFound; })) << n;
    }
    for (const SbsId& id : ids) EXPECT_TRUE(kvtest::WaitUntil([&] { return !id.IsValid(); }));
}

TEST_F(BusTest, GivenHandler_WhenItRemovesItsOwnContext_ThenTheContextGoesWithoutDeadlock) {
    struct Case {
        const char* how;
    } cases[] = {{"context"}, {"group"}};
    for (const Case& c : cases) {
        const std::string name = std::string("self-") + c.how;
        ASSERT_TRUE(bus->CreateContext(ContextParams(name, ContextParams::kThreadContext, ContextParams::kRemoveWhenEmpty),
                                       Group("only"), nullptr));
        std::atomic<int> result{-1};
        MsgBus* b = bus.get();
        const std::string how = c.how;
        SbsId id = bus->Subscribe(SbsParams("t", name,
                                            [b, name, how, &result](const boost::shared_ptr<Msg>&) {
                                                result = how == "context" ? b->RemoveContext(name, true).GetError()
                                                                          : b->RemoveGroup(name, "only", true).GetError();
                                                return kKeepSubscription;
                                            },
                                            0),
                                  false);
        ASSERT_TRUE(bus->Post("t", To(name)));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return result.load() != -1; })) << c.how;
        EXPECT_EQ(kSuccess, result.load()) << c.how;
        EXPECT_EQ(kNotFound, bus->Post("t", To(name)).GetError()) << c.how;
        EXPECT_TRUE(kvtest::WaitUntil([&] { return !id.IsValid(); })) << c.how;
    }
}
