// Stream state changes of 1,000 cameras fanned out to 100 subscribers through
// the information service, against the bus's own fan-out of the same number
// of messages to the same subscribers in the same run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "cc_jsoncmd/cc_info_service.h"
#include "cc_jsoncmd/cc_info_subscribe.h"
#include "utils/mbus/msgbus.h"

using Clock = std::chrono::steady_clock;

namespace {

const int kCameras = 1000;
const int kSubscribers = 100;
const int kRounds = 5;  // each round turns every camera on or off once

struct Tally {
    std::atomic<long> delivered{0};
    std::mutex m;
    std::condition_variable cv;
    long target = 0;
    std::vector<double> delaysUs;
    std::vector<Clock::time_point> sent = std::vector<Clock::time_point>(kCameras);

    void Hit(int camera) {
        double us = std::chrono::duration<double, std::micro>(Clock::now() - sent[camera]).count();
        std::lock_guard<std::mutex> l(m);
        delaysUs.push_back(us);
        if (++delivered >= target) cv.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [this] { return delivered.load() >= target; });
    }
    double P99() {
        std::sort(delaysUs.begin(), delaysUs.end());
        return delaysUs.empty() ? 0 : delaysUs[delaysUs.size() * 99 / 100];
    }
};

struct Figure {
    double perSecond;
    double p99Us;
};

// Posts kRounds x kCameras changes, as fast as they go or paced at 1,000 a
// second, and waits for every subscriber to see each.
template <typename PostFn>
Figure Run(Tally& t, PostFn post, bool paced) {
    t.delivered = 0;
    t.delaysUs.clear();
    t.target = static_cast<long>(kRounds) * kCameras * kSubscribers;
    auto begin = Clock::now();
    for (int r = 0; r < kRounds; ++r)
        for (int c = 0; c < kCameras; ++c) {
            if (paced) std::this_thread::sleep_until(begin + std::chrono::microseconds(1000LL * (r * kCameras + c)));
            t.sent[c] = Clock::now();
            post(c, r % 2 == 0);
        }
    t.Wait();
    double s = std::chrono::duration<double>(Clock::now() - begin).count();
    return {t.target / s, t.P99()};
}

}  // namespace

int main() {
    auto bus = boost::make_shared<utils::mbus::MsgBus>("bench");
    cc_msg::CcInfoService service(bus);
    for (int i = 0; i < kSubscribers; ++i)
        bus->CreateContext("sub" + std::to_string(i), boost::none, utils::mbus::GroupParams::kRefuse);

    // The bus alone: each change goes straight to the 100 subscribers.
    Tally direct;
    std::vector<utils::mbus::SbsId> ids;
    for (int i = 0; i < kSubscribers; ++i)
        ids.push_back(bus->Subscribe(utils::mbus::SbsParams("bench.direct.*", "sub" + std::to_string(i),
                                                            [&direct](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                                                direct.Hit(cc_msg::GetStreamMeta(m).id.AsInt() >> 16);
                                                                return utils::mbus::kKeepSubscription;
                                                            },
                                                            0),
                                     true));
    utils::mbus::MsgParams wait;
    wait.SetTimeout(-1);
    auto postDirect = [&](int c, bool on) {
        bus->Post(cc_msg::MakeTypeWithStreamId(on ? "bench.direct.on" : "bench.direct.off", c << 16), wait);
    };
    Figure bus_ = Run(direct, postDirect, false);
    Figure busPaced = Run(direct, postDirect, true);
    ids.clear();

    // Through the information service: streams post their connection state,
    // subscribers follow it with SubscribeStreamConnState.
    Tally info;
    for (int i = 0; i < kSubscribers; ++i)
        ids.push_back(cc_msg::SubscribeStreamConnState(
            bus, "sub" + std::to_string(i),
            [&info](const cc_msg::MsgPtr&, const cc_msg::StreamMeta& meta, bool) {
                info.Hit(meta.id.AsInt() >> 16);
                return utils::mbus::kKeepSubscription;
            },
            utils::StreamId(), boost::none, false));
    auto postChange = [&](int c, bool on) {
        std::string type = on ? cc_msg::MakeStreamConnOnMsgType(c << 16, STREAM_QUALITY_HIGH)
                              : cc_msg::MakeStreamConnOffMsgType(c << 16, STREAM_QUALITY_HIGH);
        bus->Post(type, Json::Value(), wait);
    };
    Figure ccis = Run(info, postChange, false);
    Figure ccisPaced = Run(info, postChange, true);
    ids.clear();

    std::printf("%d cameras x %d changes to %d subscribers\n", kCameras, kRounds, kSubscribers);
    std::printf("flat out: information service %10.0f deliveries/s, bus fan-out %10.0f deliveries/s\n",
                ccis.perSecond, bus_.perSecond);
    std::printf("at 1000 changes/s: p99 delay information service %8.0f us, bus fan-out %8.0f us\n",
                ccisPaced.p99Us, busPaced.p99Us);
    std::printf("ratio %.2f (target >= 0.5)\n", ccis.perSecond / bus_.perSecond);
    bus->Stop();
    return 0;
}
