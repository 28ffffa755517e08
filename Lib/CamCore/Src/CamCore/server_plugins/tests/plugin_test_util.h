// A collector of bus messages for the plug-in tests: subscribes a context of
// its own to one type and keeps the JSON of every message, marking each
// processed (as the cloud transport does once it has queued a reply).
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <json/value.h>

#include "kvtest/kvtest.h"
#include "utils/mbus/msg.h"
#include "utils/mbus/msgbus.h"

namespace plugin_test {

class Collector {
public:
    Collector(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const std::string& context, const std::string& type)
        : bus_(bus) {
        bus_->CreateContext(context, utils::mbus::GroupParams::kUnlimited, utils::mbus::GroupParams::kRefuse);
        id_ = bus_->Subscribe(utils::mbus::SbsParams(type, context,
                                                     [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                                         {
                                                             std::lock_guard<std::mutex> l(lock_);
                                                             messages_.push_back(m->GetJsonDataCopy());
                                                             types_.emplace_back(m->GetType().data(), m->GetType().size());
                                                         }
                                                         cond_.notify_all();
                                                         m->SetProcessed();
                                                         return utils::mbus::kKeepSubscription;
                                                     },
                                                     0),
                              true);
    }
    // Waits until n messages arrived; false when they did not in time.
    bool WaitFor(size_t n, int ms = 10000) {
        std::unique_lock<std::mutex> l(lock_);
        return cond_.wait_for(l, kvtest::Scaled(std::chrono::milliseconds(ms)), [&] { return messages_.size() >= n; });
    }
    std::vector<Json::Value> Messages() {
        std::lock_guard<std::mutex> l(lock_);
        return messages_;
    }
    std::vector<std::string> Types() {
        std::lock_guard<std::mutex> l(lock_);
        return types_;
    }

private:
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    std::mutex lock_;
    std::condition_variable cond_;
    std::vector<Json::Value> messages_;
    std::vector<std::string> types_;
    utils::mbus::SbsId id_;
};

}  // namespace plugin_test
