// Message bus hand-over against a plain Boost.Asio io_context post loop doing
// the same work in the same run: one poster to one consumer, one post fanned
// out to 10 and 100 consumers, and post-to-handler latency.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include "utils/mbus/msgbus.h"

using Clock = std::chrono::steady_clock;
using namespace utils::mbus;

namespace {

// Counts deliveries; the main thread waits for a target.
class Counter {
public:
    void Hit() {
        if (++n_ >= target_.load(std::memory_order_relaxed)) {
            std::lock_guard<std::mutex> l(m_);
            cv_.notify_all();
        }
    }
    void Reset(long target) {
        n_ = 0;
        target_ = target;
    }
    void SetTarget(long target) { target_ = target; }
    void Wait() {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return n_.load() >= target_.load(); });
    }

private:
    std::atomic<long> n_{0};
    std::atomic<long> target_{0};
    std::mutex m_;
    std::condition_variable cv_;
};

// N io_contexts with one thread each: the peer.
class AsioPool {
public:
    explicit AsioPool(int n) {
        for (int i = 0; i < n; ++i) {
            ios_.emplace_back(new boost::asio::io_context());
            guards_.emplace_back(boost::asio::make_work_guard(*ios_.back()));
        }
        for (auto& io : ios_) threads_.emplace_back([&io] { io->run(); });
    }
    ~AsioPool() {
        guards_.clear();
        for (auto& t : threads_) t.join();
    }
    std::vector<std::unique_ptr<boost::asio::io_context>> ios_;
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guards_;
    std::vector<std::thread> threads_;
};

struct Payload {
    long seq;
    Clock::time_point sent;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Messages/s of one poster to `consumers` contexts (broadcast when > 1).
double BusRate(int consumers, long posts) {
    boost::shared_ptr<MsgBus> bus(new MsgBus("bench"));
    Counter counter;
    std::vector<SbsId> ids;
    for (int i = 0; i < consumers; ++i) {
        const std::string name = "c" + std::to_string(i);
        bus->CreateContext(name, GroupParams::kUnlimited, GroupParams::kRefuse);
        ids.push_back(bus->Subscribe(SbsParams("bench.msg", name,
                                               [&counter](const boost::shared_ptr<Msg>& m) {
                                                   if (m->GetData<Payload>()) counter.Hit();
                                                   return kKeepSubscription;
                                               },
                                               0),
                                     true));
    }
    const MsgParams params = consumers == 1 ? MsgParams().SetAddr("c0", "") : MsgParams();
    counter.Reset(posts * consumers);
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < posts; ++i) bus->Post("bench.msg", Payload{i, Clock::now()}, params);
    counter.Wait();
    const double s = Seconds(Clock::now() - start);
    ids.clear();
    bus->Stop();
    return posts * consumers / s;
}

double AsioRate(int consumers, long posts) {
    AsioPool pool(consumers);
    Counter counter;
    counter.Reset(posts * consumers);
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < posts; ++i) {
        // The same hand-over: one shared, immutable message per post.
        boost::shared_ptr<const Payload> msg = boost::make_shared<Payload>(Payload{i, Clock::now()});
        for (auto& io : pool.ios_) {
            boost::asio::post(*io, [msg, &counter] {
                if (msg) counter.Hit();
            });
        }
    }
    counter.Wait();
    return posts * consumers / Seconds(Clock::now() - start);
}

struct Latency {
    double p50us;
    double p99us;
};

Latency Percentiles(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 99 / 100]};
}

// One message at a time, each posted after the previous one was handled, so
// every post finds the consumer asleep.
Latency BusLatency(int rounds) {
    boost::shared_ptr<MsgBus> bus(new MsgBus("bench"));
    bus->CreateContext("lat", GroupParams::kUnlimited, GroupParams::kRefuse);
    std::vector<double> samples;
    samples.reserve(rounds);
    Counter counter;
    SbsId id = bus->Subscribe(SbsParams("bench.lat", "lat",
                                        [&](const boost::shared_ptr<Msg>& m) {
                                            const Payload* p = m->GetData<Payload>();
                                            samples.push_back(
                                                std::chrono::duration<double, std::micro>(Clock::now() - p->sent).count());
                                            counter.Hit();
                                            return kKeepSubscription;
                                        },
                                        0),
                              true);
    const MsgParams params = MsgParams().SetAddr("lat", "");
    for (int i = 0; i < rounds; ++i) {
        counter.SetTarget(i + 1);
        bus->Post("bench.lat", Payload{i, Clock::now()}, params);
        counter.Wait();
    }
    id = SbsId();
    bus->Stop();
    return Percentiles(samples);
}

Latency AsioLatency(int rounds) {
    AsioPool pool(1);
    std::vector<double> samples;
    samples.reserve(rounds);
    Counter counter;
    for (int i = 0; i < rounds; ++i) {
        counter.SetTarget(i + 1);
        boost::shared_ptr<const Payload> msg = boost::make_shared<Payload>(Payload{i, Clock::now()});
        boost::asio::post(*pool.ios_[0], [msg, &samples, &counter] {
            samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - msg->sent).count());
            counter.Hit();
        });
        counter.Wait();
    }
    return Percentiles(samples);
}

// Best of three alternating runs: the machine may be busy with other work,
// and alternating spreads that over both sides.
template <typename BusFn, typename AsioFn>
void BestOf(BusFn bus, AsioFn asio, double* busBest, double* asioBest) {
    *busBest = 0;
    *asioBest = 0;
    for (int i = 0; i < 3; ++i) {
        *busBest = std::max(*busBest, bus());
        *asioBest = std::max(*asioBest, asio());
    }
}

void Row(const char* what, double bus, double asio) {
    std::printf("%-28s bus %10.0f deliveries/s   asio %10.0f deliveries/s   ratio %.2f (target >= 0.25)\n", what,
                bus, asio,
                bus / asio);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const long scale = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1;
    const long posts = 200000 * scale;
    for (int consumers : {1, 10, 100}) {
        double bus = 0, asio = 0;
        BestOf([&] { return BusRate(consumers, posts / consumers); },
               [&] { return AsioRate(consumers, posts / consumers); }, &bus, &asio);
        const std::string what = consumers == 1 ? std::string("1 poster -> 1 context")
                                                : "1 post -> " + std::to_string(consumers) + " contexts";
        Row(what.c_str(), bus, asio);
    }
    const int rounds = static_cast<int>(20000 * scale);
    const Latency b = BusLatency(rounds);
    const Latency a = AsioLatency(rounds);
    std::printf("%-28s bus p50 %7.1f us p99 %7.1f us   asio p50 %7.1f us p99 %7.1f us   p50 ratio %.2f\n",
                "post-to-handler latency", b.p50us, b.p99us, a.p50us, a.p99us, a.p50us / b.p50us);
    return 0;
}
