// The cloud session's link hooks without a relay: the clock difference of a
// ping, and what local mode leaves out.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <boost/bind/bind.hpp>
#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <utils/mbus/msgbus.h>
#include <utils/time.h>

#include <proxy_client/ProxyClientProcessor.h>

#include "cloud_session/cam_core.h"

namespace {

TEST(CloudSessionLink, APingOfZeroKeepsTheClockDifferenceAndAnotherSetsIt) {
    cloud_session::SessionEnv env;
    env.clockDifference->store(1234);
    std::vector<int64_t> stored, relayTimes;
    env.storeTimeShift = [&](int64_t d) { stored.push_back(d); };
    env.updateCloudTime = [&](int64_t t) { relayTimes.push_back(t); };
    CCamCore core(env);

    EXPECT_EQ(1, core.OnPing(0));
    EXPECT_EQ(1234, env.clockDifference->load());
    EXPECT_TRUE(stored.empty());
    EXPECT_TRUE(relayTimes.empty());

    const int64_t relay = int64_t(utils::GetLocalTimeInMs()) + 3600 * 1000;
    EXPECT_EQ(1, core.OnPing(relay));
    EXPECT_NEAR(3600 * 1000, double(env.clockDifference->load()), 60 * 1000);
    ASSERT_EQ(1u, stored.size());
    EXPECT_EQ(env.clockDifference->load(), stored[0]);
    EXPECT_EQ(std::vector<int64_t>{relay}, relayTimes);
}

// Messages of the link on the bus, by type.
class LinkMessages {
public:
    explicit LinkMessages(const boost::shared_ptr<utils::mbus::MsgBus>& bus) {
        bus->CreateContext("cam_core_test", boost::none, utils::mbus::GroupParams::kRefuse);
        id_ = bus->Subscribe(utils::mbus::SbsParams("orv.conn.main.*", "cam_core_test",
                                                    boost::bind(&LinkMessages::On, this, boost::placeholders::_1), 0),
                             true);
    }
    size_t Count(const std::string& prefix) {
        std::lock_guard<std::mutex> l(m_);
        size_t n = 0;
        for (const std::string& t : types_) n += t.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return n;
    }

private:
    utils::mbus::HandlerResult On(const boost::shared_ptr<utils::mbus::Msg>& msg) {
        std::lock_guard<std::mutex> l(m_);
        types_.emplace_back(msg->GetType().data(), msg->GetType().size());
        return utils::mbus::kKeepSubscription;
    }
    std::mutex m_;
    std::vector<std::string> types_;
    utils::mbus::SbsId id_;
};

TEST(CloudSessionLink, InLocalModeTheLinkRunsButTheSessionDoesNoCloudSideWork) {
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "local mode" : "cloud mode");
        boost::shared_ptr<utils::mbus::MsgBus> bus(new utils::mbus::MsgBus("core"));
        LinkMessages messages(bus);
        cloud_session::SessionEnv env;
        env.bus = bus;
        int lastClosing = 0;
        env.closingLastConnection = [&] { ++lastClosing; };
        std::vector<int64_t> relayTimes;
        env.updateCloudTime = [&](int64_t t) { relayTimes.push_back(t); };
        CCamCore core(env);
        if (local) core.SetCamCoreLocalMode();

        // The main connection comes and goes: both are said on the bus in
        // either mode, and the ping of the login is taken.
        core.OnMainConnected(nullptr, 5000);
        core.OnMainDisconnected();
        ASSERT_TRUE(kvtest::WaitUntil([&] { return messages.Count("orv.conn.main.") == 2; }));
        EXPECT_EQ(1u, messages.Count("orv.conn.main.on"));
        EXPECT_EQ(1u, messages.Count("orv.conn.main.off"));
        EXPECT_EQ(std::vector<int64_t>{5000}, relayTimes);

        // The last connection closing is signalled only for the cloud.
        core.OnClosingConnection(1, 1);
        EXPECT_EQ(0, lastClosing);
        core.OnClosingConnection(1, 0);
        EXPECT_EQ(local ? 0 : 1, lastClosing);
    }
}

}  // namespace

namespace {

size_t AlreadySubscribed(kvtest::LogCapture& log) {
    size_t n = 0;
    for (const std::string& l : log.Lines())
        n += l.find("again; it stays subscribed once") != std::string::npos ? 1 : 0;
    return n;
}

TEST(CloudSessionLink, AReconnectDropsTheDetectionSubscriptionsOfTheEarlierConnection) {
    kvtest::LogCapture log;
    boost::shared_ptr<utils::mbus::MsgBus> bus(new utils::mbus::MsgBus("core"));
    cloud_session::SessionEnv env;
    env.bus = bus;
    CCamCore core(env);
    CProxyClientProcessor main;
    unsigned int cameras[] = {1, 2};

    core.OnMainConnected(&main, 0);
    core.OnSubscribeDetection(cameras, 2, 0);
    core.OnSubscribeDetection(cameras, 1, 0);
    ASSERT_EQ(1u, AlreadySubscribed(log));  // camera 1 is subscribed on this connection

    // Lost and made again: the relay has to send its list anew.
    core.OnMainDisconnected();
    core.OnMainConnected(&main, 0);
    core.OnSubscribeDetection(cameras, 2, 0);
    EXPECT_EQ(1u, AlreadySubscribed(log));

    // A new main connection without a loss in between drops them too.
    core.OnMainConnected(&main, 0);
    core.OnSubscribeDetection(cameras, 2, 0);
    EXPECT_EQ(1u, AlreadySubscribed(log));
}

}  // namespace
