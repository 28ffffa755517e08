#include "NetworkKernel/NkEvents.h"

#include <memory>

void NkAsioEventsQueue::Event::Deleter(CallbackUserData* data) {
    if (data) data->Delete();
}

NkAsioEventsQueue::Event::Event(CUserCallbackComplete* cb, unsigned int eventId, CallbackUserData* data)
    : callback(cb), id(eventId) {
    // Most events carry no data: they hold no counter either, so that
    // queueing one allocates nothing beyond the queue's own slot.
    if (!data) return;
    try {
        userData.reset(data, &Deleter);
    } catch (...) {
        // boost::shared_ptr has already run the deleter on the data.
        throw;
    }
}

std::pair<int, NkEventId> NkAsioEventsQueue::Add(NkEventId previous, const Event& event) {
    if (previous != kNkEventNone && !events_.empty() && headId_ <= previous) return {2, previous};
    if (events_.size() >= limit_) return {0, kNkEventNone};
    events_.push_back(event);
    lastId_ = static_cast<NkEventId>(lastId_ + 1);
    if (headId_ == kNkEventNone) headId_ = lastId_;
    return {1, lastId_};
}

bool NkAsioEventsQueue::Take(Event* out) {
    if (events_.empty()) return false;
    *out = events_.front();
    events_.pop_front();
    headId_ = static_cast<NkEventId>(headId_ + 1);
    return true;
}
