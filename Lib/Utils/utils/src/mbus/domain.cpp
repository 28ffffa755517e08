#include "utils/mbus/domain.h"

#include <algorithm>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "mbus_log.h"
#include "utils/mbus/context.h"
#include "utils/mbus/msg.h"

namespace utils {
namespace mbus {
namespace detail {

Domain::Domain(const boost::string_view& logTag) : logTag_(logTag.data(), logTag.size()) {}

template <typename Fn>
void Domain::ForEachMatch(const boost::string_view& type, Fn fn) {
    // A matching pattern is the type itself or a prefix of it followed by
    // "*": those few keys are looked up, not the whole table walked (a core
    // with thousands of cameras subscribes tens of thousands of types), and
    // a prefix only at a length some "*" pattern has. They are visited in
    // the table's byte order, as a walk would.
    boost::container::small_vector<PatternMap::iterator, 4> found;
    std::string key(type.data(), type.size());
    auto exact = patterns_.find(key);
    if (exact != patterns_.end()) found.push_back(exact);
    for (const auto& prefix : starPrefixes_) {
        const std::size_t k = prefix.first;
        if (k > type.size()) break;
        key.assign(type.data(), k);
        key.push_back('*');
        auto it = patterns_.find(key);
        if (it != patterns_.end() && it != exact) found.push_back(it);
    }
    std::sort(found.begin(), found.end(),
              [](const PatternMap::iterator& a, const PatternMap::iterator& b) { return a->first < b->first; });
    for (const PatternMap::iterator& it : found) fn(it->second);
}

void Domain::Setup(const GroupParams& params, const boost::weak_ptr<Context>& context) {
    GroupParams copy(params);
    copy.SetFlags(copy.GetFlags() & ~static_cast<unsigned>(GroupParams::kUniqueName));
    if (copy.GetName().empty()) copy.SetName(GroupParams::GetDefaultName());
    {
        utils::UniqueLock<utils::SharedMutex> lock(lock_);
        context_ = context;
    }
    std::pair<Error, boost::shared_ptr<Group>> r = CreateGroup(copy);
    if (r.first == kSuccess) {
        utils::UniqueLock<utils::SharedMutex> lock(lock_);
        defaultGroup_ = r.second;
    }
}

std::pair<Error, boost::shared_ptr<Group>> Domain::CreateGroup(const GroupParams& params) {
    utils::UniqueLock<utils::SharedMutex> lock(lock_);
    if (disabled_) return {kStopped, {}};
    std::string name;
    if (params.GetFlags() & GroupParams::kUniqueName) {
        name = MakeUniqueName(params.GetName(), counter_++);
    } else {
        name = params.GetName();
        if (name.empty()) return {kInvalidName, {}};
    }
    if (groups_.count(name)) return {kAlreadyExists, {}};
    boost::shared_ptr<Group> group(new Group(name, params, context_));
    groups_.emplace(name, group);
    Level& level = levels_[group->GetPriority()];
    const bool wasEmpty = level.groups.empty();
    auto pos = level.groups.insert(level.groups.end(), group);
    group->SetRegData(pos);
    if (wasEmpty) level.cursor = level.groups.begin();
    return {kSuccess, group};
}

boost::shared_ptr<Group> Domain::GetDefaultGroup() const {
    utils::SharedLock<utils::SharedMutex> lock(lock_);
    return defaultGroup_;
}

boost::shared_ptr<Sbs> Domain::Subscribe(const SbsParams& params) {
    if (!params.IsValid()) return {};
    utils::UniqueLock<utils::SharedMutex> lock(lock_);
    if (disabled_) return {};
    boost::shared_ptr<Group> group;
    if (!params.GetGroupName().empty()) {
        auto it = groups_.find(params.GetGroupName());
        if (it == groups_.end()) return {};
        group = it->second;
    } else {
        group = defaultGroup_;
    }
    if (!group || !group->IsValid()) return {};
    boost::shared_ptr<Sbs> sbs(new Sbs(params, context_, group));
    if (!patterns_.count(sbs->GetMsgType())) CountPattern(sbs->GetMsgType(), true);
    Sbs::List& list = patterns_[sbs->GetMsgType()][group];
    auto patternPos = list.insert(list.end(), sbs);
    auto groupPos = group->Add(sbs);
    sbs->SetRegData(patternPos, groupPos);
    return sbs;
}

Error Domain::Unsubscribe(boost::shared_ptr<Sbs>& sbs, bool disableIfEmpty) {
    if (!sbs || !sbs->ResetHandler()) return kSuccess;
    utils::UniqueLock<utils::SharedMutex> lock(lock_);
    if (disabled_) return kStopped;
    boost::shared_ptr<Group> group = sbs->GetGroup();
    if (!group || !group->IsValid()) return kSuccess;
    UnregisterSbs(group, sbs);
    const Sbs::RegId groupPos = sbs->GetGroupRegId();
    sbs->ResetRegData();
    group->Remove(groupPos);
    if (!group->HasSbs() && (group->GetFlags() & GroupParams::kRemoveWhenUnused)) {
        if (RemoveGroupUnsafe(group, false, disableIfEmpty, lock) == kLastGroupGone) return kLastGroupGone;
    }
    return kSuccess;
}

void Domain::UnregisterSbs(const boost::shared_ptr<Group>& group, const boost::shared_ptr<Sbs>& sbs) {
    auto pit = patterns_.find(sbs->GetMsgType());
    if (pit == patterns_.end()) return;
    auto git = pit->second.find(group);
    if (git == pit->second.end()) return;
    if (sbs->GetPatternRegId()) {
        git->second.erase(*sbs->GetPatternRegId());
        sbs->SetRegData(boost::none, sbs->GetGroupRegId());
    }
    if (git->second.empty()) pit->second.erase(git);
    if (pit->second.empty()) {
        CountPattern(pit->first, false);
        patterns_.erase(pit);
    }
}

void Domain::CountPattern(const std::string& pattern, bool added) {
    if (pattern.empty() || pattern.back() != '*') return;
    const std::size_t length = pattern.size() - 1;
    if (added) {
        ++starPrefixes_[length];
        return;
    }
    auto it = starPrefixes_.find(length);
    if (it != starPrefixes_.end() && --it->second == 0) starPrefixes_.erase(it);
}

void Domain::UnregisterSbs(const boost::shared_ptr<Group>& group, const Sbs::List& list) {
    for (const boost::shared_ptr<Sbs>& sbs : list) UnregisterSbs(group, sbs);
}

bool Domain::HasMatch(const boost::string_view& type) {
    utils::SharedLock<utils::SharedMutex> lock(lock_);
    if (disabled_) return false;
    bool found = false;
    ForEachMatch(type, [&found](const GroupSbsMap& byGroup) {
        for (const auto& entry : byGroup)
            if (!entry.second.empty()) found = true;
    });
    return found;
}

void Domain::CollectPatterns(const boost::string_view& prefix, std::set<std::string>* out) {
    utils::SharedLock<utils::SharedMutex> lock(lock_);
    if (disabled_) return;
    for (auto it = patterns_.lower_bound(std::string(prefix)); it != patterns_.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix.data(), prefix.size()) != 0) break;
        for (const auto& entry : it->second)
            if (!entry.second.empty()) {
                out->insert(it->first);
                break;
            }
    }
}

Error Domain::Post(const boost::shared_ptr<Msg>& msg) {
    // One item per receiving group. A context has few groups, so a small
    // vector searched in order beats a hash map here.
    boost::container::small_vector<std::pair<boost::shared_ptr<Group>, ExecData>, 2> items;
    {
        utils::SharedLock<utils::SharedMutex> lock(lock_);
        if (disabled_) return kStopped;
        ForEachMatch(msg->GetType(), [&items](const GroupSbsMap& byGroup) {
            for (const auto& entry : byGroup) {
                auto it = std::find_if(items.begin(), items.end(),
                                       [&entry](const std::pair<boost::shared_ptr<Group>, ExecData>& i) {
                                           return i.first == entry.first;
                                       });
                if (it == items.end()) {
                    items.emplace_back(entry.first, ExecData());
                    it = items.end() - 1;
                }
                for (const boost::shared_ptr<Sbs>& sbs : entry.second) it->second.subscribers.push_back(sbs);
            }
        });
    }
    if (items.empty()) return kNoSubscriber;
    std::size_t failed = 0;
    std::string refusers;  // each full group, with what it has refused so far
    for (auto& entry : items) {
        entry.second.msg = msg;
        const Error e = entry.first->Send(entry.second, 0);
        if (e == kSuccess) continue;
        ++failed;
        if (e == kFull)
            refusers += (refusers.empty() ? ": " : ", ") + entry.first->GetLogTag() + " full, " +
                        std::to_string(entry.first->Refused()) + " refused";
    }
    if (failed) {
        MBUS_LOG_ERROR << "Post" << ": " << "<" << logTag_ << "> " << failed << " of " << items.size()
                       << " message posts were failed" << refusers;
    }
    if (failed == 0) return kSuccess;
    return failed < items.size() ? kPartiallyPosted : kPostFailed;
}

Error Domain::Post(const boost::shared_ptr<Msg>& msg, const boost::shared_ptr<Group>& group, int timeoutMs) {
    utils::SharedLock<utils::SharedMutex> lock(lock_);
    return PostUnsafe(msg, group, timeoutMs, lock);
}

Error Domain::Post(const boost::shared_ptr<Msg>& msg, const std::string& groupName, int timeoutMs) {
    utils::SharedLock<utils::SharedMutex> lock(lock_);
    auto it = groups_.find(groupName);
    if (it == groups_.end()) return kNotFound;
    const boost::shared_ptr<Group> group = it->second;
    return PostUnsafe(msg, group, timeoutMs, lock);
}

Error Domain::Post(const boost::shared_ptr<Msg>& msg, const boost::shared_ptr<Sbs>& sbs, int timeoutMs) {
    // Without the domain lock, which a thread subscribing in this context
    // would have to wait for: the subscription's group and pattern never
    // change, a group switched off (with its domain) refuses the item, and a
    // subscription that ends before its item runs has no handler any more.
    const boost::shared_ptr<Group> group = sbs->GetGroup();
    if (!group || !MatchPattern(sbs->GetMsgType(), msg->GetType())) return kNoSubscriber;
    ExecData item;
    item.msg = msg;
    item.subscribers.push_back(sbs);
    return group->Send(item, timeoutMs);
}

Error Domain::PostUnsafe(const boost::shared_ptr<Msg>& msg, const boost::shared_ptr<Group>& group,
                         int timeoutMs, utils::SharedLock<utils::SharedMutex>& lock) {
    if (!group) return kNotFound;
    if (disabled_ || !group->HasSbs()) return kStopped;
    ExecData item;
    ForEachMatch(msg->GetType(), [&item, &group](const GroupSbsMap& byGroup) {
        auto it = byGroup.find(group);
        if (it == byGroup.end()) return;
        for (const boost::shared_ptr<Sbs>& sbs : it->second) item.subscribers.push_back(sbs);
    });
    lock.Unlock();
    if (item.subscribers.empty()) return kNoSubscriber;
    item.msg = msg;
    return group->Send(item, timeoutMs);
}

void Domain::GetData(ExecData& out) {
    utils::SharedLock<utils::SharedMutex> lock(lock_);
    if (disabled_) return;
    for (auto& entry : levels_) {
        Level& level = entry.second;
        if (level.groups.empty()) continue;
        auto start = level.cursor == level.groups.end() ? level.groups.begin() : level.cursor;
        auto it = start;
        do {
            if ((*it)->Recv(out) == kSuccess) {
                level.cursor = std::next(it);
                return;
            }
            if (++it == level.groups.end()) it = level.groups.begin();
        } while (it != start);
    }
}

Error Domain::RemoveGroup(const boost::string_view& name, bool force, bool disableIfEmpty) {
    utils::UniqueLock<utils::SharedMutex> lock(lock_);
    auto it = groups_.find(std::string(name.data(), name.size()));
    if (it == groups_.end()) return kNotFound;
    const boost::shared_ptr<Group> group = it->second;
    return RemoveGroupUnsafe(group, force, disableIfEmpty, lock);
}

Error Domain::RemoveGroupUnsafe(const boost::shared_ptr<Group>& group, bool force, bool disableIfEmpty,
                                utils::UniqueLock<utils::SharedMutex>& lock) {
    if (group->HasSbs() && !force) return kNotEmpty;
    if (defaultGroup_ == group) defaultGroup_.reset();
    const Group::RegId reg = group->Invalidate();
    if (!reg) {
        lock.Unlock();
        group->DisableAllSbs();
        lock.Lock();
        return kSuccess;
    }
    auto lit = levels_.find(group->GetPriority());
    if (lit != levels_.end()) {
        Level& level = lit->second;
        if (level.cursor == *reg) ++level.cursor;
        level.groups.erase(*reg);
    }
    UnregisterSbs(group, group->GetSbsList());
    if (group->HasSbs()) {
        // Handlers may be running: wait for them without the domain lock.
        lock.Unlock();
        group->DisableAllSbs();
        lock.Lock();
        if (disabled_) return kSuccess;
    }
    groups_.erase(group->GetName());
    if (groups_.empty() && disableIfEmpty) return DisableUnsafe() ? kLastGroupGone : kSuccess;
    return kSuccess;
}

void Domain::Disable() {
    utils::UniqueLock<utils::SharedMutex> lock(lock_);
    DisableUnsafe();
}

Error Domain::DisableIfEmpty() {
    utils::UniqueLock<utils::SharedMutex> lock(lock_);
    if (!groups_.empty()) return kNotEmpty;
    DisableUnsafe();
    return kSuccess;
}

bool Domain::DisableUnsafe() {
    if (disabled_) return false;
    disabled_ = true;
    for (auto& entry : groups_) entry.second->Invalidate();
    return true;
}

void Domain::Finalize() {
    std::vector<boost::shared_ptr<Group>> groups;
    {
        utils::UniqueLock<utils::SharedMutex> lock(lock_);
        DisableUnsafe();
        groups.reserve(groups_.size());
        for (auto& entry : groups_) groups.push_back(entry.second);
    }
    for (const boost::shared_ptr<Group>& group : groups) group->DisableAllSbs();
}

}  // namespace detail
}  // namespace mbus
}  // namespace utils
