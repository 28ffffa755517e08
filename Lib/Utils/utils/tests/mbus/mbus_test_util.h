// Helpers of the bus tests: a latch that handlers block on, a thread-safe
// record of what handlers saw, and a bus per test.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "kvtest/kvtest.h"
#include "kvtest/latch.h"
#include "utils/mbus/msgbus.h"

namespace mbustest {

using kvtest::Latch;

class Record {
public:
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> l(m_);
        items_.push_back(s);
    }
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> l(m_);
        return items_;
    }
    size_t Size() {
        std::lock_guard<std::mutex> l(m_);
        return items_.size();
    }
    bool WaitSize(size_t n) {
        return kvtest::WaitUntil([&] { return Size() >= n; });
    }

private:
    std::mutex m_;
    std::vector<std::string> items_;
};

// A handler that records "<tag>:<type>".
inline utils::mbus::MsgHandler Recorder(Record* r, const std::string& tag,
                                        utils::mbus::HandlerResult result = utils::mbus::kKeepSubscription) {
    return [r, tag, result](const boost::shared_ptr<utils::mbus::Msg>& m) {
        r->Add(tag + ":" + std::string(m->GetType()));
        return result;
    };
}

class BusTest : public ::testing::Test {
protected:
    BusTest() : bus(new utils::mbus::MsgBus("test")) {}
    ~BusTest() override {
        for (Latch& l : latches) l.Open();
        bus->Stop();
    }

    static utils::mbus::GroupParams Group(const std::string& name, unsigned priority = 1,
                                          boost::optional<unsigned long> limit = utils::mbus::GroupParams::kUnlimited,
                                          utils::mbus::GroupParams::OverflowPolicy policy =
                                              utils::mbus::GroupParams::kRefuse) {
        return utils::mbus::GroupParams(name, limit, utils::mbus::GroupParams::kUnlimited, policy,
                                        utils::mbus::GroupParams::OverflowHandler(), 0,
                                        static_cast<utils::mbus::GroupParams::Priority>(priority));
    }
    utils::mbus::MsgParams To(const std::string& ctx, const std::string& group = std::string()) {
        return utils::mbus::MsgParams().SetAddr(ctx, group);
    }

    // Holds the consumer of context ctx inside a handler of its priority-0
    // group "gate" until the returned latch opens. The latches belong to the
    // fixture, so they outlive the handlers that wait on them.
    Latch* HoldConsumer(const std::string& ctx) {
        latches.emplace_back();
        Latch* release = &latches.back();
        latches.emplace_back();
        Latch* entered = &latches.back();
        EXPECT_TRUE(bus->CreateGroup(ctx, Group("gate", 0), nullptr));
        gateIds.push_back(bus->Subscribe(
            utils::mbus::SbsParams("gate", ctx, "gate",
                                   [release, entered](const boost::shared_ptr<utils::mbus::Msg>&) {
                                       entered->Open();
                                       release->Wait();
                                       return utils::mbus::kKeepSubscription;
                                   },
                                   0),
            true));
        EXPECT_TRUE(bus->Post("gate", To(ctx, "gate")));
        EXPECT_TRUE(entered->Wait());
        return release;
    }

    std::deque<Latch> latches;
    boost::shared_ptr<utils::mbus::MsgBus> bus;
    std::vector<utils::mbus::SbsId> gateIds;
};

}  // namespace mbustest
