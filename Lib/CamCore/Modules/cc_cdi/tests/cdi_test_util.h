// A bus with a device command manager, and a client that sends JSON commands
// the way the transports do (a reply type per command) and collects replies
// and stream restart requests.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <kvtest/kvtest.h>

#include "cc_cdi/cdi_manager.h"
#include "cc_jsoncmd/json_cmd.h"
#include "test_service.h"
#include "utils/json_persistent_storage.h"
#include "utils/mbus/msgbus.h"

namespace cdi_test {

class Bench {
public:
    Bench()
        : bus(boost::make_shared<utils::mbus::MsgBus>("cdi.test")),
          manager(boost::make_shared<cc_cdi::CdiManager>(bus, boost::make_shared<utils::JsonPersistentStorage>())) {
        bus->CreateContext("test.client", boost::none, utils::mbus::GroupParams::kRefuse);
        restartSbs = bus->Subscribe(utils::mbus::SbsParams("orv.cdi.streams.restart", "test.client",
                                                           [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                                               std::lock_guard<std::mutex> lock(mutex);
                                                               if (auto* r = m->GetData<cc_cdi::RestartStreams>())
                                                                   restarts.push_back(r->ids);
                                                               return utils::mbus::kKeepSubscription;
                                                           },
                                                           0),
                                    true);
    }
    ~Bench() {
        restartSbs.Unsubscribe();
        manager->Stop();
        manager.reset();
        bus->Stop();
    }

    // Registers a test service through the manager; returns it once its
    // commands are announced (or once it is made, without waitAnnounced).
    boost::shared_ptr<TestService> Register(const Behaviour& behaviour, const cc_cdi::ChannelMap& channels = {},
                                            cc_cdi::DeviceType type = cc_cdi::kDeviceTypeCamera,
                                            bool waitAnnounced = true) {
        struct Made {
            std::mutex mutex;
            boost::shared_ptr<cc_cdi::Service> service;
        };
        auto made = std::make_shared<Made>();
        utils::PropertyMap reg;
        reg.SetValue("channels", channels);
        reg.SetValue("deviceType", type);
        reg.SetValue("schemes", std::string("test"));
        reg.SetValue("factory", cc_cdi::ServiceFactory([behaviour, made](const utils::PropertyMap& s) {
                         boost::shared_ptr<cc_cdi::Service> service = TestService::Make(s, behaviour);
                         std::lock_guard<std::mutex> lock(made->mutex);
                         made->service = service;
                         return service;
                     }));
        bus->Post("orv.cdi.srv.reg", reg, utils::mbus::MsgParams());
        boost::shared_ptr<TestService> service;
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            std::lock_guard<std::mutex> lock(made->mutex);
            service = boost::dynamic_pointer_cast<TestService>(made->service);
            return service != nullptr;
        }));
        if (service && waitAnnounced) WaitAnnounced(*service);  // and has answered what the announcement asked of it
        return service;
    }

    // The service has run its announcement and the manager has taken it.
    void WaitAnnounced(TestService& service) {
        EXPECT_TRUE(kvtest::WaitUntil([&] { return service.Announced(); }));
        Flush();
        FlushService(service);
    }
    // Everything queued on the service's own context so far has run.
    void FlushService(cc_cdi::SingleCtxService& service) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        service.PostCb([done] { *done = true; });
        EXPECT_TRUE(kvtest::WaitUntil([&] { return done->load(); }));
    }

    // Sends the command and returns the replies that came within the wait.
    std::vector<Json::Value> Send(Json::Value cmd, size_t expected = 1,
                                  std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        static std::atomic<int> counter{0};
        const std::string type = "test.reply." + std::to_string(++counter);
        auto replies = std::make_shared<std::vector<Json::Value>>();
        auto m = std::make_shared<std::mutex>();
        if (!cmd.isMember("uid")) cmd["uid"] = "u" + std::to_string(counter);
        utils::mbus::SbsId id = bus->Subscribe(utils::mbus::SbsParams(type, "test.client",
                                                                      [replies, m, cmd](const boost::shared_ptr<utils::mbus::Msg>& msg) {
                                                                          std::lock_guard<std::mutex> lock(*m);
                                                                          // As the JSON transports answer.
                                                                          replies->push_back(cc_jsoncmd::ReplyToJson(*msg, cmd));
                                                                          return utils::mbus::kKeepSubscription;
                                                                      },
                                                                      0),
                                               true);
        bus->Post(cc_msg::MakeRunJsonCmdMsg(type, cmd), utils::mbus::MsgParams());
        kvtest::WaitUntil(
            [&] {
                std::lock_guard<std::mutex> lock(*m);
                return replies->size() >= expected;
            },
            wait);
        // Let a second, wrong reply show itself: a marker command through the
        // same contexts proves that nothing else was queued before it.
        Flush();
        std::lock_guard<std::mutex> lock(*m);
        return *replies;
    }

    // Waits until everything posted so far to "CdiCtx" and "test.client" ran.
    // The marker goes to every context, as the broadcasts before it did, so
    // that it queues behind them.
    void Flush() {
        for (const char* ctx : {"CdiCtx", "test.client"}) {
            auto done = std::make_shared<std::atomic<bool>>(false);
            const std::string type = std::string("test.flush.") + ctx;
            utils::mbus::SbsId id = bus->Subscribe(
                utils::mbus::SbsParams(type, ctx,
                                       [done](const boost::shared_ptr<utils::mbus::Msg>&) {
                                           *done = true;
                                           return utils::mbus::kKeepSubscription;
                                       },
                                       0),
                true);
            bus->Post(type, utils::mbus::MsgParams());
            EXPECT_TRUE(kvtest::WaitUntil([&] { return done->load(); }));
        }
    }

    std::vector<std::vector<cc_cdi::Id>> Restarts() {
        std::lock_guard<std::mutex> lock(mutex);
        return restarts;
    }

    boost::shared_ptr<utils::mbus::MsgBus> bus;
    boost::shared_ptr<cc_cdi::CdiManager> manager;

private:
    std::mutex mutex;
    std::vector<std::vector<cc_cdi::Id>> restarts;
    utils::mbus::SbsId restartSbs;
};

inline cc_cdi::ChannelMap CameraChannels(int stream, const std::string& instance) {
    cc_cdi::ChannelMap map;
    map["0"] = cc_cdi::ChannelInfo("0", {std::to_string(stream), instance}, "rtsp://user:pw@10.0.0.5:554/main");
    return map;
}

inline Json::Value Parse(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value v;
    std::string errors;
    reader->parse(text.data(), text.data() + text.size(), &v, &errors);
    return v;
}

inline Json::Value Cmd(const std::string& name, const Json::Value& args = Json::Value(Json::objectValue)) {
    Json::Value cmd(Json::objectValue);
    cmd["cmd"] = name;
    cmd["args"] = args;
    return cmd;
}

}  // namespace cdi_test
