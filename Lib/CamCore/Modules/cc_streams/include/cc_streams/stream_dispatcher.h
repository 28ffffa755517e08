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
// A reader whose consumer only packs and hands frames on without waiting
// can leave its steps to the buffer's writer: while the reader waits, the
// thread that wrote a frame hands it on right after the write, on its own
// core, and no other thread wakes (FrameTurn).
//
// Any thread may Post, WakeUp or Cancel; a client waits on its own thread.
// After Unfollow has returned, the buffer no longer rings that doorbell.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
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

// A reader's turn at its frames, which the writers of its buffers may take
// while the reader's thread waits (Park): each write then runs the reader's
// step on the writing thread, frame by frame until nothing is new. A step
// that meets what only the reader's own thread does (a new session, a lost
// place, the reader's end, a consumer that stops or fails) hands the turn
// back and rings the reader's bell. One side at a time holds the turn; a
// write that comes while a step runs has the holder look once more before it
// lets go, so no frame waits for the next write.
//
// Park, Unpark, SetStep and Close come from the reader's thread; Offer from
// any writer. After Close no step runs.
class FrameTurn {
public:
    enum StepResult { kEmpty, kMore, kHandBack };
    using Step = std::function<StepResult()>;

    explicit FrameTurn(FrameDoorbell* bell) : bell_(bell) {}

    // While the reader's thread holds the turn (not parked).
    void SetStep(Step step) { step_ = std::move(step); }
    // The writers may step from now on, the caller having looked once itself
    // (a frame written before the park was offered to nobody). True when
    // that look handed the turn back at once.
    bool Park();
    // Takes the turn back, waiting while a writer steps. True when a step
    // handed it back (what it met is the thread's to handle now).
    bool Unpark();
    // After a write of one of the reader's buffers.
    void Offer();
    void Close();
    // Frames the steps have handed on (a waiting reader knows frames went by).
    uint64_t Steps() const { return steps_.load(std::memory_order_relaxed); }
    // The reader's thread waits and leaves the writers its turn.
    bool Parked() const { return (state_.load(std::memory_order_acquire) & (kParked | kBusy)) == kParked; }
    // What a step threw, for the reader's thread to throw again.
    std::exception_ptr TakeFailure() {
        std::exception_ptr e = failure_;
        failure_ = nullptr;
        return e;
    }

private:
    enum : uint32_t { kParked = 1, kBusy = 2, kAgain = 4, kHanded = 8, kWanted = 16, kClosed = 32 };
    // Steps as the holder of kBusy until nothing is new or a step hands
    // back; a writer that hands back rings the reader's bell.
    void RunHeld(bool writer);

    std::atomic<uint32_t> state_{0};
    FrameDoorbell* bell_;
    Step step_;
    std::exception_ptr failure_;
    std::atomic<uint64_t> steps_{0};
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
    // A turn offered after every write; after RemoveTurn the buffer no
    // longer offers it (a write under way may still, and finds it closed).
    void AddTurn(const std::shared_ptr<FrameTurn>& turn);
    void RemoveTurn(const FrameTurn* turn);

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
    using Turns = std::vector<std::shared_ptr<FrameTurn>>;
    std::atomic<bool> hasTurns_{false};
    std::shared_ptr<const Turns> turns_;  // replaced whole under followersLock_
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

    // The writers of the client's buffers take the client's turn (FrameTurn)
    // with step from now on: the client then sleeps on a doorbell of its own
    // that writes do not ring (WakeUp, Cancel and the turn's hand-back do).
    // False (nothing changes) for a client woken by key frames only. EndTurn
    // closes the turn and has writes ring the client again. On the client's
    // thread, between its waits.
    bool StartTurn(FrameTurn::Step step);
    void EndTurn();
    FrameTurn* Turn() const { return turn_.get(); }

protected:
    // From then on the client sleeps on a doorbell of its own, rung by its
    // buffer and by other (a reader of two buffers). Before the first wait.
    void FollowAlso(const std::shared_ptr<StreamDispatcher>& other);

private:
    std::shared_ptr<ClientWakeLink> wakeLink_;
    std::shared_ptr<StreamDispatcher> dispatcher_;
    std::vector<std::shared_ptr<StreamDispatcher>> followed_;
    std::unique_ptr<FrameDoorbell> ownBell_;
    // Switched by the client's thread (a turn's start and end); WakeUp reads
    // it from any thread.
    std::atomic<FrameDoorbell*> bell_{nullptr};
    uint32_t ticket_ = 0;
    std::atomic<bool> woken_{false};
    bool keyOnly_ = false;
    // While the writers take the client's turn: the turn, the buffers that
    // offer it, and the bell the client slept on before.
    std::shared_ptr<FrameTurn> turn_;
    std::vector<std::shared_ptr<StreamDispatcher>> turnBuffers_;
    FrameDoorbell* bellBeforeTurn_ = nullptr;
};

}  // namespace cc_stream
