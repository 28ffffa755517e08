#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include <json/value.h>

#include "kvtest/kvtest.h"
#include "kvtest/latch.h"
#include "utils/mbus/msg_sync_source.h"

namespace {

using utils::mbus::GroupParams;
using utils::mbus::Msg;
using utils::mbus::MsgBus;
using utils::mbus::MsgParams;
using utils::mbus::MsgSyncSource;
using utils::mbus::SbsId;
using utils::mbus::SbsParams;

class MsgSyncSourceTest : public ::testing::Test {
protected:
    MsgSyncSourceTest() : bus(new MsgBus("sync")) {
        EXPECT_TRUE(bus->CreateContext("c", GroupParams::kUnlimited, GroupParams::kRefuse));
    }
    ~MsgSyncSourceTest() override {
        for (SbsId& id : ids) bus->Unsubscribe(id);
        bus->Stop();
    }
    void Subscribe(const std::string& type, const utils::mbus::MsgHandler& h) {
        ids.push_back(bus->Subscribe(SbsParams(type, "c", h, 0), true));
    }
    static MsgParams To(int timeoutMs) { return MsgParams().SetAddr("c", "").SetTimeout(timeoutMs); }

    boost::shared_ptr<MsgBus> bus;
    std::vector<SbsId> ids;
};

TEST_F(MsgSyncSourceTest, GivenSubscribers_WhenPostingSynchronously_ThenReasonTellsWhetherTheyMarkedIt) {
    std::atomic<int> handled(0);
    Subscribe("orv.ack", [&](const boost::shared_ptr<Msg>& m) {
        ++handled;
        m->SetProcessed();
        return utils::mbus::kKeepSubscription;
    });
    Subscribe("orv.ignore", [&](const boost::shared_ptr<Msg>&) {
        ++handled;
        return utils::mbus::kKeepSubscription;
    });
    Json::Value reply;
    reply["status"] = "ok";
    Subscribe("orv.json", [&](const boost::shared_ptr<Msg>& m) {
        if (m->GetJsonData()["status"].asString() == "ok") m->SetProcessed();
        return utils::mbus::kKeepSubscription;
    });

    boost::shared_ptr<MsgSyncSource> src = MsgSyncSource::Create(bus, 1000);
    EXPECT_EQ(src->Post("orv.ack", To(10000)), MsgSyncSource::kProcessed);
    EXPECT_EQ(handled.load(), 1);
    EXPECT_EQ(src->Post("orv.ignore", To(10000)), MsgSyncSource::kNotProcessed);
    EXPECT_EQ(src->Post("orv.json", reply, To(10000)), MsgSyncSource::kProcessed);
    EXPECT_EQ(src->Post("orv.nobody", To(10000)), MsgSyncSource::kNotProcessed);

    boost::shared_ptr<Msg> msg = utils::mbus::MakeMsg("orv.ack", 5, MsgParams());
    EXPECT_EQ(src->Post(msg, To(10000)), MsgSyncSource::kProcessed);
    EXPECT_FALSE(msg);

    // A refused post: the caller keeps the message.
    msg = utils::mbus::MakeMsg("orv.ack", 5, MsgParams());
    EXPECT_EQ(src->Post(msg, MsgParams().SetAddr("no-such-context", "").SetTimeout(1000)),
              MsgSyncSource::kPostFailed);
    EXPECT_TRUE(msg);
    msg.reset();
    EXPECT_EQ(src->WaitFor(0), MsgSyncSource::kNotProcessed);
}

TEST_F(MsgSyncSourceTest, GivenSlowHandler_WhenWaitRunsOut_ThenTimedOutAndTheLateReleaseIsHarmless) {
    kvtest::Latch gate;
    std::atomic<bool> entered(false);
    Subscribe("orv.slow", [&](const boost::shared_ptr<Msg>& m) {
        entered = true;
        gate.Wait(std::chrono::seconds(20));
        m->SetProcessed();
        return utils::mbus::kKeepSubscription;
    });
    boost::shared_ptr<MsgSyncSource> src = MsgSyncSource::Create(bus, 1000);
    EXPECT_EQ(src->Post("orv.slow", To(30)), MsgSyncSource::kTimedOut);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return entered.load(); }));
    EXPECT_EQ(src->WaitFor(0), MsgSyncSource::kTimedOut);
    gate.Open();
    EXPECT_EQ(src->WaitFor(10000), MsgSyncSource::kProcessed);

    // A zero wait does not wait at all.
    kvtest::Latch second;
    Subscribe("orv.slow2", [&](const boost::shared_ptr<Msg>& m) {
        second.Wait(std::chrono::seconds(20));
        m->SetProcessed();
        return utils::mbus::kKeepSubscription;
    });
    EXPECT_EQ(src->Post("orv.slow2", To(0)), MsgSyncSource::kTimedOut);
    second.Open();
    EXPECT_EQ(src->WaitFor(10000), MsgSyncSource::kProcessed);
}

TEST_F(MsgSyncSourceTest, GivenWaitingProducer_WhenDisabled_ThenItReturnsAtOnceAndLaterPostsAreRefused) {
    kvtest::Latch gate;
    std::atomic<bool> entered(false);
    std::atomic<int> handled(0);
    std::atomic<bool> left(false);
    Subscribe("orv.hold", [&](const boost::shared_ptr<Msg>&) {
        ++handled;
        entered = true;
        gate.Wait(std::chrono::seconds(20));
        left = true;
        return utils::mbus::kKeepSubscription;
    });
    boost::shared_ptr<MsgSyncSource> src = MsgSyncSource::Create(bus, 1000);
    std::atomic<int> result(-1);
    std::thread producer([&] { result = src->Post("orv.hold", To(60000)); });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return entered.load(); }));
    src->Disable();
    producer.join();
    EXPECT_EQ(result.load(), MsgSyncSource::kDisabled);
    EXPECT_EQ(src->Post("orv.hold", To(1000)), MsgSyncSource::kDisabled);
    gate.Open();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return left.load(); }));  // the handler is done with the gate
    EXPECT_EQ(handled.load(), 1);
    EXPECT_EQ(src->SetConsumer(nullptr), 4);
}

TEST_F(MsgSyncSourceTest, GivenForeignMessageOrNoBus_WhenPosting_ThenErrorAndStateIsNotLeftPending) {
    struct PlainMsg : Msg {
        boost::string_view GetType() const override { return "orv.plain"; }
        const std::type_info& GetDataTypeInfo() const override { return typeid(void); }
        void* GetDataRawPtr() override { return nullptr; }
    };
    boost::shared_ptr<MsgSyncSource> src = MsgSyncSource::Create(bus, 1000);
    boost::shared_ptr<Msg> plain(new PlainMsg);
    try {
        src->Post(plain, To(1000));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Bad msg type. Expected type was 'MultiFeturedMsg'");
    }
    EXPECT_EQ(src->WaitFor(0), MsgSyncSource::kNotProcessed);

    boost::shared_ptr<MsgSyncSource> orphan;
    {
        boost::shared_ptr<MsgBus> gone(new MsgBus("gone"));
        orphan = MsgSyncSource::Create(gone, 1000);
        gone->Stop();
    }
    EXPECT_EQ(orphan->Post("orv.x", To(1000)), MsgSyncSource::kDisabled);
    EXPECT_EQ(orphan->WaitFor(0), MsgSyncSource::kNotProcessed);
}

}  // namespace
