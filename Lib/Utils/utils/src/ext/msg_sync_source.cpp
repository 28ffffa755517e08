#include "utils/mbus/msg_sync_source.h"

#include <boost/move/make_unique.hpp>

#include <stdexcept>
#include <typeinfo>

#include "utils/time.h"

namespace utils {
namespace mbus {

namespace detail {

MsgSyncConsumer::~MsgSyncConsumer() {
    boost::shared_ptr<MsgSyncSource> source = source_.lock();
    if (source) source->SetReady(this, processed_.load());
}

void MsgSyncConsumer::SetMsgSource(const boost::shared_ptr<MsgSyncSource>& source) { source_ = source; }

}  // namespace detail

MsgSyncSource::MsgSyncSource(const boost::shared_ptr<MsgBus>& bus, unsigned postTimeoutMs)
    : state_(kStateDone), consumer_(nullptr), bus_(bus), postTimeoutMs_(postTimeoutMs) {}

boost::shared_ptr<MsgSyncSource> MsgSyncSource::Create(const boost::shared_ptr<MsgBus>& bus,
                                                       unsigned postTimeoutMs) {
    return boost::shared_ptr<MsgSyncSource>(new MsgSyncSource(bus, postTimeoutMs));
}

MsgSyncSource::Reason MsgSyncSource::ReasonOf(int state) {
    switch (state) {
        case kStateProcessed: return kProcessed;
        case kStateDone: return kNotProcessed;
        case kStatePending: return kTimedOut;
        default: return kDisabled;
    }
}

MsgSyncSource::Reason MsgSyncSource::Post(boost::shared_ptr<Msg>& msg, const MsgParams& params) {
    boost::movelib::unique_ptr<NotifFeatureImpl> feature(new NotifFeatureImpl);
    {
        UniqueLock<Mutex> lock(mutex_);
        if (state_ == kStateDisabled) return kDisabled;
        state_ = kStatePending;
        consumer_ = &feature->Consumer();
    }
    feature->Consumer().SetMsgSource(shared_from_this());

    // Leaving early destroys the feature, whose consumer then reports "not
    // processed" and ends the pending state.
    boost::shared_ptr<MsgBus> bus = bus_.lock();
    if (!bus) return kDisabled;
    detail::MultiFeaturedMsg* featured = dynamic_cast<detail::MultiFeaturedMsg*>(msg.get());
    if (!featured) throw std::runtime_error("Bad msg type. Expected type was 'MultiFeturedMsg'");
    featured->GetFeatures()[boost::typeindex::stl_type_index(typeid(detail::NotifFeature))] =
        boost::movelib::unique_ptr<detail::Feature>(feature.release());

    MsgParams copy(params);
    copy.SetTimeout(static_cast<int>(postTimeoutMs_));
    if (!bus->Post(msg, copy)) return kPostFailed;
    msg.reset();
    return WaitFor(params.GetTimeout());
}

MsgSyncSource::Reason MsgSyncSource::Post(const boost::string_view& type, const MsgParams& params) {
    boost::shared_ptr<Msg> msg = MakeMsg(type, boost::blank(), params);
    return Post(msg, params);
}

MsgSyncSource::Reason MsgSyncSource::WaitFor(int ms) const {
    const long long deadline = ms > 0 ? GetMonotonicTimeInMs() + ms : 0;
    UniqueLock<Mutex> lock(mutex_);
    while (state_ == kStatePending) {
        if (ms <= 0) return kTimedOut;
        const long long left = deadline - GetMonotonicTimeInMs();
        if (left <= 0) break;
        if (!cond_.WaitFor(lock, static_cast<int>(left)) && state_ == kStatePending) break;
    }
    return ReasonOf(state_);
}

int MsgSyncSource::SetConsumer(detail::MsgSyncConsumer* consumer) {
    if (!consumer) return 4;
    UniqueLock<Mutex> lock(mutex_);
    if (state_ == kStateDisabled) return 3;
    consumer_ = consumer;
    state_ = kStatePending;
    return 0;
}

void MsgSyncSource::SetReady(const detail::MsgSyncConsumer* consumer, bool processed) {
    UniqueLock<Mutex> lock(mutex_);
    if (state_ != kStatePending || consumer != consumer_) return;
    state_ = processed ? kStateProcessed : kStateDone;
    consumer_ = nullptr;
    cond_.NotifyAll();
}

void MsgSyncSource::Disable() {
    UniqueLock<Mutex> lock(mutex_);
    state_ = kStateDisabled;
    consumer_ = nullptr;
    cond_.NotifyAll();
}

}  // namespace mbus
}  // namespace utils
