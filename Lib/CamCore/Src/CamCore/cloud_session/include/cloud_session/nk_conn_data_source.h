// The connection sender registry: the one way in which threads other than
// the network kernel's hand packets to a relay connection.
//
// A data source stands for one logical connection ("ctl_conn", "data_conn")
// and outlives reconnects. Senders are bounded packet queues attached to it
// by priority (lower first, round robin inside a priority); any thread posts
// into them. A session binds the source to one processor: its send loop runs
// on the kernel thread, takes one packet at a time and waits, through the
// kernel's user callback, until that send has completed before it takes the
// next. A packet's memory goes out as the processor's send packet, with no
// copy of its bytes. Senders without detach-on-unbind keep their packets across a rebind.
//
// Threads: Post, ForcePost, Clear, Detach, AttachSender and Disable from any
// thread; Bind and Unbind on the kernel thread; loop steps on the kernel
// thread. Lock order: sender lock, then bind lock, then map lock, then a
// queue lock; a loop step takes only the map and queue locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cc_jsoncmd/nk_sender.h>

class CConnectionData;

namespace cc_nk_utils {

// The processor a session sends through, on the kernel thread.
class NkSendTarget {
public:
    virtual ~NkSendTarget() = default;
    virtual CConnectionData* GetConnectionData() = 0;
    // The processor's send packet: the loop exchanges a queued packet's
    // memory with it (no bytes copied), and it keeps that memory while the
    // send is in flight.
    virtual CProxyDataPacket& GetSendPacket() = 0;
    // Sends the send packet; false when the connection refuses.
    virtual bool SendRequest() = 0;
};

class ConnDataSource;

namespace detail {

class SenderQueue;
class Session;

}  // namespace detail

class Sender : public NkSender {
public:
    Sender(const boost::shared_ptr<detail::SenderQueue>& queue, const boost::shared_ptr<detail::Session>& session);
    ~Sender() override;
    bool Post(std::unique_ptr<CProxyDataPacket> packet, int timeoutMs) override;
    // Queues the packet even when the queue is full: the newest queued packet
    // gives way. False only when the sender is detached.
    bool ForcePost(std::unique_ptr<CProxyDataPacket> packet);
    void Clear();
    size_t GetSize() const;
    void Detach() override;
    bool IsDetached() const override;
    boost::shared_ptr<ConnDataSource> GetConnDataSource() const;

private:
    // False when the sender found its source gone and dropped the packet.
    bool OnPacketPosted();

    mutable std::mutex lock_;
    boost::shared_ptr<detail::SenderQueue> queue_;
    boost::shared_ptr<detail::Session> session_;
};

class ConnDataSource : public NkConnDataSource, public boost::enable_shared_from_this<ConnDataSource> {
public:
    // A source whose first session is disabled: it queues, sends nothing
    // until the first Bind. limit: the most priority-0 senders.
    static boost::shared_ptr<ConnDataSource> Create(const std::string& name, uint32_t limit);
    ~ConnDataSource() override;

    // Binds a new session to the processor; false once the source is disabled.
    bool Bind(NkSendTarget* target);
    void Unbind();
    // Ends the source for good: every sender is detached.
    void Disable();
    bool IsDisabled() const;
    // flags bit 0: detach on unbind (only while a live connection is bound).
    boost::shared_ptr<NkSender> AttachSender(uint32_t capacity, uint32_t flags, Priority priority) override;
    const std::string& Name() const { return name_; }

    // The loop's next packet: lowest priority first, round robin within one.
    std::unique_ptr<CProxyDataPacket> GetPacket();
    boost::shared_ptr<detail::Session> GetSession() const;

private:
    ConnDataSource(const std::string& name, uint32_t limit);
    void UnbindLocked();
    struct Entry {
        boost::shared_ptr<detail::SenderQueue> queue;
        bool detachOnUnbind = false;
    };
    struct Group {
        std::vector<Entry> entries;
        size_t cursor = 0;
    };

    const std::string name_;
    const uint32_t limit_;
    mutable std::mutex bindLock_;
    boost::shared_ptr<detail::Session> session_;  // empty once disabled
    std::mutex mapLock_;
    std::map<uint32_t, Group> groups_;
};

}  // namespace cc_nk_utils
