// Destination of a bus message: broadcast, or a context and a group.
// A plain copyable value; one object must not be changed by two threads at once.
#pragma once

#include <string>

#include <boost/utility/string_view.hpp>

namespace utils {
namespace mbus {

class Addr {
public:
    // The broadcast address.
    Addr() = default;
    // A context and group; an empty group stands for the context as a whole.
    Addr(const boost::string_view& context, const boost::string_view& group)
        : broadcast_(false), context_(context.data(), context.size()), group_(group.data(), group.size()) {}

    const std::string& GetContext() const { return context_; }
    const std::string& GetGroup() const { return group_; }
    bool IsBroadcast() const { return broadcast_; }

    bool operator==(const Addr& other) const {
        if (broadcast_ != other.broadcast_) return false;
        return broadcast_ || (context_ == other.context_ && group_ == other.group_);
    }
    bool operator!=(const Addr& other) const { return !(*this == other); }

private:
    bool broadcast_ = true;
    std::string context_;
    std::string group_;
};

// The broadcast address; built before any user code runs.
extern const Addr kBcastAddr;

}  // namespace mbus
}  // namespace utils
