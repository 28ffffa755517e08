// A message group: one bounded queue of delivery items inside a bus context,
// with the subscriptions whose messages it holds, its count and memory
// limits, overflow policy and overflow handler.
// Send may be called from any thread; Recv from the context's consumer. The
// queue lock serialises every queue operation; the subscription list and the
// registration change only under the domain's exclusive lock. An overflow
// handler runs on the sending thread with the queue lock held.
#pragma once

#include <atomic>
#include <cstdint>

#include <cstddef>
#include <deque>
#include <list>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "utils/mbus/msg_container.h"
#include "utils/mbus/params.h"
#include "utils/mbus/result.h"
#include "utils/mbus/sbs.h"
#include "utils/threadsafe_queue.h"

namespace utils {
namespace mbus {
namespace detail {

class Context;

// Queue result to bus result: kOk 0, kDisabled 8, kOverflow 1, kUnderflow 2, other 11.
Error FromTsqError(utils::tsq::Error e);

class Group : public boost::enable_shared_from_this<Group> {
public:
    using Queue = utils::tsq::ThreadsafeQueue<ExecData>;
    using LevelList = std::list<boost::shared_ptr<Group>>;
    using RegId = boost::optional<LevelList::iterator>;
    using OverflowRunner = boost::function<void(unsigned long, std::deque<ExecData>&)>;

    Group(const std::string& name, const GroupParams& params, boost::weak_ptr<Context> context);

    // Queues the item (taking its content). timeoutMs: 0 no wait, < 0 no limit.
    Error Send(ExecData& item, int timeoutMs);
    // Takes the oldest item: 0, 2 (empty) or 8 (switched off).
    Error Recv(ExecData& out);
    void RunOverflowHandler(unsigned long maxCount, std::deque<ExecData>& queue,
                            const GroupParams::OverflowHandler& handler);
    bool FitIntoMemoryLimit(const ExecData& item) const;

    Sbs::List::iterator Add(const boost::shared_ptr<Sbs>& sbs);
    void Remove(const boost::optional<Sbs::List::iterator>& pos);
    // Clears and switches off the queue, and takes the registration out.
    RegId Invalidate();

    void SetRegData(const LevelList::iterator& pos) { reg_ = pos; }
    const RegId& GetRegId() const { return reg_; }
    bool IsValid() const { return static_cast<bool>(reg_); }
    bool HasSbs() const { return !sbs_.empty(); }
    const Sbs::List& GetSbsList() const { return sbs_; }
    const std::string& GetName() const { return name_; }
    unsigned GetFlags() const { return flags_; }
    unsigned GetPriority() const { return priority_; }
    void DisableAllSbs() const;
    // "<context name>.<group name>", or "[unknown_ctx].<group name>".
    std::string GetLogTag() const;
    // The messages this group refused (full) since it was made.
    std::uint64_t Refused() const { return refused_.load(std::memory_order_relaxed); }

private:
    void SwitchOff(Queue::Lock& lock);

    Sbs::List sbs_;
    Queue queue_;
    RegId reg_;
    std::size_t memInUse_ = 0;
    const ExecData* current_ = nullptr;
    std::string name_;
    boost::optional<unsigned long> memLimit_;
    unsigned priority_;
    unsigned flags_;
    OverflowRunner overflowRunner_;
    unsigned policy_;
    boost::weak_ptr<Context> context_;
    std::atomic<std::uint64_t> refused_{0};
};

}  // namespace detail
}  // namespace mbus
}  // namespace utils
