// User events of the network kernel: the data that travels with an event, the
// receiver interface and the bounded, coalescing queue that numbers them.
//
// NkAsioEventsQueue has no lock of its own: its owner (the kernel, or one
// connection's session) guards it. Receivers run on the kernel's I/O thread.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>

#include <boost/shared_ptr.hpp>

// Numbers user events per queue; 0 means "none" (no earlier event to merge
// with, or: not queued).
enum NkEventId : int64_t { kNkEventNone = 0 };

// Data handed over with a user event. The kernel calls Delete() exactly once,
// when its last holder lets go: after the receiver returned, or at once when
// the event was merged or dropped.
class CallbackUserData {
public:
    virtual ~CallbackUserData() {}
    virtual void Delete() = 0;
};

template <class T>
class CallbackUserDataTempl : public CallbackUserData {
public:
    CallbackUserDataTempl() : value() {}
    explicit CallbackUserDataTempl(const T& v) : value(v) {}
    void Delete() override { delete this; }
    T value;
};

// Receives user events on the kernel's I/O thread. The receiver must not
// release the data; its holder does.
class CUserCallbackComplete {
public:
    virtual ~CUserCallbackComplete() {}
    virtual void OnUserCallbackComplete(unsigned int id, CallbackUserData* data) = 0;
};

class NkAsioEventsQueue {
public:
    struct Event {
        static void Deleter(CallbackUserData* data);
        // Wraps data in a shared holder; when that fails, data is deleted and
        // the failure propagates.
        Event(CUserCallbackComplete* cb, unsigned int eventId, CallbackUserData* data);

        CUserCallbackComplete* callback;
        unsigned int id;
        boost::shared_ptr<CallbackUserData> userData;
    };

    // limit: the most events that may wait at once.
    explicit NkAsioEventsQueue(uint32_t limit) : limit_(limit) {}

    // (1, number) queued; (2, previous) merged into that still pending event;
    // (0, none) dropped because the queue is full.
    std::pair<int, NkEventId> Add(NkEventId previous, const Event& event);
    // Takes the oldest event off into *out; false when none waits.
    bool Take(Event* out);

    bool Empty() const { return events_.empty(); }
    size_t Size() const { return events_.size(); }
    uint32_t Limit() const { return limit_; }
    NkEventId LastId() const { return lastId_; }
    NkEventId HeadId() const { return headId_; }

private:
    uint32_t limit_;
    NkEventId lastId_ = kNkEventNone;
    NkEventId headId_ = kNkEventNone;
    std::deque<Event> events_;
};
