// The delivery engine of one bus context: its groups by name and priority
// level, and its subscriptions ordered by type pattern.
// Posts and takes run under the shared lock (many posters side by side; one
// consumer takes); every change runs under the exclusive lock. The engine
// never waits for a subscription's lock while holding the domain lock.
// Lock order: subscription lock, domain lock, queue lock.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>
#include <boost/weak_ptr.hpp>

#include "utils/mbus/group.h"
#include "utils/mbus/params.h"
#include "utils/mbus/result.h"
#include "utils/mbus/sbs.h"
#include "utils/mutex.h"

namespace utils {
namespace mbus {
namespace detail {

class Context;

class Domain {
public:
    struct Level {
        Group::LevelList groups;
        Group::LevelList::iterator cursor;  // end() stands for the first group
    };
    struct HashGroupPtrFunc {
        std::size_t operator()(const boost::shared_ptr<Group>& g) const {
            const std::uint64_t a = reinterpret_cast<std::uintptr_t>(g.get());
            return static_cast<std::size_t>(a + (a >> 3));
        }
    };
    using GroupSbsMap = std::unordered_map<boost::shared_ptr<Group>, Sbs::List, HashGroupPtrFunc>;

    explicit Domain(const boost::string_view& logTag);
    Domain(const Domain&) = delete;
    Domain& operator=(const Domain&) = delete;

    const std::string& GetLogTag() const { return logTag_; }
    void Setup(const GroupParams& params, const boost::weak_ptr<Context>& context);
    std::pair<Error, boost::shared_ptr<Group>> CreateGroup(const GroupParams& params);
    boost::shared_ptr<Group> GetDefaultGroup() const;
    boost::shared_ptr<Sbs> Subscribe(const SbsParams& params);
    // 0, 8 (disabled) or 12 (its group went and was the last; only with disableIfEmpty).
    Error Unsubscribe(boost::shared_ptr<Sbs>& sbs, bool disableIfEmpty);

    // To every group with a matching subscription, never waiting: 0, 8, 10, 11 or 13.
    Error Post(const boost::shared_ptr<Msg>& msg);
    Error Post(const boost::shared_ptr<Msg>& msg, const boost::shared_ptr<Group>& group, int timeoutMs);
    Error Post(const boost::shared_ptr<Msg>& msg, const std::string& groupName, int timeoutMs);
    // To one subscription of this domain, without the domain lock: 0, 13 (its
    // group has gone, or it does not match the type), or the group queue's
    // refusal (8 once the group or the domain is switched off).
    Error Post(const boost::shared_ptr<Msg>& msg, const boost::shared_ptr<Sbs>& sbs, int timeoutMs);
    // The caller holds the shared lock; it is released before the message is queued.
    Error PostUnsafe(const boost::shared_ptr<Msg>& msg, const boost::shared_ptr<Group>& group,
                     int timeoutMs, utils::SharedLock<utils::SharedMutex>& lock);

    // Whether a subscription of a live group matches the type.
    bool HasMatch(const boost::string_view& type);
    // Adds the type patterns of live subscriptions that begin with prefix.
    void CollectPatterns(const boost::string_view& prefix, std::set<std::string>* out);

    // One item from the lowest priority level that has one, rotating among its groups.
    void GetData(ExecData& out);

    Error RemoveGroup(const boost::string_view& name, bool force, bool disableIfEmpty);
    Error RemoveGroupUnsafe(const boost::shared_ptr<Group>& group, bool force, bool disableIfEmpty,
                            utils::UniqueLock<utils::SharedMutex>& lock);
    void UnregisterSbs(const boost::shared_ptr<Group>& group, const boost::shared_ptr<Sbs>& sbs);
    void UnregisterSbs(const boost::shared_ptr<Group>& group, const Sbs::List& list);

    void Disable();
    // 3 when the domain still has a group, else disables it and gives 0.
    Error DisableIfEmpty();
    // Disables, then drops every handler, waiting for calls in progress.
    void Finalize();
    bool DisableUnsafe();

private:
    using PatternMap = std::map<std::string, GroupSbsMap>;

    // Calls fn(pattern entry) for every pattern that matches the type, in ascending order.
    template <typename Fn>
    void ForEachMatch(const boost::string_view& type, Fn fn);

    std::unordered_map<std::string, boost::shared_ptr<Group>> groups_;
    std::map<unsigned, Level> levels_;
    PatternMap patterns_;
    // The lengths of the prefixes that the patterns ending in "*" have, with
    // how many patterns have each: a type is looked up at those lengths only.
    std::map<std::size_t, std::size_t> starPrefixes_;
    void CountPattern(const std::string& pattern, bool added);
    bool disabled_ = false;
    std::uint64_t counter_ = 0;
    boost::shared_ptr<Group> defaultGroup_;
    boost::weak_ptr<Context> context_;
    mutable utils::SharedMutex lock_;
    std::string logTag_;
};

}  // namespace detail
}  // namespace mbus
}  // namespace utils
