// Handle of one bus subscription.
// The handle refers weakly to the subscription, which lives in its context
// and group. One handle must not be used by two threads at once; the
// subscription itself may end on another thread at any time, and every query
// then answers as for an ended subscription. Ending a subscription from
// another thread waits for a handler call in progress; a handler ends its own
// subscription by returning kEndSubscription, not through its handle.
#pragma once

#include <string>

#include <boost/weak_ptr.hpp>

#include "utils/mbus/addr.h"

namespace utils {
namespace mbus {
namespace detail {
class Sbs;
}

class SbsId {
public:
    SbsId() = default;
    SbsId(boost::weak_ptr<detail::Sbs> sbs, bool owning) : owning_(owning), sbs_(std::move(sbs)) {}
    SbsId(SbsId&& other) noexcept;
    // An owning target ends its old subscription first, so that replacing a
    // handle never leaves a subscription nobody can end any more.
    SbsId& operator=(SbsId&& other);
    SbsId(const SbsId&) = delete;
    SbsId& operator=(const SbsId&) = delete;
    ~SbsId();

    // Ends the subscription if it still exists and empties the handle.
    void Unsubscribe();
    bool IsValid() const { return !sbs_.expired(); }
    bool IsOwning() const { return owning_; }
    // The subscription's context and group; broadcast once it has ended.
    Addr GetAddr() const;
    // An address that reaches this subscription alone (an answer meant for
    // its handler only); a post to it delivers nothing once it has ended.
    Addr GetOwnAddr() const;
    std::string GetContextName() const;
    std::string GetGroupName() const;

private:
    bool owning_ = false;
    boost::weak_ptr<detail::Sbs> sbs_;
};

}  // namespace mbus
}  // namespace utils
