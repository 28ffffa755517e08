// Value types of the bus: addresses, results, parameters, messages and the
// pending-message container.
#include <algorithm>
#include <sstream>
#include <string>

#include <boost/ref.hpp>
#include <gtest/gtest.h>
#include <json/value.h>

#include "utils/mbus/addr.h"
#include "utils/mbus/msg.h"
#include "utils/mbus/msg_container.h"
#include "utils/mbus/params.h"
#include "utils/mbus/result.h"

using namespace utils::mbus;

namespace {

HandlerResult TypesNoopHandler(const boost::shared_ptr<Msg>&) { return kKeepSubscription; }

struct CountingNotif : detail::NotifFeature {
    explicit CountingNotif(int* n) : calls(n) {}
    void SetProcessed() override { ++*calls; }
    int* calls;
};

}  // namespace

TEST(MbusAddr, BroadcastAndContextAddressesCompareByAlternativeAndNames) {
    EXPECT_TRUE(Addr() == kBcastAddr);
    EXPECT_TRUE(Addr().IsBroadcast());
    EXPECT_EQ("", kBcastAddr.GetContext());
    EXPECT_EQ("", kBcastAddr.GetGroup());

    const Addr empty("", "");
    EXPECT_FALSE(empty.IsBroadcast());
    EXPECT_NE(empty, Addr());

    EXPECT_NE(Addr("a", "b"), Addr("a", "c"));
    EXPECT_EQ(Addr("a", "b"), Addr("a", "b"));
    EXPECT_EQ("a", Addr("a", "b").GetContext());
    EXPECT_EQ("b", Addr("a", "b").GetGroup());
}

TEST(MbusResult, ConvertsComparesAndPrints) {
    const Result ok(kSuccess);
    EXPECT_TRUE(static_cast<bool>(ok));
    EXPECT_FALSE(!ok);
    EXPECT_TRUE(ok == kSuccess);
    EXPECT_TRUE(kSuccess == ok);

    const Result notFound(kNotFound);
    EXPECT_TRUE(!notFound);
    EXPECT_TRUE(notFound != kSuccess);

    std::ostringstream a, b;
    a << ok;
    b << notFound;
    EXPECT_EQ("success", a.str());
    EXPECT_EQ("fail: error 5", b.str());
}

TEST(MbusParams, ValidityFlagsAndNames) {
    EXPECT_FALSE(SbsParams("t", "ctx", SbsParams::handler(), 0).IsValid());
    EXPECT_FALSE(SbsParams("", "ctx", &TypesNoopHandler, 0).IsValid());
    EXPECT_TRUE(SbsParams("t", "", &TypesNoopHandler, 0).IsValid());

    MsgParams p;
    EXPECT_EQ(7u, p.SetFlags(6).SetMutable().GetFlags());
    EXPECT_FALSE(p.SetMutable().SetFlags(0).IsMutable());
    EXPECT_TRUE(p.GetAddr().IsBroadcast());
    EXPECT_TRUE(p.GetRespAddr().IsBroadcast());
    EXPECT_EQ(0, p.GetTimeout());
    EXPECT_EQ(0u, p.GetDelay());

    EXPECT_EQ("default", GroupParams::GetDefaultName());
    EXPECT_FALSE(GroupParams::kUnlimited);
    EXPECT_EQ("@worker-0", detail::MakeUniqueName("worker", 0));
    EXPECT_EQ("@worker-12", detail::MakeUniqueName("worker", 12));
}

TEST(MbusMsg, MutableMessageRefusesUnlockedReadsButCopiesUnderLock) {
    Json::Value v;
    v["k"] = 1;
    boost::shared_ptr<Msg> m = MakeMsg("orv.test", v, MsgParams().SetMutable());
    EXPECT_TRUE(m->IsMutable());
    try {
        m->GetData<Json::Value>();
        FAIL() << "GetData on a mutable message must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Unsafe access to the mutable data", e.what());
    }
    EXPECT_THROW(m->GetJsonData(), std::runtime_error);
    EXPECT_EQ(1, m->GetJsonDataCopy()["k"].asInt());

    m->WrLockData();
    ASSERT_TRUE(m->GetDataTypeInfo() == typeid(Json::Value));
    (*static_cast<Json::Value*>(m->GetDataRawPtr()))["k"] = 2;
    m->WrUnlockData();
    EXPECT_EQ(2, m->GetJsonDataCopy()["k"].asInt());
}

TEST(MbusMsg, TypedAccessDefaultsAndReferencePayloads) {
    Json::Value v(5);
    boost::shared_ptr<Msg> byRef = MakeMsg("t", boost::cref(v), MsgParams());
    v = 6;  // the message holds its own copy
    ASSERT_NE(nullptr, byRef->GetData<Json::Value>());
    EXPECT_EQ(5, byRef->GetJsonData().asInt());
    EXPECT_EQ(nullptr, byRef->GetData<std::string>());
    EXPECT_EQ(0u, byRef->GetSizeHint());

    boost::shared_ptr<Msg> bare = MakeMsg("t", boost::blank(), MsgParams());
    EXPECT_TRUE(bare->GetJsonData().isNull());
    EXPECT_TRUE(bare->GetJsonDataCopy().isNull());
    EXPECT_TRUE(bare->GetResponseType().empty());
    EXPECT_TRUE(bare->GetResponseAddr().IsBroadcast());
    EXPECT_EQ("t", bare->GetType());

    boost::shared_ptr<Msg> withResp =
        MakeMsg("t", std::string("x"), MsgParams().SetRespType("t.reply").SetRespAddr("ctx", "g"));
    EXPECT_EQ("t.reply", withResp->GetResponseType());
    EXPECT_EQ(Addr("ctx", "g"), withResp->GetResponseAddr());
    EXPECT_EQ("x", *withResp->GetData<const std::string>());
}

TEST(MbusMsg, SetProcessedReachesTheNotificationFeatureOnly) {
    boost::shared_ptr<Msg> m = MakeMsg("t", 1, MsgParams());
    m->SetProcessed();  // nothing registered: no effect

    int calls = 0;
    auto* fm = dynamic_cast<detail::MultiFeaturedMsg*>(m.get());
    ASSERT_NE(nullptr, fm);
    fm->GetFeatures()[boost::typeindex::stl_type_index(typeid(detail::NotifFeature))].reset(new CountingNotif(&calls));
    m->SetProcessed();
    m->SetProcessed();
    EXPECT_EQ(2, calls);
}

namespace {

detail::ExecData ContainerItem(const std::string& type, int tag) {
    detail::ExecData item;
    item.msg = MakeMsg(type, tag, MsgParams());
    item.subscribers.resize(static_cast<size_t>(tag));  // stands for "the subscriptions of this message"
    return item;
}

}  // namespace

TEST(MbusMsgContainer, EmptyQueueAndErasingTheOnlyItem) {
    std::deque<detail::ExecData> q;
    MsgContainer c(q);
    EXPECT_TRUE(c.Begin() == c.End());
    EXPECT_EQ(0u, c.GetSize());
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(0u, c.EvalMemoryUsage());

    q.push_back(ContainerItem("a", 1));
    const MsgContainer::Iterator next = c.Erase(c.Begin());
    EXPECT_TRUE(next == c.End());
    EXPECT_TRUE(c.IsEmpty());
}

namespace {

class SizedMsg : public detail::MultiFeaturedMsg {
public:
    explicit SizedMsg(std::uint64_t size) : size_(size) {}
    boost::string_view GetType() const override { return "sized"; }
    std::uint64_t GetSizeHint() const override { return size_; }
    const std::type_info& GetDataTypeInfo() const override { return typeid(boost::blank); }
    void* GetDataRawPtr() override { return nullptr; }

private:
    std::uint64_t size_;
};

}  // namespace

TEST(MbusMsgContainer, MemoryUsageIsTheSumOfSizeHintsAndDropsWithAnErasedItem) {
    std::deque<detail::ExecData> q;
    for (std::uint64_t size : {10u, 20u, 40u}) {
        detail::ExecData item;
        item.msg.reset(new SizedMsg(size));
        q.push_back(std::move(item));
    }
    MsgContainer c(q);
    EXPECT_EQ(70u, c.EvalMemoryUsage());
    c.Erase(++c.Begin());
    EXPECT_EQ(50u, c.EvalMemoryUsage());
    c.Clear();
    EXPECT_TRUE(c.IsEmpty());
}

TEST(MbusMsgContainer, RemoveIfKeepsOrderAndKeepsEachMessageWithItsSubscriptions) {
    std::deque<detail::ExecData> q;
    for (int i = 1; i <= 6; ++i) q.push_back(ContainerItem(i % 2 ? "drop" : "keep", i));
    MsgContainer c(q);
    auto tail = std::remove_if(c.begin(), c.end(),
                               [](const boost::shared_ptr<Msg>& m) { return m->GetType() == "drop"; });
    c.Erase(tail, c.End());
    ASSERT_EQ(3u, c.GetSize());
    int expected = 2;
    for (const detail::ExecData& item : q) {
        EXPECT_EQ(expected, *item.msg->GetData<int>());
        EXPECT_EQ(static_cast<size_t>(expected), item.subscribers.size());
        expected += 2;
    }
    int seen = 0;
    for (const boost::shared_ptr<Msg>& m : c) seen += *m->GetData<int>();
    EXPECT_EQ(2 + 4 + 6, seen);
}
