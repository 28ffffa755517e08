// LAN discovery commands and engine with an in-process back-end on the bus.
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include "cc_cdi/discovery/commands.h"
#include "cc_cdi/discovery/engine.h"
#include "cc_jsoncmd/CcMessages.h"
#include "cc_jsoncmd/json_cmd.h"
#include "utils/mbus/msgbus.h"

namespace {

// Finds `count` devices once its gate opens.
class GatedBackend : public discovery::Discovery {
public:
    GatedBackend(const std::string& name, int count) : name_(name), count_(count) {}
    ~GatedBackend() override {
        Cancel();
        WaitForFinished();
    }
    std::string Name() const override { return name_; }
    bool InitLibrary() override { return true; }
    void FinishLibrary() override {}
    void Search(unsigned) override {
        {
            std::lock_guard<std::mutex> l(m_);
            ++searches_;
            stop_ = false;
            started_.notify_all();
        }
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> l(m_);
            cv_.wait(l, [this] { return open_ || stop_; });
            for (int i = 0; i < count_; ++i) {
                discovery::BasicDevice d;
                d.discovery = {name_};
                d.ipAddr = "10.0.0." + std::to_string(i);
                d.deviceName = "cam";
                d.deviceType = i % 2 ? "IPC" : "cam";
                context.addDevice(d);
            }
        });
    }
    void Cancel() override {
        std::lock_guard<std::mutex> l(m_);
        stop_ = true;
        cv_.notify_all();
    }
    void WaitForFinished() override {
        if (thread_.joinable()) thread_.join();
    }
    void Open() {
        std::lock_guard<std::mutex> l(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool WaitSearching() {
        std::unique_lock<std::mutex> l(m_);
        return started_.wait_for(l, kvtest::Scaled(std::chrono::seconds(10)), [this] { return searches_ > 0; });
    }
    int Searches() const {
        std::lock_guard<std::mutex> l(m_);
        return searches_;
    }

private:
    std::string name_;
    int count_;
    mutable std::mutex m_;
    std::condition_variable cv_, started_;
    bool open_ = false, stop_ = false;
    int searches_ = 0;
    std::thread thread_;
};

class DiscoveryCommands : public ::testing::Test {
protected:
    DiscoveryCommands() : bus(boost::make_shared<utils::mbus::MsgBus>("discovery.test")) {
        bus->CreateContext("disc.client", boost::none, utils::mbus::GroupParams::kRefuse);
        engine = cc_discovery::Discovery::Instance();
        EXPECT_TRUE(engine->GetFactory().RegisterDiscovery(backend));
        // Takes the other built-in name: the tests search nothing real.
        quiet->Open();
        EXPECT_TRUE(engine->GetFactory().RegisterDiscovery(quiet));
        handler.reset(new cc_discovery::DiscoveryCommandHandler(bus));
    }
    ~DiscoveryCommands() override {
        handler.reset();
        backend->Cancel();
        engine.reset();
        bus->Stop();
    }
    // Sends a request; its replies collect in the returned list.
    std::shared_ptr<std::vector<Json::Value>> Request(const std::string& uid) {
        auto got = std::make_shared<std::vector<Json::Value>>();
        const std::string type = "disc.reply." + uid;
        subs.push_back(bus->Subscribe(utils::mbus::SbsParams(type, "disc.client",
                                                             [this, got](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                                                 std::lock_guard<std::mutex> l(mutex);
                                                                 got->push_back(m->GetJsonData());
                                                                 return utils::mbus::kKeepSubscription;
                                                             },
                                                             0),
                                      true));
        Json::Value cmd(Json::objectValue);
        cmd["cmd"] = "device.discovery.request";
        cmd["uid"] = uid;
        bus->Post(cc_msg::MakeRunJsonCmdMsg(type, cmd), utils::mbus::MsgParams());
        return got;
    }
    size_t Count(const std::shared_ptr<std::vector<Json::Value>>& got) {
        std::lock_guard<std::mutex> l(mutex);
        return got->size();
    }

    boost::shared_ptr<utils::mbus::MsgBus> bus;
    boost::shared_ptr<GatedBackend> backend = boost::make_shared<GatedBackend>("OnvifDiscovery", 300);
    boost::shared_ptr<GatedBackend> quiet = boost::make_shared<GatedBackend>("UpnpDiscovery", 0);
    boost::shared_ptr<cc_discovery::Discovery> engine;
    std::unique_ptr<cc_discovery::DiscoveryCommandHandler> handler;
    std::vector<utils::mbus::SbsId> subs;
    std::mutex mutex;
};

TEST_F(DiscoveryCommands, GivenTwoRequestersOfOneSearch_WhenItFinds300_ThenEachGetsThreeChunks) {
    kvtest::LogCapture log({"ccdll_discovery"});
    auto first = Request("a");
    ASSERT_TRUE(backend->WaitSearching());
    auto second = Request("b");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Count("send discovery request") == 2; }));
    // The second request joins the running search instead of starting one.
    EXPECT_FALSE(engine->GetFactory().RegisterDiscovery(boost::make_shared<GatedBackend>("late", 1)));
    backend->Open();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Count(first) == 3 && Count(second) == 3; },
                                  std::chrono::seconds(10)));
    EXPECT_EQ(1, backend->Searches());
    std::lock_guard<std::mutex> l(mutex);
    for (const auto& got : {first, second}) {
        const unsigned sizes[] = {128, 128, 44};
        for (unsigned c = 0; c < 3; ++c) {
            const Json::Value& r = (*got)[c];
            EXPECT_EQ("device.discovery.reply", r["cmd"].asString());
            EXPECT_EQ(got == first ? "a" : "b", r["uid"].asString());
            EXPECT_EQ(200, r["args"]["status"].asInt());
            EXPECT_EQ(sizes[c], r["args"]["result"].size());
            EXPECT_EQ(c, r["chunk_num"].asUInt());
            EXPECT_EQ(c < 2, r["has_more"].asBool());
        }
    }
    const Json::Value& d = (*first)[0]["args"]["result"][1];
    EXPECT_EQ("onvif", d["discovery_protocol"].asString());
    EXPECT_EQ("cam IPC", d["name"].asString());
    EXPECT_EQ("cam", (*first)[0]["args"]["result"][0]["name"].asString());
    EXPECT_FALSE(d.isMember("sn"));
}

TEST_F(DiscoveryCommands, Given64Waiting_WhenOneMoreAsks_ThenItGets429AndTheOthersTheirReply) {
    std::vector<std::shared_ptr<std::vector<Json::Value>>> waiting;
    for (int i = 0; i < 65; ++i) waiting.push_back(Request(std::to_string(i)));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Count(waiting[64]) == 1; }, std::chrono::seconds(10)));
    {
        std::lock_guard<std::mutex> l(mutex);
        EXPECT_EQ(429, (*waiting[64])[0]["args"]["status"].asInt());
    }
    backend->Open();
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        for (int i = 0; i < 64; ++i)
            if (Count(waiting[i]) != 3) return false;
        return true;
    }, std::chrono::seconds(20)));
}

TEST(DiscoveryEngine, GivenExclusiveAccessOrAHandlerTaken_ThenBlockingSearchAndSecondSessionAreRefused) {
    auto bus = boost::make_shared<utils::mbus::MsgBus>("discovery.engine.test");
    boost::shared_ptr<cc_discovery::Discovery> engine = cc_discovery::Discovery::Instance();
    auto backend = boost::make_shared<GatedBackend>("UpnpDiscovery", 2);
    ASSERT_TRUE(engine->GetFactory().RegisterDiscovery(backend));
    auto quiet = boost::make_shared<GatedBackend>("OnvifDiscovery", 0);
    quiet->Open();
    ASSERT_TRUE(engine->GetFactory().RegisterDiscovery(quiet));
    kvtest::LogCapture log({"ccdll_discovery"});
    {
        cc_discovery::ExclusiveSession exclusive;
        std::vector<discovery::BasicDevice> devices;
        EXPECT_FALSE(engine->Run(devices));
    }
    // Two blocking callers share one search; exclusive access then would cancel them.
    auto one = std::async(std::launch::async, [&] {
        std::vector<discovery::BasicDevice> d;
        return engine->Run(d) ? d.size() : size_t(999);
    });
    ASSERT_TRUE(backend->WaitSearching());
    auto two = std::async(std::launch::async, [&] {
        std::vector<discovery::BasicDevice> d;
        return engine->Run(d) ? d.size() : size_t(999);
    });
    backend->Open();
    EXPECT_EQ(2u, one.get());
    EXPECT_EQ(2u, two.get());
    // No Dahua module in this build: said once by this engine, however many searches.
    std::vector<discovery::BasicDevice> again;
    EXPECT_TRUE(engine->Run(again));
    EXPECT_EQ(1u, log.Count("Failed to initialize library: DahuaDiscovery"));

    // A second events source is refused the handler and, when it goes,
    // leaves the first one's handler in place.
    std::unique_ptr<cc_discovery::EventsSource> first(new cc_discovery::EventsSource(bus));
    { cc_discovery::EventsSource second(bus); }
    EXPECT_FALSE(engine->SetHandler([](const cc_discovery::Discovery::DeviceLists&) {}));
    first.reset();
    EXPECT_TRUE(engine->SetHandler([](const cc_discovery::Discovery::DeviceLists&) {}));
    engine->ClearHandler();
    bus->Stop();
}

}  // namespace
