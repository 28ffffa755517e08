// Test helpers for the recording control side: a bus with the recording
// context, a recorder of the messages that match some patterns, and a
// clock the tests step by hand.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/optional.hpp>
#include <json/value.h>
#include <utils/mbus/msgbus.h>
#include <utils/mbus/sbs_id.h>
#include <utils/time.h>

#include "archive_recording/archive_record_manager.h"
#include "archive_recording/record_messages.h"

namespace rectest {

// Starts where the monotonic clock is, moves only when told.
class ManualClock {
public:
    ManualClock() : now_(utils::GetMonotonicTimeInMs()) {}
    int64_t Now() const { return now_.load(); }
    void Set(int64_t t) { now_ = t; }
    void Advance(int64_t ms) { now_ += ms; }
    cc_archive::MonotonicClock Fn() {
        return [this] { return Now(); };
    }

private:
    std::atomic<int64_t> now_;
};

struct Seen {
    std::string type;
    Json::Value json;
    boost::optional<cc_archive::ArchiveRecordMeta> meta;
    std::string reply;
    int64_t at = 0;  // monotonic ms of arrival
};

// Keeps every message whose type matches one of the patterns, in bus order.
class BusRecorder {
public:
    BusRecorder(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const std::vector<std::string>& patterns) {
        static std::atomic<int> n{0};
        const std::string ctx = "RecTestCtx" + std::to_string(n++);
        bus->CreateContext(ctx, utils::mbus::GroupParams::kUnlimited, utils::mbus::GroupParams::kRefuse);
        std::vector<utils::mbus::SbsParams> sbs;
        for (const std::string& p : patterns)
            sbs.emplace_back(p, ctx, [this](const boost::shared_ptr<utils::mbus::Msg>& m) { return Keep(m); }, 0);
        bus->Subscribe(sbs, &ids_, true);
    }
    ~BusRecorder() { ids_.clear(); }

    // Waits until at least n messages were seen (10 s at most).
    bool WaitCount(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cond_.wait_for(lock, std::chrono::seconds(10), [&] { return seen_.size() >= n; });
    }
    // Waits for a message of exactly this type; returns its index.
    boost::optional<size_t> WaitType(const std::string& type, size_t from = 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        boost::optional<size_t> found;
        cond_.wait_for(lock, std::chrono::seconds(10), [&] {
            for (size_t i = from; i < seen_.size(); ++i)
                if (seen_[i].type == type) {
                    found = i;
                    return true;
                }
            return false;
        });
        return found;
    }
    // Polls pred for up to 10 s.
    static bool WaitFor(const std::function<bool()>& pred) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    std::vector<Seen> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Seen> out;
        out.swap(seen_);
        return out;
    }
    std::vector<Seen> All() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::vector<std::string> Types() const {
        std::vector<std::string> out;
        for (const Seen& s : All()) out.push_back(s.type);
        return out;
    }

private:
    utils::mbus::HandlerResult Keep(const boost::shared_ptr<utils::mbus::Msg>& m) {
        Seen s;
        s.type = std::string(m->GetType());
        s.json = m->GetJsonDataCopy();
        if (const cc_archive::ArchiveRecordMeta* meta = m->GetData<cc_archive::ArchiveRecordMeta>()) s.meta = *meta;
        s.reply = std::string(m->GetResponseType());
        s.at = utils::GetMonotonicTimeInMs();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(s);
        }
        cond_.notify_all();
        return utils::mbus::kKeepSubscription;
    }

    mutable std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<Seen> seen_;
    std::vector<utils::mbus::SbsId> ids_;
};

inline boost::shared_ptr<utils::mbus::MsgBus> MakeRecordingBus() {
    auto bus = boost::make_shared<utils::mbus::MsgBus>("rectest");
    cc_archive::CreateArchiveContext(bus);
    return bus;
}

inline Json::Value Obj(const char* key, const Json::Value& value) {
    Json::Value v(Json::objectValue);
    v[key] = value;
    return v;
}

}  // namespace rectest
