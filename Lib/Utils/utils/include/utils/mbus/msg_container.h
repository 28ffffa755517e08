// The pending messages of a group, as an overflow handler sees them.
// A container and its iterators exist only inside one overflow-handler call,
// on the posting thread, while the group's queue lock is held; they take no
// lock themselves and must not be kept beyond the call.
#pragma once

#include <cstdint>
#include <deque>
#include <iterator>
#include <vector>

#include <boost/container/small_vector.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace utils {
namespace mbus {

class Msg;

namespace detail {

class Sbs;
class Group;

// One delivery item: a message and the subscriptions of one group to run for it.
class ExecData {
public:
    ExecData() = default;
    ExecData(ExecData&& other) noexcept { Move(std::move(other)); }
    ExecData& operator=(ExecData&& other) noexcept {
        if (this != &other) Move(std::move(other));
        return *this;
    }
    ExecData(const ExecData&) = delete;
    ExecData& operator=(const ExecData&) = delete;

    void Move(ExecData&& other) noexcept {
        msg = std::move(other.msg);
        subscribers = std::move(other.subscribers);
        group = std::move(other.group);
        other.Invalidate();
    }
    bool IsValid() const { return static_cast<bool>(msg); }
    void Invalidate() {
        msg.reset();
        subscribers.clear();
        group.reset();
    }

    boost::shared_ptr<Msg> msg;
    // Most groups hold one or two subscriptions: those stay inside the item,
    // so queuing a message allocates nothing for them.
    boost::container::small_vector<boost::weak_ptr<Sbs>, 2> subscribers;
    boost::weak_ptr<Group> group;
};

}  // namespace detail

class MsgContainer {
public:
    // What dereferencing an iterator gives: acts as the item's message pointer,
    // but assigning one item to another moves the whole item (message and the
    // subscriptions it is meant for), so standard algorithms that move
    // elements, such as std::remove_if, never pair a message with another
    // message's subscriptions.
    class ItemRef {
    public:
        explicit ItemRef(detail::ExecData& item) : item_(&item) {}
        ItemRef(const ItemRef&) = default;
        ItemRef& operator=(ItemRef&& other) {
            if (item_ != other.item_) *item_ = std::move(*other.item_);
            return *this;
        }
        ItemRef& operator=(const boost::shared_ptr<Msg>& msg) {
            item_->msg = msg;
            return *this;
        }
        operator boost::shared_ptr<Msg>&() const { return item_->msg; }
        Msg* operator->() const { return item_->msg.get(); }
        Msg& operator*() const { return *item_->msg; }
        Msg* get() const { return item_->msg.get(); }
        explicit operator bool() const { return static_cast<bool>(item_->msg); }
        friend void swap(ItemRef a, ItemRef b) {
            detail::ExecData tmp(std::move(*a.item_));
            *a.item_ = std::move(*b.item_);
            *b.item_ = std::move(tmp);
        }

    private:
        detail::ExecData* item_;
    };

    class Iterator {
    public:
        using Private = std::deque<detail::ExecData>::iterator;
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = boost::shared_ptr<Msg>;
        using difference_type = std::ptrdiff_t;
        using pointer = boost::shared_ptr<Msg>*;
        using reference = ItemRef;

        Iterator() = default;
        explicit Iterator(const Private& p) : p_(p) {}

        void Init(const Private& p) { p_ = p; }
        const Private& P() const { return p_; }

        Iterator& operator++() {
            ++p_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old(*this);
            ++p_;
            return old;
        }
        Iterator& operator--() {
            --p_;
            return *this;
        }
        Iterator operator--(int) {
            Iterator old(*this);
            --p_;
            return old;
        }
        bool operator==(Iterator other) const { return p_ == other.p_; }
        bool operator!=(Iterator other) const { return p_ != other.p_; }
        ItemRef operator*() const { return ItemRef(*p_); }
        boost::shared_ptr<Msg>* operator->() const { return &p_->msg; }

    private:
        Private p_;
    };
    using iterator = Iterator;

    explicit MsgContainer(std::deque<detail::ExecData>& queue) : queue_(queue) {}

    std::uint64_t GetSize() const { return queue_.size(); }
    bool IsEmpty() const { return queue_.empty(); }
    // Sum of the size hints of the pending messages; the measure of the memory limit.
    std::uint64_t EvalMemoryUsage() const;
    void Clear() { queue_.clear(); }

    Iterator Erase(Iterator pos) { return Iterator(queue_.erase(pos.P())); }
    Iterator Erase(Iterator first, Iterator last) { return Iterator(queue_.erase(first.P(), last.P())); }
    Iterator erase(Iterator pos) { return Erase(pos); }
    Iterator erase(Iterator first, Iterator last) { return Erase(first, last); }

    Iterator Begin() { return Iterator(queue_.begin()); }
    Iterator End() { return Iterator(queue_.end()); }
    Iterator begin() { return Begin(); }
    Iterator end() { return End(); }

private:
    std::deque<detail::ExecData>& queue_;
};

}  // namespace mbus
}  // namespace utils
