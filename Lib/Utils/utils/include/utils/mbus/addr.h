// Destination of a bus message: broadcast, a context and a group, or one
// subscription.
// A plain copyable value; one object must not be changed by two threads at once.
#pragma once

#include <string>

#include <boost/utility/string_view.hpp>
#include <boost/weak_ptr.hpp>

namespace utils {
namespace mbus {

namespace detail {
class Sbs;
}

class Addr {
public:
    // The broadcast address.
    Addr() = default;
    // A context and group; an empty group stands for the context as a whole.
    Addr(const boost::string_view& context, const boost::string_view& group)
        : broadcast_(false), context_(context.data(), context.size()), group_(group.data(), group.size()) {}
    // One subscription in its context and group (SbsId::GetOwnAddr): a post
    // reaches that handler alone, when the message matches its pattern, and
    // nothing once the subscription has ended.
    Addr(const boost::string_view& context, const boost::string_view& group, boost::weak_ptr<detail::Sbs> sbs)
        : broadcast_(false), context_(context.data(), context.size()), group_(group.data(), group.size()),
          sbs_(std::move(sbs)), toSbs_(true) {}

    const std::string& GetContext() const { return context_; }
    const std::string& GetGroup() const { return group_; }
    bool IsBroadcast() const { return broadcast_; }
    bool IsSubscription() const { return toSbs_; }
    const boost::weak_ptr<detail::Sbs>& GetSubscription() const { return sbs_; }

    bool operator==(const Addr& other) const {
        if (broadcast_ != other.broadcast_ || toSbs_ != other.toSbs_) return false;
        if (toSbs_) return !sbs_.owner_before(other.sbs_) && !other.sbs_.owner_before(sbs_);
        return broadcast_ || (context_ == other.context_ && group_ == other.group_);
    }
    bool operator!=(const Addr& other) const { return !(*this == other); }

private:
    bool broadcast_ = true;
    std::string context_;
    std::string group_;
    boost::weak_ptr<detail::Sbs> sbs_;
    bool toSbs_ = false;
};

// The broadcast address; built before any user code runs.
extern const Addr kBcastAddr;

}  // namespace mbus
}  // namespace utils
