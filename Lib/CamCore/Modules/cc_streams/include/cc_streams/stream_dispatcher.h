// New-frame signalling of the stream buffers. Each buffer (a
// StreamDispatcher) has its own doorbell: a write rings it once, and that one
// ring wakes every reader asleep on the buffer at that moment with a single
// notification; a reader that is busy with earlier frames is not woken, and
// finds the new ones when it next looks, taking all that came meanwhile. A
// reader (a StreamDispatcherClient) takes a ticket (SubscribeOnNewFrame),
// looks once more, then sleeps until a ring after its ticket, WakeUp or
// Cancel. A reader of two buffers (a muxed reader) has a doorbell of its own
// that both buffers ring. A reader that needs no frame at once (a recorder)
// can have a doorbell of its own that its buffers ring on key frames only,
// and looks at its own pace in between.
//
// Any thread may Post, WakeUp or Cancel; a client waits on its own thread.
// After Unfollow has returned, the buffer no longer rings that doorbell.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <utils/mbus/msgbus.h>

namespace cc_stream {

// A sequence number that sleepers wait to see move past their ticket (a
// futex): Ring is one atomic increment, plus one wake-up call only while
// somebody sleeps.
class FrameDoorbell {
public:
    uint32_t Ticket() const { return sequence_.load(std::memory_order_acquire); }
    void Ring();
    // True once a ring came after the ticket was taken; false after ms.
    bool WaitPast(uint32_t ticket, unsigned ms);

private:
    std::atomic<uint32_t> sequence_{0};
    std::atomic<uint32_t> sleepers_{0};
};

class StreamDispatcher {
public:
    // The bus is kept for the workers made on this buffer's behalf; the
    // frames themselves are announced through the doorbell, not the bus.
    StreamDispatcher(const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher, const std::string& name,
                     const std::vector<std::string>& kinds);
    virtual ~StreamDispatcher();
    StreamDispatcher(const StreamDispatcher&) = delete;
    StreamDispatcher& operator=(const StreamDispatcher&) = delete;

    boost::shared_ptr<utils::mbus::MsgBus> GetEventDispatcher() const { return dispatcher_; }
    const std::string& GetDispatcherName() const { return name_; }

    // A new frame of the kind ("video", "audio"); key: a video key frame.
    void Post(const std::string& kind, bool key = false);
    FrameDoorbell& Doorbell() { return doorbell_; }
    // Another doorbell rung with this buffer's own (keyOnly: at key frames
    // only).
    void Follow(FrameDoorbell* bell, bool keyOnly = false);
    void Unfollow(FrameDoorbell* bell);

private:
    std::string name_;
    boost::shared_ptr<utils::mbus::MsgBus> dispatcher_;
    std::vector<std::string> kinds_;
    FrameDoorbell doorbell_;
    std::atomic<bool> hasFollowers_{false};
    std::mutex followersLock_;
    struct Follower {
        FrameDoorbell* bell;
        bool keyOnly;
    };
    std::vector<Follower> followers_;
};

class StreamDispatcherClient;

// Lets another object wake a client for as long as the client lives, without
// owning it (a worker wakes the readers that hold it when it fails).
class ClientWakeLink {
public:
    explicit ClientWakeLink(StreamDispatcherClient* client) : client_(client) {}
    void Wake();
    void Detach();

private:
    std::mutex lock_;
    StreamDispatcherClient* client_;
};

class StreamDispatcherClient {
public:
    explicit StreamDispatcherClient(std::shared_ptr<StreamDispatcher> dispatcher);
    virtual ~StreamDispatcherClient();
    StreamDispatcherClient(const StreamDispatcherClient&) = delete;
    StreamDispatcherClient& operator=(const StreamDispatcherClient&) = delete;

    // Takes a ticket: a frame written from now on ends the next WaitFor.
    void SubscribeOnNewFrame();
    // From then on only key frames (and WakeUp, Cancel) end a wait: the
    // client looks for other frames when its own time-outs end. On the
    // client's thread, before its first wait.
    void WakeOnlyOnKeyFrames();
    virtual void OnCancelled() {}
    // True when a frame came after the ticket, or WakeUp or Cancel since;
    // false after ms.
    bool WaitFor(unsigned ms);
    void WakeUp();
    void Cancel();
    const std::shared_ptr<ClientWakeLink>& GetWakeLink() const { return wakeLink_; }

protected:
    // From then on the client sleeps on a doorbell of its own, rung by its
    // buffer and by other (a reader of two buffers). Before the first wait.
    void FollowAlso(const std::shared_ptr<StreamDispatcher>& other);

private:
    std::shared_ptr<ClientWakeLink> wakeLink_;
    std::shared_ptr<StreamDispatcher> dispatcher_;
    std::vector<std::shared_ptr<StreamDispatcher>> followed_;
    std::unique_ptr<FrameDoorbell> ownBell_;
    FrameDoorbell* bell_ = nullptr;
    uint32_t ticket_ = 0;
    std::atomic<bool> woken_{false};
};

}  // namespace cc_stream
