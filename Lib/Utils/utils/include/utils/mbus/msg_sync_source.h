// A synchronous post on the message bus: Post hands one message to the bus and
// waits until the bus side has let go of it, reporting whether a subscriber
// marked it processed.
//
// The producer blocks in Post; handlers run on their context's thread and the
// report comes from whichever thread drops the message's last reference. One
// source serves one pending post at a time (producers that post concurrently
// use one source each). A subscriber must never wait for the producer. Disable
// may be called from any thread and wakes a waiting producer at once.
#pragma once

#include <atomic>

#include <boost/blank.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>
#include <boost/weak_ptr.hpp>

#include "utils/condition_variable.h"
#include "utils/mbus/msg.h"
#include "utils/mbus/msgbus.h"
#include "utils/mbus/params.h"
#include "utils/mutex.h"

namespace utils {
namespace mbus {

class MsgSyncSource;

namespace detail {

// Travels inside the posted message; reports to its source when destroyed.
class MsgSyncConsumer {
public:
    MsgSyncConsumer() : processed_(false) {}
    ~MsgSyncConsumer();
    MsgSyncConsumer(const MsgSyncConsumer&) = delete;
    MsgSyncConsumer& operator=(const MsgSyncConsumer&) = delete;

    void SetMsgSource(const boost::shared_ptr<MsgSyncSource>& source);
    void SetProcessed() const { processed_.exchange(true); }

private:
    mutable std::atomic<bool> processed_;
    boost::weak_ptr<MsgSyncSource> source_;
};

}  // namespace detail

class NotifFeatureImpl : public detail::NotifFeature {
public:
    void SetProcessed() override { consumer_.SetProcessed(); }
    detail::MsgSyncConsumer& Consumer() { return consumer_; }

private:
    detail::MsgSyncConsumer consumer_;
};

class MsgSyncSource : public boost::enable_shared_from_this<MsgSyncSource> {
public:
    enum Reason {
        kProcessed = 0,     // released after a subscriber marked it processed
        kNotProcessed = 1,  // released, nobody marked it
        kTimedOut = 2,      // the wait ended first
        kDisabled = 3,      // the source is disabled or the bus is gone
        kPostFailed = 4,    // the bus refused the post
    };

    // The source keeps only a weak reference to the bus; postTimeoutMs is
    // handed to the bus with every post.
    static boost::shared_ptr<MsgSyncSource> Create(const boost::shared_ptr<MsgBus>& bus, unsigned postTimeoutMs);

    // Waits at most params' time-out. After a successful post the caller's
    // pointer is empty. Throws std::runtime_error when msg is not a message
    // made by the bus's message makers.
    Reason Post(boost::shared_ptr<Msg>& msg, const MsgParams& params);
    Reason Post(const boost::string_view& type, const MsgParams& params);
    template <typename T>
    Reason Post(const boost::string_view& type, T&& data, const MsgParams& params,
                typename detail::DisableIfMsgParamsT<T>::type* = nullptr) {
        boost::shared_ptr<Msg> msg = MakeMsg(type, std::forward<T>(data), params);
        return Post(msg, params);
    }

    // With ms <= 0 does not wait (kTimedOut while a post is pending).
    Reason WaitFor(int ms) const;

    // 4 for a null consumer, 3 when disabled, 0 otherwise.
    int SetConsumer(detail::MsgSyncConsumer* consumer);
    void SetReady(const detail::MsgSyncConsumer* consumer, bool processed);
    // Final: every later Post returns kDisabled.
    void Disable();

private:
    enum State { kStateDone = 0, kStateProcessed = 1, kStatePending = 2, kStateDisabled = 3 };

    MsgSyncSource(const boost::shared_ptr<MsgBus>& bus, unsigned postTimeoutMs);
    static Reason ReasonOf(int state);

    mutable Mutex mutex_;
    mutable ConditionVariable cond_;
    int state_;
    const detail::MsgSyncConsumer* consumer_;
    boost::weak_ptr<MsgBus> bus_;
    unsigned postTimeoutMs_;
};

}  // namespace mbus
}  // namespace utils
