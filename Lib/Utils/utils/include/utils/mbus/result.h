// Result codes of the message bus.
// Plain value types without locks; one object must not be changed by two
// threads at once.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace utils {
namespace mbus {

enum Error : std::int32_t {
    kSuccess = 0,
    kFull = 1,               // the receiving queue is at its limit
    kTimedOut = 2,           // a wait ran out, or nothing to take
    kNotEmpty = 3,           // a group still has subscriptions / a context still has groups
    kAlreadyExists = 4,
    kNotFound = 5,
    kInvalidName = 6,
    kFailed = 7,
    kStopped = 8,            // bus, context, group or queue stopped; or a group without subscription
    kTimerFailed = 9,        // a delayed post could not arm its timer
    kPartiallyPosted = 10,   // some groups of a context took the message, others refused it
    kPostFailed = 11,        // every receiving group refused, or an unexpected queue result
    kLastGroupGone = 12,     // internal: the last group of a self-removing context is gone
    kNoSubscriber = 13,      // internal: no subscription of the context matched
};

class Result {
public:
    Result(Error error) : error_(error) {}  // NOLINT: implicit by design, codes convert freely

    explicit operator bool() const { return error_ == kSuccess; }
    bool operator!() const { return error_ != kSuccess; }
    Error GetError() const { return error_; }

private:
    Error error_;
};

inline bool operator==(const Result& r, Error e) { return r.GetError() == e; }
inline bool operator==(Error e, const Result& r) { return r.GetError() == e; }
inline bool operator!=(const Result& r, Error e) { return r.GetError() != e; }
inline bool operator!=(Error e, const Result& r) { return r.GetError() != e; }

// "success" for 0, otherwise "fail: error <code>".
std::ostream& operator<<(std::ostream& os, const Result& r);

}  // namespace mbus
}  // namespace utils
